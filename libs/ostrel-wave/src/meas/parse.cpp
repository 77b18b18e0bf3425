/*
 * Finds .meas statements in a netlist and parses each into a MeasStatement or an error with an
 * offset. The netlist is first split into logical lines, and those starting with the directive go
 * to a StatementParser. That class reads the directive, optional analysis and name, cuts the
 * remainder into keyword segments, and lets the first keyword choose the parsing method. The
 * methods pass a segment index along, and a segment that none of them consumes is an error.
 * Expressions are checked for syntax but stored as text.
 */
#include "ostrel_wave/meas/parse.hpp"

#include <algorithm>
#include <limits>

#include "meas/text.hpp"
#include "ostrel_units/unicode.hpp"
#include "ostrel_support/nearest.hpp"
#include "ostrel_support/utf8_case.hpp"
#include "ostrel_wave/meas/expr.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_wave::meas {

namespace uni = ostrel_units::unicode;

std::string_view keyword_of(RangeOp op) {
    // Indexed by the enumerator's value, so the names must stay in the order in which RangeOp
    // declares its operations.
    static constexpr std::string_view names[] = {"AVG", "MAX", "MIN", "PP", "RMS", "INTEG"};
    return names[static_cast<int>(op)];
}

// Both sides were trimmed during parsing, so "V(a) = 1" is shown as "V(a)=1".
std::string Cond::text() const { return lhs + "=" + rhs; }

// A range with an operation is rebuilt as a call, such as MAX(V(out)). A pure TRIG/TARG range has
// no expression to show and gives nullopt.
std::optional<std::string> MeasStatement::display_expr() const {
    if (auto f = kind.as<MeasKind::Find>()) return f->expr;
    if (auto p = kind.as<MeasKind::Param>()) return p->expr;
    if (auto w = kind.as<MeasKind::When>()) return w->cond.text();
    auto r = kind.as<MeasKind::Range>();
    if (r && r->op) return std::string(keyword_of(r->op->first)) + "(" + r->op->second + ")";
    return std::nullopt;
}

std::string MeasSyntaxError::to_string() const { return ".meas syntax error: " + message; }

// Removes at most one "=", with the white space on both sides of it: " = 5" gives "5", while "==5"
// gives "=5".
std::string_view strip_eq(std::string_view t) {
    t = text::trim(t);
    if (!t.empty() && t[0] == '=') t = text::trim(t.substr(1));
    return t;
}

namespace {

// A value without the single quotes other SPICE dialects put around
// expressions ('20*log10(x)'), which real files written for them keep.
std::string_view unquoted(std::string_view t) {
    // The inner search makes sure the outer quotes are one pair. 'a'+'b' also starts and ends with
    // a quote, but stripping it would leave a'+'b.
    if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'' &&
        t.substr(1, t.size() - 2).find('\'') == std::string_view::npos)
        return text::trim(t.substr(1, t.size() - 2));
    return t;
}

// An expression as a keyword's value: after an optional "=" (PARAM=x as
// well as PARAM x), optionally quoted.
std::string_view expr_text(std::string_view t) { return unquoted(strip_eq(t)); }

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) { return ostrel::nearest::edit_distance(a, b); }

// Builds logical lines: ".meas x" followed by "+ FIND V(a)" becomes ".meas x FIND V(a)". Trailing
// carriage returns are dropped, and a final newline adds no empty line.
std::vector<std::string> join_continuations(std::string_view t) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < t.size()) {
        std::size_t lf = t.find('\n', start);
        std::string_view line = t.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        start = lf == std::string_view::npos ? t.size() : lf + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view lead = text::trim_start(line);
        // A "+" line with nothing before it has no line to extend, so it is kept as an ordinary
        // line, plus sign included.
        if (!lead.empty() && lead[0] == '+' && !out.empty()) {
            out.back() += ' ';
            out.back() += text::trim(lead.substr(1));
        } else {
            out.emplace_back(line);
        }
    }
    return out;
}

// Returns the logical lines before the first .end; that line and everything after it are dropped.
std::vector<std::string> netlist_lines(std::string_view netlist) {
    auto lines = join_continuations(netlist);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view t = text::trim(lines[i]);
        if (!text::starts_with_nocase(t, ".end")) continue;
        bool ends = t.size() == 4;
        if (!ends) {
            // A longer word such as ".ends" shares the first four characters and must not stop the
            // netlist, so the character after them has to be white space or ";". The size test
            // above guarantees that byte 4 exists.
            char32_t c = uni::decode(t, 4).ch;
            ends = c == ';' || uni::is_whitespace(c);
        }
        if (ends) {
            lines.resize(i);
            break;
        }
    }
    return lines;
}

// A statement that fails to parse is added as an error entry, so one bad line does not hide the
// ones after it.
std::vector<ParsedMeas> parse_netlist_meas(std::string_view netlist) {
    std::vector<ParsedMeas> out;
    for (const std::string& line : netlist_lines(netlist)) {
        // Nine characters hold ".measure" plus its separator. Requiring a space or tab keeps out
        // longer words that merely begin like the directive.
        std::string low = text::ascii_lower(text::trim_start(line).substr(0, 9));
        if (low.starts_with(".meas ") || low.starts_with(".meas\t") || low.starts_with(".measure ") ||
            low.starts_with(".measure\t"))
            out.push_back(parse_meas(line));
    }
    return out;
}

namespace {

// Segment keys are views of these entries, so later comparisons can use the upper-case spelling
// however the user wrote the word.
constexpr std::string_view STATEMENT_KEYWORDS[] = {"FIND", "DERIV", "PARAM", "WHEN", "AT",   "TD",    "RISE",
                                                   "FALL", "CROSS", "AVG",   "MAX",  "MIN",  "PP",    "RMS",
                                                   "INTEG", "FROM", "TO",    "TRIG", "TARG", "VAL"};
// The words that can open a measurement, used for suggestions. Modifiers such as AT or RISE are
// left out, and EXPECTED has to list the same words.
constexpr std::string_view MEAS_KEYWORDS[] = {"FIND", "DERIV", "PARAM", "WHEN", "AVG",  "MAX",
                                              "MIN",  "PP",    "RMS",   "INTEG", "TRIG", "TARG"};
constexpr std::string_view EXPECTED = "FIND, DERIV, PARAM, WHEN, AVG, MAX, MIN, PP, RMS, INTEG, TRIG or TARG";

struct Seg {
    std::string_view key;   // canonical keyword
    std::string_view word;  // as written
    std::string_view value;
};

// The first white-space-separated word of s (after leading white space),
// and the rest after it.
std::pair<std::string_view, std::string_view> first_word(std::string_view s) {
    s = text::trim_start(s);
    std::size_t i = 0;
    while (i < s.size()) {
        auto d = uni::decode(s, i);
        // Decodes whole characters, so white space outside ASCII also ends a word and a multi-byte
        // character is never split.
        if (uni::is_whitespace(d.ch)) break;
        i += d.len;
    }
    return {s.substr(0, i), s.substr(i)};
}

struct Kw {
    std::string_view key;
    std::size_t start, end;
};

// Finds the keywords that divide a statement body, with their byte ranges. Words inside quotes,
// parentheses or braces are skipped, so the "at" in V(at) stays part of the expression. A bare
// word in an expression that equals a keyword does split it, unless quotes or brackets shield it.
std::vector<Kw> keywords(std::string_view body) {
    std::vector<Kw> out;
    int depth = 0;
    bool quoted = false;
    std::size_t i = 0;
    while (i < body.size()) {
        char c = body[i];
        if (c == '\'' || quoted) {
            // Flips the state on a quote and keeps it on other characters. Brackets inside quotes
            // therefore do not change depth.
            quoted = quoted != (c == '\'');
            ++i;
            continue;
        }
        if (c == '(' || c == '{') {
            ++depth, ++i;
            continue;
        }
        if (c == ')' || c == '}') {
            --depth, ++i;
            continue;
        }
        // A keyword has to start the body or follow white space, so the tail of a longer name does
        // not match.
        if (depth == 0 && text::is_ascii_alpha(c) && (i == 0 || text::is_ascii_ws(body[i - 1]))) {
            std::size_t j = i;
            while (j < body.size() && text::is_ascii_alpha(body[j])) ++j;
            // It must also be a complete word, ended by white space, "=" or the end of the body.
            // "AT=1m" qualifies, "AT1" does not.
            if (j == body.size() || text::is_ascii_ws(body[j]) || body[j] == '=') {
                std::string_view word = body.substr(i, j - i);
                for (std::string_view k : STATEMENT_KEYWORDS)
                    if (ostrel::ascii::ieq(word, k)) {
                        out.push_back({k, i, j});
                        break;
                    }
                // The last entry starts at i only if this word was just recorded; then the scan
                // jumps past it.
                if (!out.empty() && out.back().start == i) {
                    i = j;
                    continue;
                }
            }
        }
        ++i;
    }
    return out;
}

// Allows one edit for any keyword, and two only for keywords of four letters or more, since two
// edits would turn nearly any short word into MAX or PP.
std::optional<std::string_view> suggest(std::string_view word) {
    std::string up = text::ascii_upper(word);
    std::optional<std::string_view> best;
    std::size_t best_d = 0;
    for (std::string_view k : MEAS_KEYWORDS) {
        std::size_t d = edit_distance(up, k);
        if (!(d <= 1 || (d == 2 && k.size() >= 4))) continue;
        // The strict comparison keeps the earlier entry on a tie: "MAN" is one edit from both MAX
        // and MIN, and MAX is suggested.
        if (!best || d < best_d) best = k, best_d = d;
    }
    return best;
}

// One statement's parse; every failing step returns its error at once.
class StatementParser {
public:
    // Keeps only a view, so the caller's text must outlive the parser. The segments point into the
    // same text; the finished statement owns copies.
    explicit StatementParser(std::string_view text) : text_(text) {}

    ParsedMeas run();

private:
    // Turns a part of the statement into its byte offset by subtracting pointers. The part must be
    // a view into text_, not a copy, or the offset means nothing.
    std::size_t off(std::string_view part) const {
        auto o = static_cast<std::size_t>(part.data() - text_.data());
        return std::min(o, text_.size());
    }
    ostrel::Unexpected<MeasSyntaxError> err(std::size_t offset, std::string msg) const {
        return ostrel::unexpected(MeasSyntaxError{std::min(offset, text_.size()), std::move(msg), std::string(text_)});
    }
    // The offset comes from the word as typed, while the message names the keyword in its
    // canonical spelling.
    ostrel::Unexpected<MeasSyntaxError> unexpected_seg(const Seg& s) const {
        return err(off(s.word), "unexpected `" + std::string(s.key) + "` here");
    }

    // Proves that t parses as an expression; t is kept as text.
    std::optional<MeasSyntaxError> check(std::string_view t, std::string_view what, std::string_view after) const {
        if (t.empty())
            return err(off(t), "missing " + std::string(what) + " after " + std::string(after)).error();
        auto e = expr::parse_expr(t);
        if (!e) return err(off(t), "bad expression `" + std::string(t) + "`: " + e.error().text).error();
        return std::nullopt;
    }

    // Reads the number of a RISE, FALL or CROSS. LAST is accepted in any case.
    std::optional<MeasSyntaxError> count(const Seg& s, Cond& c) const {
        std::string_view v = strip_eq(s.value);
        if (ostrel::ascii::ieq(v, "last")) {
            c.count = Count::last();
            return std::nullopt;
        }
        auto n = expr::parse_number(v);
        if (!n) return err(off(s.value), std::string(s.key) + " needs a count (a number or LAST)").error();
        // Limited before the cast, because converting a double outside the range of uint32_t is
        // undefined. 0 becomes 1, and the cast drops fractions, so 2.7 becomes 2.
        double x = std::min(std::max(n->first, 1.0), 4294967295.0);
        c.count = Count::nth(static_cast<std::uint32_t>(x));
        return std::nullopt;
    }

    // TD, RISE, FALL, CROSS from segment i on; returns the first index after.
    ostrel::Expected<std::size_t, MeasSyntaxError> modifiers(std::size_t i, Cond& c) const {
        // Modifiers may come in any order, and a repeated one overwrites the earlier: "RISE=1
        // FALL=2" ends as the second fall. The first other keyword stops the loop and is left to
        // the caller.
        for (; i < segs_.size(); ++i) {
            const Seg& s = segs_[i];
            if (s.key == "TD") {
                std::string_view v = expr_text(s.value);
                if (auto e = check(v, "a delay", "TD")) return ostrel::unexpected(*e);
                c.td = std::string(v);
            } else if (s.key == "RISE" || s.key == "FALL" || s.key == "CROSS") {
                c.edge = s.key == "RISE" ? Direction::Rise : s.key == "FALL" ? Direction::Fall : Direction::Cross;
                if (auto e = count(s, c)) return ostrel::unexpected(*e);
            } else {
                break;
            }
        }
        return i;
    }

    // Parses the condition of a WHEN, TRIG or TARG at segment i, in one of three forms: "AT=1m",
    // "V(a) VAL=0.5" or "V(a)=0.5". Returns it with the index of the first segment after its
    // modifiers. The caller must ensure that i is a valid index.
    ostrel::Expected<std::pair<Cond, std::size_t>, MeasSyntaxError> cond(std::size_t i) const {
        Cond c;
        const Seg& s = segs_[i];
        std::size_t next;
        // AT counts as the condition only when the keyword has no value of its own, as in "TRIG
        // AT=1m".
        if (s.value.empty() && i + 1 < segs_.size() && segs_[i + 1].key == "AT") {
            std::string_view v = expr_text(segs_[i + 1].value);
            if (auto e = check(v, "a value", "AT")) return ostrel::unexpected(*e);
            c.at = std::string(v);
            next = i + 2;
        } else if (i + 1 < segs_.size() && segs_[i + 1].key == "VAL") {
            std::string_view v = expr_text(segs_[i + 1].value);
            const std::string_view lhs = unquoted(s.value);
            if (auto e = check(v, "a value", "VAL")) return ostrel::unexpected(*e);
            if (auto e = check(lhs, "an expression", s.key)) return ostrel::unexpected(*e);
            c.lhs = std::string(lhs);
            c.rhs = std::string(v);
            // The VAL segment belongs to this condition, so two segments are consumed; the "="
            // form below uses one.
            next = i + 2;
        } else {
            auto split = split_eq(s.value);
            if (!split) {
                std::size_t at = s.value.empty() ? off(s.word) : off(s.value);
                return err(at, std::string(s.key) + " needs a condition: <expr>=<value> (or <expr> VAL=<value>)");
            }
            const std::string_view lhs = unquoted(split->first), rhs = unquoted(split->second);
            if (auto e = check(lhs, "an expression", s.key)) return ostrel::unexpected(*e);
            if (auto e = check(rhs, "a value", "=")) return ostrel::unexpected(*e);
            c.lhs = std::string(lhs);
            c.rhs = std::string(rhs);
            next = i + 1;
        }
        auto m = modifiers(next, c);
        if (!m) return ostrel::unexpected(std::move(m).error());
        return std::make_pair(std::move(c), *m);
    }

    // Splits at the first plain "=" outside brackets. "V(a)=0.5" gives "V(a)" and "0.5".
    static std::optional<std::pair<std::string_view, std::string_view>> split_eq(std::string_view v) {
        int depth = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            char c = v[i];
            if (c == '(' || c == '{') ++depth;
            else if (c == ')' || c == '}') --depth;
            else if (c == '=' && depth == 0) {
                // Checking both neighbours keeps comparison operators whole: in "a>=1", "a!=1" and
                // "a==1" no "=" counts as the separator.
                bool next_eq = i + 1 < v.size() && v[i + 1] == '=';
                bool prev_op = i > 0 && (v[i - 1] == '!' || v[i - 1] == '<' || v[i - 1] == '>' || v[i - 1] == '=');
                if (!next_eq && !prev_op) return std::make_pair(text::trim(v.substr(0, i)), text::trim(v.substr(i + 1)));
            }
        }
        return std::nullopt;
    }

    ParsedMeas find(bool deriv);
    ParsedMeas range(std::optional<RangeOp> op);

    std::string_view text_;
    std::vector<Seg> segs_;
};

ParsedMeas StatementParser::run() {
    // Everything from the first ";" on is a comment. Without one, find returns npos and substr
    // keeps the whole text.
    std::string_view work = text_.substr(0, text_.find(';'));
    work = text::trim(work);
    auto [directive, rest] = first_word(work);
    if (!ostrel::ascii::ieq(directive, ".meas") && !ostrel::ascii::ieq(directive, ".measure"))
        return err(0, "not a .meas statement");
    std::optional<AnalysisKind> analysis;
    // The analysis is optional, so this word is consumed only if it matches the table; otherwise
    // it is the name. A measurement named like an analysis therefore needs one in front: ".meas
    // tran op ..." is named "op".
    auto [aword, arest] = first_word(rest);
    {
        std::string up = text::ascii_upper(aword);
        static constexpr std::pair<std::string_view, AnalysisKind> kinds[] = {
            {"TRAN", AnalysisKind::Transient}, {"AC", AnalysisKind::Ac},
            {"DC", AnalysisKind::DcSweep},     {"OP", AnalysisKind::Operating},
            {"TF", AnalysisKind::TransferFunction}, {"NOISE", AnalysisKind::Noise}};
        for (auto& [w, k] : kinds)
            if (up == w) {
                analysis = k;
                rest = arest;
                break;
            }
    }
    auto [name_word, after_name] = first_word(rest);
    const std::size_t work_end = work.size();
    if (name_word.empty()) return err(work_end, "missing measurement name");
    std::string name = ostrel::utf8::lower(name_word);
    std::string_view body = text::trim_start(after_name);
    auto kws = keywords(body);
    // The body has to begin with a keyword. One found further on does not help, because the text
    // before it would belong to no segment.
    if (kws.empty() || kws.front().start != 0) {
        auto [w, _] = first_word(body);
        if (w.empty()) return err(work_end, "missing measurement after the name; expected " + std::string(EXPECTED));
        // Cuts at "=" or "(" so that "AVRG(V(a))" is looked up as "AVRG", which is close enough to
        // suggest AVG.
        std::string_view word = w.substr(0, w.find_first_of("=("));
        if (auto s = suggest(word))
            return err(off(body), "unknown measurement `" + std::string(word) + "` (did you mean " + std::string(*s) + "?)");
        return err(off(body), "unknown measurement `" + std::string(word) + "`; expected " + std::string(EXPECTED));
    }
    // Each value runs from the end of its keyword to the start of the next, or to the end of the
    // body. "FIND V(out) AT=1m" gives FIND with "V(out)" and AT with "=1m"; the "=" is stripped
    // later.
    for (std::size_t k = 0; k < kws.size(); ++k) {
        std::size_t vend = k + 1 < kws.size() ? kws[k + 1].start : body.size();
        segs_.push_back({kws[k].key, body.substr(kws[k].start, kws[k].end - kws[k].start),
                         text::trim(body.substr(kws[k].end, vend - kws[k].end))});
    }

    // Placeholder only: each branch below either assigns result or returns.
    ParsedMeas result = err(0, "");
    std::string_view key = segs_[0].key;
    if (key == "PARAM") {
        if (segs_.size() > 1) return unexpected_seg(segs_[1]);
        const std::string_view v = expr_text(segs_[0].value);
        if (auto e = check(v, "an expression", "PARAM")) return ostrel::unexpected(*e);
        result = MeasStatement{{}, {}, MeasKind{MeasKind::Param{std::string(v)}}, {}};
    } else if (key == "FIND" || key == "DERIV") {
        result = find(key == "DERIV");
    } else if (key == "WHEN") {
        auto c = cond(0);
        if (!c) return ostrel::unexpected(std::move(c).error());
        if (c->second < segs_.size()) return unexpected_seg(segs_[c->second]);
        result = MeasStatement{{}, {}, MeasKind{MeasKind::When{std::move(c->first)}}, {}};
    } else if (key == "TRIG" || key == "TARG" || key == "FROM" || key == "TO") {
        result = range(std::nullopt);
    } else {
        static constexpr std::pair<std::string_view, RangeOp> ops[] = {
            {"AVG", RangeOp::Avg}, {"MAX", RangeOp::Max}, {"MIN", RangeOp::Min},
            {"PP", RangeOp::Pp},   {"RMS", RangeOp::Rms}, {"INTEG", RangeOp::Integ}};
        std::optional<RangeOp> found;
        for (auto& [w, op] : ops)
            if (key == w) found = op;
        // Reached when the statement opens with a word that only modifies others, such as AT, TD,
        // RISE or VAL.
        if (!found) return unexpected_seg(segs_[0]);
        result = range(found);
    }
    if (!result) return result;
    // The branches leave these three fields blank, so they are filled once here, after success is
    // certain. The stored text is the whole statement, comment included.
    result->name = std::move(name);
    result->text = std::string(text_);
    result->analysis = analysis;
    return result;
}

// Handles FIND and DERIV, which differ only in the flag. At most one of AT and WHEN may follow the
// expression, and neither is required.
ParsedMeas StatementParser::find(bool deriv) {
    MeasKind::Find f;
    f.deriv = deriv;
    const std::string_view v = expr_text(segs_[0].value);
    if (auto e = check(v, "an expression", segs_[0].key)) return ostrel::unexpected(*e);
    f.expr = std::string(v);
    std::size_t i = 1;
    if (i < segs_.size() && segs_[i].key == "AT") {
        std::string_view v = expr_text(segs_[i].value);
        if (auto e = check(v, "a value", "AT")) return ostrel::unexpected(*e);
        f.at = std::string(v);
        // Modifiers after AT are checked for syntax and consumed, but their values are discarded
        // because this form has no condition to hold them.
        Cond ignored;
        auto m = modifiers(i + 1, ignored);
        if (!m) return ostrel::unexpected(std::move(m).error());
        i = *m;
    } else if (i < segs_.size() && segs_[i].key == "WHEN") {
        auto c = cond(i);
        if (!c) return ostrel::unexpected(std::move(c).error());
        f.when = std::move(c->first);
        i = c->second;
    }
    if (i < segs_.size()) return unexpected_seg(segs_[i]);
    return MeasStatement{{}, {}, MeasKind{std::move(f)}, {}};
}

// Handles an operation over a range as well as plain TRIG/TARG. With an operation, segment 0 holds
// its expression and the loop starts at 1; without one, segment 0 is itself a limit or trigger.
// Limits may come in either order, and a repeated one replaces the earlier.
ParsedMeas StatementParser::range(std::optional<RangeOp> op) {
    MeasKind::Range r;
    std::size_t i = 0;
    if (op) {
        const std::string_view v = expr_text(segs_[0].value);
        if (auto e = check(v, "an expression", segs_[0].key)) return ostrel::unexpected(*e);
        r.op = std::make_pair(*op, std::string(v));
        i = 1;
    }
    // Remembered for the error offset below. The pointer stays valid because segs_ no longer
    // changes once run has filled it.
    const Seg* first_trig = nullptr;
    while (i < segs_.size()) {
        const Seg& s = segs_[i];
        if (s.key == "FROM" || s.key == "TO") {
            std::string_view v = expr_text(s.value);
            if (auto e = check(v, "a value", s.key)) return ostrel::unexpected(*e);
            (s.key == "FROM" ? r.from : r.to) = std::string(v);
            ++i;
        } else if (s.key == "TRIG" || s.key == "TARG") {
            if (!first_trig) first_trig = &s;
            auto c = cond(i);
            if (!c) return ostrel::unexpected(std::move(c).error());
            (s.key == "TRIG" ? r.trig : r.targ) = std::move(c->first);
            i = c->second;
        } else {
            return unexpected_seg(s);
        }
    }
    // Checked after the loop because the two styles can appear in any order. If trig or targ is
    // set, first_trig is set too, so it can be dereferenced.
    if ((r.from || r.to) && (r.trig || r.targ))
        return err(off(first_trig->word), "FROM/TO cannot be combined with TRIG/TARG");
    // Rejects statements made of FROM and TO alone, which give limits but nothing to measure.
    if (!r.op && !r.trig && !r.targ)
        return err(off(segs_[0].word), "TRIG/TARG or an operation (AVG, MAX, ...) is required");
    return MeasStatement{{}, {}, MeasKind{std::move(r)}, {}};
}

}  // namespace

// Trimming first makes the directive start at offset 0, so error offsets count from the trimmed
// statement, not from the caller's line.
ParsedMeas parse_meas(std::string_view t) {
    return StatementParser(text::trim(t)).run();
}

}  // namespace ostrel_wave::meas
