// Reading one channel of a RIFF/WAVE file for wave-file sources. Any bytes
// are accepted as input: a malformed or truncated file gives an error text,
// never a read outside the data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ostrel_device_api/waveform.hpp"

namespace ostrel_sim::wav {

struct Channel {
    double sample_rate = 0.0;     // samples per second
    std::vector<double> samples;  // nominally in -1 ... 1
};

// Integer PCM of 8 to 32 bits and IEEE float of 32 or 64 bits, plain or
// extensible; channel 0 is the first.
ostrel::Expected<Channel, WaveError> read_channel(std::span<const std::uint8_t> data,
                                                  std::uint32_t channel);

}  // namespace ostrel_sim::wav
