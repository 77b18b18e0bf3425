// SPICE engineering numbers: reading ("4k7", "1Meg", "10uF") and writing
// ("%g"-style and engineering notation). Every number of a netlist, a data
// file or an expression literal is read through scan_number; every printed
// parameter value goes through format_g or format_eng. Pure functions, no
// state: safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ostrel_support/expected.hpp"

namespace ostrel_units {

struct Multiplier {
    std::string_view suffix;
    double factor;
};

// Tried in this order; the first match wins ("meg" and "mil" before "m").
inline constexpr Multiplier MULTIPLIERS[12] = {
    {"meg", 1e6}, {"mil", 2.54e-5},   {"t", 1e12},        {"g", 1e9},  {"k", 1e3},   {"m", 1e-3},
    {"u", 1e-6},  {"\xC2\xB5", 1e-6}, {"\xCE\xBC", 1e-6}, {"n", 1e-9}, {"p", 1e-12}, {"f", 1e-15},
};

struct UnitsError {
    struct Empty {};
    struct NotANumber {
        std::string text;
    };
    struct TrailingText {
        std::string number;
        std::string tail;
    };
    std::variant<Empty, NotANumber, TrailingText> kind;

    static UnitsError empty() { return {Empty{}}; }
    static UnitsError not_a_number(std::string text) { return {NotANumber{std::move(text)}}; }
    static UnitsError trailing_text(std::string number, std::string tail) {
        return {TrailingText{std::move(number), std::move(tail)}};
    }

    // "empty number", "not a number: `x`", "unexpected text `x` after number `4k7`"
    std::string message() const;
    // Empty, NotANumber("x"), TrailingText { number: "4k7", tail: "x" }
    std::string debug_string() const;
    bool operator==(const UnitsError&) const = default;
};

template <class T>
using Expected = ostrel::Expected<T, UnitsError>;

struct NumberScan {
    struct NoNumber {};
    struct Number {
        double value;          // sign applied
        std::size_t end;       // just past mantissa, exponent, suffix and suffix digits
        std::size_t tail_end;  // just past trailing unit letters (== end when none)
    };
    std::variant<NoNumber, Number, UnitsError> kind;
};

struct EngFormat {
    std::size_t digits = 4;
    bool ascii_micro = false;
    bool upper_kilo = false;
};

// Reads a number at the start of text. With signs, a leading "-", "+" or
// U+2212 is accepted (whole-text parsing); the expression lexer passes false.
NumberScan scan_number(std::string_view text, bool signs);

// True when the Unicode scalar c may trail a number ("10V", "10Ω", "5°C").
bool is_tail_char(char32_t c);

// End (byte offset) of the run of tail characters starting at start.
std::size_t tail_end(std::string_view text, std::size_t start);

// value × factor, exact in decimal for powers of ten ("4.7n" is the double
// nearest 4.7e-9).
double scale(double value, double factor);

// The whole text must be one number; strict forbids trailing unit letters.
Expected<double> parse_number_with(std::string_view text, bool strict);
Expected<double> parse_number(std::string_view text);
bool is_number(std::string_view text);

// Every number of a data text (PWL and table files, .step lists).
Expected<std::vector<double>> parse_number_list(std::string_view text);

// C-style "%g" with the given significant digits (0 counts as 1).
std::string format_g(std::size_t digits, double value);
// Trailing zeros, then trailing points, removed when the text holds a point.
std::string trim_zeros(std::string_view text);
// format_g with 16 digits: a number turned into text by the expression evaluator.
std::string to_param_string(double value);
// Mantissa in [1, 1000) followed by a scale suffix ("4.7k", "-220µ").
std::string format_eng(double value, const EngFormat& fmt);

}  // namespace ostrel_units
