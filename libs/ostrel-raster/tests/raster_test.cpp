/*
 * Runs small in-memory SVG documents through svg_to_png and svgs_to_pdf and checks what comes out.
 * PNG results are decoded with stb_image and judged by single pixels, or by header bytes alone
 * where the image is huge; PDF results are searched as text. Failing inputs are compared with the
 * full error message, so a change of wording breaks these tests too. A few cases call
 * check_pixel_size, format_number and the font lookup directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fonts.hpp"
#include "ostrel_raster/raster.hpp"
#include "svg.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace ostrel::raster {
namespace {

struct Image {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    // Four bytes per pixel, row after row, with no bounds check: in an image 20 wide, at(3, 2)
    // starts at byte (2 * 20 + 3) * 4 = 172.
    const std::uint8_t* at(int x, int y) const { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; }
};

// Asks stb_image for four channels whatever the file holds, so the pixels cannot show how the PNG
// was stored; the header bytes are checked for that. A failed decode is recorded without stopping
// the test, and the image comes back with no pixels.
Image decode(const Bytes& png) {
    Image img;
    int n = 0;
    unsigned char* p = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &img.w, &img.h, &n, 4);
    EXPECT_NE(p, nullptr);
    if (p) {
        img.px.assign(p, p + static_cast<std::size_t>(img.w) * img.h * 4);
        stbi_image_free(p);
    }
    // Colour type 6 (RGBA) at 8 bits.
    EXPECT_EQ(png[24], 8);
    // The signature (8 bytes), chunk length (4) and chunk type (4) put the header data at byte 16;
    // width and height take 8 more, so depth is byte 24 and colour type byte 25.
    EXPECT_EQ(png[25], 6);
    return img;
}

std::string svg(const std::string& size, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + ">" + body +
           "</svg>";
}

// Built from the byte range, so zero bytes inside a PDF do not cut the text short.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(Raster, RedSquareAtScaleTwoIsTwentyPixelsOfRed) {
    auto png = svg_to_png(svg("width=\"10\" height=\"10\"", "<rect width=\"10\" height=\"10\" fill=\"#ff0000\"/>"), 2);
    ASSERT_TRUE(png) << png.error().message;
    const Image img = decode(*png);
    ASSERT_EQ(img.w, 20);
    ASSERT_EQ(img.h, 20);
    // First, middle and last pixel each way: a fill that stopped short or blended at the border
    // would show at 0 or 19.
    for (int y : {0, 10, 19})
        for (int x : {0, 10, 19}) {
            const auto* p = img.at(x, y);
            EXPECT_EQ(p[0], 255);
            EXPECT_EQ(p[1], 0);
            EXPECT_EQ(p[3], 255) << x << "," << y;
        }
}

TEST(Raster, BadScalesFailBeforeTheInputIsRead) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float scale;
        const char* message;
    } cases[] = {{0, "invalid scale 0"}, {-1.5f, "invalid scale -1.5"}, {nan, "invalid scale NaN"}, {inf, "invalid scale inf"},
                 {-inf, "invalid scale -inf"}};
    for (const auto& c : cases) {
        // This text would fail as SVG as well, so getting the scale's message shows that the scale
        // is checked first.
        auto r = svg_to_png("not svg at all", c.scale);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.message);
    }
    // Any tiny positive scale is still valid; the size it gives is raised to one pixel.
    EXPECT_TRUE(svg_to_png(svg("width=\"10\" height=\"10\"", ""), 1e-30f));
}

TEST(Raster, NumbersAreShortestPlainDecimals) {
    EXPECT_EQ(format_number(1.5f), "1.5");
    EXPECT_EQ(format_number(0.f), "0");
    EXPECT_EQ(format_number(612.f), "612");
    EXPECT_EQ(format_number(595.28f), "595.28");
    // The float nearest to 1e20 has exactly this value, and it is written out in full with no
    // exponent.
    EXPECT_EQ(format_number(1e20f), "100000002004087734272");
}

TEST(Raster, ADrawingBelowAPixelGivesOnePixel) {
    auto png = svg_to_png(svg("width=\"0.1\" height=\"0.1\"", ""), 1);
    ASSERT_TRUE(png);
    const Image img = decode(*png);
    EXPECT_EQ(img.w, 1);
    EXPECT_EQ(img.h, 1);
}

// Two limits meet here: a side may be at most 16384, and the area is bounded as well. 16384 by
// 15869 is 259,997,696 pixels and passes; one more row makes 260,014,080 and fails although both
// sides are allowed. An empty message means the size is accepted.
TEST(Raster, PixelLimits) {
    const struct {
        double w, h;
        const char* message;
    } cases[] = {{16384, 15869, ""},
                 {16384, 15870, "image too large: 16384 \xC3\x97 15870 px"},
                 {16385, 1, "image too large: 16385 \xC3\x97 1 px"},
                 {16384, 16384, "image too large: 16384 \xC3\x97 16384 px"},
                 {1, 16385, "image too large: 1 \xC3\x97 16385 px"}};
    for (const auto& c : cases) EXPECT_EQ(check_pixel_size(pixel_size(c.w, c.h, 1)), c.message) << c.w << "x" << c.h;
    // The same limits again, now reached through a whole conversion.
    auto r = svg_to_png(svg("width=\"16384\" height=\"15870\"", ""), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "image too large: 16384 \xC3\x97 15870 px");
    r = svg_to_png(svg("width=\"100000\" height=\"100000\"", ""), 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "image too large: 100000 \xC3\x97 100000 px");
}

TEST(Raster, TheLargestCanvasConverts) {
    auto r = svg_to_png(svg("width=\"16384\" height=\"15869\"", "<rect x=\"10\" y=\"10\" width=\"5\" height=\"5\"/>"), 1);
    ASSERT_TRUE(r) << r.error().message;
    const Bytes& png = *r;
    // PNG stores its integers with the highest byte first. Only the header is read, since decoding
    // this image to RGBA would take about 1 GB.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    };
    EXPECT_EQ(be32(16), 16384u);
    EXPECT_EQ(be32(20), 15869u);
}

TEST(Raster, BadDocumentsFailAsInvalidSvg) {
    std::string nested;
    // Far past the limit of 256 levels, and properly closed, so depth is the only fault.
    for (int i = 0; i < 10000; ++i) nested += "<g>";
    for (int i = 0; i < 10000; ++i) nested += "</g>";
    std::string points = "<path d=\"M0 0";
    // One move and a million lines, against a limit of 500,000 points.
    for (int i = 0; i < 1000000; ++i) points += "L1 1";
    points += "\"/>";
    // A valid document, so in the first case the appended NUL alone causes the failure.
    const std::string good = svg("width=\"10\" height=\"10\"", "");
    const struct {
        std::string input;
        const char* message;
    } cases[] = {
        {good + std::string(1, '\0'), "invalid SVG: the text holds a NUL byte"},
        {svg("width=\"10\" height=\"10\"", "<text>\xFF\xFE</text>"), "invalid SVG: the text is not valid UTF-8"},
        {svg("width=\"10\" height=\"10\"", nested), "invalid SVG: line 2: elements nest deeper than 256"},
        {svg("width=\"10\" height=\"10\"", points), "invalid SVG: a path holds more than 500000 points"},
        {"", "invalid SVG: the document is empty"},
        {"<html/>", "invalid SVG: the root element is not <svg>"},
        {"<svg>\n<g>\n</svg>", "invalid SVG: line 3: end tag </svg> does not match"},
        {"<svg><text>&bogus;</text></svg>", "invalid SVG: line 1: unknown entity &bogus;"},
    };
    for (const auto& c : cases) {
        auto r = svg_to_png(c.input, 1);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.message);
    }
}

// A fault in path data does not fail the document. Only the success of the conversion is checked
// here, not what gets drawn.
TEST(Raster, PathDataEndsAtItsFirstFault) {
    // Stray characters after a close, a command or no command end the data.
    for (const char* d : {"M0 0L10 0L10 10Z\x11\x11", "M0 0L10 10x", "M0 0L", "5 5", "M0 0Zz 3"}) {
        auto r = svg_to_png(svg("width=\"10\" height=\"10\"", std::string("<path d=\"") + d + "\"/>"), 1);
        EXPECT_TRUE(r) << d;
    }
}

TEST(Raster, ShapesClipsAndStrokesLandWhereDrawn) {
    // The clip keeps x from 0 to 5, so the blue bar survives at (2, 5) and is gone at (7, 5). The
    // translation puts the red square at x 10 to 15, where the bar is clipped away, so it lies on
    // transparent pixels.
    const std::string body =
        "<defs><clipPath id=\"c1\"><path d=\"M0 0L5 0L5 20L0 20Z\"/></clipPath></defs>"
        "<rect x=\"0\" y=\"0\" width=\"20\" height=\"10\" fill=\"rgb(0,0,255)\" clip-path=\"url(#c1)\"/>"
        "<path d=\"M0 15L20 15\" fill=\"none\" stroke=\"#00ff00\" stroke-width=\"2\"/>"
        "<g transform=\"translate(10 0)\"><rect width=\"5\" height=\"5\" fill=\"red\" fill-opacity=\"0.5\"/></g>";
    auto r = svg_to_png(svg("width=\"20\" height=\"20\"", body), 1);
    ASSERT_TRUE(r) << r.error().message;
    const Image img = decode(*r);
    EXPECT_EQ(img.at(2, 5)[2], 255);     // inside the clip
    EXPECT_EQ(img.at(7, 5)[3], 0);       // clipped away
    EXPECT_EQ(img.at(10, 15)[1], 255);   // the stroke covers y 14..16
    EXPECT_EQ(img.at(10, 15)[3], 255);
    EXPECT_EQ(img.at(10, 12)[3], 0);
    EXPECT_NEAR(img.at(12, 2)[3], 128, 1);  // half-transparent red, straight alpha
    // Full red beside half alpha: premultiplied output would give about 128 here.
    EXPECT_EQ(img.at(12, 2)[0], 255);
}

TEST(Raster, TextIsSetInArimoWithDejaVuForMissingSymbols) {
    const Fonts& f = Fonts::get();
    // The lookup reports the face that really supplies the glyph, which may differ from the one
    // asked for.
    EXPECT_EQ(f.glyph(kArimo, 'A').face, kArimo);
    EXPECT_NE(f.glyph(kArimo, 'A').gid, 0);
    EXPECT_EQ(f.glyph(kArimo, 0x03A9).face, kArimo);  // Greek capital omega
    EXPECT_EQ(f.glyph(kArimo, 0x2220).face, kDejaVu);  // angle
    EXPECT_EQ(f.glyph(kArimoBold, 'A').face, kArimoBold);
    auto r = svg_to_png(svg("width=\"60\" height=\"20\"",
                            "<text x=\"30\" y=\"10\" font-size=\"14\" text-anchor=\"middle\" "
                            "dominant-baseline=\"central\" fill=\"#000\">HH</text>"),
                        1);
    ASSERT_TRUE(r);
    const Image img = decode(*r);
    // The bounds start crossed, so the first inked pixel sets both.
    int ink = 0, x0 = 60, x1 = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            if (img.at(x, y)[3] > 128) ++ink, x0 = std::min(x0, x), x1 = std::max(x1, x);
    // Needed for the centring check below: with no ink at all, (60 + 0) / 2 is 30 and would pass.
    EXPECT_GT(ink, 20);
    // Centred on x = 30.
    EXPECT_NEAR((x0 + x1) / 2.0, 30, 2);
}

// The margin is taken off both sides, so 612 - 2 * 306 leaves no width and is refused; the message
// names the page, not the margin.
TEST(Pdf, PageSizesAreChecked) {
    const struct {
        float w, h, margin;
        const char* message;
    } cases[] = {{612, 792, 306, "invalid page size 612 \xC3\x97 792 pt"},
                 {0, 792, 0, "invalid page size 0 \xC3\x97 792 pt"},
                 {std::numeric_limits<float>::quiet_NaN(), 792, 0, "invalid page size NaN \xC3\x97 792 pt"},
                 {595.28f, 841.89f, 500, "invalid page size 595.28 \xC3\x97 841.89 pt"}};
    for (const auto& c : cases) {
        auto r = svgs_to_pdf("", c.w, c.h, c.margin);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.message);
    }
}

// Moves on by one character after a hit, so overlapping matches count: "aa" is found twice in
// "aaa".
int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST(Pdf, PagesTitlesAndFailures) {
    const std::string page = svg("width=\"200\" height=\"100\"",
                                 "<rect width=\"200\" height=\"100\" fill=\"#fff\"/><text x=\"10\" y=\"50\">Hi \xCE\xA9</text>");
    // The input is the title, then each page's SVG, with a NUL before every page.
    const std::string two = std::string("Title") + '\0' + page + '\0' + page;
    auto r = svgs_to_pdf(two, 612, 792, 28);
    ASSERT_TRUE(r) << r.error().message;
    const std::string pdf = text(*r);
    EXPECT_EQ(pdf.substr(0, 8), "%PDF-1.7");
    // The trailing space keeps "/Type /Pages" from being counted.
    EXPECT_EQ(count(pdf, "/Type /Page "), 2);
    EXPECT_EQ(count(pdf, "/Count 2"), 1);
    EXPECT_NE(pdf.find("/Producer (Velmora)"), std::string::npos);
    // The title in hexadecimal UTF-16, high byte first, after the byte order mark FEFF: 0054 is
    // "T".
    EXPECT_NE(pdf.find("/Title <FEFF005400690074006C0065>"), std::string::npos);
    EXPECT_NE(pdf.find("/FontFile2"), std::string::npos);
    // 200 x 100 fitted into 556 x 736: s = 2.78, centred vertically.
    EXPECT_NE(pdf.find("/MediaBox [0 0 612 792]"), std::string::npos);

    // Empty input gives a PDF with no pages, and a title that is not valid UTF-8 is dropped while
    // its page is kept.
    const struct {
        std::string input;
        int pages;
        bool title;
    } ok[] = {{"", 0, false}, {"Only a title", 0, true}, {std::string("\xFF\xFE") + '\0' + page, 1, false},
              {std::string("x") + '\0' + page, 1, true}};
    for (const auto& c : ok) {
        // A negative margin is accepted.
        auto d = svgs_to_pdf(c.input, 612, 792, -20);
        ASSERT_TRUE(d) << d.error().message;
        const std::string s = text(*d);
        EXPECT_EQ(count(s, "/Type /Page "), c.pages);
        EXPECT_EQ(s.find("/Title") != std::string::npos, c.title);
    }
    // The final NUL opens a second, empty page. Pages are numbered from 1 and the title is not
    // counted.
    auto bad = svgs_to_pdf(std::string("t") + '\0' + page + '\0', 612, 792, 28);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "invalid SVG: page 2: the document is empty");
}

}  // namespace
}  // namespace ostrel::raster
