// PNG plots of stored results, drawn without any graphics or font library.
//
// Canvas is an RGB pixel buffer with clipped pixel, line and rule drawing
// and a built-in 3 by 5 bitmap font drawn at double size; render_png lays
// out a title, legend, framed plot box, grid and tick labels on it and
// encodes it as an 8-bit RGB PNG. Everything here is a plain value owned by
// one call, so renders may run on any thread at the same time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ostrel_support/expected.hpp"
#include "ostrel_support/json_map.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_session::plot {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Five rows of three cells, top row first; '#' is ink.
using Glyph = std::array<std::string_view, 5>;

Glyph glyph(char32_t c);
std::optional<Glyph> lower_glyph(char32_t c);
// 8 pixels per character (Unicode scalar value).
int text_width(std::string_view text);

class Canvas {
public:
    std::vector<std::uint8_t> pixels;  // RGB, rows from the top
    std::int32_t width = 0;
    std::int32_t height = 0;

    // Every byte 255 (white). Negative sizes count as 0.
    static Canvas make(std::int32_t width, std::int32_t height);

    void set(std::int32_t x, std::int32_t y, Rgb c);
    Rgb get(std::int32_t x, std::int32_t y) const;  // white outside
    void line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Rgb c);
    void thick_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Rgb c);
    void hline(std::int32_t x0, std::int32_t x1, std::int32_t y);
    void vline(std::int32_t x, std::int32_t y0, std::int32_t y1);
    // Capital-letter font.
    void text(std::int32_t x, std::int32_t y, std::string_view text);
    // Lower-case glyphs where they exist (SI prefixes and units).
    void label(std::int32_t x, std::int32_t y, std::string_view text);
    void draw_text(std::int32_t x, std::int32_t y, std::string_view text, Glyph (*glyph_of)(char32_t));

    // The PNG file's bytes, or the encoder's error text.
    ostrel::Expected<std::vector<std::uint8_t>, std::string> png() const;
};

enum class ComplexPart : std::uint8_t { Db, Mag, Phase, Real, Imag };

struct PlotRequest {
    std::vector<std::string> signals;
    std::optional<std::vector<std::size_t>> steps;
    std::optional<double> x_min;
    std::optional<double> x_max;
    std::uint32_t width = 800;
    std::uint32_t height = 480;
    std::optional<std::string> title;
    ComplexPart complex_part = ComplexPart::Db;
    std::optional<bool> log_x;
};

// From a JSON object (unknown keys ignored) or the array of the values in
// field order.
ostrel::Expected<PlotRequest, ostrel::json_map::JsonError> plot_request_from_json(const nlohmann::ordered_json& v);
ostrel::Expected<ComplexPart, ostrel::json_map::JsonError> complex_part_from_json(const nlohmann::ordered_json& v);

// Every requested signal must be in the results; one that is not fails the
// plot, its message naming the nearest names there are.
ostrel::Expected<std::vector<std::uint8_t>, std::string> render_png(const ostrel_wave::Dataset& ds,
                                                                    const PlotRequest& req);
// The results' one message for them (results::no_signal_message).
std::string missing_signals(const ostrel_wave::Dataset& ds, const std::vector<std::string>& names);

std::string base64(const std::vector<std::uint8_t>& bytes);
// Tick label: 1.5ms, 250nA, 12.5dB.
std::string si(double value, std::string_view unit);
// Step parameter value with a SPICE suffix: 1K, 4.7N, 1MEG.
std::string eng(double value);
std::vector<double> ticks(unsigned target, double lo, double hi);
double nice_step(double raw);

}  // namespace ostrel_session::plot
