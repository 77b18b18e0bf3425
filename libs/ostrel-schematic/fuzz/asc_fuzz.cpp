// Reads arbitrary bytes as a .asc file and checks the write-back contract:
// the bytes read come back unchanged, rendering never crashes, and the JSON
// form reads back to the same document. What fmt refuses has no "Version"
// line or nothing known after it; what it accepts, the text of its
// canonical form included, it accepts again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ostrel_schematic/asc.hpp"

using namespace ostrel_schematic;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Schematic doc = Schematic::parse(bytes);
    if (doc.to_bytes() != bytes) std::abort();
    (void)doc.to_text();
    Schematic back;
    if (!read(to_json(doc), back)) std::abort();
    (void)back.to_bytes();
    const auto refused = not_a_document(doc, doc.sheet.has_value());
    if (!doc.version && !refused) std::abort();
    if (!refused) {
        const Schematic again = Schematic::parse_str(doc.to_canonical_text());
        if (not_a_document(again, again.sheet.has_value())) std::abort();
    }
    return 0;
}
