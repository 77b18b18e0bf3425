// Arbitrary text through the JSON parser and the three document readers.
#include <cstdint>
#include <string_view>

#include "ostrel_schematic/asc.hpp"
#include "ostrel_schematic/asy.hpp"
#include "ostrel_schematic/plt.hpp"

using namespace ostrel_schematic;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto j = ostrel::json_map::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    // Text the parser refuses is an ordinary outcome.
    if (!j) return 0;
    // The same value goes to each reader, whatever document it resembles; a refusal is fine, but
    // whatever is accepted must also be writable without crashing.
    if (auto s = schematic_from_json(*j)) (void)s->to_bytes();
    if (auto s = symbol_from_json(*j)) (void)s->to_bytes();
    if (auto s = plot_settings_from_json(*j)) (void)s->to_bytes();
    return 0;
}
