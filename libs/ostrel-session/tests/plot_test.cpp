/*
 * Checks the plotting side of the session library, from single pixels up to whole pictures. Canvas
 * tests count or sample pixels, and the PNG tests work on the encoded bytes, walking the chunks or
 * decoding them with libpng. The render tests build a Dataset from the shared fixtures, hand it to
 * render_png with a PlotRequest, and look at the error text or the decoded picture. The choice of
 * a linear or logarithmic axis shows up nowhere but in the picture, so it is tested by comparing
 * two renderings.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <zlib.h>

#include <cstring>

#include "fixtures.hpp"
#include "ostrel_session/plot.hpp"

using namespace ostrel_session::plot;
using namespace fixtures;

namespace {

struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// Width and height are set only once the pixels have been read, so a 0 by 0 result means that
// decoding failed.
Decoded decode(const std::vector<std::uint8_t>& bytes) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    Decoded d;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return d;
    // The format must be set between the two libpng calls: PNG_IMAGE_SIZE works from it, giving
    // width * height * 3 bytes for RGB, and the second call converts to it.
    img.format = PNG_FORMAT_RGB;
    d.rgb.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, d.rgb.data(), 0, nullptr)) return {};
    d.width = img.width;
    d.height = img.height;
    return d;
}

// Chunk types of a PNG file in order.
std::vector<std::string> chunks(const std::vector<std::uint8_t>& b) {
    std::vector<std::string> out;
    for (std::size_t at = 8; at + 8 <= b.size();) {
        std::uint32_t len = (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
        out.emplace_back(reinterpret_cast<const char*>(&b[at + 4]), 4);
        // The length field counts the data alone; 4 bytes each of length, type and checksum make
        // up the 12.
        at += 12 + len;
    }
    return out;
}

std::size_t count(const Canvas& c, Rgb colour) {
    std::size_t n = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.get(x, y) == colour) ++n;
    return n;
}

constexpr Rgb RED{255, 0, 0};
constexpr Rgb BLACK{0, 0, 0};

// The ink cells of one glyph drawn at (0, 0), as five rows of three.
std::string drawn(const Canvas& c, int x0) {
    // Glyph cells lie two pixels apart, so one sample per cell is enough. The 15 characters come
    // out row by row, the form rows() gives, which lets the two be compared.
    std::string s;
    for (int r = 0; r < 5; ++r)
        for (int col = 0; col < 3; ++col) s += c.get(x0 + 2 * col, 2 * r) == BLACK ? '#' : '.';
    return s;
}

std::string rows(const Glyph& g) {
    std::string s;
    for (auto r : g) s += r;
    return s;
}

}  // namespace

TEST(Canvas, LinesClipAndStop) {
    Canvas c = Canvas::make(20, 10);
    c.line(3, 3, 3, 3, RED);
    EXPECT_EQ(count(c, RED), 1u);

    Canvas d = Canvas::make(20, 10);
    // Of the eleven pixels from x = -5 to 5, the six from 0 to 5 fall on the canvas.
    d.line(-5, 3, 5, 3, RED);
    EXPECT_EQ(count(d, RED), 6u);
    EXPECT_EQ(d.get(0, 3), RED);

    Canvas far = Canvas::make(20, 10);
    far.line(0, 0, 200000, 0, RED);  // bounded by the step limit
    EXPECT_EQ(count(far, RED), 20u);
    // Each difference here is 4294967295, too large for 32 bits. No pixels are checked; the call
    // only has to return.
    far.line(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, RED);
}

TEST(Canvas, ThickLineShiftsBySlope) {
    // A thick line equals the thin one plus a copy moved one pixel across its main direction: in y
    // for a flat line, in x for a steep one. The case (5, 5) settles the tie in favour of y.
    struct Case {
        int x1, y1;
        int sx, sy;
    } cases[] = {{10, 2, 0, 1}, {2, 10, 1, 0}, {5, 5, 0, 1}};
    for (const auto& k : cases) {
        Canvas a = Canvas::make(20, 20), b = Canvas::make(20, 20);
        a.thick_line(0, 0, k.x1, k.y1, RED);
        b.line(0, 0, k.x1, k.y1, RED);
        b.line(k.sx, k.sy, k.x1 + k.sx, k.y1 + k.sy, RED);
        EXPECT_EQ(a.pixels, b.pixels) << k.x1 << "," << k.y1;
    }
}

TEST(Canvas, RulesDrawNothingWhenReversedOrOutside) {
    Canvas c = Canvas::make(20, 10);
    c.hline(10, 5, 2);
    c.vline(2, 10, 5);
    c.hline(0, 19, 10);
    c.hline(0, 19, -1);
    EXPECT_EQ(count(c, BLACK), 0u);
    // These are clipped, not refused: the row keeps x = 0 to 4 and the column keeps y = 8 and 9.
    c.hline(-3, 4, 0);
    c.vline(19, 8, 40);
    EXPECT_EQ(count(c, BLACK), 5u + 2u);
}

TEST(Canvas, TextUsesCapitalsAndLabelUsesLowerCase) {
    Canvas t = Canvas::make(40, 12);
    t.text(0, 0, "ab");
    EXPECT_EQ(drawn(t, 0), rows(glyph(U'A')));
    EXPECT_EQ(drawn(t, 8), rows(glyph(U'B')));

    Canvas l = Canvas::make(40, 12);
    l.label(0, 0, "mS");
    EXPECT_EQ(drawn(l, 0), rows(*lower_glyph(U'm')));
    EXPECT_EQ(drawn(l, 8), rows(glyph(U'S')));

    EXPECT_EQ(rows(glyph(U'?')), "###..#.##....#.");
    EXPECT_EQ(rows(glyph(U'@')), rows(glyph(U'?')));
    EXPECT_EQ(rows(glyph(U'\u00E9')), rows(glyph(U'?')));
    EXPECT_EQ(rows(glyph(U'\u039C')), rows(glyph(U'\u00B5')));
    EXPECT_NE(rows(*lower_glyph(U'\u00B5')), rows(glyph(U'\u00B5')));
    EXPECT_FALSE(lower_glyph(U'\u039C'));
    // Width goes by characters: the micro sign is two bytes in UTF-8, yet the string measures 2 *
    // 8 = 16.
    EXPECT_EQ(text_width("\u00B5s"), 16);

    Canvas neg = Canvas::make(40, 12);
    // The glyph's columns start at x = -4, -2 and 0, so clipping has to work inside a glyph.
    neg.text(-4, 0, "0");  // only the right column of "0" is visible
    EXPECT_EQ(neg.get(0, 0), BLACK);
    EXPECT_EQ(neg.get(2, 0), Rgb({255, 255, 255}));
}

TEST(Canvas, PngHoldsOnlyTheThreeChunks) {
    auto png = Canvas::make(160, 120).png();
    ASSERT_TRUE(png) << png.error();
    auto kinds = chunks(*png);
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds.front(), "IHDR");
    EXPECT_EQ(kinds.back(), "IEND");
    for (std::size_t i = 1; i + 1 < kinds.size(); ++i) EXPECT_EQ(kinds[i], "IDAT");
    const auto& b = *png;
    // width, height, depth 8, colour type 2, compression, filter, interlace 0.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 16, b.begin() + 29),
              (std::vector<std::uint8_t>{0, 0, 0, 160, 0, 0, 0, 120, 8, 2, 0, 0, 0}));
    Decoded d = decode(*png);
    EXPECT_EQ(d.width, 160u);
    EXPECT_EQ(d.rgb, std::vector<std::uint8_t>(160 * 120 * 3, 255));
    EXPECT_FALSE(Canvas::make(0, 0).png());
}

TEST(Canvas, EveryRowUsesTheSubFilter) {
    Canvas c = Canvas::make(170, 130);
    c.line(0, 0, 169, 129, RED);
    auto png = c.png();
    ASSERT_TRUE(png);
    // The compressed data is one zlib stream that may be split over several IDAT chunks, so the
    // pieces are joined before inflating.
    std::string idat;
    const auto& b = *png;
    for (std::size_t at = 8; at + 8 <= b.size();) {
        std::uint32_t len = (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
        if (std::string(reinterpret_cast<const char*>(&b[at + 4]), 4) == "IDAT")
            idat.append(reinterpret_cast<const char*>(&b[at + 8]), len);
        at += 12 + len;
    }
    // A row inflates to one filter byte and 170 * 3 colour bytes, so the filter byte of row r is
    // at r * 511. Type 1 is Sub.
    std::vector<unsigned char> raw(130 * (1 + 170 * 3));
    uLongf n = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &n, reinterpret_cast<const Bytef*>(idat.data()), idat.size()), Z_OK);
    ASSERT_EQ(n, raw.size());
    for (std::size_t row = 0; row < 130; ++row) EXPECT_EQ(raw[row * (1 + 170 * 3)], 1) << row;
}

TEST(Format, SiAndEng) {
    // The edge cases matter most here. 999.9996 rounds to 1000V and does not move on to 1kV, 1e15
    // stays at the largest prefix, T, and -1e-20 rounds to zero at the smallest and loses its
    // sign. NaN and infinity come without a unit.
    struct Case {
        double v;
        const char* unit;
        const char* want;
    } cases[] = {{0.0015, "s", "1.5ms"},       {250e-9, "A", "250nA"},   {0, "V", "0V"},
                 {12.5, "dB", "12.5dB"},       {-1e-20, "V", "0fV"},     {1e15, "Hz", "1000THz"},
                 {999.9996, "V", "1000V"},     {-90, "\u00B0", "-90\u00B0"}, {1.5e-6, "V", "1.5\u00B5V"},
                 {NAN, "V", "NaN"},            {-INFINITY, "V", "-inf"}};
    for (const auto& c : cases) EXPECT_EQ(si(c.v, c.unit), c.want) << c.v;
    // In these suffixes M is milli and MEG is mega, as in SPICE, so 0.5 turns into 500M.
    EXPECT_EQ(eng(1000), "1K");
    EXPECT_EQ(eng(4.7e-9), "4.7N");
    EXPECT_EQ(eng(1e6), "1MEG");
    EXPECT_EQ(eng(0.5), "500M");
    EXPECT_EQ(eng(0), "0");
}

TEST(Format, TicksAndNiceStep) {
    auto t = ticks(5, 0, 1);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[3], 0.4 + 0.2);
    // The seven ticks run from -0.6 to 0.6, and the middle one must be exactly zero, not a
    // rounding residue that would show up in its label.
    auto sym = ticks(7, -0.7, 0.7);
    ASSERT_EQ(sym.size(), 7u);
    EXPECT_EQ(sym[3], 0.0);
    auto third = ticks(6, -0.3, 0.3);
    EXPECT_NEAR(third.front(), -0.2, 1e-12);
    EXPECT_EQ(third.size(), 6u);
    EXPECT_EQ(nice_step(0), 1.0);
    EXPECT_EQ(nice_step(-3), 1.0);
    EXPECT_EQ(nice_step(INFINITY), 1.0);
    EXPECT_EQ(nice_step(0.3), 0.2);
    EXPECT_LE(ticks(1, 0, 1e300).size(), 50u);
}

TEST(Format, Base64) {
    EXPECT_EQ(base64({}), "");
    EXPECT_EQ(base64({'f'}), "Zg==");
    EXPECT_EQ(base64({'f', 'o'}), "Zm8=");
    EXPECT_EQ(base64({'f', 'o', 'o', 'b'}), "Zm9vYg==");
}

TEST(Render, Failures) {
    Dataset ds = transient(11, [](std::size_t, double t) { return t; });
    ostrel_wave::Run second = ds.runs[0];
    ds.runs.push_back(second);
    struct Case {
        PlotRequest req;
        std::string want;
    };
    auto with = [](std::vector<std::string> s) {
        PlotRequest r;
        r.signals = std::move(s);
        return r;
    };
    std::vector<Case> cases;
    cases.push_back({with({}), "'signals' must name at least one signal"});
    cases.push_back({with({"nosuch", "I(R2)"}),
                     "no signal nosuch in the results (nearest: V(out)); no signal I(R2) in the results (nearest: "
                     "I(R1)); available: V(out), I(R1)"});
    // One signal that is there does not carry one that is not.
    cases.push_back({with({"V(ot)", "V(out)"}), "no signal V(ot) in the results (nearest: V(out)); available: V(out), I(R1)"});
    cases.push_back({with({"V(out)", "ph(V(out))"}), "no signal ph(V(out)) in the results (nearest: V(out)); available: V(out), I(R1)"});
    {
        PlotRequest r = with({"out"});
        r.steps = std::vector<std::size_t>{5};
        cases.push_back({r, "step 5 out of range (2 steps)"});
    }
    {
        PlotRequest r = with({"out"});
        r.x_min = 2;
        r.x_max = 1;
        cases.push_back({r, "x_min and x_max must be finite with x_min <= x_max"});
    }
    {
        PlotRequest r = with({"out"});
        r.x_min = 2;
        r.x_max = 3;
        cases.push_back({r, "no finite data points in range"});
    }
    // 165 is the last width refused; 166 is accepted at the end of this test.
    for (unsigned w : {0u, 165u}) {
        PlotRequest r = with({"out"});
        r.width = w;
        cases.push_back({r, "plot area too small; increase width/height"});
    }
    {
        PlotRequest r = with({"out"});
        r.height = 120;
        r.title = "t";
        cases.push_back({r, "plot area too small; increase width/height"});
    }
    for (const auto& c : cases) {
        auto png = render_png(ds, c.req);
        ASSERT_FALSE(png) << c.want;
        EXPECT_EQ(png.error(), c.want);
    }
    PlotRequest ok = with({"out"});
    ok.steps = std::vector<std::size_t>{0};  // one legend row
    ok.width = 166;
    ok.height = 120;
    EXPECT_TRUE(render_png(ds, ok));
    ok.width = 10000;
    EXPECT_EQ(decode(*render_png(ds, ok)).width, 4096u);
}

TEST(Render, SinglePointSitsInTheMiddleOfTheBox) {
    // With one point both axes have zero extent, so scaling by the range would divide by zero; the
    // point has to land at the centre instead.
    Dataset ds = transient(1, [](std::size_t, double) { return 5.0; });
    PlotRequest r;
    r.signals = {"V(out)"};
    auto png = render_png(ds, r);
    ASSERT_TRUE(png) << png.error();
    Decoded d = decode(*png);
    ASSERT_EQ(d.width, 800u);
    ASSERT_EQ(d.height, 480u);
    // left 90, right 784, top 28, bottom 434: the centre is (437, 231).
    const std::size_t at = (231u * 800 + 437) * 3;
    EXPECT_EQ(d.rgb[at], 31);
    EXPECT_EQ(d.rgb[at + 1], 119);
    EXPECT_EQ(d.rgb[at + 2], 180);
}

TEST(Render, RequestFromJson) {
    // The raw string needs its own delimiter because the signal name puts a closing parenthesis
    // right before a quote, which would end a plain one. The unknown key "other" is ignored and
    // the null steps are accepted.
    auto r = plot_request_from_json(nlohmann::ordered_json::parse(
        R"j({"signals":["V(out)"],"steps":null,"width":640,"complex_part":"phase","log_x":true,"other":1})j"));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->width, 640u);
    EXPECT_EQ(r->height, 480u);
    EXPECT_EQ(r->complex_part, ComplexPart::Phase);
    EXPECT_EQ(r->log_x, true);
    auto arr = plot_request_from_json(nlohmann::ordered_json::parse(R"([["a"], [1, 1]])"));
    ASSERT_TRUE(arr);
    EXPECT_EQ(*arr->steps, (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(plot_request_from_json(nlohmann::ordered_json(3)).error().message(),
              "invalid type: integer `3`, expected struct PlotRequest");
    EXPECT_FALSE(plot_request_from_json(nlohmann::ordered_json::parse(R"({"complex_part":"dB"})")));
}

TEST(Render, LogAxisChoice) {
    auto png = [](const Dataset& ds, std::optional<bool> log_x) {
        PlotRequest r;
        r.signals = {"V(out)"};
        r.log_x = log_x;
        auto out = render_png(ds, r);
        EXPECT_TRUE(out);
        return decode(*out).rgb;
    };
    // 1 kHz to 20 kHz: a ratio of 20 stays linear unless asked.
    Dataset narrow = bode(20);
    // The frequency axis is itself a column, so all columns are cut alike. At 20 points a decade
    // from 1 Hz, dropping 60 starts the run at 1 kHz, and 27 points reach 10^(26/20), about 20
    // times that.
    auto& run = narrow.runs[0];
    auto& cols = *run.columns.complex_cols();
    for (auto& c : cols) c.erase(c.begin(), c.begin() + 60);
    for (auto& c : cols) c.resize(27);
    EXPECT_EQ(png(narrow, std::nullopt), png(narrow, false));
    EXPECT_NE(png(narrow, std::nullopt), png(narrow, true));
    // 1 Hz to 1 MHz is logarithmic by itself.
    EXPECT_EQ(png(bode(), std::nullopt), png(bode(), true));
    EXPECT_NE(png(bode(), std::nullopt), png(bode(), false));
    // A transient result only when asked, and only with a positive start.
    Dataset tran = transient(50, [](std::size_t, double t) { return t; });
    EXPECT_EQ(png(tran, std::nullopt), png(tran, true));  // starts at 0
}

// The Bode plot of a one-pole low-pass from 1 Hz to 1 MHz: a logarithmic
// axis labelled 1Hz to 1MHz. The golden was checked by eye when it was made.
TEST(Render, BodeGolden) {
    PlotRequest r;
    r.signals = {"V(out)"};
    r.title = "Bode";
    auto png = render_png(bode(), r);
    ASSERT_TRUE(png) << png.error();
    const std::string golden = std::string(OSTREL_TEST_DATA) + "/bode.png";
    // With the variable set, the golden is rewritten first and then read back below, so such a run
    // compares the picture with itself.
    if (std::getenv("OSTREL_UPDATE_GOLDEN")) {
        std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                      static_cast<std::streamsize>(png->size()));
    }
    std::string want = read_bytes(golden);
    ASSERT_FALSE(want.empty()) << golden;
    // Pixels are compared, not file bytes, so a zlib that packs differently does not matter. The
    // comparison sits in EXPECT_TRUE because EXPECT_EQ would try to print the buffers, 1152000
    // bytes each.
    Decoded a = decode(*png), b = decode(std::vector<std::uint8_t>(want.begin(), want.end()));
    EXPECT_EQ(a.width, 800u);
    EXPECT_EQ(a.height, 480u);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_TRUE(a.rgb == b.rgb);
}
