// Any bytes as a WAV file: an error or samples, never a read past the data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ostrel_device_api/wav.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the channel; the file is copied so that reads past
    // its end hit the sanitizer's red zone.
    const std::uint32_t channel = data[0] % 4;
    std::vector<std::uint8_t> file(data + 1, data + size);
    auto r = ostrel_sim::wav::read_channel(file, channel);
    if (r) {
        volatile double sink = 0;
        for (double v : r->samples) sink = sink + v;
    }
    return 0;
}
