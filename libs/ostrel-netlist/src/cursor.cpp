/*
 * Reads the arguments of one logical line from left to right into a tree of Args. args() is the
 * top loop and group_args() the loop inside parentheses; both call arg(), which picks a reader by
 * the first character and, through word_arg(), comes back to group_args() for calls or goes to
 * value() for what follows `=`. The readers share one byte position, pos_, and move it past what
 * they took; where a choice needs a look ahead, a copy of the cursor tries it first. Bad input is
 * reported as diagnostics and reading goes on.
 */
#include <algorithm>

#include "ostrel_expr/lexer.hpp"
#include "ostrel_expr/parser.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_units/units.hpp"
#include "text.hpp"

namespace ostrel_netlist::parser {

using diag::DiagCode;
using ostrel_expr::lexer::fold;

namespace {

// Deeper nesting of argument groups is refused: it only comes from damaged
// text, and every level costs stack.
constexpr int MAX_GROUP_DEPTH = 256;

bool is_word_char(char32_t c) {
    switch (c) {
        case '"':
        case '(':
        case ')':
        case ',':
        case '=':
        case '{':
        case '}':
            return false;
        default:
            return !text::is_ws(c);
    }
}

// Tells whether an unbraced expression may end at pos. The size check comes first because the end
// of the line counts as a terminator and has no character to read.
bool is_terminator(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return true;
    char c = s[pos];
    return c == ')' || c == ',' || c == ';' || text::is_ws(text::char_at(s, pos).ch);
}

Span list_span(const std::vector<Arg>& items) {
    Span first = items.front().span, last = items.back().span;
    if (first.file != last.file) return first;
    return Span{first.file, first.start, std::max(first.start, last.end)};
}

}  // namespace

// Keeps pointers to line and diags, so both must outlive the cursor and its copies. A start past
// the text is clamped to its end.
Cursor::Cursor(const LogicalLine& line, std::uint32_t pos, Diagnostics& diags)
    : line_(&line),
      text_(line.text),
      pos_(std::min<std::uint32_t>(pos, line.text.size())),
      diags_(&diags) {}

void Cursor::error(DiagCode code, std::string message, Span span) {
    diags_->push_back(Diagnostic::error(code, std::move(message), span));
}

void Cursor::warning(DiagCode code, std::string message, Span span) {
    diags_->push_back(Diagnostic::warning(code, std::move(message), span));
}

std::optional<char32_t> Cursor::peek() const {
    if (at_end()) return std::nullopt;
    return text::char_at(text_, pos_).ch;
}

std::optional<char32_t> Cursor::bump() {
    if (at_end()) return std::nullopt;
    auto c = text::char_at(text_, pos_);
    pos_ += static_cast<std::uint32_t>(c.len);
    return c.ch;
}

void Cursor::skip_ws() {
    const auto size = static_cast<std::uint32_t>(text_.size());
    while (pos_ < size) {
        auto b = static_cast<unsigned char>(text_[pos_]);
        if (b == ' ' || b == '\t') {
            ++pos_;
            continue;
        }
        auto c = text::char_at(text_, pos_);
        if (!text::is_ws(c.ch)) break;
        pos_ += static_cast<std::uint32_t>(c.len);
    }
}

void Cursor::skip_sep() {
    while (!at_end()) {
        auto c = text::char_at(text_, pos_);
        if (c.ch != ',' && !text::is_ws(c.ch)) break;
        pos_ += static_cast<std::uint32_t>(c.len);
    }
}

// Looks past blanks on a copy, so the cursor itself stays. `w = 1` read from the first blank gives
// true; `a==b` gives false, as a doubled `=` is no assignment.
bool Cursor::at_assign() const {
    Cursor c = *this;
    c.skip_ws();
    return c.pos_ < text_.size() && text_[c.pos_] == '=' &&
           (c.pos_ + 1 >= text_.size() || text_[c.pos_ + 1] != '=');
}

Name Cursor::read_name() {
    std::uint32_t start = pos_;
    while (!at_end()) {
        auto c = text::char_at(text_, pos_);
        if (text::is_ws(c.ch)) break;
        // The first character is taken even if it is one of these; a later one ends the name, so
        // `vmax=3` gives `vmax`.
        if (pos_ > start && (c.ch == '(' || c.ch == '=' || c.ch == '{')) break;
        pos_ += static_cast<std::uint32_t>(c.len);
    }
    return Name{text_.substr(start, pos_ - start), start, pos_};
}

Name Cursor::read_word() {
    std::uint32_t start = pos_;
    const auto size = static_cast<std::uint32_t>(text_.size());
    while (pos_ < size) {
        auto b = static_cast<unsigned char>(text_[pos_]);
        if (b < 0x80) {
            if (!is_word_char(b)) break;
            ++pos_;
            continue;
        }
        auto c = text::char_at(text_, pos_);
        if (!is_word_char(c.ch)) break;
        pos_ += static_cast<std::uint32_t>(c.len);
    }
    return Name{text_.substr(start, pos_ - start), start, pos_};
}

// Takes the whole rest of the line, so a path may hold blanks without quotes. Quotes at either end
// are dropped even when unpaired, while the span still covers them.
std::pair<std::string, Span> Cursor::rest_path() {
    skip_ws();
    std::uint32_t start = pos_;
    std::string_view rest = text_.substr(start);
    auto end = static_cast<std::uint32_t>(start + text::trimmed_end(rest));
    pos_ = static_cast<std::uint32_t>(text_.size());
    std::string_view path = text_.substr(start, end - start);
    while (!path.empty() && (path.front() == '"' || path.front() == '\'')) path.remove_prefix(1);
    while (!path.empty() && (path.back() == '"' || path.back() == '\'')) path.remove_suffix(1);
    return {std::string(path), span(start, end)};
}

// The cursor must be on the opening quote; the same character closes it. There is no escape, and
// without a closing quote the rest of the line is taken without a message.
std::pair<std::string, Span> Cursor::quoted_path() {
    std::uint32_t start = pos_;
    char q = text_[pos_++];
    std::size_t close = text_.find(q, pos_);
    std::string path(text_.substr(
        pos_, close == std::string_view::npos ? std::string_view::npos : close - pos_));
    pos_ = close == std::string_view::npos ? static_cast<std::uint32_t>(text_.size())
                                           : static_cast<std::uint32_t>(close + 1);
    return {std::move(path), span(start, pos_)};
}

Arg Cursor::quoted() {
    auto [body, sp] = quoted_path();
    return Arg{ArgKind{ArgKind::Quoted{std::move(body)}}, sp};
}

// Reads `{...}` or `'...'` with the cursor on the opening character. A failed parse leaves the
// ExprArg with its text and no expression, so the argument keeps its place in the list.
Arg Cursor::braced(bool caret, ProfileKind profile) {
    std::uint32_t start = pos_;
    char open = text_[pos_++];
    std::uint32_t body_start = pos_;
    std::uint32_t body_end = 0;
    if (open == '{') {
        // Braces inside double quotes do not count, and inner pairs are passed over: in `{a+{b}}`
        // depth goes 1, 2, 1, 0 and the body is `a+{b}`.
        bool in_str = false;
        int depth = 1;
        std::uint32_t i = pos_;
        for (; i < text_.size(); ++i) {
            char c = text_[i];
            if (c == '"')
                in_str = !in_str;
            else if (!in_str && c == '{')
                ++depth;
            else if (!in_str && c == '}' && --depth == 0)
                break;
        }
        if (i < text_.size()) {
            body_end = i;
            pos_ = i + 1;
        } else {
            error(DiagCode::Syntax, "missing `}`",
                  span(start, static_cast<std::uint32_t>(text_.size())));
            body_end = pos_ = static_cast<std::uint32_t>(text_.size());
        }
    } else {
        std::size_t close = text_.find('\'', pos_);
        if (close != std::string_view::npos) {
            body_end = static_cast<std::uint32_t>(close);
            pos_ = body_end + 1;
        } else {
            error(DiagCode::Syntax, "missing closing `'`",
                  span(start, static_cast<std::uint32_t>(text_.size())));
            body_end = pos_ = static_cast<std::uint32_t>(text_.size());
        }
    }
    std::string body(text_.substr(body_start, body_end - body_start));
    if (open == '{') {
        auto quotes = std::count(body.begin(), body.end(), '\'');
        // Single quotes in pairs act as parentheses here: `{2*'a+b'}` is parsed as `2*(a+b)`. One
        // character replaces one, so offsets in body still match the line. An odd count cannot be
        // paired and is left alone.
        if (quotes > 0 && quotes % 2 == 0) {
            bool opening = true;
            for (char& c : body) {
                if (c != '\'') continue;
                c = opening ? '(' : ')';
                opening = !opening;
            }
        }
    }
    auto expr = parse_expr_text(body, body_start, caret, profile);
    return Arg{ArgKind{ArgKind::Braced{ExprArg{std::move(body), std::move(expr)}}},
               span(start, pos_)};
}

std::optional<Expr> Cursor::parse_expr_text(std::string_view body, std::uint32_t start, bool caret,
                                            ProfileKind profile) {
    auto parsed = ostrel_expr::parser::parse(body, syntax(caret), profile);
    if (parsed) return std::move(*parsed);
    const auto& e = parsed.error();
    auto len = static_cast<std::uint32_t>(body.size());
    // The error's offset counts from the start of body, so start is added. The mark is one byte
    // wide or more where the body has room: start 10, length 5 and an error at 2 of length 0 give
    // 12 to 13, an error at 5 gives the empty span 15 to 15.
    std::uint32_t s = start + static_cast<std::uint32_t>(std::min<std::size_t>(e.offset, len));
    std::uint32_t end = s + static_cast<std::uint32_t>(std::max<std::size_t>(e.len, 1));
    end = std::min(end, start + len);
    error(DiagCode::Syntax, "syntax error in expression: " + e.message(),
          span(s, std::max(s, end)));
    return std::nullopt;
}

// Names are compared in lower case, so the caller passes a folded name, as word_arg() does. The
// flag of the pair goes to syntax() as caret.
std::pair<bool, ProfileKind> Cursor::profile_for(char32_t mode, std::string_view name) {
    if (name == "laplace") return {true, ProfileKind::Laplace};
    if ((mode == 'e' || mode == 'f' || mode == 'g' || mode == 'h') && name == "value")
        return {true, ProfileKind::Behavioral};
    return {false, ProfileKind::Behavioral};
}

// An expression written without braces at the cursor, when one parses and
// ends at the end of the line or before a terminator; the cursor then moves
// past it.
std::optional<Arg> Cursor::prefix_value(std::uint32_t start, bool caret, ProfileKind profile,
                                        bool allow_empty, bool reject_str) {
    auto parsed = ostrel_expr::parser::parse_prefix(text_.substr(start), syntax(caret), profile);
    if (!parsed && parsed.error().message() == ostrel_expr::parser::TOO_DEEP) {
        // Read on as words, the nesting would give an error per parenthesis:
        // one error, and the rest of the line is this value.
        auto end = static_cast<std::uint32_t>(text_.size());
        error(DiagCode::Syntax, "syntax error in expression: " + parsed.error().message(), span(start, end));
        pos_ = end;
        return Arg{ArgKind{ArgKind::Braced{ExprArg{std::string(text_.substr(start)), std::nullopt}}},
                   span(start, end)};
    }
    if (!parsed) return std::nullopt;
    std::size_t end = start + parsed->end;
    // Without a terminator behind it the expression is only the front of something else, so the
    // cursor stays and single_value() tries its next reading. An empty expression counts only with
    // allow_empty.
    if ((!allow_empty && parsed->end == 0) || !is_terminator(text_, end)) return std::nullopt;
    if (reject_str && parsed->expr.node.index() == 8) return std::nullopt;
    pos_ = static_cast<std::uint32_t>(end);
    std::string body(text_.substr(start, parsed->end));
    return Arg{ArgKind{ArgKind::Braced{ExprArg{std::move(body), std::move(parsed->expr)}}},
               span(start, pos_)};
}

Arg Cursor::group_value(char32_t mode, std::uint32_t start) {
    ++pos_;
    auto inner = group_args(mode, start);
    return Arg{ArgKind{ArgKind::Group{std::move(inner)}}, span(start, pos_)};
}

Arg Cursor::single_value(char32_t mode, std::string_view name) {
    auto [caret, profile] = profile_for(mode, name);
    if (at_end() || text_[pos_] == ')' || text_[pos_] == ',') {
        // An empty word stands in for the missing value, so the assignment is still built; the `)`
        // or `,` is left for the caller's loop.
        error(DiagCode::BadValue, "missing value for `" + std::string(name) + "`",
              span(pos_, pos_));
        return Arg{ArgKind{ArgKind::Word{}}, span(pos_, pos_)};
    }
    std::uint32_t start = pos_;
    switch (text_[pos_]) {
        case '"':
            if (auto v = prefix_value(start, caret, profile, true, true)) return std::move(*v);
            return quoted();
        case '\'':
            return braced(caret, profile);
        case '(':
            // Tried as an expression first, so `(a+b)*2` can be one value; what does not parse up
            // to a terminator becomes a Group of arguments.
            if (auto v = prefix_value(start, caret, profile, true, false)) return std::move(*v);
            return group_value(mode, start);
        case '{':
            if (auto v = prefix_value(start, caret, profile, true, false)) return std::move(*v);
            return braced(caret, profile);
        default: {
            if (auto v = prefix_value(start, caret, profile, false, false)) return std::move(*v);
            Name w = read_word();
            return Arg{ArgKind{ArgKind::Word{std::string(w.text)}}, span(w.start, w.end)};
        }
    }
}

// Reads what follows `=`. One value is returned as it is, several joined by commas become a List:
// `a=1,2,b=3` gives the List 1, 2 and leaves the cursor on `b`.
Arg Cursor::value(char32_t mode, std::string_view name) {
    skip_ws();
    std::vector<Arg> items;
    // For `tc` in mode 'r' blanks also join numbers: `tc=0.01 0.02 w=1` gives both numbers and
    // stops before the blank ahead of `w`. If the first word is no number, the general reading
    // below takes over.
    if (mode == 'r' && name == "tc") {
        while (true) {
            Cursor ahead = *this;
            ahead.skip_sep();
            Name w = ahead.read_word();
            if (w.text.empty() || !ostrel_units::is_number(w.text) || ahead.at_assign()) break;
            *this = ahead;
            items.push_back(Arg{ArgKind{ArgKind::Word{std::string(w.text)}}, span(w.start, w.end)});
        }
        if (items.size() == 1) return std::move(items.front());
        if (items.size() > 1) {
            Span sp = list_span(items);
            return Arg{ArgKind{ArgKind::List{std::move(items)}}, sp};
        }
    }
    items.push_back(single_value(mode, name));
    while (true) {
        // Blanks are given back unless a comma follows, so that the span of the assignment ends
        // with its value.
        std::uint32_t after = pos_;
        skip_ws();
        if (peek() != U',') {
            pos_ = after;
            break;
        }
        bump();
        skip_ws();
        // A comma with no value behind it ends the list without an error; it has been consumed, so
        // args() does not report it either.
        if (at_end() || text_[pos_] == ')') break;
        Cursor ahead = *this;
        if (!ahead.read_word().text.empty() && ahead.at_assign()) break;
        items.push_back(single_value(mode, name));
    }
    if (items.size() == 1) return std::move(items.front());
    Span sp = list_span(items);
    return Arg{ArgKind{ArgKind::List{std::move(items)}}, sp};
}

// These words may be followed by a parenthesis without being functions: in `repeat (3)` the word
// and the group stay two arguments. word_arg() asks only when blanks stand between them;
// `repeat(3)` is a call.
bool Cursor::never_call(std::string_view word) {
    std::string f = fold(word);
    if (f == "for" || f == "repeat" || f == "forever" || f == "endrepeat") return true;
    if (f.empty()) return false;
    char c = f[0];
    return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

// Turns a word into an Assign, a Call or a plain Word. arg() enters with a word character under
// the cursor, so w is not empty.
Arg Cursor::word_arg(char32_t mode) {
    Name w = read_word();
    if (at_assign()) {
        skip_ws();
        ++pos_;
        std::string name = fold(w.text);
        Arg v = value(mode, name);
        return Arg{ArgKind{ArgKind::Assign{std::move(name), Box<Arg>(std::move(v))}},
                   span(w.start, pos_)};
    }
    // `v(a)` is a call whatever the word is; with blanks, as in `v (a)`, the word must begin with
    // a letter, so `1 (a)` stays a word and a group.
    bool call = pos_ < text_.size() && text_[pos_] == '(';
    if (!call) {
        Cursor ahead = *this;
        ahead.skip_ws();
        if (ahead.peek() == U'(') {
            char32_t first = text::char_at(w.text, 0).ch;
            bool letter = (first < 0x80 && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z')) ||
                          (first >= 0xAA && ostrel_units::unicode::is_alphabetic(first));
            call = letter && !never_call(w.text);
        }
    }
    if (call) {
        skip_ws();
        ++pos_;
        auto inner = group_args(mode, w.start);
        return Arg{ArgKind{ArgKind::Call{fold(w.text), std::move(inner)}}, span(w.start, pos_)};
    }
    return Arg{ArgKind{ArgKind::Word{std::string(w.text)}}, span(w.start, w.end)};
}

// Returns nothing for input that gives no argument, but has then consumed at least one character
// unless the text was at its end; the loops in args() and group_args() rely on that to finish.
std::optional<Arg> Cursor::arg(char32_t mode) {
    if (at_end()) return std::nullopt;
    std::uint32_t start = pos_;
    switch (text_[pos_]) {
        case '"':
            return quoted();
        case '\'':
        case '{':
            return braced(false, ProfileKind::Param);
        case '(':
            return group_value(mode, start);
        case '}':
            ++pos_;
            error(DiagCode::Syntax, "unbalanced `}`", span(start, pos_));
            return std::nullopt;
        case '=': {
            ++pos_;
            // A `=` after a closing brace, as in `{a} = 1`, is dropped without a message; a bare
            // `=` elsewhere is an error.
            std::size_t before = text::trimmed_end(text_.substr(0, start));
            if (before > 0 && text_[before - 1] == '}') return std::nullopt;
            error(DiagCode::Syntax, "unexpected `=`", span(start, pos_));
            return std::nullopt;
        }
        default:
            break;
    }
    if (!is_word_char(*peek())) {
        bump();
        return std::nullopt;
    }
    return word_arg(mode);
}

std::vector<Arg> Cursor::args(char32_t mode) {
    std::vector<Arg> out;
    out.reserve(8);
    while (true) {
        std::uint32_t before = pos_;
        skip_sep();
        // In '.' mode, which the dot commands pass, commas separate like blanks; otherwise the
        // first comma of each gap is an error, though the arguments on both sides are kept.
        if (mode != '.') {
            std::size_t comma = text_.substr(before, pos_ - before).find(',');
            if (comma != std::string_view::npos) {
                auto c = static_cast<std::uint32_t>(before + comma);
                error(DiagCode::Syntax,
                      "Expected node name here. (commas do not separate element fields)",
                      span(c, c + 1));
            }
        }
        if (at_end()) {
            // Statements live as long as the netlist: give back the spare room.
            if (out.capacity() > out.size() + 1) out.shrink_to_fit();
            return out;
        }
        if (text_[pos_] == ')') {
            ++pos_;
            warning(DiagCode::Syntax, "unbalanced `)` (ignored)", span(pos_ - 1, pos_));
            continue;
        }
        if (auto a = arg(mode)) out.push_back(std::move(*a));
    }
}

// Starts behind the `(` and ends behind the matching `)`; start only marks where a message begins.
// Commas separate without an error here. Each group still open at the end of the line warns:
// `a(b(c` gives two warnings.
std::vector<Arg> Cursor::group_args(char32_t mode, std::uint32_t start) {
    std::vector<Arg> out;
    if (depth_ >= MAX_GROUP_DEPTH) {
        if (!too_deep_) {
            error(DiagCode::Syntax, "too many nested parentheses",
                  span(start, static_cast<std::uint32_t>(text_.size())));
            too_deep_ = true;
        }
        // Jumping to the end makes the enclosing groups stop at once, and too_deep_ keeps them
        // from each adding a missing `)` warning.
        pos_ = static_cast<std::uint32_t>(text_.size());
        return out;
    }
    ++depth_;
    while (true) {
        skip_sep();
        if (at_end()) {
            if (!too_deep_)
                warning(DiagCode::Syntax, "missing `)` at end of line",
                        span(start, static_cast<std::uint32_t>(text_.size())));
            break;
        }
        if (text_[pos_] == ')') {
            ++pos_;
            break;
        }
        if (auto a = arg(mode)) out.push_back(std::move(*a));
    }
    --depth_;
    return out;
}

// The view points into arg and is valid no longer than it. Braced text comes without its braces
// when braced() read it, and as written when prefix_value() did. Other kinds give an empty view.
std::string_view arg_text(const Arg& arg) {
    if (auto w = arg.kind.as<ArgKind::Word>()) return w->text;
    if (auto q = arg.kind.as<ArgKind::Quoted>()) return q->text;
    if (auto b = arg.kind.as<ArgKind::Braced>()) return b->expr.text;
    return {};
}

}  // namespace ostrel_netlist::parser
