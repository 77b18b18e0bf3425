// Byte-level text encodings shared by every file reader: UTF-8 stepping,
// UTF-16 and Windows-1252. The readers decide from their own rules which of
// these a file is in; this header only converts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::encoding {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

struct Utf8Char {
    char32_t ch;      // REPLACEMENT for a malformed sequence
    std::size_t len;  // bytes consumed; at least 1, so loops always advance
};

// Decodes the character at byte pos (pos < text.size()). Overlong forms,
// surrogates and values above U+10FFFF are malformed; a malformed sequence
// consumes its maximal valid prefix (at least one byte), as WHATWG does.
Utf8Char utf8_decode(std::string_view text, std::size_t pos);
void utf8_append(char32_t c, std::string& out);
bool is_valid_utf8(std::string_view bytes);
// The bytes as text: malformed sequences become U+FFFD (paths, names).
std::string to_valid_utf8(std::string_view bytes);

// Windows-1252 per the WHATWG index: the five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same
// number. No byte-order-mark handling here.
char32_t cp1252_to_unicode(unsigned char byte);
std::string decode_cp1252(std::string_view bytes);
// The Windows-1252 byte of c, or -1 when the WHATWG encoder has none
// (U+0080, most other C1 controls and everything above U+00FF outside the
// 27 characters the code page places in 0x80..0x9F).
int unicode_to_cp1252(char32_t c);

// UTF-16 code units to UTF-8; unpaired surrogates and a dangling odd byte
// become U+FFFD. No byte-order-mark handling here.
std::string decode_utf16(std::string_view bytes, bool little_endian);
// UTF-8 text to UTF-16LE bytes, with FF FE in front when bom is set.
std::string encode_utf16le(std::string_view utf8, bool bom);

// Standard base64 (RFC 4648 alphabet, with '=' padding), for bytes that
// must travel inside text.
std::string base64(std::string_view bytes);

// The value of a hexadecimal digit (either case), or -1.
inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace ostrel::encoding
