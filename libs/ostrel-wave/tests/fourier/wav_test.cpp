/*
 * Tests the way from stored traces to a WAV file: render samples expressions over a Dataset at a
 * fixed rate, encode quantizes and interleaves the resulting channels behind a 44-byte header, and
 * write_wav puts that image on disk. Expected bytes are picked out by small little-endian helpers,
 * so header offsets are spelled out here as plain numbers. The render tests work on one synthetic
 * dataset whose values are known in closed form, which lets them compare against exact samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

#include "../test_util.hpp"
#include "ostrel_wave/wav.hpp"

namespace {

using namespace ostrel_wave;
using namespace ostrel_wave::wav;

// Rebuilds the number held in a quantized sample, low byte first. One byte is returned unsigned,
// since 8-bit samples are centred on 128. Wider ones are moved to the top of 32 bits and shifted
// back down, which copies the sign bit: bytes 00 00 80 give 0x800000, then 0x80000000, then
// -8388608. The size must be 1 to 4.
std::int64_t stored(const SampleBytes& s) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < s.size; ++k) v |= std::uint32_t{s.bytes[k]} << (8 * k);
    if (s.size == 1) return v;
    const unsigned shift = 32 - 8 * static_cast<unsigned>(s.size);
    return static_cast<std::int32_t>(v << shift) >> shift;
}

// Negative full scale depends on the width: 16 and 32 bits mirror the positive peak, while 12 and
// 24 bits reach the lowest code. Twelve-bit values fill the upper bits of two bytes, so 1.0 is
// 2047 * 16 = 32752. An input of 2.0 is clamped, NaN becomes silence, and widths of 0 and 40 still
// give a sample of one and four bytes.
TEST(Quantize, Table) {
    struct Case {
        std::uint32_t bits;
        double x;
        std::size_t size;
        std::int64_t value;
    };
    const Case cases[] = {
        {16, 1.0, 2, 32767},       {16, -1.0, 2, -32767},    {16, 2.0, 2, 32767},
        {16, std::nan(""), 2, 0},  {8, 0.0, 1, 128},         {8, -1.0, 1, 1},
        {8, 1.0, 1, 255},          {12, 1.0, 2, 32752},      {12, -1.0, 2, -32768},
        {24, 1.0, 3, 8388607},     {24, -1.0, 3, -8388608},  {32, 1.0, 4, 2147483647},
        {32, -1.0, 4, -2147483647}, {0, 1.0, 1, 128},        {40, 1.0, 4, 2147483647},
    };
    for (const Case& c : cases) {
        SampleBytes s = quantize(c.bits, c.x);
        EXPECT_EQ(s.size, c.size) << c.bits << " " << c.x;
        EXPECT_EQ(stored(s), c.value) << c.bits << " " << c.x;
    }
}

// The top byte is widened to unsigned before the shift, so a value of 0x80 or more doesn't land in
// the sign bit of an int. Nothing checks the range: at + 3 must lie inside the vector.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::int16_t s16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::int16_t>(u16_at(b, at));
}

// One run of 1001 points, 10 us apart: ten periods of a 1 kHz sine on V(a), a constant 0.25 on
// V(b), and a parameter Gain that expressions can use.
Dataset sine_dataset() {
    Dataset ds;
    ds.variables = {{"time", VarKind::Time}, {"V(a)", VarKind::Voltage}, {"V(b)", VarKind::Voltage}};
    std::vector<std::vector<double>> cols(3);
    for (int i = 0; i <= 1000; ++i) {
        const double t = i * 1e-5;
        cols[0].push_back(t);
        cols[1].push_back(std::sin(2 * std::numbers::pi * 1000 * t));
        cols[2].push_back(0.25);
    }
    Run r;
    r.params = {{"Gain", 0.5}};
    r.columns = Columns(Columns::Real{cols});
    ds.runs.push_back(std::move(r));
    return ds;
}

TEST(Encode, SixteenBitSine) {
    Dataset ds = sine_dataset();
    // 10 ms at 48 kHz is 480 steps, so 481 samples with both ends. The extra 1e-7 s is a small
    // fraction of a step and keeps rounding from dropping the last one.
    auto ch = render(ds, 0, {"V(a)"}, 0.0, 0.01 + 1e-7, 48000.0);
    ASSERT_TRUE(ch) << ch.error().message();
    ASSERT_EQ(ch->size(), 1u);
    const std::size_t frames = (*ch)[0].size();
    EXPECT_EQ(frames, 481u);
    auto img = encode(16, 48000, *ch);
    ASSERT_TRUE(img);
    const auto& b = *img;
    ASSERT_EQ(b.size(), 44 + 2 * frames);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(u32_at(b, 4), 2 * frames + 36);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(b, 16), 16u);
    EXPECT_EQ(u16_at(b, 20), 1);
    EXPECT_EQ(u16_at(b, 22), 1);
    EXPECT_EQ(u32_at(b, 24), 48000u);
    EXPECT_EQ(u32_at(b, 28), 96000u);
    EXPECT_EQ(u16_at(b, 32), 2);
    EXPECT_EQ(u16_at(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(u32_at(b, 40), 2 * frames);
    std::int16_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        lo = std::min(lo, s16_at(b, 44 + 2 * i));
        hi = std::max(hi, s16_at(b, 44 + 2 * i));
    }
    // 48 kHz puts samples exactly on the peaks at 250 us and 750 us.
    EXPECT_EQ(hi, 32767);
    // The lowest code is -32767, not -32768, because 16-bit quantizing is symmetric. Frame 36
    // falls on dataset point 75, so interpolation doesn't flatten the peak.
    EXPECT_EQ(lo, -32767);
}

TEST(Encode, HeaderFieldsAndInterleaving) {
    // The channels differ in length and the shorter one sets the frame count: 2 frames * 2
    // channels * 2 bytes follow the header, and the -1.0 is dropped. The samples then alternate by
    // channel within each frame.
    Channels two{{1.0, 0.0, -1.0}, {0.0, 1.0}};
    auto img = encode(12, 8000, two);
    ASSERT_TRUE(img);
    const auto& b = *img;
    ASSERT_EQ(b.size(), 44u + 2 * 2 * 2);
    EXPECT_EQ(u16_at(b, 22), 2);
    EXPECT_EQ(u16_at(b, 32), 4);
    EXPECT_EQ(u16_at(b, 34), 12);
    EXPECT_EQ(u32_at(b, 28), 32000u);
    EXPECT_EQ(s16_at(b, 44), 32752);
    EXPECT_EQ(s16_at(b, 46), 0);
    EXPECT_EQ(s16_at(b, 48), 0);
    EXPECT_EQ(s16_at(b, 50), 32752);

    // Without channels the header still declares one, with no data behind it.
    auto none = encode(16, 44100, {});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->size(), 44u);
    EXPECT_EQ(u16_at(*none, 22), 1);
    EXPECT_EQ(u32_at(*none, 40), 0u);
}

TEST(Encode, RefusesWhatTheHeaderCannotHold) {
    auto ok = header_for(8, 1, 1, kMaxDataBytes);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->data_size, kMaxDataBytes);
    // 2^30 frames of two 2-byte samples make 2^32 bytes, one more than 32 bits can count.
    auto big = header_for(16, 44100, 2, (std::uint64_t{1} << 30));
    ASSERT_FALSE(big);
    EXPECT_NE(big.error().message().find("32-bit size fields"), std::string::npos);
    // Three other fields overflow in turn: 70000 channels and a 4 * 20000 byte frame both exceed
    // 16 bits, and the byte rate 4294967295 * 8 exceeds 32.
    EXPECT_FALSE(header_for(8, 1, 70000, 0));
    EXPECT_FALSE(header_for(32, 1, 20000, 0));
    EXPECT_FALSE(header_for(32, 4294967295u, 2, 0));
    // Nothing allocated for a render that could never be written.
    EXPECT_FALSE(encode(16, 8000, Channels(70000)));
}

TEST(Render, TimesTracesAndExpressions) {
    Dataset ds = sine_dataset();
    // Names match without regard to case (v(b), gain). The span of 21.5 ms at 1 kHz gives samples
    // 0 to 21, and those outside the data hold the nearest end value.
    auto ch = render(ds, 0, {"v(b)", "V(a)-V(b)", "gain*2"}, -1e-3, 0.0205, 1000.0);
    ASSERT_TRUE(ch) << ch.error().message();
    ASSERT_EQ(ch->size(), 3u);
    ASSERT_EQ((*ch)[0].size(), 22u);
    EXPECT_EQ((*ch)[0][0], 0.25);
    EXPECT_NEAR((*ch)[1][0], -0.25, 1e-12);           // before the first point
    EXPECT_NEAR((*ch)[1][21], std::sin(2 * std::numbers::pi * 10) - 0.25, 1e-9);  // after the last
    EXPECT_EQ((*ch)[2][5], 1.0);

    // A zero rate or an end before the start isn't an error: the channel is there but empty.
    EXPECT_TRUE(render(ds, 0, {"V(a)"}, 0.0, 0.01, 0.0)->at(0).empty());
    EXPECT_TRUE(render(ds, 0, {"V(a)"}, 0.01, 0.0, 100.0)->at(0).empty());
    EXPECT_EQ(render(ds, 1, {"V(a)"}, 0.0, 0.01, 100.0).error().message(), "no such run");
    // One bad expression fails the whole render, and the message starts with the text of that
    // expression, so the user can tell which one it was.
    auto bad = render(ds, 0, {"V(a)", "V(a"}, 0.0, 0.01, 100.0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message().rfind("V(a: ", 0), 0u) << bad.error().message();
    auto unknown = render(ds, 0, {"V(zz)*2"}, 0.0, 0.01, 100.0);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message().rfind("V(zz)*2: ", 0), 0u);
}

TEST(LastRunImage, RendersTheLastRunAndEncodes) {
    Dataset ds = sine_dataset();
    // The second run gets a flat V(a) of 0.5, so an image made from the sine of the first run
    // would differ.
    ostrel_wave::Run second = ds.runs.front();
    (*second.columns.real_cols())[1].assign(1001, 0.5);
    ds.runs.push_back(std::move(second));
    auto ch = render(ds, 1, {"V(a)"}, 0.0, 0.01, 8000.0);
    ASSERT_TRUE(ch);
    auto want = encode(16, 8000, *ch);
    auto got = last_run_image(ds, {"V(a)"}, 0.0, 0.01, 8000.0, 16);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, *want);
    // A NaN rate renders no samples and stores rate 0, never an undefined conversion.
    auto none = last_run_image(ds, {"V(a)"}, 0.0, 0.01, std::nan(""), 16);
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_EQ(*none, *encode(16, 0, Channels(1)));
    EXPECT_FALSE(last_run_image(Dataset{}, {"V(a)"}, 0.0, 0.01, 8000.0, 16));
}

// Between equal x values the later point wins (30 at x = 1). Empty input gives 0 and NaN gives the
// first y, where the function tested in interp_test.cpp returns NaN for both.
TEST(Interp, Table) {
    std::vector<double> x{0.0, 1.0, 1.0, 3.0}, y{10.0, 20.0, 30.0, 50.0};
    EXPECT_EQ(interp({}, {}, 1.0), 0.0);
    EXPECT_EQ(interp(x, y, -1.0), 10.0);
    EXPECT_EQ(interp(x, y, 0.5), 15.0);
    EXPECT_EQ(interp(x, y, 1.0), 30.0);
    EXPECT_EQ(interp(x, y, 2.0), 40.0);
    EXPECT_EQ(interp(x, y, 5.0), 50.0);
    EXPECT_EQ(interp(x, y, std::nan("")), 10.0);
}

TEST(WriteWav, ReplacesInPlaceAndKeepsTheOldFileOnFailure) {
    test::TempDir dir;
    const std::string path = resolve_path("out.wav", dir.path().string());
    EXPECT_EQ(path, (dir.path() / "out.wav").string());
    EXPECT_EQ(resolve_path("/abs/x.wav", dir.path().string()), "/abs/x.wav");

    Channels ch{{0.0, 0.5, 1.0}};
    ASSERT_TRUE(write_wav(path, 16, 8000, ch));
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 6);

    // 100000 samples need 200044 bytes, far over the limit, so the write has to fail partway.
    Channels big{std::vector<double>(100000, 0.25)};
    {
        test::FileSizeLimit limit(1000);
        auto r = write_wav(path, 16, 8000, big);
        EXPECT_FALSE(r);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 6);
    // A single directory entry shows that the failed write left no partial file beside the old
    // one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    auto missing = write_wav((dir.path() / "no/such/dir.wav").string(), 16, 8000, ch);
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().message().empty());
}

}  // namespace
