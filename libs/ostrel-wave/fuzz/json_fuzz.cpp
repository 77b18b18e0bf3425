/*
 * Parses arbitrary bytes as JSON for several waveform types, discarding the results, except that a
 * trace that parses is also turned back into text.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ostrel_wave/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace ostrel_wave;
    (void)from_json_text<std::vector<DigitalTrace>>(text);
    (void)from_json_text<std::vector<Variable>>(text);
    if (auto t = from_json_text<DigitalTrace>(text)) (void)json_text(to_json(*t));
    (void)from_json_text<AnalysisKind>(text);
    return 0;
}
