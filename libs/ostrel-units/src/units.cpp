/*
 * Turns SPICE number text into doubles and back. Reading goes through scan_number, which takes
 * mantissa, exponent, scale suffix and unit letters in that order and reports byte offsets;
 * parse_number_with uses those offsets to decide whether text is left over, and parse_number_list
 * hands its pieces to parse_number. Scaling by a power of ten shifts the decimal exponent, because
 * a factor such as 1e-9 is not exact in binary. Writing rests on format_g, which format_eng also
 * uses to pick its suffix from the rounded mantissa.
 */
#include "ostrel_units/units.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "ostrel_units/unicode.hpp"
#include "ostrel_support/debug_quote.hpp"
#include "ostrel_support/utf8_case.hpp"

namespace ostrel_units {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Correctly rounded decimal to double. from_chars refuses out-of-range input
// without a value, where a SPICE number wants infinity or zero: strtod gives
// those (also correctly rounded).
bool to_double(std::string_view s, double& out) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // Success needs the whole text consumed; a number followed by other characters is refused.
    if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return true;
    if (r.ec != std::errc::result_out_of_range) return false;
    // strtod needs a terminating zero, which a string_view does not promise.
    std::string copy(s);
    char* end = nullptr;
    out = std::strtod(copy.c_str(), &end);
    return end == copy.c_str() + copy.size();
}

// Suffix match at pos: each suffix character is matched by an equal text
// character or by one whose lower-case mapping is exactly it ("MEG", "Μ").
// Returns the byte length matched, 0 for no match.
std::size_t match_suffix(std::string_view text, std::size_t pos, std::string_view suffix) {
    // Text and suffix advance separately because matching characters can differ in length: the
    // Kelvin sign U+212A takes three bytes and lowers to the one-byte "k".
    std::size_t i = pos;
    std::size_t k = 0;
    while (k < suffix.size()) {
        if (i >= text.size()) return 0;
        auto want = unicode::decode(suffix, k);
        auto got = unicode::decode(text, i);
        if (got.ch != want.ch) {
            if (got.ch < 0x80) {
                char32_t lower = (got.ch >= 'A' && got.ch <= 'Z') ? got.ch + 32 : got.ch;
                if (lower != want.ch) return 0;
            } else {
                std::string lower = ostrel::utf8::lower(got.ch);
                if (lower != suffix.substr(k, want.len)) return 0;
            }
        }
        i += got.len;
        k += want.len;
    }
    return i - pos;
}

struct MultiplierMatch {
    double factor;
    std::size_t len;
};

// A unit letter that is also a suffix counts as the suffix: "1F" is 1e-15, not 1 with a unit. In
// "4mF" the "meg" and "mil" rows fail at the second character, "m" matches, and "F" is left as the
// unit.
std::optional<MultiplierMatch> match_multiplier(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return std::nullopt;
    // Most numbers have no suffix: an ASCII character that starts no row
    // ends the search at once.
    if (auto c = static_cast<unsigned char>(text[pos]); c < 0x80) {
        // These letters must cover the first letter of every ASCII row in MULTIPLIERS; a new row
        // starting with another letter would not be reached.
        switch (c | 0x20) {
            case 'm':
            case 't':
            case 'g':
            case 'k':
            case 'u':
            case 'n':
            case 'p':
            case 'f':
                break;
            default:
                return std::nullopt;
        }
    }
    for (const auto& row : MULTIPLIERS) {
        if (std::size_t len = match_suffix(text, pos, row.suffix))
            return MultiplierMatch{row.factor, len};
    }
    return std::nullopt;
}

// Powers of ten up to 1e22 are exact in a double, which is why the table ends there.
constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The scaled value computed straight from the number's text (unsigned
// mantissa and exponent), for the common case of at most 15 significant
// digits and a small decimal exponent. Such a text is also the shortest form
// of its double, so the result equals scale(); one exact integer times or
// divided by an exact power of ten rounds once, correctly.
bool scaled_from_text(std::string_view num, double factor, double& out) {
    // The mil factor is not a power of ten, so shifting an exponent cannot express it.
    if (factor == 2.54e-5) return false;
    std::uint64_t w = 0;
    int sig = 0;
    int exp10 = 0;
    bool frac = false;
    std::size_t i = 0;
    for (; i < num.size(); ++i) {
        char c = num[i];
        if (c == '.') {
            frac = true;
            continue;
        }
        if (!is_digit(c)) break;
        // Counted before leading zeros are skipped, since a zero after the point still moves the
        // decimal place: "0.047" gives w = 47 and exp10 = -3.
        if (frac) --exp10;
        if (sig == 0 && c == '0') continue;
        // An integer of up to 15 digits lies below 2^53 and converts to double exactly.
        if (++sig > 15) return false;
        w = w * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (i < num.size()) {  // exponent: e, optional sign, digits
        // Relies on scan_number, which includes an "e" only when at least one digit follows it.
        ++i;
        bool neg = false;
        if (num[i] == '+' || num[i] == '-') neg = num[i++] == '-';
        int e = 0;
        for (; i < num.size(); ++i) {
            // Stops the sum long before int could overflow; such exponents go to scale() instead.
            if (e > 10000) return false;
            e = e * 10 + (num[i] - '0');
        }
        exp10 += neg ? -e : e;
    }
    if (w == 0) return false;
    // log10 may be off by a rounding error, so lround restores the integer power. "4.7" with "n"
    // gives w = 47 and total = -1 - 9 = -10, hence 47 / 1e10.
    int total = exp10 + static_cast<int>(std::lround(std::log10(factor)));
    if (total >= 0 && total <= 22) {
        out = static_cast<double>(w) * kPow10[total];
        return true;
    }
    if (total < 0 && total >= -22) {
        out = static_cast<double>(w) / kPow10[-total];
        return true;
    }
    return false;
}

}  // namespace

std::string UnitsError::message() const {
    if (std::holds_alternative<Empty>(kind)) return "empty number";
    if (auto* n = std::get_if<NotANumber>(&kind)) return "not a number: `" + n->text + "`";
    // TrailingText is the only alternative left. A new kind needs its own branch here and in
    // debug_string, or std::get throws.
    const auto& t = std::get<TrailingText>(kind);
    return "unexpected text `" + t.tail + "` after number `" + t.number + "`";
}

std::string UnitsError::debug_string() const {
    if (std::holds_alternative<Empty>(kind)) return "Empty";
    if (auto* n = std::get_if<NotANumber>(&kind)) return "NotANumber(" + ostrel::debug_quote(n->text) + ")";
    const auto& t = std::get<TrailingText>(kind);
    return "TrailingText { number: " + ostrel::debug_quote(t.number) + ", tail: " + ostrel::debug_quote(t.tail) +
           " }";
}

bool is_tail_char(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    }
    if (unicode::is_alphanumeric(c)) return true;
    if (unicode::is_whitespace(c)) return false;
    // The minus sign and the signs for not equal, less or equal and greater or equal end a number,
    // so an expression can go on after it. Other non-ASCII symbols such as the degree sign may
    // trail, and so may U+FFFD, which stands for an invalid byte.
    return c != 0x2212 && c != 0x2260 && c != 0x2264 && c != 0x2265;
}

std::size_t tail_end(std::string_view text, std::size_t start) {
    std::size_t i = start;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (!is_tail_char(b)) break;
            ++i;
            continue;
        }
        auto d = unicode::decode(text, i);
        if (!is_tail_char(d.ch)) break;
        i += d.len;
    }
    return i;
}

// Writes the shortest decimal form, adds the factor's power of ten to its exponent and reads the
// text back, so only that last step rounds. 4.7 with 1e-9 is written "4.7e+00" and read back from
// "4.7e-9".
double scale(double value, double factor) {
    // Zero, infinity and NaN have no exponent to shift, and the mil factor is no power of ten.
    if (value == 0.0 || !std::isfinite(value) || factor == 2.54e-5) return value * factor;
    long k = std::lround(std::log10(factor));
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (r.ec != std::errc()) return value * factor;
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    auto e = s.find('e');
    if (e == std::string_view::npos) return value * factor;
    std::string_view exp_text = s.substr(e + 1);
    // from_chars does not accept a leading plus, which to_chars writes for exponents of zero and
    // above.
    if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
    int exp = 0;
    auto er = std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
    if (er.ec != std::errc() || er.ptr != exp_text.data() + exp_text.size()) return value * factor;
    std::string shifted(s.substr(0, e));
    shifted += 'e';
    shifted += std::to_string(static_cast<long long>(exp) + k);
    double out;
    if (!to_double(shifted, out)) return value * factor;
    return out;
}

// The result is one of three: no number here, a number with its offsets, or an error for text that
// began as a number but cannot stand. Text after the unit letters is no error at this level; the
// caller compares the offsets with its own end.
NumberScan scan_number(std::string_view text, bool signs) {
    std::size_t pos = 0;
    bool negative = false;
    if (signs) {
        if (text.size() >= 3 && text.compare(0, 3, "\xE2\x88\x92") == 0) {
            if (text.size() == 3) return {NumberScan::NoNumber{}};
            negative = true;
            pos = 3;
        } else if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
            if (text.size() == 1) return {NumberScan::NoNumber{}};
            negative = text[0] == '-';
            pos = 1;
        }
    }
    const std::size_t n = text.size();
    if (pos >= n) return {NumberScan::NoNumber{}};
    const std::size_t mant_start = pos;
    std::size_t digits = 0;
    while (pos < n && is_digit(text[pos])) ++pos, ++digits;
    if (pos < n && text[pos] == '.') {
        ++pos;
        while (pos < n && is_digit(text[pos])) ++pos, ++digits;
    }
    // One digit on either side of the point is enough: "5." and ".5" are numbers, "." is not.
    if (digits == 0) return {NumberScan::NoNumber{}};
    if (pos < n && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t q = pos + 1;
        if (q < n && (text[q] == '+' || text[q] == '-')) ++q;
        // Without a digit the "e" is not an exponent and pos stays before it, so "1eV" reads as 1
        // with the unit letters "eV".
        if (q < n && is_digit(text[q])) {
            while (q < n && is_digit(text[q])) ++q;
            pos = q;
        }
    }
    double mantissa;
    if (!to_double(text.substr(mant_start, pos - mant_start), mantissa)) {
        return {UnitsError::not_a_number(std::string(text.substr(0, pos)))};
    }
    // Applied last, so that in "-4k7" the decimals add to the magnitude: -(4 + 0.7) thousand, not
    // -4 + 0.7.
    auto sign = [&](double v) { return negative ? -v : v; };

    // The suffix is looked for after the exponent, so the two combine: "1e3k" is 1e6.
    auto mult = match_multiplier(text, pos);
    if (!mult) {
        return {NumberScan::Number{sign(mantissa), pos, tail_end(text, pos)}};
    }
    const std::size_t after = pos + mult->len;
    std::size_t de = after;
    while (de < n && is_digit(text[de])) ++de;
    if (de == after) {
        double scaled;
        if (!scaled_from_text(text.substr(mant_start, pos - mant_start), mult->factor, scaled)) {
            scaled = scale(mantissa, mult->factor);
        }
        return {NumberScan::Number{sign(scaled), after, tail_end(text, after)}};
    }
    // The "4k7" form: digits after the suffix are decimals.
    std::string frac = "0.";
    // Appending the digits as text keeps their leading zeros: "4k07" adds 0.07 and "4k7" adds 0.7.
    frac.append(text.substr(after, de - after));
    double d;
    if (!to_double(frac, d)) d = 0;
    double value = sign(scale(mantissa + d, mult->factor));
    if (de == n) return {NumberScan::Number{value, n, n}};
    auto next = unicode::decode(text, de);
    // Unit letters may follow "4k" but not "4k7". The point is tested separately because it is not
    // a tail character.
    if (next.ch == '.' || is_tail_char(next.ch)) {
        std::size_t te = tail_end(text, de);
        // At a point tail_end does not advance, so that one character is taken to give the error
        // some text: "4k7.5" reports ".".
        if (te == de) te = de + next.len;
        return {UnitsError::trailing_text(std::string(text.substr(0, de)),
                                          std::string(text.substr(de, te - de)))};
    }
    return {NumberScan::Number{value, de, de}};
}

Expected<double> parse_number_with(std::string_view text, bool strict) {
    std::string_view rem = unicode::trim(text);
    if (rem.empty()) return ostrel::unexpected(UnitsError::empty());
    NumberScan scan = scan_number(rem, true);
    if (std::holds_alternative<NumberScan::NoNumber>(scan.kind)) {
        return ostrel::unexpected(UnitsError::not_a_number(std::string(rem)));
    }
    if (auto* err = std::get_if<UnitsError>(&scan.kind)) return ostrel::unexpected(*err);
    const auto& num = std::get<NumberScan::Number>(scan.kind);
    if (num.tail_end == rem.size() && (!strict || num.end == rem.size())) return num.value;
    // The reported tail starts at the first character that was not allowed. For "10V+1" that is
    // "+1", or "V+1" in strict mode.
    std::size_t tail_from = strict ? num.end : num.tail_end;
    return ostrel::unexpected(UnitsError::trailing_text(std::string(rem.substr(0, num.end)),
                                                        std::string(rem.substr(tail_from))));
}

Expected<double> parse_number(std::string_view text) {
    return parse_number_with(text, false);
}

// Unit letters are allowed, so "10V" counts as a number.
bool is_number(std::string_view text) {
    return parse_number(text).has_value();
}

// Works line by line. A line whose first visible character is a star is skipped, text from a
// semicolon on is dropped, and commas or white space separate the numbers. The first bad piece
// ends the read with its error, and the values read so far are not returned.
Expected<std::vector<double>> parse_number_list(std::string_view text) {
    std::vector<double> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(start, stop - start);
        // Moved on before the line is examined, so that the continue below cannot loop on the same
        // line.
        start = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        std::size_t i = 0;
        while (i < line.size()) {
            auto d = unicode::decode(line, i);
            if (!unicode::is_whitespace(d.ch)) break;
            i += d.len;
        }
        line.remove_prefix(i);
        if (!line.empty() && line[0] == '*') continue;
        if (auto semi = line.find(';'); semi != std::string_view::npos) line = line.substr(0, semi);
        // One leading plus is a continuation mark, not a sign: "+ 1 2" gives 1 and 2, where the
        // lone "+" would otherwise be refused as a number.
        if (!line.empty() && line[0] == '+') line.remove_prefix(1);

        std::size_t p = 0, piece = 0;
        auto flush = [&](std::size_t end) -> std::optional<UnitsError> {
            // Empty pieces are skipped, so "1,,2" and "1, 2" both give two numbers.
            if (end > piece) {
                auto v = parse_number(line.substr(piece, end - piece));
                if (!v) return v.error();
                out.push_back(*v);
            }
            return std::nullopt;
        };
        while (p < line.size()) {
            auto d = unicode::decode(line, p);
            if (d.ch == ',' || unicode::is_whitespace(d.ch)) {
                if (auto e = flush(p)) return ostrel::unexpected(*e);
                p += d.len;
                piece = p;
            } else {
                p += d.len;
            }
        }
        // The last piece has no separator after it to trigger the flush.
        if (auto e = flush(line.size())) return ostrel::unexpected(*e);
    }
    return out;
}

std::string trim_zeros(std::string_view text) {
    std::string s(text);
    // Without a point the zeros carry value: "100" must stay. Callers pass no exponent, whose own
    // zeros would be cut as well.
    if (s.find('.') == std::string::npos) return s;
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string format_g(std::size_t digits, double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    const int p = static_cast<int>(digits == 0 ? 1 : (digits > 65536 ? 65536 : digits));
    std::string buf(static_cast<std::size_t>(p) + 400, '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                           std::chars_format::scientific, p - 1);
    std::string_view sci(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    auto epos = sci.find('e');
    // The exponent is taken after rounding, because rounding can raise it: 9999.9 with 4 digits
    // becomes 1.000e+04 and prints as "1e+04".
    int exp = std::atoi(std::string(sci.substr(epos + 1)).c_str());
    if (exp < -4 || exp >= p) {
        std::string out = trim_zeros(sci.substr(0, epos));
        out += 'e';
        out += exp < 0 ? '-' : '+';
        int a = exp < 0 ? -exp : exp;
        // As in C, the exponent has at least two digits: "1e-05".
        if (a < 10) out += '0';
        out += std::to_string(a);
        return out;
    }
    int prec = p - 1 - exp;
    if (prec < 0) prec = 0;
    // The extra 400 bytes hold the integer part, which has at most 309 digits for a finite double,
    // plus sign and point.
    std::string fixed(static_cast<std::size_t>(prec) + 400, '\0');
    auto f = std::to_chars(fixed.data(), fixed.data() + fixed.size(), value,
                           std::chars_format::fixed, prec);
    return trim_zeros(
        std::string_view(fixed.data(), static_cast<std::size_t>(f.ptr - fixed.data())));
}

// 16 digits hide the usual last-bit noise, so 0.1 + 0.2 gives "0.3"; telling every double apart
// would take 17.
std::string to_param_string(double value) {
    return format_g(16, value);
}

std::string format_eng(double value, const EngFormat& fmt) {
    if (!std::isfinite(value)) return format_g(fmt.digits, value);
    // Drops the sign of negative zero, which format_g would print as "-0".
    if (value == 0) return "0";
    struct Row {
        double divisor;
        const char* suffix;
    };
    // Largest first, and the first fitting row wins. Mega is written "Meg" because the reader
    // ignores case and would take "M" as milli.
    const Row rows[] = {
        {1e12, "T"},
        {1e9, "G"},
        {1e6, "Meg"},
        {1e3, fmt.upper_kilo ? "K" : "k"},
        {1, ""},
        {1e-3, "m"},
        {1e-6, fmt.ascii_micro ? "u" : "\xC2\xB5"},
        {1e-9, "n"},
        {1e-12, "p"},
    };
    const double mag = std::fabs(value);
    for (const auto& row : rows) {
        double r;
        // The range test uses the rounded mantissa. 999.96 with 4 digits is 0.99996 in the kilo
        // row, which rounds to 1 and gives "1k"; testing the raw value would print "1000".
        if (!to_double(format_g(fmt.digits, mag / row.divisor), r)) continue;
        if (r >= 1 && r < 1000) return format_g(fmt.digits, value / row.divisor) + row.suffix;
    }
    // Below pico the mantissa may drop under 1, so 5e-18 prints as "0.005f". Smaller magnitudes,
    // and those too large for "T", fall through to plain format_g.
    if (mag >= 1e-18 && mag < 1e-12) return format_g(fmt.digits, value / 1e-15) + "f";
    return format_g(fmt.digits, value);
}

}  // namespace ostrel_units
