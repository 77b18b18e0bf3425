/*
 * Text is cut into words or turned into numbers here. Splitting walks the UTF-8 text one decoded
 * character at a time and returns views into the caller's buffer, which must therefore outlive the
 * result. The number readers return nullopt unless the whole text is used up.
 */
#include "text_util.hpp"

#include <charconv>
#include <cstdio>

#include "ostrel_support/encoding.hpp"
#include "ostrel_units/unicode.hpp"

namespace ostrel_wave::detail {

std::string_view trim(std::string_view s) { return ostrel_units::unicode::trim(s); }

std::vector<std::string_view> split_whitespace(std::string_view s) {
    using ostrel::encoding::utf8_decode;
    std::vector<std::string_view> out;
    // npos means that no word is open; pos advances by decoded length, so cuts fall between
    // characters.
    std::size_t start = std::string_view::npos;
    for (std::size_t pos = 0; pos < s.size();) {
        auto d = utf8_decode(s, pos);
        if (ostrel_units::unicode::is_whitespace(d.ch)) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = pos;
        }
        pos += d.len;
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (char c : bytes) ostrel::encoding::utf8_append(static_cast<unsigned char>(c), out);
    return out;
}

std::optional<double> parse_f64(std::string_view s) {
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        // from_chars takes '-' itself, so without this check "+-1" would read as -1.
        if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    // from_chars also takes "nan(chars)"; plain number text never has '('.
    if (s.find('(') != std::string_view::npos) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as zero, as strtod does.
        std::string copy(s);
        // from_chars leaves v unchanged when out of range; strtod needs the terminated copy.
        return std::strtod(copy.c_str(), nullptr);
    }
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // "-1" fails here, since from_chars takes no minus sign for unsigned types.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace ostrel_wave::detail
