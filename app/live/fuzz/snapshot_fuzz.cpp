// The window's snapshot, as the live backend reads it: documents with their
// revisions, a schematic as the engine's document. Seeds: fuzz/corpus.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ostrel_live/live.hpp"
#include "ostrel_support/json_map.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    if (auto v = ostrel::json_map::parse(in)) {
        (void)ostrel_mcp::live::read_snapshot(*v);
        (void)ostrel_mcp::live::summary_from_app("/d.asc", *v);
    }
    (void)ostrel_mcp::live::doc_number(in);
    return 0;
}
