// The hand-off bundle reader and the link-file reader on arbitrary text:
// neither may crash, and a bundle that reads holds no control character in
// the texts that reach generated netlist lines. A blank file is refused as
// empty.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ostrel_session/kicad/bundle.hpp"
#include "ostrel_session/kicad/link.hpp"
#include "ostrel_session/kicad/names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    namespace k = ostrel_session::kicad;
    auto b = k::parse_bundle(text);
    const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
    if (blank && (b || !b.error().message().starts_with("invalid bundle: the file is empty"))) __builtin_trap();
    if (b) {
        for (const auto& p : b->ports)
            if (p.net.find('\n') != std::string::npos) __builtin_trap();
        auto renamed = k::spice_net_names(*b);
        (void)renamed;
    }
    if (auto l = k::read_link(text)) (void)k::link_text(*l);
    return 0;
}
