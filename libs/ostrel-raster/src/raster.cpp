/*
 * Turns SVG text into finished files: one PNG image, or a PDF with one page per drawing. Both
 * entry points parse with parse_svg() and hand back either the bytes or a worded Error. The PNG
 * path fixes the pixel size, checks it against the limits, paints onto a premultiplied canvas,
 * converts that to straight alpha and encodes it. The PDF path splits its input at NUL bytes and
 * passes the parsed pages to write_pdf().
 */
#include "ostrel_raster/raster.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "pdf.hpp"
#include "render.hpp"
#include "svg.hpp"

extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                                int* out_len);
extern "C" int stbi_write_png_compression_level;
extern "C" int stbi_write_force_png_filter;

namespace ostrel::raster {

std::string format_number(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // The longest fixed form of a finite float stays well under 128 characters, so the conversion
    // cannot run out of room.
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    return s == "-0" ? "0" : s;
}

PixelSize pixel_size(double width, double height, float scale) {
    // Rounds up so that a partly covered last pixel is kept: a width of 10.2 at scale 2 gives 20.4
    // and so 21 pixels. The negated tests below also turn NaN into 1.
    PixelSize p{std::ceil(static_cast<double>(scale) * width), std::ceil(static_cast<double>(scale) * height)};
    if (!(p.w >= 1)) p.w = 1;
    if (!(p.h >= 1)) p.h = 1;
    return p;
}

namespace {
std::string too_large(PixelSize p) {
    return "image too large: " + format_number(static_cast<float>(p.w)) + " \xC3\x97 " +
           format_number(static_cast<float>(p.h)) + " px";
}
}  // namespace

std::string check_pixel_size(PixelSize p) {
    // The sides are doubles, so the product cannot overflow an int, and an infinite side fails the
    // comparison. This must pass before the sides are cast to int.
    if (p.w <= kMaxSide && p.h <= kMaxSide && p.w * p.h <= kMaxPixels) return {};
    return too_large(p);
}

Expected<Bytes, Error> svg_to_png(std::string_view svg, float scale) {
    if (!std::isfinite(scale) || !(scale > 0)) return unexpected(Error{"invalid scale " + format_number(scale)});
    auto drawing = parse_svg(svg);
    if (!drawing) return unexpected(Error{"invalid SVG: " + drawing.error()});
    const PixelSize size = pixel_size(drawing->width, drawing->height, scale);
    if (auto e = check_pixel_size(size); !e.empty()) return unexpected(Error{e});
    const int w = static_cast<int>(size.w), h = static_cast<int>(size.h);
    // calloc, not a vector: a canvas that cannot be had is an error here,
    // not a trap.
    auto* px = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(w) * h, 4));
    if (!px) return unexpected(Error{too_large(size)});
    render(*drawing, scale, px, w, h);
    // Back to straight alpha for the file.
    const std::size_t n = static_cast<std::size_t>(w) * h * 4;
    // The canvas holds colour times alpha, while PNG stores plain colour. A channel of 64 at alpha
    // 128 becomes (64 * 255 + 64) / 128 = 128. Alpha 0 is skipped, as it would divide by zero, and
    // alpha 255 changes nothing.
    for (std::size_t i = 0; i < n; i += 4) {
        const unsigned a = px[i + 3];
        if (a == 0 || a == 255) continue;
        for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>(std::min(255u, (px[i + c] * 255u + a / 2) / a));
    }
    // No row filter and a shorter match search: drawings are flat colours
    // whose unfiltered rows repeat, so this is the fastest choice and, on
    // plots and sheets, also the smallest (trying every filter per row is
    // several times slower for nothing).
    stbi_write_force_png_filter = 0;
    stbi_write_png_compression_level = 5;
    int len = 0;
    unsigned char* png = stbi_write_png_to_mem(px, w * 4, w, h, 4, &len);
    std::free(px);
    if (!png) return unexpected(Error{"PNG encoding failed: the encoder ran out of memory"});
    Bytes out(png, png + len);
    std::free(png);
    return out;
}

Expected<Bytes, Error> svgs_to_pdf(std::string_view input, float page_w, float page_h, float margin) {
    const double iw = static_cast<double>(page_w) - 2.0 * margin, ih = static_cast<double>(page_h) - 2.0 * margin;
    if (!(std::isfinite(iw) && std::isfinite(ih) && iw > 0 && ih > 0))
        return unexpected(Error{"invalid page size " + format_number(page_w) + " \xC3\x97 " + format_number(page_h) + " pt"});
    // Segment 0 is the title and the rest are pages, so "T", NUL, "A", NUL, "B" makes two pages. A
    // NUL at the very end adds an empty page, which parse_svg() refuses.
    std::vector<std::string_view> segments;
    for (std::size_t start = 0;;) {
        const std::size_t nul = input.find('\0', start);
        segments.push_back(input.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
        if (nul == std::string_view::npos) break;
        start = nul + 1;
    }
    std::string title;
    // A title that is not valid UTF-8 is left out; it does not fail the document.
    if (!segments[0].empty() && valid_utf8(segments[0])) title = std::string(segments[0]);
    std::vector<PdfPage> pages;
    for (std::size_t i = 1; i < segments.size(); ++i) {
        auto d = parse_svg(segments[i]);
        if (!d) return unexpected(Error{"invalid SVG: page " + str(i) + ": " + d.error()});
        pages.push_back({page_w, page_h, std::move(*d)});
    }
    auto pdf = write_pdf(pages, margin, title);
    if (!pdf) return unexpected(Error{"PDF conversion failed: " + pdf.error()});
    return std::move(*pdf);
}

}  // namespace ostrel::raster
