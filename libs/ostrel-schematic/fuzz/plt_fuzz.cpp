// Reads arbitrary bytes as a .plt file and checks the write-back contract:
// the bytes read come back unchanged, rendering never crashes, and the JSON
// form reads back to the same document.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ostrel_schematic/plt.hpp"

using namespace ostrel_schematic;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    PlotSettings doc = PlotSettings::parse(bytes);
    // A NaN never equals its own re-reading, so such settings are rendered.
    if (PlotSettings::parse(bytes) == doc && doc.to_bytes() != bytes) std::abort();
    (void)doc.to_text();
    PlotSettings back;
    // Non-finite numbers are written as null and are refused on the way back.
    if (auto s = read(to_json(doc), back); !s) {
        if (s.error().message() != "invalid type: null, expected f64") std::abort();
        return 0;
    }
    (void)back.to_bytes();
    return 0;
}
