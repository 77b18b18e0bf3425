/*
 * Reads one channel of a RIFF/WAVE image held in memory as doubles, together with its sample rate.
 * read_channel walks the chunks once and remembers the last usable fmt and data chunks, checking
 * them only afterwards, so they may come in either order. supported must accept the format before
 * decode runs, because decode does not check its tag or width. Problems are returned as WaveError
 * values.
 */
#include "ostrel_device_api/wav.hpp"

#include <bit>
#include <cstring>
#include <string>

namespace ostrel_sim::wav {

namespace {

// Little-endian readers; callers have checked that the bytes exist.
std::uint32_t u16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}
std::uint32_t u32(const std::uint8_t* p) {
    return u16(p) | u16(p + 2) << 16;
}

WaveError fail(std::string text) {
    return WaveError{std::move(text)};
}

struct Format {
    std::uint32_t tag = 0;
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t bits = 0;
};

// One sample as a number; bytes is 1 to 4 for PCM, 4 or 8 for float.
double decode(const std::uint8_t* p, std::uint32_t tag, std::uint32_t bytes) {
    if (tag == 3) {
        if (bytes == 4) return std::bit_cast<float>(u32(p));
        const std::uint64_t lo = u32(p), hi = u32(p + 4);
        return std::bit_cast<double>(lo | hi << 32);
    }
    switch (bytes) {
        // One-byte PCM is unsigned around 128: 128 gives 0, 255 gives 1, and 0 gives about -1.008.
        case 1: return (static_cast<double>(p[0]) - 128.0) / 127.0;
        case 2: return static_cast<std::int16_t>(u16(p)) * 0x1p-15;
        case 3: {
            const std::uint32_t raw = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                      static_cast<std::uint32_t>(p[2]) << 16;
            // Moves the 24-bit sign into bit 31 so that the shift back extends it: 0x800000
            // becomes -8388608, which scales to -1.
            const auto v = static_cast<std::int32_t>(raw << 8) >> 8;
            return v * 0x1p-23;
        }
        default: return static_cast<std::int32_t>(u32(p)) * 0x1p-31;
    }
}

bool supported(std::uint32_t tag, std::uint32_t bytes) {
    if (tag == 1) return bytes >= 1 && bytes <= 4;
    if (tag == 3) return bytes == 4 || bytes == 8;
    return false;
}

}  // namespace

ostrel::Expected<Channel, WaveError> read_channel(std::span<const std::uint8_t> data,
                                                  std::uint32_t channel) {
    const std::size_t size = data.size();
    if (size < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 ||
        std::memcmp(data.data() + 8, "WAVE", 4) != 0)
        return ostrel::unexpected(fail("not a RIFF/WAVE file"));

    std::optional<Format> fmt;
    std::optional<std::span<const std::uint8_t>> samples;
    std::size_t at = 12;
    // The first test keeps the unsigned subtraction from wrapping; eight bytes are needed for a
    // chunk's id and size.
    while (at <= size && size - at >= 8) {
        const std::uint8_t* head = data.data() + at;
        const std::uint64_t declared = u32(head + 4);
        const std::size_t body = at + 8;
        // A chunk that declares more bytes than remain is cut to what is there, so a truncated
        // recording still yields samples.
        const std::size_t usable = static_cast<std::size_t>(std::min<std::uint64_t>(declared, size - body));
        const std::uint8_t* p = data.data() + body;
        if (std::memcmp(head, "fmt ", 4) == 0 && usable >= 16) {
            Format f{u16(p), u16(p + 2), u32(p + 4), u16(p + 14)};
            // In the extensible format the real tag is the first two bytes of the sub-format field
            // at offset 24, hence the 26 bytes required.
            if (f.tag == 0xFFFE && usable >= 26) f.tag = u16(p + 24);
            fmt = f;
        } else if (std::memcmp(head, "data", 4) == 0) {
            samples = data.subspan(body, usable);
        }
        // A 64-bit sum: a declared size near 4 GiB must not wrap around.
        const std::uint64_t next = static_cast<std::uint64_t>(body) + declared + (declared & 1);
        // next counts the pad byte after an odd-sized chunk, so 5 declared bytes advance 6.
        // Stopping here keeps the chunks already found.
        if (next > size) break;
        at = static_cast<std::size_t>(next);
    }

    if (!fmt) return ostrel::unexpected(fail("missing fmt chunk"));
    if (!samples) return ostrel::unexpected(fail("missing data chunk"));
    if (fmt->channels == 0 || fmt->rate == 0) return ostrel::unexpected(fail("bad fmt chunk"));
    if (channel >= fmt->channels)
        return ostrel::unexpected(fail("channel " + std::to_string(channel) + " not present (" +
                                       std::to_string(fmt->channels) + " channels)"));
    // Rounds up to whole bytes: 12-bit samples occupy 2.
    const std::uint32_t bytes = (fmt->bits + 7) / 8;
    if (bytes == 0) return ostrel::unexpected(fail("bad sample size"));

    const std::size_t frame = static_cast<std::size_t>(bytes) * fmt->channels;
    const std::size_t frames = samples->size() / frame;
    Channel out;
    out.sample_rate = static_cast<double>(fmt->rate);
    // Empty data succeeds before the format check, even with an unsupported tag.
    if (frames == 0) return out;
    if (!supported(fmt->tag, bytes))
        return ostrel::unexpected(fail("unsupported sample format (tag " + std::to_string(fmt->tag) +
                                       ", " + std::to_string(fmt->bits) + " bits)"));
    out.samples.resize(frames);
    const std::uint8_t* base = samples->data() + static_cast<std::size_t>(channel) * bytes;
    for (std::size_t k = 0; k < frames; ++k) out.samples[k] = decode(base + k * frame, fmt->tag, bytes);
    return out;
}

}  // namespace ostrel_sim::wav
