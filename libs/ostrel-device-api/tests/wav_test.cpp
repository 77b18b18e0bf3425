/*
 * Builds small WAV files in memory and checks what read_channel returns for them: scaled samples,
 * an error message or an empty channel. The helpers nest: fmt_body fills a format block, chunk
 * wraps a body with its id and size, and riff puts the outer header around the chunks, with wave
 * as the shortcut for the usual pair. One further test reads a file from the test data directory.
 */
#include "ostrel_device_api/wav.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using Bytes = std::vector<std::uint8_t>;
using ostrel_sim::wav::read_channel;

// WAV fields are little-endian, so the low byte goes first; higher bits of v are dropped.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Takes the declared size apart from the body and adds no pad byte, so a test can write a header
// that disagrees with its data.
void chunk(Bytes& b, const char* id, const Bytes& body, std::uint32_t declared) {
    b.insert(b.end(), id, id + 4);
    put32(b, declared);
    b.insert(b.end(), body.begin(), body.end());
}
void chunk(Bytes& b, const char* id, const Bytes& body) {
    chunk(b, id, body, static_cast<std::uint32_t>(body.size()));
    // RIFF chunks start on even offsets; the pad byte is not counted in the declared size.
    if (body.size() % 2) b.push_back(0);
}

Bytes fmt_body(std::uint32_t tag, std::uint32_t channels, std::uint32_t bits, std::uint32_t sub = 0) {
    Bytes f;
    // A nonzero sub selects the extensible layout: the tag argument is ignored and the real format
    // code goes into the extension.
    put16(f, sub ? 0xFFFE : tag);
    put16(f, channels);
    put32(f, 1000);
    put32(f, 1000 * channels * ((bits + 7) / 8));
    // Bits are rounded up to whole bytes, so 12 bits take (12 + 7) / 8 = 2 bytes per channel.
    put16(f, channels * ((bits + 7) / 8));
    put16(f, bits);
    if (sub) {
        put16(f, 22);
        put16(f, bits);
        put32(f, 0);
        put16(f, sub);
        // Zero-fills the rest of the subformat field: 16 basic bytes, the 2-byte size field and 22
        // extension bytes make 40.
        f.resize(40, 0);
    }
    return f;
}

Bytes riff(const Bytes& chunks) {
    Bytes b = {'R', 'I', 'F', 'F'};
    // The 4 extra bytes are the WAVE mark, which the RIFF size includes.
    put32(b, static_cast<std::uint32_t>(chunks.size() + 4));
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

Bytes wave(const Bytes& fmt, const Bytes& data) {
    Bytes c;
    chunk(c, "fmt ", fmt);
    chunk(c, "data", data);
    return riff(c);
}

TEST(Wav, EightBitFixture) {
    std::ifstream in(OSTREL_TEST_DATA "/u8_mono.wav", std::ios::binary);
    ASSERT_TRUE(in);
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto r = read_channel(b, 0);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->sample_rate, 8000.0);
    ASSERT_EQ(r->samples.size(), 4u);
    EXPECT_EQ(r->samples[0], 0.0);
    EXPECT_EQ(r->samples[1], 1.0);
    // -128/127: 8-bit samples are unsigned around 128 and divided by 127, so the lowest one falls
    // slightly below -1.
    EXPECT_NEAR(r->samples[2], -1.007874, 1e-6);
}

TEST(Wav, SampleFormats) {
    struct Case {
        Bytes fmt;
        Bytes data;
        double first;
    };
    // Integers are divided by the full scale of their byte container: 0x4000 / 32768 = 0.5, also
    // for the 12-bit row, which is read as 16 bits.
    const Case cases[] = {
        {fmt_body(1, 1, 16), {0x00, 0x40}, 0.5},
        {fmt_body(1, 1, 24), {0x00, 0x00, 0xC0}, -0.5},
        {fmt_body(1, 1, 32), {0x00, 0x00, 0x00, 0x40}, 0.5},
        {fmt_body(3, 1, 32), {0x00, 0x00, 0x40, 0x3F}, 0.75},
        {fmt_body(3, 1, 64), {0, 0, 0, 0, 0, 0, 0xE0, 0xBF}, -0.5},
        {fmt_body(0, 1, 32, 3), {0x00, 0x00, 0x40, 0x3F}, 0.75},  // extensible float
        {fmt_body(0, 1, 12, 1), {0x00, 0x40}, 0.5},               // 12 bits in two bytes
    };
    for (const auto& c : cases) {
        auto r = read_channel(wave(c.fmt, c.data), 0);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        ASSERT_EQ(r->samples.size(), 1u);
        EXPECT_DOUBLE_EQ(r->samples[0], c.first);
    }
}

TEST(Wav, StereoChannels) {
    // Two frames of left and right: the right samples 0xC000 and 0xE000 are -16384 and -8192,
    // hence -0.5 and -0.25.
    const Bytes data = {0x00, 0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0xE0};
    auto second = read_channel(wave(fmt_body(1, 2, 16), data), 1);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->samples, (std::vector<double>{-0.5, -0.25}));
    auto third = read_channel(wave(fmt_body(1, 2, 16), data), 2);
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(third.error().message(), "channel 2 not present (2 channels)");
}

TEST(Wav, DataRunningPastTheEndIsReadToTheLastWholeFrame) {
    Bytes c;
    chunk(c, "LIST", {'a', 'b', 'c'});  // odd size: one pad byte follows
    chunk(c, "fmt ", fmt_body(1, 1, 16));
    // Declares 1000 bytes but holds 5: two whole 2-byte frames are read and the last byte is
    // dropped.
    chunk(c, "data", {0x00, 0x40, 0x00, 0x20, 0x07}, 1000);
    auto r = read_channel(riff(c), 0);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->samples, (std::vector<double>{0.5, 0.25}));
}

TEST(Wav, Refusals) {
    Bytes fmt_only;
    chunk(fmt_only, "fmt ", fmt_body(1, 1, 16));
    Bytes data_only;
    chunk(data_only, "data", {1, 2});
    Bytes zero_rate = fmt_body(1, 1, 16);
    // Bytes 4 to 7 hold the sample rate; 1000 fits in the lower two, so clearing those makes it 0.
    zero_rate[4] = zero_rate[5] = 0;
    Bytes short_fmt = fmt_body(1, 1, 16);
    short_fmt.resize(12);
    struct Case {
        Bytes file;
        const char* message;
    };
    // A fmt chunk too short to hold its fields counts as missing, and a missing fmt is reported
    // even when data is present.
    const Case cases[] = {
        {{'R', 'I', 'F', 'F'}, "not a RIFF/WAVE file"},
        {Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a RIFF/WAVE file"},
        {riff({}), "missing fmt chunk"},
        {wave(short_fmt, {1, 2}), "missing fmt chunk"},
        {riff(fmt_only), "missing data chunk"},
        {riff(data_only), "missing fmt chunk"},
        {wave(zero_rate, {1, 2}), "bad fmt chunk"},
        {wave(fmt_body(1, 0, 16), {1, 2}), "bad fmt chunk"},
        {wave(fmt_body(1, 1, 0), {1, 2}), "bad sample size"},
        {wave(fmt_body(2, 1, 16), {1, 2}), "unsupported sample format (tag 2, 16 bits)"},
        {wave(fmt_body(3, 1, 16), {1, 2}), "unsupported sample format (tag 3, 16 bits)"},
        {wave(fmt_body(1, 1, 40), {1, 2, 3, 4, 5}), "unsupported sample format (tag 1, 40 bits)"},
    };
    for (const auto& c : cases) {
        auto r = read_channel(c.file, 0);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().message(), c.message);
    }
    // An unsupported format without a whole frame is an empty channel.
    auto empty = read_channel(wave(fmt_body(2, 1, 16), {1}), 0);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->samples.empty());
}

TEST(Wav, TruncatedFilesNeverReadPastTheEnd) {
    // Frames take 2 * 3 = 6 bytes, so the 60 data bytes hold 10 frames, the upper bound checked
    // for every cut length.
    const Bytes full = wave(fmt_body(0, 2, 24, 1), Bytes(60, 0x55));
    for (std::size_t n = 0; n <= full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + n);  // its own allocation, for the sanitizers
        auto r = read_channel(cut, 1);
        if (r) {
            EXPECT_LE(r->samples.size(), 10u);
        }
    }
}

}  // namespace
