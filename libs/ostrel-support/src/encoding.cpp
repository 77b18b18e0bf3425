/*
 * Converts text between UTF-8, windows-1252 and UTF-16, and writes base64. The readers of UTF-8
 * step through their input with utf8_decode, moving on by the length it returns, and the
 * converters that produce UTF-8 write non-ASCII characters through utf8_append. Malformed input
 * does not stop a conversion: it turns into REPLACEMENT, and is_valid_utf8 is the way to learn
 * beforehand whether that would happen. The functions share no state beyond constant tables.
 */
#include "ostrel_support/encoding.hpp"

#include <cstdint>

namespace ostrel::encoding {
namespace {

// 0x80..0x9F of the WHATWG windows-1252 index.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

// Needs pos < text.size(), as the first byte is read unchecked. The returned length is at least 1,
// also for malformed input, so a loop that adds it to its position ends.
Utf8Char utf8_decode(std::string_view text, std::size_t pos) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    unsigned char b0 = s[pos];
    if (b0 < 0x80) return {b0, 1};
    std::size_t need;
    char32_t cp;
    // The range allowed for the second byte, narrowed below for four lead bytes: after E0 and F0
    // it shuts out overlong forms, after ED the surrogates, after F4 values above 0x10FFFF. Later
    // bytes get the full range back inside the loop.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {REPLACEMENT, 1};
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (pos + i >= n) return {REPLACEMENT, i};
        unsigned char b = s[pos + i];
        // The offending byte is not counted, so it is decoded afresh next time: E2 82 41 gives
        // REPLACEMENT with length 2, then "A".
        if (b < lo || b > hi) return {REPLACEMENT, i};
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1};
}

// Writes the shortest form: 0x20AC becomes E2 82 AC. Surrogates and values above 0x10FFFF have no
// valid UTF-8 and are written as REPLACEMENT, so the output stays well-formed.
void utf8_append(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF) c = REPLACEMENT;
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        utf8_append(REPLACEMENT, out);
    }
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        Utf8Char c = utf8_decode(bytes, i);
        if (c.ch == REPLACEMENT) {
            // A literal U+FFFD (EF BF BD) is valid; a malformed sequence is not.
            if (!(c.len == 3 && bytes.compare(i, 3, "\xEF\xBF\xBD") == 0)) return false;
        }
        i += c.len;
    }
    return true;
}

char32_t cp1252_to_unicode(unsigned char byte) {
    // Outside this range a byte is its own code point; inside it, 0x80 reads kHigh[0], which is
    // 0x20AC.
    if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
    return byte;
}

std::string decode_cp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else {
            utf8_append(cp1252_to_unicode(b), out);
        }
    }
    return out;
}

// The inverse of cp1252_to_unicode, or -1 when no byte stands for c. 0x80 itself gives -1, because
// that byte means 0x20AC.
int unicode_to_cp1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == c) return 0x80 + i;
    }
    return -1;
}

std::string decode_utf16(std::string_view bytes, bool little_endian) {
    std::string out;
    out.reserve(bytes.size() / 2 + 8);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size() / 2;
    auto unit = [&](std::size_t k) -> char16_t {
        unsigned a = s[2 * k], b = s[2 * k + 1];
        return static_cast<char16_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
    };
    for (std::size_t k = 0; k < n; ++k) {
        char16_t u = unit(k);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (k + 1 < n) {
                char16_t v = unit(k + 1);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + (0x3D <<
                    // 10) + 0x200 = 0x1F600. A half without its partner becomes REPLACEMENT, and
                    // the unit after it is still read on its own.
                    utf8_append(0x10000 + ((char32_t(u) - 0xD800) << 10) + (v - 0xDC00), out);
                    ++k;
                    continue;
                }
            }
            utf8_append(REPLACEMENT, out);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            utf8_append(REPLACEMENT, out);
        } else {
            utf8_append(u, out);
        }
    }
    // An odd last byte is half a unit, which n left out; it shows as one REPLACEMENT.
    if (bytes.size() % 2) utf8_append(REPLACEMENT, out);
    return out;
}

std::string encode_utf16le(std::string_view utf8, bool bom) {
    std::string out;
    out.reserve(utf8.size() * 2 + 2);
    if (bom) out.append("\xFF\xFE");
    auto put = [&](char16_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    std::size_t i = 0;
    while (i < utf8.size()) {
        Utf8Char c = utf8_decode(utf8, i);
        i += c.len;
        if (c.ch >= 0x10000) {
            char32_t v = c.ch - 0x10000;
            put(static_cast<char16_t>(0xD800 + (v >> 10)));
            put(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            // One unit is enough here, and it cannot be a stray surrogate, since utf8_decode
            // rejects those.
            put(static_cast<char16_t>(c.ch));
        }
    }
    return out;
}

// Valid input comes back byte for byte; otherwise each malformed stretch utf8_decode reports
// becomes one REPLACEMENT, so the result can be longer than the input.
std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        auto c = utf8_decode(bytes, i);
        utf8_append(c.ch, out);
        i += c.len;
    }
    return out;
}

std::string base64(std::string_view bytes) {
    static constexpr char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += A[n >> 18];
        out += A[(n >> 12) & 63];
        out += A[(n >> 6) & 63];
        out += A[n & 63];
    }
    if (i + 1 == bytes.size()) {
        // One byte left over fills two digits, the second padded with zero bits: "M" (0x4D) gives
        // 19 and 16, so "TQ==".
        const std::uint32_t n = at(i) << 16;
        out += A[n >> 18];
        out += A[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
        out += A[n >> 18];
        out += A[(n >> 12) & 63];
        out += A[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

}  // namespace ostrel::encoding
