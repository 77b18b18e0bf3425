// Raw bytes through the whole text road: protection check, decoding, KiCad
// lowering (as a deck and as a file it includes), parsing in both dialects,
// and the position helpers on every reported span.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ostrel_netlist/kicad.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_netlist/source.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace ostrel_netlist;
    (void)source::detect_protected(bytes);
    auto decoded = source::decode(bytes);
    auto check = [](const auto& n) {
        const auto& file = n.sources.files[0];
        for (const auto& d : n.diagnostics) {
            if (!d.span) continue;
            auto [line, col] = file.line_col(d.span->start);
            (void)file.line_text(line);
            (void)col;
            (void)n.sources.snippet(*d.span);
            if (d.span->start > d.span->end || d.span->end > file.text.size()) __builtin_trap();
        }
    };
    auto lowered = kicad::lower(decoded.text, false);
    auto count = [](std::string_view t) { return std::count(t.begin(), t.end(), '\n'); };
    if (count(lowered.text) != count(decoded.text)) __builtin_trap();
    auto included = kicad::lower(decoded.text, false, false);
    if (count(included.text) != count(decoded.text)) __builtin_trap();
    check(parser::parse_str(decoded.text, "fuzz.cir"));
    check(parser::parse_str(lowered.text, "fuzz.cir", nullptr, true));
    return 0;
}
