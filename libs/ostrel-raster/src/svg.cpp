/*
 * Turns SVG text into the Drawing that gets painted. parse_svg() checks the bytes, Xml builds a
 * flat vector of nodes linked by index, and Builder walks that tree with an explicit stack,
 * handing a resolved Style down to the children. On the way, shapes become paths through Scanner
 * and PathBuilder, texts become placed glyphs and clip paths become chained outlines. Malformed
 * XML and exceeded limits come back as error text, while an unreadable transform, colour or length
 * in an attribute is passed over.
 */
#include "svg.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "fonts.hpp"

namespace ostrel::raster {

// Reads one sequence per round: the lead byte gives the number of followers n and the first bits,
// and each follower adds six more. E2 82 AC runs from 0x2 through 0x82 to 0x20AC. Builder::text()
// decodes without checking and relies on this.
bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n = 0;
        std::uint32_t cp = 0;
        // The masks sort lead bytes by their high bits. A stray follower such as 0x80, or a byte
        // from 0xF8 up, matches none of them.
        if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
        else return false;
        // A sequence needs n + 1 bytes, so one cut off by the end of the text is refused before
        // its followers are read.
        if (end - p <= n) return false;
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += n + 1;
    }
    return true;
}

namespace {

// ---------------------------------------------------------------- XML

struct Node {
    // A view into the parsed text, like the attribute keys, so that text must outlive the nodes.
    // Attribute values are strings of their own because references in them get decoded.
    std::string_view name;  // empty for text
    std::vector<std::pair<std::string_view, std::string>> attrs;
    std::string text;
    // Links are indexes, not pointers, since the vector moves its nodes when it grows. The root
    // has -1.
    int parent = -1;
    std::vector<int> children;
    const std::string* attr(std::string_view key) const {
        // The first match wins when a key is repeated; a missing key gives null.
        for (const auto& [k, v] : attrs)
            if (k == key) return &v;
        return nullptr;
    }
};

struct Fault {
    std::string message;
};

// Reads the text in one forward pass with pos_ as the cursor. It knows elements, attributes, text,
// CDATA and the predefined references, and steps over comments, processing instructions and
// declarations.
class Xml {
public:
    explicit Xml(std::string_view s) : s_(s) {}

    // The root element's index, or the fault.
    Expected<int, std::string> parse(std::vector<Node>& nodes) {
        // current is the innermost open element, or -1 outside the root. An end tag moves it to
        // the parent, so the links in the nodes serve as the stack.
        int root = -1, depth = 0, current = -1;
        while (pos_ < s_.size()) {
            if (s_[pos_] != '<') {
                const std::size_t at = pos_;
                std::string text;
                // A run of text lasts until the next '<'. Comments and CDATA sections split it
                // into several nodes, which gather_text() puts together again.
                while (pos_ < s_.size() && s_[pos_] != '<') {
                    if (s_[pos_] == '&') {
                        auto e = entity(text);
                        if (!e.empty()) return fail(e, pos_);
                    } else {
                        text += s_[pos_++];
                    }
                }
                // Outside the root element white space is dropped and other text is an error.
                if (current < 0) {
                    if (text.find_first_not_of(" \t\r\n") != std::string::npos) return fail("text outside the root element", at);
                    continue;
                }
                add_text(nodes, current, std::move(text));
                continue;
            }
            // These tests go from the specific to the general. Comments and CDATA sections also
            // begin with "<!", so they have to be handled before the declaration; what is left at
            // the end is a start tag.
            if (starts("<?")) {
                if (!skip_past("?>")) return fail("unterminated processing instruction", pos_);
                continue;
            }
            if (starts("<!--")) {
                if (!skip_past("-->")) return fail("unterminated comment", pos_);
                continue;
            }
            if (starts("<![CDATA[")) {
                const std::size_t at = pos_;
                // Steps over the nine characters of the opening. The content is copied as it
                // stands, without decoding references.
                pos_ += 9;
                const std::size_t end = s_.find("]]>", pos_);
                if (end == std::string_view::npos) return fail("unterminated CDATA section", at);
                if (current < 0) return fail("text outside the root element", at);
                add_text(nodes, current, std::string(s_.substr(pos_, end - pos_)));
                pos_ = end + 3;
                continue;
            }
            if (starts("<!")) {
                // A document type declaration; an internal subset could
                // define entities, which we do not expand.
                const std::size_t at = pos_;
                int bracket = 0;
                // A '>' inside the square brackets belongs to the internal subset and does not end
                // the declaration.
                while (pos_ < s_.size() && !(s_[pos_] == '>' && bracket == 0)) {
                    if (s_[pos_] == '[') ++bracket;
                    if (s_[pos_] == ']') --bracket;
                    ++pos_;
                }
                if (pos_ >= s_.size()) return fail("unterminated declaration", at);
                ++pos_;
                continue;
            }
            if (starts("</")) {
                const std::size_t at = pos_;
                pos_ += 2;
                const std::string_view name = read_name();
                skip_space();
                if (pos_ >= s_.size() || s_[pos_] != '>') return fail("malformed end tag", at);
                ++pos_;
                // Names are compared with their prefix, and an end tag must match the innermost
                // open element. The first test refuses an end tag after the root has closed.
                if (current < 0 || nodes[current].name != name)
                    return fail("end tag </" + std::string(name) + "> does not match", at);
                current = nodes[current].parent;
                --depth;
                continue;
            }
            // A start tag.
            const std::size_t at = pos_;
            ++pos_;
            const std::string_view name = read_name();
            if (name.empty()) return fail("malformed tag", at);
            // current is back at -1 once the root has closed, so another element at this point
            // would be a second root.
            if (current < 0 && root >= 0) return fail("more than one root element", at);
            if (nodes.size() >= kMaxNodes) return fail("more than " + str(kMaxNodes) + " nodes", at);
            // Works through the index, since a reference to a node would not survive a later
            // emplace_back().
            const int idx = static_cast<int>(nodes.size());
            nodes.emplace_back();
            nodes[idx].name = name;
            nodes[idx].parent = current;
            if (current >= 0) nodes[current].children.push_back(idx);
            else root = idx;
            bool closed = false;
            for (;;) {
                skip_space();
                if (pos_ >= s_.size()) return fail("unterminated tag <" + std::string(name) + ">", at);
                if (s_[pos_] == '>') {
                    ++pos_;
                    break;
                }
                if (starts("/>")) {
                    pos_ += 2;
                    closed = true;
                    break;
                }
                const std::size_t attr_at = pos_;
                const std::string_view key = read_name();
                if (key.empty()) return fail("malformed attribute", attr_at);
                skip_space();
                if (pos_ >= s_.size() || s_[pos_] != '=') return fail("attribute " + std::string(key) + " has no value", attr_at);
                ++pos_;
                skip_space();
                if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\''))
                    return fail("attribute " + std::string(key) + " is not quoted", attr_at);
                const char q = s_[pos_++];
                std::string value;
                // The value ends at the same kind of quote that opened it, so the other kind may
                // appear inside.
                while (pos_ < s_.size() && s_[pos_] != q) {
                    if (s_[pos_] == '<') return fail("'<' in an attribute value", pos_);
                    if (s_[pos_] == '&') {
                        auto e = entity(value);
                        if (!e.empty()) return fail(e, pos_);
                    } else {
                        value += s_[pos_++];
                    }
                }
                if (pos_ >= s_.size()) return fail("unterminated attribute value", attr_at);
                ++pos_;
                nodes[idx].attrs.emplace_back(key, std::move(value));
            }
            // A self-closing element is not entered: current stays on its parent and no end tag is
            // expected.
            if (!closed) {
                if (++depth > kMaxDepth) return fail("elements nest deeper than " + str(kMaxDepth), at);
                current = idx;
            }
        }
        if (root < 0) return fail("no root element", pos_);
        if (current >= 0) return fail("unexpected end of input inside <" + std::string(nodes[current].name) + ">", pos_);
        return root;
    }

private:
    void add_text(std::vector<Node>& nodes, int parent, std::string text) {
        const int idx = static_cast<int>(nodes.size());
        // The name stays empty, which is how later code tells text from elements.
        nodes.emplace_back();
        nodes[idx].text = std::move(text);
        nodes[idx].parent = parent;
        nodes[parent].children.push_back(idx);
    }
    // substr() stops at the end of the text, so a shorter rest compares unequal and nothing past
    // the end is read.
    bool starts(std::string_view t) const { return s_.substr(pos_, t.size()) == t; }
    bool skip_past(std::string_view t) {
        const std::size_t e = s_.find(t, pos_);
        if (e == std::string_view::npos) return false;
        pos_ = e + t.size();
        return true;
    }
    void skip_space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) ++pos_;
    }
    std::string_view read_name() {
        const std::size_t b = pos_;
        while (pos_ < s_.size()) {
            // isalnum() needs a non-negative value, hence the unsigned type. Bytes from 0x80 up
            // are taken as name characters without decoding. An empty result means that no name
            // starts here.
            const unsigned char c = s_[pos_];
            if (std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.' || c >= 0x80) ++pos_;
            else break;
        }
        return s_.substr(b, pos_ - b);
    }
    // Decodes one reference at pos_ into out; an error text when malformed.
    std::string entity(std::string& out) {
        // The limit leaves room for the longest useful form, such as #x10FFFF, and refuses a bare
        // '&' whose next ';' is far away.
        const std::size_t semi = s_.find(';', pos_);
        if (semi == std::string_view::npos || semi - pos_ > 12) return "malformed entity reference";
        const std::string_view e = s_.substr(pos_ + 1, semi - pos_ - 1);
        pos_ = semi + 1;
        if (e == "amp") out += '&';
        else if (e == "lt") out += '<';
        else if (e == "gt") out += '>';
        else if (e == "quot") out += '"';
        else if (e == "apos") out += '\'';
        else if (e.size() > 1 && e[0] == '#') {
            // The code point is written out as one to four UTF-8 bytes: x20AC becomes E2 82 AC.
            // Zero, surrogates and values past 0x10FFFF are refused, so decoding cannot turn valid
            // UTF-8 into invalid text.
            std::uint32_t cp = 0;
            const bool hex = e[1] == 'x' || e[1] == 'X';
            const std::string_view digits = e.substr(hex ? 2 : 1);
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || cp == 0 || cp > 0x10FFFF ||
                (cp >= 0xD800 && cp <= 0xDFFF))
                return "malformed character reference";
            if (cp < 0x80) out += static_cast<char>(cp);
            else if (cp < 0x800) out += static_cast<char>(0xC0 | (cp >> 6)), out += static_cast<char>(0x80 | (cp & 0x3F));
            else if (cp < 0x10000)
                out += static_cast<char>(0xE0 | (cp >> 12)), out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    out += static_cast<char>(0x80 | (cp & 0x3F));
            else
                out += static_cast<char>(0xF0 | (cp >> 18)), out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            return "unknown entity &" + std::string(e) + ";";
        }
        return {};
    }
    Unexpected<std::string> fail(const std::string& what, std::size_t at) const {
        // Lines are counted from the start when an error is reported, which spares the parser from
        // tracking them.
        const std::size_t line = 1 + std::count(s_.begin(), s_.begin() + std::min(at, s_.size()), '\n');
        return unexpected("line " + str(line) + ": " + what);
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// ---------------------------------------------------------------- values

struct Scanner {
    // A cursor over an attribute value, shared by lengths, colours, transforms, dashes and path
    // data. Callers look at i themselves to see what follows a number, such as a unit or a percent
    // sign.
    std::string_view s;
    std::size_t i = 0;
    void skip_sep() {
        while (i < s.size() && (s[i] == ' ' || s[i] == ',' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
    void skip_ws() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
    bool done() const { return i >= s.size(); }
    // An SVG number: sign, digits, fraction, exponent. Converted here, not
    // by strtod or from_chars: the WebAssembly C library's strtod brings
    // stdio along and its C++ library has no from_chars for doubles. At most
    // one unit in the last place off, which drawing coordinates can afford.
    bool number(double& v) {
        // On failure v is untouched and i has passed nothing but separators. A number ends where
        // the next character cannot continue it, as packed path data needs: "10-5" reads as 10 and
        // -5, and "1.5.5" as 1.5 and .5.
        skip_sep();
        std::size_t j = i;
        bool neg = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) neg = s[j++] == '-';
        std::uint64_t mant = 0;
        int digits = 0, exp10 = 0;
        bool any = false;
        auto digit = [&](char c, bool fraction) {
            any = true;
            // Nineteen digits always fit into 64 bits. Leading zeros are not counted, but after
            // the point they still lower exp10: 0.05 gives mant 5 and exp10 -2. Digits beyond the
            // nineteenth raise exp10 before the point and are dropped after it.
            if (digits < 19) {
                if (mant != 0 || c != '0') ++digits;
                mant = mant * 10 + static_cast<unsigned>(c - '0');
                if (fraction) --exp10;
            } else if (!fraction) {
                ++exp10;
            }
        };
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) digit(s[j++], false);
        if (j < s.size() && s[j] == '.') {
            ++j;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) digit(s[j++], true);
        }
        if (!any) return false;
        if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
            // The exponent is accepted when at least one digit follows. In "2em" none does, so the
            // number ends after the 2 and the e is left for the unit.
            std::size_t k = j + 1;
            bool eneg = false;
            if (k < s.size() && (s[k] == '+' || s[k] == '-')) eneg = s[k++] == '-';
            const std::size_t e = k;
            // Held at 9999 while reading, so a long row of digits cannot overflow the int; that is
            // already far outside the range of a double.
            int ev = 0;
            while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ev = std::min(ev * 10 + (s[k++] - '0'), 9999);
            if (k > e) {
                j = k;
                exp10 += eneg ? -ev : ev;
            }
        }
        static const double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        double x = static_cast<double>(mant);
        // Steps of 1e22, the largest power of ten a double holds exactly. The loops stop early
        // once x is zero or infinite, and min() then keeps the index inside the table.
        int e = exp10;
        while (e > 22 && x != 0 && std::isfinite(x)) x *= 1e22, e -= 22;
        while (e < -22 && x != 0) x /= 1e22, e += 22;
        x = e >= 0 ? x * pow10[std::min(e, 22)] : x / pow10[std::min(-e, 22)];
        // A value too large for a double counts as no number, while one too small becomes 0.
        if (!std::isfinite(x)) return false;
        v = neg ? -x : x;
        i = j;
        return true;
    }
    // One arc flag: a lone 0 or 1, which may run into the next number.
    bool flag(bool& f) {
        skip_sep();
        // Reads a single character, so "01" gives two flags where number() would take it as one 1.
        if (i >= s.size() || (s[i] != '0' && s[i] != '1')) return false;
        f = s[i++] == '1';
        return true;
    }
};

std::string_view trim(std::string_view v) {
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
    return v;
}

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// A length in user units; `ref` is what 100% means, `em` the font size.
bool length(std::string_view v, double ref, double em, double& out) {
    // Absolute units rest on 96 pixels to the inch: 18pt gives 24 and 25.4mm gives 96. When the
    // number or the unit cannot be read, out keeps its value, so callers can set a default
    // beforehand.
    v = trim(v);
    Scanner sc{v};
    double n = 0;
    if (!sc.number(n)) return false;
    const std::string_view unit = trim(v.substr(sc.i));
    double k = 1;
    if (unit.empty() || unit == "px") k = 1;
    else if (unit == "%") k = ref / 100;
    else if (unit == "pt") k = 4.0 / 3;
    else if (unit == "pc") k = 16;
    else if (unit == "mm") k = 96 / 25.4;
    else if (unit == "cm") k = 96 / 2.54;
    else if (unit == "in") k = 96;
    else if (unit == "em") k = em;
    else if (unit == "ex") k = em / 2;
    else return false;
    out = n * k;
    return std::isfinite(out);
}

// Multiplies the functions from left to right, so the rightmost one reaches a point first. An
// unknown name or a wrong number of arguments rejects the whole list and leaves out as it was.
bool parse_transform(std::string_view v, Matrix& out) {
    Matrix m;
    Scanner sc{v};
    for (;;) {
        sc.skip_sep();
        if (sc.done()) break;
        std::size_t b = sc.i;
        while (sc.i < v.size() && std::isalpha(static_cast<unsigned char>(v[sc.i]))) ++sc.i;
        const std::string_view name = v.substr(b, sc.i - b);
        sc.skip_ws();
        if (sc.done() || v[sc.i] != '(') return false;
        ++sc.i;
        double a[6];
        int n = 0;
        for (;;) {
            sc.skip_sep();
            if (sc.done()) return false;
            if (v[sc.i] == ')') {
                ++sc.i;
                break;
            }
            // The count is tested first, so that a seventh argument is refused before it could be
            // written past the array.
            if (n == 6 || !sc.number(a[n])) return false;
            ++n;
        }
        Matrix t;
        const double deg = 3.14159265358979323846 / 180;
        // The fields follow SVG's order a b c d e f, where x becomes a*x + c*y + e and y becomes
        // b*x + d*y + f.
        if (name == "matrix" && n == 6) t = {a[0], a[1], a[2], a[3], a[4], a[5]};
        else if (name == "translate" && (n == 1 || n == 2)) t = {1, 0, 0, 1, a[0], n == 2 ? a[1] : 0};
        else if (name == "scale" && (n == 1 || n == 2)) t = {a[0], 0, 0, n == 2 ? a[1] : a[0], 0, 0};
        else if (name == "rotate" && (n == 1 || n == 3)) {
            const double c = std::cos(a[0] * deg), s = std::sin(a[0] * deg);
            t = {c, s, -s, c, 0, 0};
            // Moves the centre to the origin, turns, and moves back. With rotate(90, 10, 0) the
            // point (10, 0) stays put, while (20, 0) goes to (10, 0), then (0, 10), and ends at
            // (10, 10).
            if (n == 3) t = Matrix{1, 0, 0, 1, a[1], a[2]} * t * Matrix{1, 0, 0, 1, -a[1], -a[2]};
        } else if (name == "skewX" && n == 1) t = {1, 0, std::tan(a[0] * deg), 1, 0, 0};
        else if (name == "skewY" && n == 1) t = {1, std::tan(a[0] * deg), 0, 1, 0, 0};
        else return false;
        m = m * t;
    }
    out = m;
    return true;
}

struct NamedColor {
    const char* name;
    std::uint32_t rgb;
};
constexpr NamedColor kColors[] = {
    {"black", 0x000000},  {"white", 0xffffff}, {"red", 0xff0000},    {"green", 0x008000},  {"blue", 0x0000ff},
    {"yellow", 0xffff00}, {"cyan", 0x00ffff},  {"aqua", 0x00ffff},   {"magenta", 0xff00ff}, {"fuchsia", 0xff00ff},
    {"gray", 0x808080},   {"grey", 0x808080},  {"silver", 0xc0c0c0}, {"maroon", 0x800000}, {"olive", 0x808000},
    {"lime", 0x00ff00},   {"teal", 0x008080},  {"navy", 0x000080},   {"purple", 0x800080}, {"orange", 0xffa500},
    {"darkgray", 0xa9a9a9}, {"darkgrey", 0xa9a9a9}, {"lightgray", 0xd3d3d3}, {"lightgrey", 0xd3d3d3},
};

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A colour; false when the text is no colour we know.
bool parse_color(std::string_view v, Color& c) {
    v = trim(v);
    if (v.empty()) return false;
    if (v[0] == '#') {
        // Three or four digits are the short form, where multiplying by 17 doubles a digit: 8
        // becomes 136 and f becomes 255. A fourth or an eighth digit place carries alpha. Digits
        // are checked up front, so the two helpers need not handle -1.
        const std::string_view h = v.substr(1);
        for (char ch : h)
            if (hexval(ch) < 0) return false;
        auto two = [&](std::size_t i) { return (hexval(h[i]) * 16 + hexval(h[i + 1])) / 255.0f; };
        auto one = [&](std::size_t i) { return hexval(h[i]) * 17 / 255.0f; };
        if (h.size() == 3 || h.size() == 4) {
            c = {one(0), one(1), one(2), h.size() == 4 ? one(3) : 1.0f};
            return true;
        }
        if (h.size() == 6 || h.size() == 8) {
            c = {two(0), two(2), two(4), h.size() == 8 ? two(6) : 1.0f};
            return true;
        }
        return false;
    }
    const std::size_t paren = v.find('(');
    if (paren != std::string_view::npos) {
        const std::string_view fn = trim(v.substr(0, paren));
        if (!iequal(fn, "rgb") && !iequal(fn, "rgba")) return false;
        if (v.back() != ')') return false;
        std::string_view args = v.substr(paren + 1, v.size() - paren - 2);
        // Accepts commas or spaces, and a slash before alpha; alpha is 1 when it is missing.
        // Channels are out of 255 and alpha out of 1, unless a percent sign follows. "255 0 0 /
        // 50%" gives 1, 0, 0 and 0.5, and values out of range are clamped.
        float vals[4] = {0, 0, 0, 1};
        int n = 0;
        Scanner sc{args};
        for (;;) {
            sc.skip_sep();
            if (sc.i < args.size() && args[sc.i] == '/') ++sc.i;
            if (sc.done()) break;
            double x;
            if (n == 4 || !sc.number(x)) return false;
            const bool pct = sc.i < args.size() && args[sc.i] == '%';
            if (pct) ++sc.i;
            if (n < 3) vals[n] = static_cast<float>(std::clamp(pct ? x / 100 : x / 255, 0.0, 1.0));
            else vals[n] = static_cast<float>(std::clamp(pct ? x / 100 : x, 0.0, 1.0));
            ++n;
        }
        if (n < 3) return false;
        c = {vals[0], vals[1], vals[2], vals[3]};
        return true;
    }
    if (iequal(v, "transparent")) {
        c = {0, 0, 0, 0};
        return true;
    }
    for (const auto& nc : kColors)
        if (iequal(v, nc.name)) {
            c = {((nc.rgb >> 16) & 255) / 255.0f, ((nc.rgb >> 8) & 255) / 255.0f, (nc.rgb & 255) / 255.0f, 1};
            return true;
        }
    return false;
}

// An unreadable value leaves out as it was, and apply_style() counts on that to keep the earlier
// opacity. Values out of range are clamped, so 150% gives 1.
bool parse_opacity(std::string_view v, float& out) {
    v = trim(v);
    Scanner sc{v};
    double x;
    if (!sc.number(x)) return false;
    if (sc.i < v.size() && v[sc.i] == '%') x /= 100;
    out = static_cast<float>(std::clamp(x, 0.0, 1.0));
    return true;
}

// ---------------------------------------------------------------- paths

class PathBuilder {
public:
    // Appends to a Path that the caller owns and tracks the current point and the subpath's start.
    // The drawing calls return false once the path exceeds kMaxPathPoints. That is tested after
    // the points are added, so callers must stop on false.
    explicit PathBuilder(Path& p) : p_(p) {}
    bool move(double x, double y) {
        p_.cmds.push_back(Cmd::Move);
        push(x, y);
        sx_ = cx_ = x;
        sy_ = cy_ = y;
        return ok();
    }
    bool line(double x, double y) {
        // Drawing without a move first starts at the current point, which is (0, 0) in a new
        // builder.
        if (p_.empty()) move(cx_, cy_);
        p_.cmds.push_back(Cmd::Line);
        push(x, y);
        cx_ = x;
        cy_ = y;
        return ok();
    }
    bool cubic(double x1, double y1, double x2, double y2, double x, double y) {
        if (p_.empty()) move(cx_, cy_);
        p_.cmds.push_back(Cmd::Cubic);
        push(x1, y1);
        push(x2, y2);
        push(x, y);
        cx_ = x;
        cy_ = y;
        return ok();
    }
    void close() {
        // Closing an empty path or closing twice adds nothing. The current point returns to the
        // subpath's start, and flatten() in render.cpp resumes from the same place.
        if (p_.empty() || p_.cmds.back() == Cmd::Close) return;
        p_.cmds.push_back(Cmd::Close);
        cx_ = sx_;
        cy_ = sy_;
    }
    // Elliptical arc from the current point, as cubic pieces.
    bool arc(double rx, double ry, double rot_deg, bool large, bool sweep, double x, double y) {
        const double x0 = cx_, y0 = cy_;
        // As SVG asks, an arc that ends where it starts is left out, and one with a zero radius is
        // a straight line.
        if ((x0 == x && y0 == y)) return true;
        rx = std::fabs(rx);
        ry = std::fabs(ry);
        if (rx == 0 || ry == 0) return line(x, y);
        const double pi = 3.14159265358979323846;
        const double phi = rot_deg * pi / 180, cp = std::cos(phi), sp = std::sin(phi);
        const double dx = (x0 - x) / 2, dy = (y0 - y) / 2;
        // Turns half the chord into the ellipse's own axes. When lam exceeds 1 the radii are too
        // short to reach both ends, and both grow by its square root. From (0, 0) to (10, 0) with
        // radii of 1, x1 is -5 and lam is 25, so the radii become 5 and the centre lands on the
        // midpoint.
        const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
        const double lam = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
        if (lam > 1) {
            rx *= std::sqrt(lam);
            ry *= std::sqrt(lam);
        }
        // Finds the centre in the turned frame. Two ellipses pass through both ends, and the sign
        // of k picks one from the two flags. max() absorbs a slightly negative value left by
        // rounding, as after the radii were stretched.
        const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
        const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
        double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
        if (large == sweep) k = -k;
        const double cxp = k * rx * y1 / ry, cyp = -k * ry * x1 / rx;
        const double ccx = cp * cxp - sp * cyp + (x0 + x) / 2, ccy = sp * cxp + cp * cyp + (y0 + y) / 2;
        auto angle = [](double ux, double uy, double vx, double vy) {
            return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        };
        // t1 is the start angle and dt the signed sweep. atan2 yields at most half a turn either
        // way, so a full turn is added or taken off when the sign disagrees with the sweep flag.
        const double t1 = angle(1, 0, (x1 - cxp) / rx, (y1 - cyp) / ry);
        double dt = angle((x1 - cxp) / rx, (y1 - cyp) / ry, (-x1 - cxp) / rx, (-y1 - cyp) / ry);
        if (!sweep && dt > 0) dt -= 2 * pi;
        if (sweep && dt < 0) dt += 2 * pi;
        // Quarter turns at most per piece; a sweep that is not a number is one.
        const double quarters = std::ceil(std::fabs(dt) / (pi / 2) - 1e-9);
        // The small margin taken off above keeps rounding from adding a piece, so half a turn
        // stays at two.
        const int n = quarters > 1 && quarters <= 4 ? static_cast<int>(quarters) : 1;
        // alpha is how far the control points sit from the ends along the tangent on a unit
        // circle. For a quarter turn it is 4/3 * tan(22.5 degrees) = 0.5523.
        const double step = dt / n, alpha = 4.0 / 3 * std::tan(step / 4);
        double t = t1;
        for (int i = 0; i < n; ++i) {
            const double c1 = std::cos(t), s1 = std::sin(t), c2 = std::cos(t + step), s2 = std::sin(t + step);
            // Takes a point of the unit circle to the ellipse: scaled by the radii, turned by phi
            // and moved to the centre.
            auto pt = [&](double ex, double ey, double& ox, double& oy) {
                ox = ccx + rx * ex * cp - ry * ey * sp;
                oy = ccy + rx * ex * sp + ry * ey * cp;
            };
            double ax, ay, bx, by, ex, ey;
            pt(c1 - alpha * s1, s1 + alpha * c1, ax, ay);
            pt(c2 + alpha * s2, s2 - alpha * c2, bx, by);
            // The last piece ends on the requested point itself, so rounding in the angles does
            // not carry over into the next command.
            if (i == n - 1) ex = x, ey = y;
            else pt(c2, s2, ex, ey);
            if (!cubic(ax, ay, bx, by, ex, ey)) return false;
            t += step;
        }
        return true;
    }
    double cx() const { return cx_; }
    double cy() const { return cy_; }

private:
    void push(double x, double y) {
        p_.pts.push_back(x);
        p_.pts.push_back(y);
    }
    bool ok() const { return p_.points() <= kMaxPathPoints; }
    Path& p_;
    double cx_ = 0, cy_ = 0, sx_ = 0, sy_ = 0;
};

// Path data; a fault ends the path where it is, as SVG renderers do, but a
// path beyond the point limit fails the document.
bool parse_path_data(std::string_view d, Path& out) {
    PathBuilder b(out);
    Scanner sc{d};
    char cmd = 0;
    double lcx = 0, lcy = 0;  // last control point, for S and T
    char prev = 0;
    for (;;) {
        sc.skip_sep();
        if (sc.done()) break;
        char c = d[sc.i];
        // A letter sets the command, and numbers without one repeat the last. Further pairs after
        // a move are lines: "M0 0 5 5" draws a line to (5, 5), and after m they are relative
        // lines.
        if (std::isalpha(static_cast<unsigned char>(c))) {
            cmd = c;
            ++sc.i;
        } else if (cmd == 0 || cmd == 'Z' || cmd == 'z') {
            // Nothing repeats a close: anything but a command ends the data.
            break;
        } else if (cmd == 'M') {
            cmd = 'L';
        } else if (cmd == 'm') {
            cmd = 'l';
        }
        // Relative coordinates count from the current point before the command, so the control
        // points and the end of one curve share the same origin.
        const bool rel = std::islower(static_cast<unsigned char>(cmd));
        const double ox = rel ? b.cx() : 0, oy = rel ? b.cy() : 0;
        double v[7];
        // When numbers are missing, the cases below return true and keep the path built so far;
        // false is reserved for the point limit.
        auto nums = [&](int n) {
            for (int i = 0; i < n; ++i)
                if (!sc.number(v[i])) return false;
            return true;
        };
        bool good = true;
        const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
        switch (up) {
            case 'M':
                if (!nums(2)) return true;
                good = b.move(ox + v[0], oy + v[1]);
                break;
            case 'L':
                if (!nums(2)) return true;
                good = b.line(ox + v[0], oy + v[1]);
                break;
            case 'H':
                if (!nums(1)) return true;
                good = b.line(ox + v[0], b.cy());
                break;
            case 'V':
                if (!nums(1)) return true;
                good = b.line(b.cx(), oy + v[0]);
                break;
            case 'C':
                if (!nums(6)) return true;
                good = b.cubic(ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]);
                lcx = ox + v[2];
                lcy = oy + v[3];
                break;
            case 'S': {
                if (!nums(4)) return true;
                double x1 = b.cx(), y1 = b.cy();
                // Mirrors the last control point about the current point, for a smooth join. At
                // (10, 10) with the last control at (8, 6) the new one is (12, 14). After a
                // command other than C or S it stays on the current point.
                if (prev == 'C' || prev == 'S') x1 = 2 * b.cx() - lcx, y1 = 2 * b.cy() - lcy;
                good = b.cubic(x1, y1, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
                lcx = ox + v[0];
                lcy = oy + v[1];
                break;
            }
            case 'Q':
            case 'T': {
                double qx, qy, x, y;
                if (up == 'Q') {
                    if (!nums(4)) return true;
                    qx = ox + v[0], qy = oy + v[1], x = ox + v[2], y = oy + v[3];
                } else {
                    if (!nums(2)) return true;
                    // T mirrors the last quadratic control point in the same way, or uses the
                    // current point when neither Q nor T came before.
                    qx = b.cx(), qy = b.cy();
                    if (prev == 'Q' || prev == 'T') qx = 2 * b.cx() - lcx, qy = 2 * b.cy() - lcy;
                    x = ox + v[0], y = oy + v[1];
                }
                const double x0 = b.cx(), y0 = b.cy();
                // Raises the quadratic curve to a cubic of the same shape, with control points two
                // thirds of the way towards the quadratic one. Along x, from 0 through 3 to 6,
                // they are 2 and 4.
                good = b.cubic(x0 + 2.0 / 3 * (qx - x0), y0 + 2.0 / 3 * (qy - y0), x + 2.0 / 3 * (qx - x),
                               y + 2.0 / 3 * (qy - y), x, y);
                // Keeps the quadratic control point and not the cubic ones made from it, since a
                // following T has to mirror that one.
                lcx = qx;
                lcy = qy;
                break;
            }
            case 'A': {
                // The flags go through flag() because they may be written without a separator.
                // Radii, angle and flags are absolute even in the relative form; the end point
                // alone is offset.
                bool large, sweep;
                if (!sc.number(v[0]) || !sc.number(v[1]) || !sc.number(v[2]) || !sc.flag(large) || !sc.flag(sweep) ||
                    !sc.number(v[3]) || !sc.number(v[4]))
                    return true;
                good = b.arc(v[0], v[1], v[2], large, sweep, ox + v[3], oy + v[4]);
                break;
            }
            case 'Z':
                b.close();
                break;
            default:
                return true;
        }
        if (!good) return false;
        // Stored in upper case, so S and T treat relative and absolute predecessors alike.
        prev = up;
    }
    return true;
}

// Four quarter curves, starting at the rightmost point and going towards larger y. k is the value
// that arc() works out as alpha for a quarter turn.
void ellipse_path(Path& p, double cx, double cy, double rx, double ry) {
    const double k = 0.5522847498307936;
    PathBuilder b(p);
    b.move(cx + rx, cy);
    b.cubic(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    b.cubic(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    b.cubic(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    b.cubic(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    b.close();
}

// ---------------------------------------------------------------- styles

struct Style {
    // A child starts from a copy of its parent's Style, and apply_style() then overwrites what the
    // element sets. m leads from the element's units to the drawing's, opacity is the product down
    // the tree, and clip indexes Drawing::clips or is -1.
    Matrix m;
    bool fill = true, stroke = false;
    Color fill_color{0, 0, 0, 1}, stroke_color{0, 0, 0, 1}, color{0, 0, 0, 1};
    float fill_opacity = 1, stroke_opacity = 1, opacity = 1;
    double stroke_width = 1, miter_limit = 4, dash_offset = 0;
    std::vector<double> dash;
    Cap cap = Cap::Butt;
    Join join = Join::Miter;
    bool evenodd = false;
    double font_size = 16;
    bool bold = false;
    int anchor = 0;  // start, middle, end
    std::string baseline = "auto";
    bool preserve = false;
    bool visible = true;
    int clip = -1;
    double vw = 100, vh = 100;  // viewport, for percentages
};

// Serves one document: the id table, the clip cache and the point total all belong to a single
// run().
class Builder {
public:
    // The ids are collected before the walk, so a clip path may be defined after its first use.
    // emplace() keeps the first node when an id is repeated. Both arguments are held by reference
    // and must outlive the builder.
    Builder(const std::vector<Node>& nodes, Drawing& out) : nodes_(nodes), out_(out) {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (const auto* id = nodes[i].attr("id")) ids_.emplace(*id, static_cast<int>(i));
    }

    Expected<bool, std::string> run(int root) {
        const Node& r = nodes_[root];
        if (local(r.name) != "svg") return unexpected(std::string("the root element is not <svg>"));
        Style base;
        double w = 0, h = 0, vb[4] = {0, 0, 0, 0};
        bool has_vb = false;
        if (const auto* v = r.attr("viewBox")) {
            Scanner sc{*v};
            has_vb = sc.number(vb[0]) && sc.number(vb[1]) && sc.number(vb[2]) && sc.number(vb[3]) && vb[2] > 0 &&
                     vb[3] > 0;
        }
        const auto* wa = r.attr("width");
        const auto* ha = r.attr("height");
        // A size counts when it can be read and is positive. A missing side follows from the
        // viewBox's proportions: for 0 0 200 100 and a width of 400, the height is 400 * 100 / 200
        // = 200. With neither side given the viewBox size is used, and 100 stands in where there
        // is no viewBox.
        bool wok = wa && length(*wa, has_vb ? vb[2] : 100, 16, w) && w > 0;
        bool hok = ha && length(*ha, has_vb ? vb[3] : 100, 16, h) && h > 0;
        if (!wok && !hok) {
            w = has_vb ? vb[2] : 100;
            h = has_vb ? vb[3] : 100;
        } else if (!wok) {
            w = has_vb ? h * vb[2] / vb[3] : 100;
        } else if (!hok) {
            h = has_vb ? w * vb[3] / vb[2] : 100;
        }
        out_.width = w;
        out_.height = h;
        base.vw = w;
        base.vh = h;
        if (has_vb) {
            // Maps the viewBox onto the page. Unless the value is none, both axes take the smaller
            // scale, and fx and fy share out the spare room. A box 0 0 100 100 on a page of 200 by
            // 100 gets scale 1 and tx = (200 - 100) * 0.5 = 50.
            double sx = w / vb[2], sy = h / vb[3];
            const std::string* par = r.attr("preserveAspectRatio");
            double tx = -vb[0] * sx, ty = -vb[1] * sy;
            if (!par || trim(*par).substr(0, 4) != "none") {
                const double s = std::min(sx, sy);
                sx = sy = s;
                const std::string align = par ? std::string(trim(*par)) : "xMidYMid";
                const double fx = align.find("xMin") != std::string::npos ? 0 : align.find("xMax") != std::string::npos ? 1 : 0.5;
                const double fy = align.find("YMin") != std::string::npos ? 0 : align.find("YMax") != std::string::npos ? 1 : 0.5;
                tx = (w - vb[2] * s) * fx - vb[0] * s;
                ty = (h - vb[3] * s) * fy - vb[1] * s;
            }
            base.m = Matrix{sx, 0, 0, sy, tx, ty};
            // From here on percentages refer to the viewBox and not to the page, because base.m
            // still scales the lengths that come out.
            base.vw = vb[2];
            base.vh = vb[3];
        }
        struct Entry {
            int node;
            Style style;
        };
        // An explicit stack, so deep nesting does not use up the call stack. Children are pushed
        // in reverse and so come off in document order, in which later elements paint over earlier
        // ones.
        std::vector<Entry> stack;
        stack.push_back({root, base});
        bool first = true;
        while (!stack.empty()) {
            Entry e = std::move(stack.back());
            stack.pop_back();
            const Node& n = nodes_[e.node];
            const std::string_view name = local(n.name);
            Style st = e.style;
            // The children have not been pushed yet, so an element that is not displayed takes its
            // whole subtree with it.
            if (!apply_style(n, st, first)) continue;  // display: none
            first = false;
            // These are the containers whose children get painted. Others, such as defs or
            // clipPath, fall through to shape(), which returns false for them, so their content
            // stays out of the drawing.
            if (name == "g" || name == "svg" || name == "a" || name == "switch") {
                for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
                    if (!nodes_[*it].name.empty()) stack.push_back({*it, st});
                continue;
            }
            if (name == "text") {
                auto r2 = text(n, st);
                if (!r2) return unexpected(r2.error());
                continue;
            }
            Path p;
            auto shaped = shape(n, st, p);
            if (!shaped) return unexpected(shaped.error());
            // Visibility is tested on the shape and not on its group, because a child of a hidden
            // group may make itself visible again.
            if (!*shaped || p.empty() || !st.visible) continue;
            auto added = add_item(st, std::move(p));
            if (!added) return unexpected(added.error());
        }
        return true;
    }

private:
    static std::string_view local(std::string_view name) {
        // Drops a namespace prefix, so svg:rect is treated as rect.
        const std::size_t c = name.find(':');
        return c == std::string_view::npos ? name : name.substr(c + 1);
    }

    // Presentation attributes, then the style attribute's declarations.
    // False when the element is not displayed.
    bool apply_style(const Node& n, Style& st, bool root) {
        // Opacity multiplies down the tree and is not inherited as such. The element starts from
        // 1, and the parent's product is put back at the end: 0.5 inside 0.5 gives 0.25.
        const float parent_opacity = st.opacity;
        st.opacity = 1;
        bool displayed = true;
        Matrix own;
        bool has_transform = false;
        int clip_node = -1;
        // Applies one property to st; unknown names are ignored. The effects of transform, display
        // and clip-path are noted in locals and take hold after both sources have been read, so a
        // later declaration can still replace an earlier transform.
        auto prop = [&](std::string_view k, std::string_view v) {
            v = trim(v);
            if (k == "transform") {
                Matrix t;
                if (parse_transform(v, t)) own = t, has_transform = true;
            } else if (k == "fill" || k == "stroke") {
                const bool is_fill = k == "fill";
                bool& on = is_fill ? st.fill : st.stroke;
                Color& c = is_fill ? st.fill_color : st.stroke_color;
                if (v == "none") on = false;
                else if (v == "currentColor") on = true, c = st.color;
                else if (v.substr(0, 4) == "url(") {
                    // Gradients and patterns are not drawn; their fallback is.
                    const std::size_t e = v.find(')');
                    Color fc;
                    if (e != std::string_view::npos && parse_color(v.substr(e + 1), fc)) on = true, c = fc;
                    else on = false;
                } else {
                    Color fc;
                    if (parse_color(v, fc)) on = true, c = fc;
                }
            } else if (k == "color") {
                Color fc;
                if (parse_color(v, fc)) st.color = fc;
            } else if (k == "fill-opacity") parse_opacity(v, st.fill_opacity);
            else if (k == "stroke-opacity") parse_opacity(v, st.stroke_opacity);
            else if (k == "opacity") parse_opacity(v, st.opacity);
            else if (k == "stroke-width") {
                double w;
                // A percentage refers to the viewport's diagonal divided by the square root of 2,
                // which for 100 by 100 is 100. Negative widths are ignored.
                if (length(v, std::hypot(st.vw, st.vh) / std::sqrt(2.0), st.font_size, w) && w >= 0) st.stroke_width = w;
            } else if (k == "stroke-miterlimit") {
                Scanner sc{v};
                double x;
                if (sc.number(x) && x >= 1) st.miter_limit = x;
            } else if (k == "stroke-linecap") {
                st.cap = v == "round" ? Cap::Round : v == "square" ? Cap::Square : Cap::Butt;
            } else if (k == "stroke-linejoin") {
                st.join = v == "round" ? Join::Round : v == "bevel" ? Join::Bevel : Join::Miter;
            } else if (k == "stroke-dasharray") {
                // The new list replaces the inherited one. A negative or unreadable entry, or a
                // sum of zero, discards it, and an empty list means a solid line.
                st.dash.clear();
                if (v != "none") {
                    Scanner sc{v};
                    double x, sum = 0;
                    bool bad = false;
                    while (!sc.done()) {
                        if (!sc.number(x) || x < 0) {
                            bad = true;
                            break;
                        }
                        st.dash.push_back(x);
                        sum += x;
                        sc.skip_sep();
                    }
                    if (bad || sum <= 0) st.dash.clear();
                    else if (st.dash.size() % 2) st.dash.insert(st.dash.end(), st.dash.begin(), st.dash.end());
                }
            } else if (k == "stroke-dashoffset") {
                double x;
                if (length(v, st.vw, st.font_size, x)) st.dash_offset = x;
            } else if (k == "fill-rule") {
                st.evenodd = v == "evenodd";
            } else if (k == "font-size") {
                double x;
                if (length(v, st.font_size, st.font_size, x) && x >= 0) st.font_size = x;
            } else if (k == "font-weight") {
                if (v == "bold" || v == "bolder") st.bold = true;
                else if (v == "normal" || v == "lighter") st.bold = false;
                else {
                    // Text is set in one of two faces, regular or bold, so numeric weights are
                    // split at 600.
                    Scanner sc{v};
                    double x;
                    if (sc.number(x)) st.bold = x >= 600;
                }
            } else if (k == "font") {
                // Shorthand: weight words and the size are what we use.
                Scanner sc{v};
                while (!sc.done()) {
                    sc.skip_ws();
                    const std::size_t b = sc.i;
                    while (sc.i < v.size() && v[sc.i] != ' ') ++sc.i;
                    const std::string_view word = v.substr(b, sc.i - b);
                    double x;
                    if (word == "bold") st.bold = true;
                    else if (!word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.')) {
                        // A word made of digits alone is taken as a weight. Otherwise it is the
                        // size, read up to the slash that introduces the line height: "12px/1.5"
                        // gives 12.
                        if (word.find_first_not_of("0123456789") == std::string_view::npos) st.bold = std::atoi(std::string(word).c_str()) >= 600;
                        else if (length(word.substr(0, word.find('/')), st.font_size, st.font_size, x)) st.font_size = x;
                    }
                }
            } else if (k == "text-anchor") {
                st.anchor = v == "middle" ? 1 : v == "end" ? 2 : 0;
            } else if (k == "dominant-baseline" || k == "alignment-baseline") {
                st.baseline = std::string(v);
            } else if (k == "xml:space") {
                st.preserve = v == "preserve";
            } else if (k == "white-space") {
                st.preserve = v == "pre" || v == "pre-wrap";
            } else if (k == "display") {
                if (v == "none") displayed = false;
            } else if (k == "visibility") {
                st.visible = v == "visible";
            } else if (k == "clip-path") {
                // A reference counts when its id belongs to a clipPath element of this document.
                // In other cases the inherited clip stays in force.
                if (v.substr(0, 5) == "url(#") {
                    const std::size_t e = v.find(')');
                    if (e != std::string_view::npos) {
                        std::string_view id = trim(v.substr(5, e - 5));
                        if (!id.empty() && (id.front() == '\'' || id.front() == '"')) id = id.substr(1, id.size() - 2);
                        auto it = ids_.find(std::string(id));
                        if (it != ids_.end() && local(nodes_[it->second].name) == "clipPath") clip_node = it->second;
                    }
                }
            }
        };
        // The attributes go first, so that declarations in the style attribute, read after them,
        // take precedence.
        for (const auto& [k, v] : n.attrs) {
            if (k == "style") continue;
            if (root && k == "transform") continue;
            prop(k, v);
        }
        if (const auto* s = n.attr("style")) {
            // Splits at semicolons and then at the first colon of each piece; a piece without a
            // colon is skipped.
            std::string_view rest = *s;
            while (!rest.empty()) {
                const std::size_t semi = rest.find(';');
                const std::string_view decl = rest.substr(0, semi);
                rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
                const std::size_t colon = decl.find(':');
                if (colon == std::string_view::npos) continue;
                const std::string_view k = trim(decl.substr(0, colon));
                if (k == "xml:space") continue;
                prop(k, decl.substr(colon + 1));
            }
        }
        if (!displayed) return false;
        // Nested svg elements and use-less groups: x and y move the content.
        if (!root && local(n.name) == "svg") {
            double x = 0, y = 0;
            if (const auto* a = n.attr("x")) length(*a, st.vw, st.font_size, x);
            if (const auto* a = n.attr("y")) length(*a, st.vh, st.font_size, y);
            st.m = st.m * Matrix{1, 0, 0, 1, x, y};
        }
        // The element's own transform goes to the right of the inherited matrix, so its
        // coordinates pass through it first.
        if (has_transform) st.m = st.m * own;
        st.opacity *= parent_opacity;
        // Done last, because the clip is placed in the element's coordinate system with its
        // transform included.
        if (clip_node >= 0) st.clip = clip(clip_node, st);
        return true;
    }

    // A clip path used by an element with style `st`; cached per use site.
    int clip(int node, const Style& st) {
        // Elements that share the node, the enclosing clip and the exact matrix reuse one Clip, so
        // the children of a group do not each add a copy.
        for (const auto& c : clip_cache_)
            if (c.node == node && c.parent == st.clip && std::memcmp(&c.m, &st.m, sizeof(Matrix)) == 0) return c.index;
        Clip c;
        // Linking to the clip already in force makes nested clips intersect, since the renderer
        // follows the whole chain.
        c.parent = st.clip;
        Matrix base = st.m;
        const Node& cp = nodes_[node];
        if (const auto* t = cp.attr("transform")) {
            Matrix m;
            if (parse_transform(*t, m)) base = base * m;
        }
        for (int child : cp.children) {
            const Node& n = nodes_[child];
            if (n.name.empty()) continue;
            Style cs = st;
            cs.m = base;
            cs.clip = -1;
            if (const auto* t = n.attr("transform")) {
                Matrix m;
                if (parse_transform(*t, m)) cs.m = cs.m * m;
            }
            Path p;
            auto ok = shape(n, cs, p);
            // Children without a usable outline are skipped. A clip left without paths covers
            // nothing, so the elements that use it disappear.
            if (!ok || !*ok || p.empty()) continue;
            // The points are moved into the drawing's space here, because the renderer applies
            // just its device scale to clip paths.
            for (std::size_t i = 0; i < p.pts.size(); i += 2) cs.m.apply(p.pts[i], p.pts[i + 1], p.pts[i], p.pts[i + 1]);
            c.paths.push_back(std::move(p));
        }
        out_.clips.push_back(std::move(c));
        const int index = static_cast<int>(out_.clips.size()) - 1;
        clip_cache_.push_back({node, st.clip, st.m, index});
        return index;
    }

    // A missing attribute gives dflt, and so does one whose number or unit cannot be read.
    double attr_len(const Node& n, const char* key, double ref, const Style& st, double dflt = 0) {
        double v = dflt;
        if (const auto* a = n.attr(key)) length(*a, ref, st.font_size, v);
        return v;
    }

    // The element's geometry; false for elements that draw nothing.
    Expected<bool, std::string> shape(const Node& n, const Style& st, Path& p) {
        // Writes the outline in the element's own units without applying st.m, which travels on in
        // the item. The error return is for the point limit; an element with missing or empty
        // geometry gives false.
        const std::string_view name = local(n.name);
        if (name == "path") {
            const auto* d = n.attr("d");
            if (!d) return false;
            if (!parse_path_data(*d, p))
                return unexpected("a path holds more than " + str(kMaxPathPoints) + " points");
        } else if (name == "rect") {
            const double x = attr_len(n, "x", st.vw, st), y = attr_len(n, "y", st.vh, st);
            const double w = attr_len(n, "width", st.vw, st), h = attr_len(n, "height", st.vh, st);
            if (!(w > 0 && h > 0)) return false;
            double rx = -1, ry = -1;
            if (n.attr("rx")) rx = attr_len(n, "rx", st.vw, st);
            if (n.attr("ry")) ry = attr_len(n, "ry", st.vh, st);
            // A missing or negative radius takes the value of the other, and with neither set both
            // end at 0, which gives square corners. Each is then limited to half its side: rx = 10
            // alone on a rect 12 wide and 40 high gives rx 6 and ry 10.
            if (rx < 0) rx = ry;
            if (ry < 0) ry = rx;
            rx = std::min(std::max(rx, 0.0), w / 2);
            ry = std::min(std::max(ry, 0.0), h / 2);
            PathBuilder b(p);
            if (rx > 0 && ry > 0) {
                const double k = 0.5522847498307936;
                // Starts behind the top left corner and runs clockwise on the screen, with a
                // straight side and a quarter curve in turn.
                b.move(x + rx, y);
                b.line(x + w - rx, y);
                b.cubic(x + w - rx + k * rx, y, x + w, y + ry - k * ry, x + w, y + ry);
                b.line(x + w, y + h - ry);
                b.cubic(x + w, y + h - ry + k * ry, x + w - rx + k * rx, y + h, x + w - rx, y + h);
                b.line(x + rx, y + h);
                b.cubic(x + rx - k * rx, y + h, x, y + h - ry + k * ry, x, y + h - ry);
                b.line(x, y + ry);
                b.cubic(x, y + ry - k * ry, x + rx - k * rx, y, x + rx, y);
            } else {
                b.move(x, y);
                b.line(x + w, y);
                b.line(x + w, y + h);
                b.line(x, y + h);
            }
            b.close();
        } else if (name == "circle" || name == "ellipse") {
            const double cx = attr_len(n, "cx", st.vw, st), cy = attr_len(n, "cy", st.vh, st);
            double rx, ry;
            if (name == "circle") rx = ry = attr_len(n, "r", std::hypot(st.vw, st.vh) / std::sqrt(2.0), st);
            else rx = attr_len(n, "rx", st.vw, st), ry = attr_len(n, "ry", st.vh, st);
            if (!(rx > 0 && ry > 0)) return false;
            ellipse_path(p, cx, cy, rx, ry);
        } else if (name == "line") {
            PathBuilder b(p);
            b.move(attr_len(n, "x1", st.vw, st), attr_len(n, "y1", st.vh, st));
            b.line(attr_len(n, "x2", st.vw, st), attr_len(n, "y2", st.vh, st));
        } else if (name == "polyline" || name == "polygon") {
            const auto* pts = n.attr("points");
            if (!pts) return false;
            Scanner sc{*pts};
            PathBuilder b(p);
            double x, y;
            bool first = true;
            // Reads pairs until one is incomplete, so a spare last number is dropped: "0 0 5 5 9"
            // gives two points.
            while (sc.number(x) && sc.number(y)) {
                if (!(first ? b.move(x, y) : b.line(x, y)))
                    return unexpected("a path holds more than " + str(kMaxPathPoints) + " points");
                first = false;
            }
            if (name == "polygon") b.close();
        } else {
            return false;
        }
        return true;
    }

    Expected<bool, std::string> add_item(const Style& st, Path p) {
        Item it;
        it.m = st.m;
        it.fill = st.fill;
        it.stroke = st.stroke && st.stroke_width > 0;
        it.fill_color = st.fill_color;
        // The inherited opacity is folded into the colour's alpha, item by item. An opaque colour
        // with opacity 0.5 and fill-opacity 0.5 ends at 0.25.
        it.fill_color.a *= st.fill_opacity * st.opacity;
        it.stroke_color = st.stroke_color;
        it.stroke_color.a *= st.stroke_opacity * st.opacity;
        it.evenodd = st.evenodd;
        it.stroke_width = st.stroke_width;
        it.miter_limit = st.miter_limit;
        it.dash = st.dash;
        it.dash_offset = st.dash_offset;
        it.cap = st.cap;
        it.join = st.join;
        it.clip = st.clip;
        // Paint that is fully transparent is switched off, and an item with neither fill nor
        // stroke is dropped before its points are counted.
        if (it.fill_color.a <= 0) it.fill = false;
        if (it.stroke_color.a <= 0) it.stroke = false;
        if (!it.fill && !it.stroke) return true;
        // This total runs across the items of the document, unlike kMaxPathPoints, which limits a
        // single path.
        total_points_ += p.points();
        if (total_points_ > kMaxTotalPoints)
            return unexpected("the drawing holds more than " + str(kMaxTotalPoints) + " points");
        it.path = std::move(p);
        out_.items.push_back(std::move(it));
        return true;
    }

    void gather_text(const Node& n, std::string& out, int depth) {
        // Joins the text of the element and of nested tspan and a elements in document order.
        // Styles and positions on those inner elements are not read, so the whole string is set in
        // the style of the text element.
        if (depth > kMaxDepth) return;
        for (int c : n.children) {
            const Node& ch = nodes_[c];
            if (ch.name.empty()) out += ch.text;
            else if (local(ch.name) == "tspan" || local(ch.name) == "a") gather_text(ch, out, depth + 1);
        }
    }

    Expected<bool, std::string> text(const Node& n, const Style& st) {
        // Text is painted with its fill alone, so without a visible fill there is nothing to do.
        if (!st.visible || !st.fill || st.fill_color.a * st.fill_opacity * st.opacity <= 0 || st.font_size <= 0)
            return true;
        std::string raw;
        gather_text(n, raw, 0);
        std::string t;
        // Unless white space is preserved, newlines vanish, tabs and carriage returns become
        // spaces, runs shrink to one space and both ends are trimmed. With preserve, each of these
        // characters becomes one space and nothing is dropped.
        for (char c : raw) {
            if (c == '\n' && !st.preserve) continue;
            if (c == '\n' || c == '\t' || c == '\r') c = ' ';
            if (!st.preserve && c == ' ' && (t.empty() || t.back() == ' ')) continue;
            t += c;
        }
        if (!st.preserve)
            while (!t.empty() && t.back() == ' ') t.pop_back();
        if (t.empty()) return true;
        // Takes the first entry of a list such as "10 20 30"; the remaining entries are not used
        // to place single glyphs.
        auto first_len = [&](const char* key, double ref) {
            double v = 0;
            if (const auto* a = n.attr(key)) {
                Scanner sc{*a};
                sc.skip_sep();
                std::size_t e = sc.i;
                while (e < a->size() && (*a)[e] != ' ' && (*a)[e] != ',') ++e;
                length(std::string_view(*a).substr(sc.i, e - sc.i), ref, st.font_size, v);
            }
            return v;
        };
        const double x0 = first_len("x", st.vw) + first_len("dx", st.vw);
        double y = first_len("y", st.vh) + first_len("dy", st.vh);
        const Fonts& fonts = Fonts::get();
        const int face = st.bold ? kArimoBold : kArimo;
        Item it;
        it.m = st.m;
        it.fill = true;
        it.fill_color = st.fill_color;
        it.fill_color.a *= st.fill_opacity * st.opacity;
        it.font_size = st.font_size;
        it.clip = st.clip;
        // Glyphs are first laid out from 0, because the anchor shift depends on the full width,
        // which is known after the loop.
        double pen = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(t.data());
        const auto* end = p + t.size();
        while (p < end) {
            // Decodes UTF-8 from the lead byte without checks, as the document has passed
            // valid_utf8() and entity() writes valid sequences.
            std::uint32_t cp = *p;
            int extra = cp < 0x80 ? 0 : cp < 0xE0 ? 1 : cp < 0xF0 ? 2 : 3;
            cp = extra == 0 ? cp : extra == 1 ? cp & 0x1F : extra == 2 ? cp & 0x0F : cp & 0x07;
            ++p;
            for (int i = 0; i < extra && p < end; ++i, ++p) cp = (cp << 6) | (*p & 0x3F);
            Glyph g = fonts.glyph(face, cp);
            g.x = pen;
            // Uses g.face and not face, since the lookup hands back a face along with the glyph
            // id. The advance is multiplied by the font size to get user units.
            pen += fonts.advance(g.face, g.gid) * st.font_size;
            it.glyphs.push_back(g);
        }
        // A middle anchor moves the text back by half its width and an end anchor by all of it: 20
        // or 40 for a width of 40.
        const double shift = st.anchor == 1 ? -pen / 2 : st.anchor == 2 ? -pen : 0;
        const FaceInfo& fi = fonts.face(face);
        const double asc = fi.ascent / fi.units_per_em * st.font_size, desc = fi.descent / fi.units_per_em * st.font_size;
        const std::string& bl = st.baseline;
        // Moves the alphabetic baseline so that the named line falls on y. With an ascent of 0.9
        // em, a descent of -0.2 em and size 10, central adds (9 - 2) / 2 = 3.5. Names not listed
        // leave y alone.
        if (bl == "central" || bl == "middle") y += (asc + desc) / 2;
        else if (bl == "hanging") y += asc * 0.8;
        else if (bl == "text-before-edge" || bl == "text-top") y += asc;
        else if (bl == "text-after-edge" || bl == "text-bottom" || bl == "ideographic") y += desc;
        else if (bl == "mathematical") y += asc * 0.5;
        for (auto& g : it.glyphs) {
            g.x += x0 + shift;
            g.y = y;
        }
        // The outlines are not fetched at this stage, so each glyph counts as a flat 16 points
        // towards the limit.
        total_points_ += it.glyphs.size() * 16;
        if (total_points_ > kMaxTotalPoints)
            return unexpected("the drawing holds more than " + str(kMaxTotalPoints) + " points");
        out_.items.push_back(std::move(it));
        return true;
    }

    struct CachedClip {
        int node, parent;
        Matrix m;
        int index;
    };
    const std::vector<Node>& nodes_;
    Drawing& out_;
    std::unordered_map<std::string, int> ids_;
    std::vector<CachedClip> clip_cache_;
    std::size_t total_points_ = 0;
};

}  // namespace

Expected<Drawing, std::string> parse_svg(std::string_view text) {
    if (text.empty()) return unexpected(std::string("the document is empty"));
    if (text.size() > kMaxInput) return unexpected("the document is larger than " + str(kMaxInput >> 20) + " MB");
    // Refused here for single drawings too; svgs_to_pdf() has already split its input at these
    // bytes.
    if (text.find('\0') != std::string_view::npos) return unexpected(std::string("the text holds a NUL byte"));
    if (!valid_utf8(text)) return unexpected(std::string("the text is not valid UTF-8"));
    // A leading byte order mark has to go, because the parser would see it as text before the root
    // element.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<Node> nodes;
    Xml xml(text);
    auto root = xml.parse(nodes);
    if (!root) return unexpected(root.error());
    // The builder fills d through a reference. The nodes hold views into text, which the caller
    // keeps alive during this call.
    Drawing d;
    Builder b(nodes, d);
    auto ok = b.run(*root);
    if (!ok) return unexpected(ok.error());
    return d;
}

}  // namespace ostrel::raster
