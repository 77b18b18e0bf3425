/*
 * Lower-cases UTF-8 text through ICU, with a short cut for ASCII. Both lower() overloads build on
 * append_lower(), which may write several code points for one, while simple_lower() maps one to
 * exactly one.
 */
#include "ostrel_support/utf8_case.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "ostrel_support/encoding.hpp"

namespace ostrel::utf8 {

void append_lower(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        return;
    }
    UChar src[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(src, n, static_cast<UChar32>(c));
    UChar dst[8];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t m = u_strToLower(dst, 8, src, n, "", &err);
    // If ICU fails or the result exceeds the buffer, the character is kept unchanged.
    if (U_FAILURE(err) || m > 8) {
        encoding::utf8_append(c, out);
        return;
    }
    for (int32_t i = 0; i < m;) {
        UChar32 cp;
        U16_NEXT(dst, i, m, cp);
        encoding::utf8_append(static_cast<char32_t>(cp), out);
    }
}

std::string lower(char32_t c) {
    std::string out;
    append_lower(c, out);
    return out;
}

// Each character is lowered without its neighbours, so a capital sigma at the end of a word
// becomes σ, not ς.
std::string lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
            ++i;
            continue;
        }
        const auto d = encoding::utf8_decode(text, i);
        append_lower(d.ch, out);
        i += d.len;
    }
    return out;
}

char32_t simple_lower(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

}  // namespace ostrel::utf8
