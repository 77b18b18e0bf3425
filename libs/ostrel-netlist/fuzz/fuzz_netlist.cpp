// Raw bytes through the whole text road: protection check, decoding, KiCad
// lowering, parsing, and the position helpers on every reported span.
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
    (void)kicad::lower(decoded.text, false);
    auto n = parser::parse_str(decoded.text, "fuzz.cir");
    const auto& file = n.sources.files[0];
    for (const auto& d : n.diagnostics) {
        if (!d.span) continue;
        auto [line, col] = file.line_col(d.span->start);
        (void)file.line_text(line);
        (void)col;
        (void)n.sources.snippet(*d.span);
        if (d.span->start > d.span->end || d.span->end > file.text.size()) __builtin_trap();
    }
    return 0;
}
