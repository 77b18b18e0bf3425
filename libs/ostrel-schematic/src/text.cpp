/*
 * Works on file text at the level of bytes and lines: it detects encoding and line ending,
 * converts to and from UTF-8, splits lines and tokens, and writes records back with their original
 * spacing. decode yields UTF-8 text with a SourceInfo, and encode turns text into bytes again,
 * sometimes in another encoding than asked. In between, split_lines_raw cuts text into lines that
 * keep their endings, RawCollector joins pending text and a line into one Raw, and Writer puts
 * such raws out again. The JSON readers at the end hold raw texts to the form that Writer depends
 * on.
 */
#include "ostrel_schematic/text.hpp"

#include "ostrel_support/encoding.hpp"

namespace ostrel_schematic {

namespace enc = ostrel::encoding;
namespace jm = ostrel::json_map;

namespace {

// The order follows the numeric values of Encoding: encoding_name indexes with the enum and the
// JSON reader casts the position back. NEWLINE_NAMES is tied to Newline in the same way.
const std::vector<std::string_view> ENCODING_NAMES{"ascii", "windows1252", "utf8", "utf8-bom", "utf16-le",
                                                   "utf16-le-bom"};
const std::vector<std::string_view> NEWLINE_NAMES{"lf", "crlf", "cr"};

// Covers line breaks and Unicode spaces such as U+00A0, so trimming removes more than the space
// and tab at which tokens splits.
bool is_white(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes and appends each character anew instead of copying bytes, so malformed input comes out
// as whatever character utf8_decode reports for it. The loop needs c.len to be at least 1 even
// then.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto c = enc::utf8_decode(bytes, i);
        if (c.ch < 0x80)
            out.push_back(static_cast<char>(c.ch));
        else
            enc::utf8_append(c.ch, out);
        i += c.len;
    }
    return out;
}

bool starts_with(std::string_view b, std::string_view prefix) { return b.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string_view encoding_name(Encoding e) { return ENCODING_NAMES[static_cast<std::size_t>(e)]; }
std::string_view newline_name(Newline n) { return NEWLINE_NAMES[static_cast<std::size_t>(n)]; }

std::string_view newline_text(Newline n) {
    switch (n) {
        case Newline::Crlf: return "\r\n";
        case Newline::Cr: return "\r";
        default: return "\n";
    }
}

// Gives the last line without its ending, so "\n\nabc\r\n" yields "abc". The view points into
// text_ and is valid only while that string is unchanged.
std::optional<std::string_view> Raw::line() const {
    if (!text_ || text_->empty()) return std::nullopt;
    auto lines = split_lines_raw(*text_);
    if (lines.empty()) return std::nullopt;
    return lines.back().text;
}

// Counts zeros among the odd bytes of the first 512, since Latin text in UTF-16LE has a zero high
// byte there. About 60 percent must be zero: 10 bytes give m = 5 and a threshold of 3.
bool looks_utf16le(std::string_view bytes) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 512);
    std::size_t m = 0, z = 0;
    for (std::size_t i = 1; i < n; i += 2) {
        ++m;
        if (bytes[i] == '\0') ++z;
    }
    std::size_t threshold = (6 * m) / 10;
    // Rounding down gives 0 when m is below 2, and then input without a single zero byte would
    // pass.
    if (threshold == 0) threshold = 1;
    return z >= threshold;
}

std::string decode_utf16(std::string_view bytes) { return enc::decode_utf16(bytes, true); }

std::string encode_utf16(std::string_view text, bool bom) { return enc::encode_utf16le(text, bom); }

std::string decode_cp1252(std::string_view bytes) {
    if (starts_with(bytes, "\xEF\xBB\xBF")) return lossy_utf8(bytes.substr(3));
    if (starts_with(bytes, "\xFF\xFE")) return enc::decode_utf16(bytes.substr(2), true);
    if (starts_with(bytes, "\xFE\xFF")) return enc::decode_utf16(bytes.substr(2), false);
    return enc::decode_cp1252(bytes);
}

std::optional<std::string> encode_cp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto c = enc::utf8_decode(text, i);
        i += c.len;
        const char32_t ch = c.ch;
        // These characters have the same number as their byte, including five codes that
        // Windows-1252 leaves unassigned. Others need the table: U+00E9 becomes E9 directly, while
        // the euro sign U+20AC is looked up as 80.
        if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF) || ch == 0x81 || ch == 0x8D || ch == 0x8F || ch == 0x90 ||
            ch == 0x9D) {
            out.push_back(static_cast<char>(ch));
            continue;
        }
        int b = enc::unicode_to_cp1252(ch);
        // One character without a byte fails the whole text, which lets encode switch to UTF-16
        // instead of losing it.
        if (b < 0) return std::nullopt;
        out.push_back(static_cast<char>(b));
    }
    return out;
}

// The order of the tests matters. Byte order marks come first, then the zero-byte guess, then
// ASCII, UTF-8 and finally Windows-1252, which takes what the others refuse.
Decoded decode(std::string_view b) {
    Decoded d;
    const std::size_t n = b.size();
    bool ascii = true;
    if (n >= 2 && starts_with(b, "\xFF\xFE")) {
        d.info.encoding = Encoding::Utf16LeBom;
        d.text = decode_utf16(b.substr(2));
    } else if (n >= 3 && starts_with(b, "\xEF\xBB\xBF")) {
        d.info.encoding = Encoding::Utf8Bom;
        d.text = lossy_utf8(b.substr(3));
    } else if (n >= 4 && looks_utf16le(b)) {
        // Tested before ASCII because plain letters in UTF-16LE have no byte of 0x80 or above and
        // would pass as ASCII.
        d.info.encoding = Encoding::Utf16Le;
        d.text = decode_utf16(b);
    } else {
        for (char c : b)
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii) {
            d.info.encoding = Encoding::Ascii;
            d.text.assign(b);
        } else if (enc::is_valid_utf8(b)) {
            d.info.encoding = Encoding::Utf8;
            d.text.assign(b);
        } else {
            d.info.encoding = Encoding::Windows1252;
            d.text = decode_cp1252(b);
        }
    }
    std::size_t crlf = 0, lf = 0, cr = 0;
    const std::string& t = d.text;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\n') {
            ++lf;
        } else if (t[i] == '\r') {
            ++cr;
            if (i + 1 < t.size() && t[i + 1] == '\n') ++crlf;
        }
    }
    // Each pair was counted in lf, cr and crlf, so neither subtraction can go below zero.
    // "a\r\nb\nc\r\n" has lf 3, cr 2 and crlf 2, which leaves one lone LF, no lone CR, and CRLF as
    // the result.
    const std::size_t lf_only = lf - crlf, cr_only = cr - crlf;
    if (crlf > 0 && crlf >= lf_only && crlf >= cr_only)
        d.info.newline = Newline::Crlf;
    else if (cr_only > lf_only)
        d.info.newline = Newline::Cr;
    else
        d.info.newline = Newline::Lf;
    d.info.final_newline = !t.empty() && (t.back() == '\n' || t.back() == '\r');
    return d;
}

// The result names the encoding really used, which callers must take over in place of the one they
// asked for. Ascii and Windows1252 share the path after the switch.
Encoded encode(std::string_view text, Encoding asked) {
    switch (asked) {
        case Encoding::Utf8: return {std::string(text), Encoding::Utf8};
        case Encoding::Utf8Bom: return {"\xEF\xBB\xBF" + std::string(text), Encoding::Utf8Bom};
        case Encoding::Utf16Le: return {encode_utf16(text, false), Encoding::Utf16Le};
        case Encoding::Utf16LeBom: return {encode_utf16(text, true), Encoding::Utf16LeBom};
        default: break;
    }
    auto bytes = encode_cp1252(text);
    if (!bytes) return {encode_utf16(text, false), Encoding::Utf16Le};
    bool high = false;
    for (char c : *bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            high = true;
            break;
        }
    // Text with a high byte cannot stay Ascii and is reported as Windows1252. Without one the
    // request stands, so plain text asked for as Windows1252 keeps that name.
    return {std::move(*bytes), high ? Encoding::Windows1252 : asked};
}

// Returns views into text, which the caller must keep alive. Joining all texts and endings gives
// the input back: "a\r\n\nb" splits into "a" with CRLF, an empty line with LF, and "b" with no
// ending.
std::vector<RawLine> split_lines_raw(std::string_view text) {
    std::vector<RawLine> lines;
    std::size_t start = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c != '\n' && c != '\r') continue;
        std::size_t eol_len = (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
        lines.push_back(RawLine{text.substr(start, i - start), text.substr(i, eol_len)});
        // Steps over the LF of a pair, which would otherwise count as another, empty line.
        i += eol_len - 1;
        start = i + 1;
    }
    // A final line break adds no empty line after it. An unfinished last line gets an empty
    // ending, by which Writer::record knows that the line is still open.
    if (start < n) lines.push_back(RawLine{text.substr(start), text.substr(n, 0)});
    return lines;
}

std::vector<std::string_view> tokens(std::string_view line, bool escaped_spaces) {
    std::vector<std::string_view> out;
    out.reserve(8);  // every record but a long TEXT fits
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t s = i;
        while (i < n && line[i] != '\t' && (line[i] != ' ' || (escaped_spaces && i > s && line[i - 1] == '\\'))) ++i;
        if (i > s) out.push_back(line.substr(s, i - s));
    }
    return out;
}

// Skips n tokens and exactly one separator, so further spaces belong to the result: with n = 2,
// "TEXT 1  ab" gives " ab". There is no result if the line has too few tokens or stops right at
// the end of the last one.
std::optional<std::string_view> rest_after(std::string_view line, std::size_t n) {
    std::size_t i = 0;
    const std::size_t len = line.size();
    for (std::size_t k = 0; k < n; ++k) {
        while (i < len && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == len) return std::nullopt;
        while (i < len && line[i] != ' ' && line[i] != '\t') ++i;
    }
    if (i == len) return std::nullopt;
    return line.substr(i + 1);
}

std::string_view trim_start(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = enc::utf8_decode(text, i);
        if (!is_white(c.ch)) break;
        i += c.len;
    }
    return text.substr(i);
}

std::string_view trim(std::string_view text) {
    text = trim_start(text);
    // Walk back over whole characters: find the end of the last non-white one.
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto c = enc::utf8_decode(text, i);
        i += c.len;
        // Inner white space survives because end moves on with each later non-white character: "a
        // b " sets it to 1, then 3. If all is white, it stays 0 and the result is empty.
        if (!is_white(c.ch)) end = i;
    }
    return text.substr(0, end);
}

bool is_blank(std::string_view text) {
    // Spaces and tabs are settled without decoding; the first other character hands the whole text
    // to the Unicode test.
    for (char c : text)
        if (c != ' ' && c != '\t') return trim_start(text).empty();
    return true;
}

Raw RawCollector::take(const RawLine& line) {
    pending_.append(line.full());
    Raw r(std::move(pending_));
    // A moved-from string has no guaranteed content, so it is cleared before text for the next
    // record is gathered.
    pending_.clear();
    return r;
}

// open_ means that the last output lacks a line ending. It is added only when more follows, so a
// file that ended without one can keep that form.
void Writer::close_open() {
    if (open_) {
        out_.append(newline_text(newline_));
        open_ = false;
    }
}

// Without a raw text the line gets the writer's own ending. An unchanged record is copied
// verbatim. A changed one keeps the lines before it and its ending: raw "\nold\r\n" with line
// "new" gives "\nnew\r\n".
void Writer::record(const Raw& raw, std::string_view line, bool unchanged) {
    close_open();
    if (!raw.has_value()) {
        out_.append(line);
        out_.append(newline_text(newline_));
        return;
    }
    const std::string& text = *raw.text();
    if (unchanged) {
        out_.append(text);
        open_ = text.empty() || (text.back() != '\n' && text.back() != '\r');
        return;
    }
    auto lines = split_lines_raw(text);
    if (lines.empty()) {
        out_.append(line);
        open_ = true;
        return;
    }
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) out_.append(lines[i].full());
    out_.append(line);
    out_.append(lines.back().eol);
    open_ = lines.back().eol.empty();
}

// A raw text that is present but empty still closes the open line before it, whereas an absent one
// leaves that line without an ending.
void Writer::trailing(const Raw& raw) {
    if (!raw.has_value()) return;
    close_open();
    const std::string& text = *raw.text();
    out_.append(text);
    open_ = !text.empty() && text.back() != '\n' && text.back() != '\r';
}

bool is_single_line(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

Json to_json(Encoding e) { return Json(std::string(encoding_name(e))); }
Json to_json(Newline n) { return Json(std::string(newline_name(n))); }

Json to_json(const SourceInfo& s) {
    Json j = Json::object();
    j["encoding"] = to_json(s.encoding);
    j["newline"] = to_json(s.newline);
    j["final_newline"] = s.final_newline;
    return j;
}

Json to_json(const Raw& r) { return r.has_value() ? Json(*r.text()) : Json(nullptr); }

// Leaves the key out when there is no raw text, unlike to_json(Raw), which gives null.
void put_raw(Json& obj, std::string_view key, const Raw& raw) {
    if (raw.has_value()) obj[std::string(key)] = *raw.text();
}

Status read(const Json& v, Encoding& out) {
    auto i = jm::read_unit_variant(v, ENCODING_NAMES, "variant identifier");
    if (!i) return ostrel::unexpected(i.error());
    out = static_cast<Encoding>(*i);
    return {};
}

Status read(const Json& v, Newline& out) {
    auto i = jm::read_unit_variant(v, NEWLINE_NAMES, "variant identifier");
    if (!i) return ostrel::unexpected(i.error());
    out = static_cast<Newline>(*i);
    return {};
}

Status read(const Json& v, SourceInfo& out) {
    return jm::Fields("struct SourceInfo")
        .required("encoding", out.encoding)
        .required("newline", out.newline)
        .required("final_newline", out.final_newline)
        .read(v);
}

namespace {

// A raw text is blank lines, then (for a record) the record's own line. Lines
// of any other kind would be written back verbatim and become records of
// their own, so JSON that carries them is refused.
Status read_raw(const Json& v, Raw& out, bool record) {
    if (v.is_null()) {
        out = Raw();
        return {};
    }
    if (!v.is_string()) return ostrel::unexpected(jm::invalid_type(v, "a string"));
    const auto& text = v.get_ref<const std::string&>();
    const auto lines = split_lines_raw(text);
    // The last line of a record's raw text is exempt from the test: "\n\nA" has its first two
    // lines checked. The test for empty keeps the subtraction from wrapping around on a text
    // without lines.
    const std::size_t blank_upto = record && !lines.empty() ? lines.size() - 1 : lines.size();
    for (std::size_t i = 0; i < blank_upto; ++i)
        if (!is_blank(lines[i].text))
            return ostrel::unexpected(jm::invalid_value(
                v, record ? "a raw text whose lines before the last are blank" : "a raw text of blank lines"));
    out = Raw(text);
    return {};
}

}  // namespace

Status read(const Json& v, Raw& out) { return read_raw(v, out, true); }
Status read_trailing(const Json& v, Raw& out) { return read_raw(v, out, false); }

// The text is already in out when the line break test fails, so it counts only if the status is
// good.
Status read_line_text(const Json& v, std::string& out) {
    if (auto s = jm::read(v, out); !s) return s;
    if (!is_single_line(out)) return ostrel::unexpected(jm::invalid_value(v, "a text without line breaks"));
    return {};
}

}  // namespace ostrel_schematic
