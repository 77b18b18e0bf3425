// The raster canvas, its bitmap font and PNG output.

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "ostrel_session/plot.hpp"
#include "ostrel_support/encoding.hpp"

namespace ostrel_session::plot {

namespace {

// Indexed by a row's three bits, the highest being the left pixel: 6 is 110 and gives "##.".
constexpr std::string_view ROWS[8] = {"...", "..#", ".#.", ".##", "#..", "#.#", "##.", "###"};

// Five digits, one per row from the top, each the row read as three bits.
Glyph from_code(const char* code) {
    Glyph g;
    // The digit is used as an index without a check, so the codes in the tables must be exactly
    // five digits from 0 to 7.
    for (int r = 0; r < 5; ++r) g[r] = ROWS[code[r] - '0'];
    return g;
}

struct Entry {
    char32_t ch;
    const char* code;
};

// Holds no small ASCII letters, because glyph turns them into capitals before it searches. A
// character added here needs no other change to be drawn.
constexpr Entry CAPITALS[] = {
    {U' ', "00000"},  {U'"', "55000"},  {U'#', "57575"},  {U'%', "51245"},  {U'\'', "22000"}, {U'(', "24442"},
    {U')', "21112"},  {U'*', "52500"},  {U'+', "02720"},  {U',', "00024"},  {U'-', "00700"},  {U'.', "00002"},
    {U'/', "11244"},  {U'0', "75557"},  {U'1', "26227"},  {U'2', "71747"},  {U'3', "71717"},  {U'4', "55711"},
    {U'5', "74717"},  {U'6', "74757"},  {U'7', "71111"},  {U'8', "75757"},  {U'9', "75717"},  {U':', "02020"},
    {U'<', "12421"},  {U'=', "07070"},  {U'>', "42124"},  {U'A', "25755"},  {U'B', "65656"},  {U'C', "34443"},
    {U'D', "65556"},  {U'E', "74647"},  {U'F', "74644"},  {U'G', "34553"},  {U'H', "55755"},  {U'I', "72227"},
    {U'J', "11152"},  {U'K', "55655"},  {U'L', "44447"},  {U'M', "57755"},  {U'N', "65555"},  {U'O', "25552"},
    {U'P', "65644"},  {U'Q', "25563"},  {U'R', "65655"},  {U'S', "34216"},  {U'T', "72222"},  {U'U', "55557"},
    {U'V', "55552"},  {U'W', "55775"},  {U'X', "55255"},  {U'Y', "55222"},  {U'Z', "71247"},  {U'[', "64446"},
    {U']', "31113"},  {U'_', "00007"},  {U'|', "22222"},  {U'\u00B0', "25200"}, {U'\u00B5', "05564"},
    {U'\u039C', "05564"},
};

// Only characters whose small form differs from what glyph draws are listed; label falls back to
// glyph for the rest.
constexpr Entry LOWERS[] = {
    {U'd', "11353"}, {U'f', "34744"}, {U'k', "44565"}, {U'm', "06755"}, {U'n', "06555"},
    {U'p', "06564"}, {U's', "00326"}, {U'z', "07127"}, {U'\u00B5', "05574"},
};

constexpr const char* REPLACEMENT = "71302";

constexpr Rgb BLACK{0, 0, 0};

}  // namespace

// Always gives a shape, since a character not in the table gets the replacement. Only a to z are
// folded, so other small letters need an entry of their own.
Glyph glyph(char32_t c) {
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    for (const Entry& e : CAPITALS)
        if (e.ch == c) return from_code(e.code);
    return from_code(REPLACEMENT);
}

std::optional<Glyph> lower_glyph(char32_t c) {
    for (const Entry& e : LOWERS)
        if (e.ch == c) return from_code(e.code);
    return std::nullopt;
}

// Counts decoded characters, not bytes. Each takes 8 pixels, three columns drawn double plus a gap
// of 2, so "abc" is 24 wide with the gap after the last letter included. The step must stay equal
// to the one in draw_text.
int text_width(std::string_view text) {
    int n = 0;
    for (std::size_t i = 0; i < text.size(); i += ostrel::encoding::utf8_decode(text, i).len) ++n;
    return 8 * n;
}

Canvas Canvas::make(std::int32_t width, std::int32_t height) {
    Canvas c;
    c.width = width < 0 ? 0 : width;
    c.height = height < 0 ? 0 : height;
    // Three bytes a pixel, row after row, all 255 for a white canvas. Each side is widened before
    // multiplying so that a large canvas doesn't overflow 32 bits.
    c.pixels.assign(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 3, 255);
    return c;
}

void Canvas::set(std::int32_t x, std::int32_t y, Rgb c) {
    // Points outside are dropped, which lets line pass points that lie off the canvas.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    // On a canvas 10 wide, the point (2, 1) starts at byte (1 * 10 + 2) * 3 = 36.
    std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    pixels[at] = c.r;
    pixels[at + 1] = c.g;
    pixels[at + 2] = c.b;
}

Rgb Canvas::get(std::int32_t x, std::int32_t y) const {
    // Outside reads as white, the same as a canvas not yet drawn on.
    if (x < 0 || y < 0 || x >= width || y >= height) return {255, 255, 255};
    std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

void Canvas::line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Rgb c) {
    // 64-bit arithmetic: end points may lie anywhere in the 32-bit range.
    std::int64_t x = x0, y = y0;
    const std::int64_t dx = std::llabs(std::int64_t{x1} - x0), sx = x0 < x1 ? 1 : -1;
    const std::int64_t dy = -std::llabs(std::int64_t{y1} - y0), sy = y0 < y1 ? 1 : -1;
    // Bresenham's method for all directions: dx is kept positive and dy negative, and err tells
    // which axis is due a step. From (0, 0) to (4, 2), err starts at 4 - 2 = 2 and the points are
    // (0, 0), (1, 1), (2, 1), (3, 2), (4, 2).
    std::int64_t err = dx + dy;
    for (std::uint32_t steps = 0;; ++steps) {
        if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX)
            set(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), c);
        // The step limit bounds the work for far-off end points: at most 100002 points are
        // visited, and a longer line stops short of its end.
        if ((x == x1 && y == y1) || steps > 100000) return;
        // Taken once before both tests, so that the second doesn't see the change made by the
        // first. When both hold, the step is diagonal.
        const std::int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void Canvas::thick_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Rgb c) {
    line(x0, y0, x1, y1, c);
    // The second line lies to the right of a steep line and below any other, so the two sit side
    // by side across the stroke. An exact diagonal counts as not steep.
    const bool steep = std::llabs(std::int64_t{x1} - x0) < std::llabs(std::int64_t{y1} - y0);
    // Stays at INT32_MAX, where adding one would overflow.
    auto inc = [](std::int32_t v) { return v == INT32_MAX ? v : v + 1; };
    if (steep) line(inc(x0), y0, inc(x1), y1, c);
    else line(x0, inc(y0), x1, inc(y1), c);
}

void Canvas::hline(std::int32_t x0, std::int32_t x1, std::int32_t y) {
    if (x1 < x0 || y >= height || y < 0) return;
    // Both ends are included. Starting at 0 or later and stopping at the width keeps the loop
    // within the canvas however far the ends lie; ends in reverse order draw nothing, unlike in
    // line.
    for (std::int64_t x = std::max<std::int64_t>(x0, 0); x <= x1 && x < width; ++x)
        set(static_cast<std::int32_t>(x), y, BLACK);
}

void Canvas::vline(std::int32_t x, std::int32_t y0, std::int32_t y1) {
    if (y1 < y0 || x >= width || x < 0) return;
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y <= y1 && y < height; ++y)
        set(x, static_cast<std::int32_t>(y), BLACK);
}

void Canvas::draw_text(std::int32_t x, std::int32_t y, std::string_view text, Glyph (*glyph_of)(char32_t)) {
    std::int64_t cx = x;
    for (std::size_t i = 0; i < text.size();) {
        auto ch = ostrel::encoding::utf8_decode(text, i);
        i += ch.len;
        // There is no such exit on the left, since text that starts before the canvas may still
        // run into it.
        if (cx > width) return;  // the rest lies to the right of the canvas
        const Glyph g = glyph_of(ch.ch);
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 3; ++col) {
                if (g[r][col] != '#') continue;
                for (int a = 0; a < 2; ++a)
                    for (int b = 0; b < 2; ++b) {
                        // Each set pixel of the glyph becomes a 2 by 2 block, so a character
                        // covers 6 by 10 pixels with (x, y) as its top left corner.
                        const std::int64_t px = cx + 2 * col + a, py = std::int64_t{y} + 2 * r + b;
                        if (px >= 0 && px < width && py >= 0 && py < height)
                            set(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py), BLACK);
                    }
            }
        cx += 8;
    }
}

void Canvas::text(std::int32_t x, std::int32_t y, std::string_view t) { draw_text(x, y, t, &glyph); }

void Canvas::label(std::int32_t x, std::int32_t y, std::string_view t) {
    // The small form is tried first because glyph would turn the letter into a capital: "d" has
    // its own shape, while "a" is drawn as "A".
    draw_text(x, y, t, [](char32_t c) { return lower_glyph(c).value_or(glyph(c)); });
}

namespace {

// Reached by the callbacks through both the write pointer and the error pointer of libpng, so it
// must outlive the png struct.
struct PngSink {
    std::vector<std::uint8_t> bytes;
    std::string error;
};

void png_write(png_structp png, png_bytep data, png_size_t n) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->bytes.insert(sink->bytes.end(), data, data + n);
}

// Memory needs no flush, but a null pointer would select libpng's default, which treats the write
// pointer as a stdio file.
void png_flush(png_structp) {}

void png_fail(png_structp png, png_const_charp msg) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    sink->error = msg ? msg : "PNG encoder failed";
    // libpng requires that an error handler doesn't return. This jumps back to the setjmp in
    // encode, so the message is stored first.
    png_longjmp(png, 1);
}

void png_warn(png_structp, png_const_charp) {}

}  // namespace

// Kept free of C++ objects so that libpng's longjmp skips no destructor.
static bool encode(png_structp png, png_infop info, png_bytepp rows, png_uint_32 width, png_uint_32 height) {
    // Zero on the direct call and nonzero when png_fail jumps back. The libpng calls that can fail
    // here must stay below this line; png() frees the structs in either case.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Sub stores each byte's difference from the pixel to its left, so evenly coloured stretches
    // become zeros, which pack well even at level 1.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

ostrel::Expected<std::vector<std::uint8_t>, std::string> Canvas::png() const {
    if (width <= 0 || height <= 0) return ostrel::unexpected(std::string("Invalid image width or height"));
    PngSink sink;
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_fail, png_warn);
    if (!png) return ostrel::unexpected(std::string("out of memory"));
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return ostrel::unexpected(std::string("out of memory"));
    }
    png_set_write_fn(png, &sink, png_write, png_flush);
    const bool ok = encode(png, info, rows.data(), static_cast<png_uint_32>(width), static_cast<png_uint_32>(height));
    png_destroy_write_struct(&png, &info);
    // Bytes written before the failure are dropped with the sink; only the message goes back.
    if (!ok) return ostrel::unexpected(sink.error);
    return std::move(sink.bytes);
}

}  // namespace ostrel_session::plot
