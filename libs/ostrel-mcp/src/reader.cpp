// The line reader's JSON check. The values themselves are built by the
// shared JSON layer; this pass exists to name the fault and its place in the
// words agents see from other JSON-RPC servers ("EOF while parsing an object
// at line 1 column 1"), which the shared layer does not give.
#include <charconv>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ostrel_mcp/protocol.hpp"

namespace ostrel_mcp {

namespace {

// Nesting at which values are refused; one below the shared layer's own
// bound, so that layer never sees a value it would refuse.
constexpr std::size_t MAX_NESTING = 127;

// Whether a number as JSON writes it lies beyond the range of a double
// (1e309), as against one too small, which reads as zero.
bool overflows(std::string_view token) {
    double x = 0;
    const char* first = token.data() + (token.front() == '-' ? 1 : 0);
    auto [end, ec] = std::from_chars(first, token.data() + token.size(), x);
    (void)end;
    if (ec != std::errc::result_out_of_range) return false;
    // Out of range either way: a value of 1 or more is too large, one below
    // 1 too small. Its size is the power of ten of its first digit that is
    // not 0 ("0.5e309" is 5e308), not the exponent alone.
    const std::size_t e = token.find_first_of("eE");
    std::string_view mantissa = token.substr(0, e);
    // Bounded far beyond any digit count a line can hold.
    constexpr long long kMost = 1'000'000'000'000'000;
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = token.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
        for (char c : digits) exponent = std::min<long long>(exponent * 10 + (c - '0'), kMost);
        if (negative) exponent = -exponent;
    }
    if (!mantissa.empty() && mantissa.front() == '-') mantissa.remove_prefix(1);
    const std::size_t dot = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
    long long lead;
    if (const std::size_t w = whole.find_first_not_of('0'); w != std::string_view::npos)
        lead = static_cast<long long>(whole.size() - w) - 1;
    else if (const std::size_t f = fraction.find_first_not_of('0'); f != std::string_view::npos)
        lead = -static_cast<long long>(f) - 1;
    else
        return false;  // zero
    return lead + exponent >= 0;
}

class Checker {
public:
    explicit Checker(std::string_view s) : s_(s) {}

    // The places of the numbers beyond the range of a double, in order.
    const std::vector<std::pair<std::size_t, std::size_t>>& huge() const { return huge_; }

    // Empty on success, else the fault with its place.
    std::string run() {
        skip_ws();
        if (!value(0)) return fault_;
        skip_ws();
        if (pos_ < s_.size()) return fail_here("trailing characters");
        return {};
    }

private:
    bool eof() const { return pos_ >= s_.size(); }
    char peek() const { return s_[pos_]; }
    void skip_ws() {
        while (!eof() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
    }

    // The place of the byte at `at` (1-based line and column, in bytes).
    std::string place(std::size_t at) const {
        std::size_t line = 1, col = 0;
        for (std::size_t i = 0; i < at && i < s_.size(); ++i) {
            if (s_[i] == '\n') {
                ++line;
                col = 0;
            } else {
                ++col;
            }
        }
        return " at line " + std::to_string(line) + " column " + std::to_string(col);
    }
    // A fault at the current byte, which counts as read.
    std::string fail_here(std::string_view what) {
        fault_ = std::string(what) + place(pos_ + 1);
        return fault_;
    }
    // A fault at the end of the input.
    bool fail_eof(std::string_view what) {
        fault_ = std::string(what) + place(s_.size());
        return false;
    }
    bool fail(std::string_view what) {
        fail_here(what);
        return false;
    }

    bool value(std::size_t depth) {
        if (eof()) return fail_eof("EOF while parsing a value");
        switch (peek()) {
            case '{': return object(depth + 1);
            case '[': return array(depth + 1);
            case '"': return string();
            case 't': return ident("true");
            case 'f': return ident("false");
            case 'n': return ident("null");
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number();
                return fail("expected value");
        }
    }

    bool ident(std::string_view word) {
        for (char c : word) {
            if (eof()) return fail_eof("EOF while parsing a value");
            if (peek() != c) return fail("expected ident");
            ++pos_;
        }
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool number() {
        const std::size_t start = pos_;
        if (!number_token()) return false;
        if (overflows(s_.substr(start, pos_ - start))) huge_.emplace_back(start, pos_);
        return true;
    }

    bool number_token() {
        if (peek() == '-') {
            ++pos_;
            if (eof()) return fail_eof("EOF while parsing a value");
            if (!digit(peek())) return fail("invalid number");
        }
        if (peek() == '0') {
            ++pos_;
            if (!eof() && digit(peek())) return fail("invalid number");
        } else {
            while (!eof() && digit(peek())) ++pos_;
        }
        if (!eof() && peek() == '.') {
            ++pos_;
            if (eof()) return fail_eof("EOF while parsing a value");
            if (!digit(peek())) return fail("invalid number");
            while (!eof() && digit(peek())) ++pos_;
        }
        if (!eof() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!eof() && (peek() == '+' || peek() == '-')) ++pos_;
            if (eof()) return fail_eof("EOF while parsing a value");
            if (!digit(peek())) return fail("invalid number");
            while (!eof() && digit(peek())) ++pos_;
        }
        return true;
    }

    bool hex4(unsigned& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (eof()) return fail_eof("EOF while parsing a string");
            char c = peek();
            unsigned d;
            if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
            else return fail("invalid escape");
            out = out * 16 + d;
            ++pos_;
        }
        return true;
    }

    bool string() {
        ++pos_;  // opening quote
        for (;;) {
            if (eof()) return fail_eof("EOF while parsing a string");
            auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                ++pos_;
                continue;
            }
            ++pos_;
            if (eof()) return fail_eof("EOF while parsing a string");
            char e = peek();
            if (e == 'u') {
                ++pos_;
                unsigned u = 0;
                if (!hex4(u)) return false;
                if (u >= 0xDC00 && u <= 0xDFFF) return fail("lone leading surrogate in hex escape");
                if (u >= 0xD800 && u <= 0xDBFF) {
                    if (s_.substr(pos_, 2) != "\\u") {
                        if (eof()) return fail_eof("EOF while parsing a string");
                        return fail("unexpected end of hex escape");
                    }
                    pos_ += 2;
                    unsigned lo = 0;
                    if (!hex4(lo)) return false;
                    if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
                }
                continue;
            }
            if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return fail("invalid escape");
            ++pos_;
        }
    }

    bool array(std::size_t depth) {
        if (depth > MAX_NESTING) return fail("recursion limit exceeded");
        ++pos_;
        skip_ws();
        if (eof()) return fail_eof("EOF while parsing a list");
        if (peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            if (!value(depth)) return false;
            skip_ws();
            if (eof()) return fail_eof("EOF while parsing a list");
            if (peek() == ']') {
                ++pos_;
                return true;
            }
            if (peek() != ',') return fail("expected `,` or `]`");
            ++pos_;
            skip_ws();
            if (eof()) return fail_eof("EOF while parsing a value");
            if (peek() == ']') return fail("trailing comma");
        }
    }

    bool object(std::size_t depth) {
        if (depth > MAX_NESTING) return fail("recursion limit exceeded");
        ++pos_;
        skip_ws();
        if (eof()) return fail_eof("EOF while parsing an object");
        if (peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            if (peek() != '"') return fail("key must be a string");
            if (!string()) return false;
            skip_ws();
            if (eof()) return fail_eof("EOF while parsing an object");
            if (peek() != ':') return fail("expected `:`");
            ++pos_;
            skip_ws();
            if (!value(depth)) return false;
            skip_ws();
            if (eof()) return fail_eof("EOF while parsing an object");
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            if (peek() != ',') return fail("expected `,` or `}`");
            ++pos_;
            skip_ws();
            if (eof()) return fail_eof("EOF while parsing a value");
            if (peek() == '}') return fail("trailing comma");
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::string fault_;
    std::vector<std::pair<std::size_t, std::size_t>> huge_;
};

// The text of the top-level "id" member when it is a number, as written.
class IdText final : public nlohmann::json_sax<Json> {
public:
    std::optional<std::string> text;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t& s) override {
        if (id_next_ && depth_ == 1) text = s;
        return scalar();
    }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t& k) override {
        id_next_ = depth_ == 1 && k == "id";
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool scalar() {
        id_next_ = false;
        return true;
    }
    bool open() {
        id_next_ = false;
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    std::size_t depth_ = 0;
    bool id_next_ = false;
};

// The marks carry a key no one outside this process knows: a client's text,
// or a file's that a tool answers with, that starts like a mark is never
// taken for one (and written back bare, as no JSON at all).
const std::string& mark_key() {
    static const std::string key = [] {
        std::random_device random;
        char text[24];
        std::snprintf(text, sizeof text, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
        return std::string(text);
    }();
    return key;
}

// "\x01ostrel-big-id-<key>:" and the like, raw or as JSON writes it.
std::string mark(std::string_view kind, bool escaped) {
    return (escaped ? "\\u0001ostrel-big-" : "\x01ostrel-big-") + std::string(kind) + "-" + mark_key() + ":";
}

const std::string& big_id_mark() {
    static const std::string m = mark("id", false);
    return m;
}

const std::string& big_number_mark() {
    static const std::string m = mark("number", false);
    return m;
}

// The number a marked text stands for, as written.
std::optional<std::string_view> big_number(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    std::string_view s = v.get_ref<const std::string&>();
    const std::string& m = big_number_mark();
    if (s.substr(0, m.size()) != m) return std::nullopt;
    return s.substr(m.size());
}

}  // namespace

ostrel::Expected<Json, std::string> parse_line(std::string_view line) {
    Checker checker(line);
    if (std::string fault = checker.run(); !fault.empty()) return ostrel::unexpected(std::move(fault));
    // A number no double holds would fail the whole line, and with it the
    // request's id: it is read as a marked text instead, which the handler
    // refuses in words.
    std::string marked;
    if (!checker.huge().empty()) {
        std::size_t at = 0;
        for (const auto& [from, to] : checker.huge()) {
            marked.append(line.substr(at, from - at));
            marked += '"' + mark("number", true);
            marked.append(line.substr(from, to - from));
            marked += '"';
            at = to;
        }
        marked.append(line.substr(at));
        line = marked;
    }
    auto v = ostrel::json_map::parse(line);
    if (!v) return ostrel::unexpected(v.error().message() + " at line 1 column " + std::to_string(line.size()));
    // An integer id beyond 64 bits is read as a float, which would come back
    // in another form: it is carried as its text and written as it came.
    if (v->is_object())
        if (auto id = v->find("id"); id != v->end()) {
            if (auto text = big_number(*id)) {
                *id = big_id_mark() + std::string(*text);
            } else if (id->is_number_float()) {
                IdText sax;
                Json::sax_parse(line.begin(), line.end(), &sax);
                if (sax.text && sax.text->find_first_not_of("-0123456789") == std::string::npos)
                    *id = big_id_mark() + *sax.text;
            }
        }
    return std::move(*v);
}

namespace {

// The first value inside `v` that cannot be taken as meant.
std::optional<std::string> fault_in(const Json& v) {
    if (auto text = big_number(v))
        return "the number " + std::string(*text) + " is beyond the range of a double (about 1.8e308)";
    if (v.is_array())
        for (const auto& e : v)
            if (auto f = fault_in(e)) return f;
    if (v.is_object())
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (auto key = ostrel::json_map::duplicated_key(it.key())) return "repeated key '" + std::string(*key) + "'";
            if (auto f = fault_in(it.value())) return f;
        }
    return std::nullopt;
}

}  // namespace

std::optional<MessageFault> message_fault(const Json& message) {
    if (!message.is_object()) return std::nullopt;
    for (auto it = message.begin(); it != message.end(); ++it) {
        if (auto key = ostrel::json_map::duplicated_key(it.key()))
            return MessageFault{"repeated key '" + std::string(*key) + "'", false, false};
        if (it.key() != "params" || !it.value().is_object()) {
            if (auto f = fault_in(it.value())) return MessageFault{std::move(*f), it.key() == "params", false};
            continue;
        }
        for (auto p = it.value().begin(); p != it.value().end(); ++p) {
            if (auto key = ostrel::json_map::duplicated_key(p.key()))
                return MessageFault{"repeated key '" + std::string(*key) + "'", true, false};
            if (auto f = fault_in(p.value())) return MessageFault{std::move(*f), true, p.key() == "arguments"};
        }
    }
    return std::nullopt;
}

std::string restore_big_ids(std::string text) {
    // The marker as the JSON writer escapes it, inside quotes.
    static const std::string quoted = '"' + mark("id", true);
    for (std::size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at)) {
        const std::size_t digits = at + quoted.size();
        std::size_t end = digits;
        while (end < text.size() && std::string_view("-+.eE0123456789").find(text[end]) != std::string_view::npos)
            ++end;
        if (end == digits || end >= text.size() || text[end] != '"') {
            at = end;
            continue;
        }
        text.replace(at, end + 1 - at, text.substr(digits, end - digits));
    }
    return text;
}

}  // namespace ostrel_mcp
