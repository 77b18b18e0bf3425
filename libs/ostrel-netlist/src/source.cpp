#include "ostrel_netlist/source.hpp"

#include <algorithm>
#include <cstring>

#include "ostrel_support/encoding.hpp"
#include "text.hpp"

namespace ostrel_netlist::source {

namespace {

bool starts_with_bytes(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// At least half of the first 16-bit units have a zero high byte and fewer
// than an eighth have a zero low byte: ASCII-heavy text written as UTF-16LE.
bool looks_utf16le(std::string_view bytes) {
    std::size_t n = std::min<std::size_t>(bytes.size(), 512);
    std::size_t w = n & ~std::size_t{1};
    std::size_t z_odd = 0, z_even = 0;
    for (std::size_t i = 0; i < w; i += 2) {
        if (bytes[i] == '\0') ++z_even;
        if (bytes[i + 1] == '\0') ++z_odd;
    }
    std::size_t half = n / 2;
    return 2 * z_odd >= half && 8 * z_even < half;
}

}  // namespace

std::string decode_utf16le(std::string_view bytes) {
    return ostrel::encoding::decode_utf16(bytes.substr(0, bytes.size() & ~std::size_t{1}), true);
}

Decoded decode(std::string_view bytes) {
    if (starts_with_bytes(bytes, "\xFF\xFE"))
        return {decode_utf16le(bytes.substr(2)), Encoding::Utf16LeBom};
    if (bytes.size() > 3 && looks_utf16le(bytes)) return {decode_utf16le(bytes), Encoding::Utf16Le};
    if (starts_with_bytes(bytes, "\xEF\xBB\xBF"))
        return {text::utf8_lossy(bytes.substr(3)), Encoding::Utf8Bom};
    if (ostrel::encoding::is_valid_utf8(bytes)) return {std::string(bytes), Encoding::Utf8};
    if (starts_with_bytes(bytes, "\xFE\xFF")) {
        std::string_view rest = bytes.substr(2);
        return {ostrel::encoding::decode_utf16(rest, false), Encoding::Windows1252};
    }
    return {ostrel::encoding::decode_cp1252(bytes), Encoding::Windows1252};
}

std::optional<Protection> detect_protected(std::string_view bytes) {
    if (bytes.size() > 12 && bytes.substr(0, 64).find("<Binary File>") != std::string_view::npos)
        return Protection::BinaryFile;
    std::string head = text::utf8_lossy(bytes.substr(0, 4096));
    std::string_view rest = head;
    for (int line = 0; line < 12 && !rest.empty(); ++line) {
        std::size_t nl = rest.find('\n');
        std::string_view l = rest.substr(0, nl);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        l.remove_prefix(text::leading_ws(l));
        if (starts_with_bytes(l, "* LTspice Encrypted File")) return Protection::Encrypted;
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return std::nullopt;
}

SourceFile::SourceFile(std::string path_, std::string text_, Encoding encoding_)
    : path(std::move(path_)), text(std::move(text_)), encoding(encoding_) {
    line_starts.push_back(0);
    const char* data = text.data();
    const char* end = data + text.size();
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p)
        line_starts.push_back(static_cast<std::uint32_t>(p - data + 1));
}

std::pair<std::uint32_t, std::uint32_t> SourceFile::line_col(std::uint32_t offset) const {
    auto it = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
    auto line = static_cast<std::uint32_t>(it - line_starts.begin());
    std::size_t start = line_starts[line - 1];
    std::size_t stop = std::min<std::size_t>(offset, text.size());
    if (!text::is_char_boundary(text, stop)) return {line, 1};
    auto chars =
        ostrel_units::unicode::char_count(std::string_view(text).substr(start), stop - start);
    return {line, static_cast<std::uint32_t>(chars + 1)};
}

std::string_view SourceFile::line_text(std::uint32_t line) const {
    if (line < 1 || line > line_starts.size()) return {};
    std::size_t start = line_starts[line - 1];
    std::size_t end = line < line_starts.size() ? line_starts[line] : text.size();
    std::string_view s = std::string_view(text).substr(start, end - start);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

FileId SourceMap::add(SourceFile file) {
    files.push_back(std::move(file));
    return static_cast<FileId>(files.size() - 1);
}

std::string_view SourceMap::snippet(Span span) const {
    const std::string& t = files[span.file].text;
    if (span.start > span.end || span.end > t.size()) return {};
    if (!text::is_char_boundary(t, span.start) || !text::is_char_boundary(t, span.end)) return {};
    return std::string_view(t).substr(span.start, span.end - span.start);
}

}  // namespace ostrel_netlist::source
