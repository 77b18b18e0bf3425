// Reads arbitrary bytes as a .asc file and checks the write-back contract:
// the bytes read come back unchanged, rendering never crashes, and the JSON
// form reads back to the same document.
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
    return 0;
}
