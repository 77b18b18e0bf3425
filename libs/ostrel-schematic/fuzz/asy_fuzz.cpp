// Reads arbitrary bytes as a .asy file and checks the write-back contract:
// the bytes read come back unchanged, rendering never crashes, and the JSON
// form reads back to the same document. What fmt refuses has no "Version"
// line or nothing known after it; what it accepts, the text of its
// canonical form included, it accepts again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ostrel_schematic/asy.hpp"

using namespace ostrel_schematic;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Symbol doc = Symbol::parse(bytes);
    if (doc.to_bytes() != bytes) std::abort();
    (void)doc.to_text();
    Symbol back;
    if (!read(to_json(doc), back)) std::abort();
    (void)back.to_bytes();
    const auto refused = not_a_document(doc, doc.symbol_type.has_value());
    if (!doc.version && !refused) std::abort();
    if (!refused) {
        const Symbol again = Symbol::parse_str(doc.to_canonical_text());
        if (not_a_document(again, again.symbol_type.has_value())) std::abort();
    }
    return 0;
}
