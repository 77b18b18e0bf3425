/*
 * Samples traces of a run on an evenly spaced time grid and packs them into the bytes of a PCM WAV
 * file. render evaluates each name over the run's axis and interpolates it at the sample times;
 * encode then turns the channels into a 44-byte header followed by interleaved samples. Both go
 * through header_for, so a size that the format can't hold is refused early by render and again,
 * with the real bit depth, by encode. last_run_image chains the two steps in memory, while
 * write_wav stores an encoded image on disk. Failures come back as WavError values that carry a
 * message.
 */
#include "ostrel_support/fs.hpp"
#include "ostrel_wave/wav.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>

#include "../file_util.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_wave::wav {

namespace {

using meas::expr::C;

// Ends for_each_time when the time can't advance: an infinite rate gives a step of 0, and an
// infinite t_to is never passed.
constexpr std::uint64_t kMaxSampleTimes = (std::uint64_t{1} << 31) + 1;

ostrel::Unexpected<WavError> fail(std::string text) { return ostrel::unexpected(WavError{std::move(text)}); }

// Shared by header_for and put_sample, so the header and the samples agree on the width: 0 bits
// becomes 1 and 40 becomes 32.
std::uint32_t clamp_bits(std::uint32_t bits) { return std::clamp<std::uint32_t>(bits, 1, 32); }

// Writes the sample's bytes at out; returns how many.
std::size_t put_sample(std::uint32_t bits, double x, std::uint8_t* out) {
    // The container is the smallest whole number of bytes that holds the bits: 12 bits take 2
    // bytes, 20 bits take 3. The caller must leave that much room at out, at most 4 bytes.
    const std::uint32_t b = clamp_bits(bits);
    const std::uint32_t bytes = (b + 7) / 8;
    // std::clamp lets NaN through, and converting NaN to an integer is undefined, so NaN becomes
    // silence first.
    if (std::isnan(x)) x = 0.0;
    x = std::clamp(x, -1.0, 1.0);
    // Clears the unused low bits, which leaves the sample left-justified in its container. For 12
    // bits in 2 bytes the shift is 4 and the low 4 bits become zero; for 16 bits the shift is 0
    // and nothing is cleared.
    const std::uint32_t mask = ~((std::uint32_t{1} << (8 * bytes - b)) - 1);
    std::uint32_t v;
    switch (bytes) {
        // One-byte WAV samples are unsigned with their midpoint at 128, so -1, 0 and 1 become 1,
        // 128 and 255. The wider sizes are signed.
        case 1: v = static_cast<std::uint32_t>(std::round(x * 127.0) + 128.0); break;
        case 2: v = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::round(x * 32767.0))); break;
        case 3:
            // Scales to 32 bits and keeps the upper 24: full scale 0x7FFFFFFF becomes 0x7FFFFF.
            // The shift rounds towards minus infinity.
            v = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::round(x * 2147483647.0)) >> 8);
            break;
        default: v = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::round(x * 2147483647.0))); break;
    }
    v &= mask;
    // Emits the low byte first, as WAV requires, whatever the byte order of the host.
    for (std::uint32_t k = 0; k < bytes; ++k) out[k] = static_cast<std::uint8_t>(v >> (8 * k));
    return bytes;
}

void put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// The sample times as a running sum, so they match the times of earlier
// files sample for sample; calls f(t) for each.
template <class F>
std::uint64_t for_each_time(double t_from, double t_to, double rate, F&& f) {
    // Written as a negation so that a NaN in any argument also yields no samples.
    if (!(t_to >= t_from && rate > 0.0)) return 0;
    const double dt = 1.0 / rate;
    double e = 0.0;
    std::uint64_t count = 0;
    // The end time is included: 0 to 1 at rate 4 gives 0, 0.25, 0.5, 0.75 and 1, which is five
    // samples.
    while (count < kMaxSampleTimes && t_from + e <= t_to) {
        f(t_from + e);
        ++count;
        e += dt;
    }
    return count;
}

}  // namespace

// Works out the size fields and refuses values that don't fit them. Two channels of 16 bits with
// 100 frames give a block of 4 bytes and 400 data bytes.
Result<Header> header_for(std::uint32_t bits, std::uint32_t rate, std::size_t channels, std::uint64_t frames) {
    const std::uint32_t b = clamp_bits(bits);
    const std::uint64_t bytes = (b + 7) / 8;
    // No channels counts as one, which also keeps block above zero for the division below.
    const std::uint64_t chans = std::max<std::size_t>(channels, 1);
    if (chans > 0xFFFF) return fail("a WAV file holds at most 65535 channels, not " + std::to_string(chans));
    const std::uint64_t block = bytes * chans;
    if (block > 0xFFFF)
        return fail("a WAV frame of " + std::to_string(block) + " bytes is more than its 16-bit field allows");
    // Dividing the limit avoids the product frames * block, which could wrap around for a huge
    // frame count.
    if (frames > kMaxDataBytes / block)
        return fail("the WAV data would take more than " + std::to_string(kMaxDataBytes) +
                    " bytes, the most that the 32-bit size fields of a WAV file can hold");
    const std::uint64_t byte_rate = std::uint64_t{rate} * block;
    if (byte_rate > 0xFFFFFFFFull)
        return fail("the WAV byte rate " + std::to_string(byte_rate) + " is more than its 32-bit field allows");
    Header h;
    h.channels = static_cast<std::uint16_t>(chans);
    h.sample_rate = rate;
    h.byte_rate = static_cast<std::uint32_t>(byte_rate);
    h.block_align = static_cast<std::uint16_t>(block);
    h.bits = static_cast<std::uint16_t>(b);
    h.data_size = static_cast<std::uint32_t>(frames * block);
    return h;
}

// The name is looked up in the dataset, but the run may hold fewer columns than there are
// variables, so the index is checked against the run as well.
std::optional<std::vector<C>> RunEnv::trace(std::string_view name) {
    auto index = data_.var_index(name);
    if (!index || *index >= run_.columns.column_count()) return std::nullopt;
    return run_.columns.complex(*index);
}

// Parameter names match without regard to ASCII case, and the first match wins.
std::optional<C> RunEnv::scalar(std::string_view name) {
    for (const auto& [key, value] : run_.params)
        if (ostrel::ascii::ieq(key, name)) return C(value, 0.0);
    return std::nullopt;
}

// A stored variable with exactly this name lookup takes precedence; otherwise the name is parsed
// and evaluated as an expression. Complex results keep their real part only.
Result<std::vector<double>> trace_values(const Dataset& data, std::size_t run, std::string_view name) {
    if (run >= data.runs.size()) return fail("no such run");
    const Run& r = data.runs[run];
    if (auto index = data.var_index(name); index && *index < r.columns.column_count())
        return r.columns.real(*index);
    auto tree = meas::expr::parse_expr(name);
    if (!tree) return fail(tree.error().message());
    RunEnv env(data, r);
    auto value = meas::expr::eval(*tree, env);
    if (!value) return fail(value.error().message());
    std::vector<double> out;
    // A constant expression is repeated for each axis point, so callers can interpolate it like a
    // trace.
    if (value->is_scalar()) {
        out.assign(env.axis().size(), value->scalar_value().real());
    } else {
        out.reserve(value->elems().size());
        for (const C& z : value->elems()) out.push_back(z.real());
    }
    return out;
}

// Expects x in ascending order and uses only the length that both spans share. Times outside the
// axis hold the nearest end value. At a repeated x the later sample wins: with x = {0, 1, 1, 2}
// and t = 1, a is 3 and the result is y[2].
double interp(std::span<const double> x, std::span<const double> y, double t) {
    const std::size_t n = std::min(x.size(), y.size());
    if (n == 0) return 0.0;
    const std::size_t a = static_cast<std::size_t>(
        std::partition_point(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), [t](double v) { return v <= t; }) -
        x.begin());
    if (a == 0) return y[0];
    if (a == n) return y[n - 1];
    const double x0 = x[a - 1], x1 = x[a];
    if (x0 != x1) return y[a - 1] + (y[a] - y[a - 1]) * (t - x0) / (x1 - x0);
    return y[a];
}

Result<Channels> render(const Dataset& data, std::size_t run, const std::vector<std::string>& names, double t_from,
                        double t_to, double rate) {
    if (run >= data.runs.size()) return fail("no such run");
    // A dry run of the same running sum gives the exact count that the filling pass below will
    // produce; a closed formula could differ by one through rounding.
    const std::uint64_t count = for_each_time(t_from, t_to, rate, [](double) {});
    // Refuse before allocating what could never be written, even at 8 bits.
    if (auto l = header_for(8, 0, names.size(), count); !l) return ostrel::unexpected(std::move(l).error());
    // A count that the format allows may still not fit in memory, so an allocation failure is
    // reported as an ordinary error.
    try {
        const std::vector<double> axis = data.runs[run].axis();
        Channels channels;
        channels.reserve(names.size());
        for (const std::string& name : names) {
            auto values = trace_values(data, run, name);
            if (!values) return fail(name + ": " + values.error().message());
            std::vector<double> channel;
            channel.reserve(count);
            for_each_time(t_from, t_to, rate, [&](double t) { channel.push_back(interp(axis, *values, t)); });
            channels.push_back(std::move(channel));
        }
        return channels;
    } catch (const std::bad_alloc&) {
        return fail("not enough memory for " + std::to_string(count) + " samples per channel");
    }
}

// Uses the same conversion as encode, so the bytes equal those of the sample in a file; size says
// how many of them are filled.
SampleBytes quantize(std::uint32_t bits, double x) {
    SampleBytes s;
    s.size = put_sample(bits, x, s.bytes.data());
    return s;
}

// The shortest channel sets the frame count, and the surplus of longer ones is dropped.
Result<std::vector<std::uint8_t>> encode(std::uint32_t bits, std::uint32_t rate, const Channels& channels) {
    // The maximum is only a starting point for the minimum search. Without channels nothing would
    // lower it, hence the separate 0.
    std::size_t frames = channels.empty() ? 0 : std::numeric_limits<std::size_t>::max();
    for (const auto& c : channels) frames = std::min(frames, c.size());
    auto h = header_for(bits, rate, channels.size(), frames);
    if (!h) return ostrel::unexpected(std::move(h).error());
    try {
        std::vector<std::uint8_t> out(44 + std::size_t{h->data_size});
        std::uint8_t* p = out.data();
        std::copy_n("RIFF", 4, p);
        // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36 plus the data.
        put_u32(p + 4, h->data_size + 36);
        std::copy_n("WAVEfmt ", 8, p + 8);
        // A format chunk of 16 bytes, followed by format tag 1 for plain PCM.
        put_u32(p + 16, 16);
        put_u16(p + 20, 1);
        put_u16(p + 22, h->channels);
        put_u32(p + 24, h->sample_rate);
        put_u32(p + 28, h->byte_rate);
        put_u16(p + 32, h->block_align);
        put_u16(p + 34, h->bits);
        std::copy_n("data", 4, p + 36);
        put_u32(p + 40, h->data_size);
        p += 44;
        // Samples are interleaved: the outer loop walks the frames and the inner one writes one
        // sample of each channel.
        for (std::size_t i = 0; i < frames; ++i)
            for (const auto& c : channels) p += put_sample(bits, c[i], p);
        return out;
    } catch (const std::bad_alloc&) {
        return fail("not enough memory for a WAV file of " + std::to_string(44 + std::uint64_t{h->data_size}) +
                    " bytes");
    }
}

// Encoding comes first, so a refused image leaves the path untouched.
Result<void> write_wav(const std::string& path, std::uint32_t bits, std::uint32_t rate, const Channels& channels) {
    auto image = encode(bits, rate, channels);
    if (!image) return ostrel::unexpected(std::move(image).error());
    std::string_view bytes(reinterpret_cast<const char*>(image->data()), image->size());
    if (auto w = ostrel::fs::write_file_atomic(path, bytes); !w) return fail(w.error().message());
    return {};
}

// An absolute name, or an empty output_dir, leaves the name as given.
std::string resolve_path(std::string_view name, std::string_view output_dir) {
    const std::filesystem::path p(name);
    if (p.is_absolute() || output_dir.empty()) return std::string(name);
    return (std::filesystem::path(output_dir) / p).string();
}

Result<std::vector<std::uint8_t>> last_run_image(const Dataset& data, const std::vector<std::string>& names,
                                                 double t_from, double t_to, double rate, std::uint32_t bits) {
    // Must come before render, since size() - 1 would wrap around for an empty list.
    if (data.runs.empty()) return ostrel::unexpected(WavError{"the run has no results"});
    auto channels = render(data, data.runs.size() - 1, names, t_from, t_to, rate);
    if (!channels) return ostrel::unexpected(channels.error());
    // The header holds a 32-bit rate.
    const double stored = std::isnan(rate) ? 0.0 : std::clamp(rate, 0.0, 4294967295.0);
    // The cast drops the fraction, so a rate of 44100.7 is stored as 44100 while the samples stay
    // spaced by the full rate. The clamped value keeps the cast defined.
    return encode(bits, static_cast<std::uint32_t>(stored), *channels);
}

}  // namespace ostrel_wave::wav
