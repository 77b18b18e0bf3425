// Lexer and recursive-descent grammar of the measurement expressions.

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "meas/text.hpp"
#include "ostrel_units/unicode.hpp"
#include "ostrel_wave/meas/expr.hpp"

namespace ostrel_wave::meas::expr {

namespace uni = ostrel_units::unicode;
using ostrel_expr::BinaryOp;
using ostrel_expr::UnaryOp;

namespace {

// Trees higher than this are refused, so that evaluating and dropping a tree
// cannot exhaust the stack (a left-leaning chain a+a+...+a grows one level
// per operator without any recursion in the parser).
constexpr int MAX_HEIGHT = 1000;

// Reads the longest number at the start of s and does not report leftover characters, so the
// caller must pass only number text. Text without a leading number gives nullopt.
std::optional<double> read_decimal(const std::string& s) {
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves v untouched on overflow or underflow; the
        // C library gives the saturated or flushed value instead.
        v = std::strtod(s.c_str(), nullptr);
    }
    return v;
}

}  // namespace

// Returns the value and the number of bytes used, including scale suffix and unit letters:
// "10kOhm" gives 10000 and 6. A sign is not accepted here; the grammar handles it as a unary
// operator.
std::optional<std::pair<double, std::size_t>> parse_number(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && text::is_digit(t[i])) ++i;
    bool has_point = false;
    if (i < t.size() && t[i] == '.') {
        has_point = true;
        ++i;
        while (i < t.size() && text::is_digit(t[i])) ++i;
    }
    // At least one digit is required, before or after the point: ".5" and "5." pass, a lone "."
    // does not.
    if (i == 0 || (i == 1 && has_point)) return std::nullopt;
    bool has_exp = false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        // The exponent counts only if a digit follows. In "2em" the e is left in place and later
        // skipped as a unit letter, giving 2.
        std::size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        if (j < t.size() && text::is_digit(t[j])) {
            while (j < t.size() && text::is_digit(t[j])) ++j;
            i = j;
            has_exp = true;
        }
    }
    std::string mantissa(t.substr(0, i));
    std::size_t pos = i;

    double scale = 1;
    int power = 0;  // decimal exponent of the scale; mil has none
    bool pow10 = true;
    bool suffix = false;
    std::string_view rest = t.substr(pos);
    // The three-letter suffixes must be tried before the single letters, or "1meg" would be read
    // as 1m followed by unit letters.
    if (rest.size() >= 3 && text::starts_with_nocase(rest, "meg")) {
        scale = 1e6, power = 6, suffix = true, pos += 3;
    } else if (rest.size() >= 3 && text::starts_with_nocase(rest, "mil")) {
        // Not a power of ten, so this scale is multiplied in below instead of being appended as an
        // exponent.
        scale = 2.54e-5, pow10 = false, suffix = true, pos += 3;
    } else if (!rest.empty()) {
        struct S { char c; int p; };
        static constexpr S one[] = {{'t', 12}, {'g', 9}, {'k', 3}, {'m', -3}, {'u', -6},
                                    {'n', -9}, {'p', -12}, {'f', -15}};
        // Case does not matter: "1M" is 1e-3, the same as "1m", and "1F" is 1e-15.
        char c = text::lower_ascii(rest[0]);
        for (const S& s : one)
            if (c == s.c) {
                power = s.p, suffix = true, pos += 1;
                break;
            }
        if (!suffix && (rest.starts_with("\xC2\xB5") || rest.starts_with("\xCE\xBC")))
            power = -6, suffix = true, pos += 2;
        if (suffix) scale = std::pow(10.0, power);
    }
    if (suffix) {
        std::size_t j = pos;
        while (j < t.size() && text::is_digit(t[j])) ++j;
        // Digits after the suffix are the fraction: "4k7" becomes mantissa "4.7" with power 3,
        // that is 4700. With a point or exponent already present they are not consumed and are
        // left to the lexer as a new number.
        if (j > pos && !has_point && !has_exp) {
            mantissa += '.';
            mantissa.append(t.substr(pos, j - pos));
            pos = j;
        }
    }
    double value;
    // Appending the power to the text and converting once rounds once: "4.7u" is read as 4.7e-6,
    // not as 4.7 times an already rounded 1e-6.
    if (suffix && pow10 && !has_exp) {
        auto v = read_decimal(mantissa + "e" + std::to_string(power));
        if (!v) return std::nullopt;
        value = *v;
    } else {
        auto v = read_decimal(mantissa);
        if (!v) return std::nullopt;
        // Text that already has an exponent cannot take a second one, so "1e3k" is 1000 * 1000.
        // "10mil" also goes this way and gives 2.54e-4.
        value = suffix ? *v * scale : *v;
    }
    while (pos < t.size() && text::is_ascii_alpha(t[pos])) ++pos;
    // Letters directly after the number have been skipped as a unit, so "5V" is 5. There is
    // therefore no implied multiplication between a number and a name.
    return std::make_pair(value, pos);
}

namespace {

// kind decides which fields matter; the others keep their defaults. A Probe carries at least one
// entry in args, possibly empty, and P::primary relies on that when it reads args[0].
struct Tok {
    enum Kind { Num, Ident, Probe, Op, LParen, RParen, Comma } kind;
    double num = 0;
    std::string text;               // identifier, probe name or operator
    std::vector<std::string> args;  // probe arguments
};

// Used for error messages only.
std::string tok_debug(const Tok& t) {
    switch (t.kind) {
        case Tok::Num: {
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf, t.num);
            std::string s(buf, r.ptr);
            // Marks whole numbers as floating point, so 3 prints as "Num(3.0)". Looking for "n"
            // leaves inf and nan as they are.
            if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
            return "Num(" + s + ")";
        }
        case Tok::Ident: return "Ident(" + text::quote(t.text) + ")";
        case Tok::Probe: {
            std::string s = "Probe(" + text::quote(t.text) + ", [";
            for (std::size_t i = 0; i < t.args.size(); ++i) {
                if (i) s += ", ";
                s += text::quote(t.args[i]);
            }
            return s + "])";
        }
        case Tok::Op: return "Op(" + text::quote(t.text) + ")";
        case Tok::LParen: return "LParen";
        case Tok::RParen: return "RParen";
        case Tok::Comma: return "Comma";
    }
    return {};
}

// Characters that may stand inside D(...) for it to be a probe. Spaces, commas, parentheses and
// arithmetic signs are absent, so d(a+b) remains a function call.
bool d_probe_char(char32_t c) {
    return uni::is_alphanumeric(c) || c == '_' || c == ':' || c == '[' || c == ']' || c == '$' ||
           c == '#' || c == '.';
}

// Turns the whole text into tokens before any parsing. i is a byte offset, and decoded characters
// advance it by their encoded length.
Result<std::vector<Tok>> lex(std::string_view s) {
    std::vector<Tok> out;
    std::size_t i = 0;
    while (i < s.size()) {
        auto d = uni::decode(s, i);
        char32_t c = d.ch;
        // Braces are dropped like blanks, so "{a+b}" reads as a+b. They do not group and are not
        // checked for balance.
        if (c == '{' || c == '}' || uni::is_whitespace(c)) {
            i += d.len;
            continue;
        }
        if ((c >= '0' && c <= '9') || (c == '.' && i + 1 < s.size() && text::is_digit(s[i + 1]))) {
            auto n = parse_number(s.substr(i));
            if (!n) return fail("bad number at " + text::quote(s.substr(i)));
            out.push_back({Tok::Num, n->first, {}, {}});
            i += n->second;
            continue;
        }
        // Dots, # and $ may follow the first character, so a hierarchical name such as x1.out is
        // one token.
        if (c == '_' || uni::is_alphabetic(c)) {
            std::size_t start = i;
            std::size_t j = i + d.len;
            while (j < s.size()) {
                auto e = uni::decode(s, j);
                if (!(uni::is_alphanumeric(e.ch) || e.ch == '#' || e.ch == '$' || e.ch == '.' ||
                      e.ch == '_'))
                    break;
                j += e.len;
            }
            std::string_view ident = s.substr(start, j - start);
            // Looks past spaces for a parenthesis without consuming anything; j still marks the
            // end of the name.
            std::size_t k = j;
            while (k < s.size() && s[k] == ' ') ++k;
            bool paren = k < s.size() && s[k] == '(';
            if (paren && (ident == "d" || ident == "D")) {
                // Takes the first closing parenthesis. In d(V(out)) the inner text is then
                // "V(out", whose parenthesis fails the check, and the name falls through to become
                // an ordinary identifier.
                std::size_t close = s.find(')', k + 1);
                if (close != std::string_view::npos && close > k + 1) {
                    std::string_view inner = s.substr(k + 1, close - k - 1);
                    bool ok = true;
                    for (std::size_t p = 0; p < inner.size() && ok;) {
                        auto e = uni::decode(inner, p);
                        ok = d_probe_char(e.ch);
                        p += e.len;
                    }
                    if (ok) {
                        out.push_back({Tok::Probe, 0, std::string(ident), {std::string(inner)}});
                        i = close + 1;
                        continue;
                    }
                }
            }
            std::string low = text::ascii_lower(ident);
            // Currents are i or i plus one more character, such as ib or ic. The names if and im
            // fit that pattern too and are excluded because they must stay function calls.
            bool probe_name = low == "v" || low == "i" ||
                              (low.size() == 2 && low[0] == 'i' &&
                               static_cast<unsigned char>(low[1]) < 0x80 && low != "if" &&
                               low != "im");
            if (paren && probe_name) {
                // Probe arguments are copied as raw text, not split into tokens, so a node name
                // may contain signs: V(net-1) has the single argument "net-1".
                std::vector<std::string> args(1);
                int depth = 0;
                std::size_t p = k;
                bool closed = false;
                while (p < s.size()) {
                    char ch = s[p++];
                    if (ch == '(') {
                        // The scan starts on the opening parenthesis itself, which takes depth to
                        // 1 and is not stored. Nested ones are kept, and only commas at depth 1
                        // split: V(a(1),b) gives "a(1)" and "b".
                        if (++depth != 1) args.back() += ch;
                    } else if (ch == ')') {
                        if (--depth == 0) {
                            closed = true;
                            break;
                        }
                        args.back() += ch;
                    } else if (ch == ',' && depth == 1) {
                        args.emplace_back();
                    } else {
                        args.back() += ch;
                    }
                }
                if (!closed) return fail("unbalanced parentheses");
                // Blanks around the commas are not part of the names. V() leaves one empty
                // argument.
                for (auto& a : args) a = std::string(text::trim(a));
                out.push_back({Tok::Probe, 0, std::string(ident), std::move(args)});
                i = p;
                continue;
            }
            out.push_back({Tok::Ident, 0, std::string(ident), {}});
            i = j;
            continue;
        }
        // Pairs must be tried before single characters, otherwise "**" would become two
        // multiplications and "<=" would fail on its "=", which is no operator by itself.
        if (i + 1 < s.size()) {
            static constexpr const char* two[] = {"**", ">=", "<=", "==", "!=", "<>", "&&", "||"};
            bool found = false;
            for (const char* op : two)
                if (s[i] == op[0] && s[i + 1] == op[1]) {
                    out.push_back({Tok::Op, 0, op, {}});
                    i += 2;
                    found = true;
                    break;
                }
            if (found) continue;
        }
        switch (c) {
            case '(': out.push_back({Tok::LParen, 0, {}, {}}); break;
            case ')': out.push_back({Tok::RParen, 0, {}, {}}); break;
            case ',': out.push_back({Tok::Comma, 0, {}, {}}); break;
            // Different spellings of one operator are reduced to one text here, as are the Unicode
            // comparison signs below, so the grammar has fewer cases to test.
            case '!':
            case '~': out.push_back({Tok::Op, 0, "!", {}}); break;
            case '%': case '&': case '*': case '+': case '-': case '/': case ':': case '<':
            case '>': case '?': case '@': case '^': case '|':
                out.push_back({Tok::Op, 0, std::string(1, static_cast<char>(c)), {}});
                break;
            case 0x2260: out.push_back({Tok::Op, 0, "!=", {}}); break;
            case 0x2264: out.push_back({Tok::Op, 0, "<=", {}}); break;
            case 0x2265: out.push_back({Tok::Op, 0, ">=", {}}); break;
            default: return fail("unexpected character " + text::quote_char(c));
        }
        i += d.len;
    }
    return out;
}

// A subtree with its height, so that over-tall trees can be refused.
struct Node {
    Expr e;
    // 1 for a leaf, otherwise one more than the tallest child. Each rule that builds a node has to
    // compute it.
    int h;
};

// Recursive descent with one method per precedence level, from loosest to tightest: ternary,
// logical, cmp, add, mul, power, unary, selection, primary. Each level reads its operands through
// the next one, and primary returns to ternary for parentheses and call arguments. An object
// serves one parse, since an error may leave pos_ and depth_ part-way.
class P {
public:
    explicit P(std::vector<Tok> toks) : t_(std::move(toks)) {}

    bool done() const { return pos_ >= t_.size(); }

    // Entry point of the grammar, and the place where nested parentheses, arguments and branches
    // are counted against the limit.
    Result<Node> ternary() {
        if (++depth_ > MAX_HEIGHT) return too_deep();
        auto r = ternary_inner();
        --depth_;
        return r;
    }

private:
    static ostrel::Unexpected<MeasError> too_deep() { return fail("expression nested too deeply"); }

    bool is_op(std::string_view op) const {
        return pos_ < t_.size() && t_[pos_].kind == Tok::Op && t_[pos_].text == op;
    }

    Result<Node> make_bin(BinaryOp op, Node l, Node r) {
        int h = std::max(l.h, r.h) + 1;
        // Loops in chain() add height without recursion, so depth_ does not see it. A sum of 1000
        // plain operands has height 1000 and passes; one more is refused.
        if (h > MAX_HEIGHT) return too_deep();
        return Node{ostrel_expr::bin(op, std::move(l.e), std::move(r.e)), h};
    }

    Result<Node> ternary_inner() {
        auto c = logical();
        if (!c) return c;
        if (!is_op("?")) return c;
        ++pos_;
        // Both branches are full ternaries, which makes the operator group to the right: a ? b : c
        // ? d : e is a ? b : (c ? d : e).
        auto a = ternary();
        if (!a) return a;
        if (!is_op(":")) return fail("expected ':'");
        ++pos_;
        auto b = ternary();
        if (!b) return b;
        int h = std::max({c->h, a->h, b->h}) + 1;
        if (h > MAX_HEIGHT) return too_deep();
        return Node{Expr::ternary(std::move(c->e), std::move(a->e), std::move(b->e)), h};
    }

    struct OpText {
        std::string_view text;
        BinaryOp op;
    };

    // One left-associative level: operands read by `next`, joined by the
    // operators of `ops`.
    Result<Node> chain(Result<Node> (P::*next)(), std::span<const OpText> ops) {
        auto l = (this->*next)();
        if (!l) return l;
        for (;;) {
            const OpText* hit = nullptr;
            for (const OpText& o : ops)
                if (is_op(o.text)) {
                    hit = &o;
                    break;
                }
            // The token is not consumed, so a looser level can still match it.
            if (!hit) return l;
            ++pos_;
            auto r = (this->*next)();
            if (!r) return r;
            // The tree so far becomes the left operand, hence 8-3-2 is (8-3)-2 = 3.
            l = make_bin(hit->op, std::move(*l), std::move(*r));
            if (!l) return l;
        }
    }

    // These operators share one level and group from the left, so a|b&c is (a|b)&c. ^ also sits
    // here, below arithmetic: where it means power, 2*3^2 is (2*3)^2 = 36, while 2*3**2 is 18.
    Result<Node> logical() {
        static constexpr OpText ops[] = {{"&", BinaryOp::And}, {"&&", BinaryOp::And}, {"|", BinaryOp::Or},
                                         {"||", BinaryOp::Or}, {"^", BinaryOp::Xor}};
        return chain(&P::cmp, ops);
    }

    // Comparisons chain from the left, so a<b<c compares the truth value of a<b with c.
    Result<Node> cmp() {
        static constexpr OpText ops[] = {{"<", BinaryOp::Lt},  {"<=", BinaryOp::Le}, {">", BinaryOp::Gt},
                                         {">=", BinaryOp::Ge}, {"==", BinaryOp::Eq}, {"!=", BinaryOp::Ne},
                                         {"<>", BinaryOp::Ne}};
        return chain(&P::add, ops);
    }

    Result<Node> add() {
        static constexpr OpText ops[] = {{"+", BinaryOp::Add}, {"-", BinaryOp::Sub}};
        return chain(&P::mul, ops);
    }

    Result<Node> mul() {
        static constexpr OpText ops[] = {{"*", BinaryOp::Mul}, {"/", BinaryOp::Div}, {"%", BinaryOp::Mod}};
        return chain(&P::power, ops);
    }

    // Calls itself for the exponent, so 2**3**2 is 2**9 = 512. The base comes from unary, which
    // binds tighter: -2**2 is (-2)**2 = 4. An exponent may carry a sign as well, as in 2**-1.
    Result<Node> power() {
        if (++depth_ > MAX_HEIGHT) return too_deep();
        auto b = unary();
        if (b && is_op("**")) {
            ++pos_;
            auto e = power();
            // The error is stored instead of returned, so that depth_ is still restored below.
            if (!e) b = std::move(e);
            else b = make_bin(BinaryOp::Pow, std::move(*b), std::move(*e));
        }
        --depth_;
        return b;
    }

    Result<Node> unary() {
        UnaryOp op;
        if (is_op("!")) op = UnaryOp::Not;
        else if (is_op("+")) op = UnaryOp::Plus;
        else if (is_op("-")) op = UnaryOp::Neg;
        else return selection();
        ++pos_;
        // A row of signs such as ---a recurses once per sign without passing through ternary, so
        // it needs its own count.
        if (++depth_ > MAX_HEIGHT) return too_deep();
        auto r = unary();
        --depth_;
        if (!r) return r;
        return Node{Expr::unary(op, std::move(r->e)), r->h + 1};
    }

    // @ binds tighter than signs and arithmetic: -V(a)@2+1 is (-(V(a)@2))+1. The run is a primary,
    // so a computed or signed number needs parentheses, as in V(a)@(n+1).
    Result<Node> selection() {
        auto l = primary();
        if (!l) return l;
        while (is_op("@")) {
            ++pos_;
            auto r = primary();
            if (!r) return r;
            int h = std::max(l->h, r->h) + 1;
            if (h > MAX_HEIGHT) return too_deep();
            std::vector<Expr> args;
            args.push_back(std::move(l->e));
            args.push_back(std::move(r->e));
            // Stored as a call named "@" with the expression first and the run second, the order
            // step_select expects.
            l = Node{Expr::call("@", std::move(args)), h};
        }
        return l;
    }

    Result<Node> primary() {
        if (done()) return fail("unexpected end of expression");
        // The reference stays valid across the recursive calls below, because t_ is not changed
        // while parsing.
        Tok& t = t_[pos_];
        switch (t.kind) {
            case Tok::Num: ++pos_; return Node{Expr::num(t.num), 1};
            case Tok::Ident: {
                // Names are lowered here, which is what lets eval compare with lower-case
                // constants such as "pi" and "time".
                std::string name = text::ascii_lower(t.text);
                ++pos_;
                if (pos_ < t_.size() && t_[pos_].kind == Tok::LParen) {
                    ++pos_;
                    std::vector<Expr> args;
                    // Stays 0 for a call without arguments, which then has height 1 like any leaf.
                    int h = 0;
                    if (pos_ < t_.size() && t_[pos_].kind == Tok::RParen) {
                        ++pos_;
                    } else {
                        for (;;) {
                            auto a = ternary();
                            if (!a) return a;
                            h = std::max(h, a->h);
                            args.push_back(std::move(a->e));
                            if (pos_ < t_.size() && t_[pos_].kind == Tok::Comma) {
                                ++pos_;
                                // After a comma another argument must follow; in "f(a,)" the next
                                // ternary meets the closing parenthesis and fails.
                                continue;
                            }
                            if (pos_ < t_.size() && t_[pos_].kind == Tok::RParen) {
                                ++pos_;
                                break;
                            }
                            return fail("expected ',' or ')'");
                        }
                    }
                    return Node{Expr::call(std::move(name), std::move(args)), h + 1};
                }
                return Node{Expr::ident(std::move(name)), 1};
            }
            case Tok::Probe: {
                ++pos_;
                std::string name = text::ascii_lower(t.text);
                if (name == "v") {
                    std::optional<std::string> ref;
                    if (t.args.size() >= 2) ref = text::ascii_lower(t.args[1]);
                    return Node{Expr::voltage(text::ascii_lower(t.args[0]), std::move(ref)), 1};
                }
                // Also covers the d probe. The device name keeps its case, while the lowered
                // function name gets its first letter raised again by current_trace.
                return Node{Expr::current(std::move(name), t.args[0]), 1};
            }
            // Parentheses leave no node in the tree, so they add to depth_ but not to the height.
            case Tok::LParen: {
                ++pos_;
                auto e = ternary();
                if (!e) return e;
                if (pos_ < t_.size() && t_[pos_].kind == Tok::RParen) {
                    ++pos_;
                    return e;
                }
                return fail("expected ')'");
            }
            // Operators, commas and closing parentheses end up here when an operand was expected,
            // for example the * in "a+*b".
            default: return fail("unexpected token " + tok_debug(t));
        }
    }

    std::vector<Tok> t_;
    // Index of the next unread token; equal to the size of t_ once the input is used up.
    std::size_t pos_ = 0;
    // Current nesting of ternary, power and unary together. It limits the parser's own recursion,
    // while Node::h limits the tree that it builds.
    int depth_ = 0;
};

}  // namespace

// Lexing finishes first, so a bad character at the end is reported ahead of a grammar error at the
// start.
Result<Expr> parse_expr(std::string_view s) {
    auto toks = lex(s);
    if (!toks) return ostrel::unexpected(std::move(toks).error());
    // Also true for text of only blanks or braces, since those produce no tokens.
    if (toks->empty()) return fail("empty expression");
    P p(std::move(*toks));
    auto e = p.ternary();
    if (!e) return ostrel::unexpected(std::move(e).error());
    // The grammar stops at the first token it cannot attach. Without this test "a b" would be
    // accepted as just a.
    if (!p.done()) return fail("unexpected trailing input in " + text::quote(s));
    return std::move(e->e);
}

}  // namespace ostrel_wave::meas::expr
