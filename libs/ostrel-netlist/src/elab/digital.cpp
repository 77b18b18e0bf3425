/*
 * Parses the lines of a .digital block into logic models and digital instances, and words the
 * warning for a `data=` list cut off by a semicolon. block drives the parsing: each line is split
 * by tokens, has its assignments glued by join_assignments, and then goes to model_line or becomes
 * an instance. Values are evaluated by value in the instance's frame, and pins are widened to nets
 * by expand_bus. Results land in b.circuit.digital; a faulty line gives a diagnostic and the next
 * line is still read.
 */
#include "ostrel_netlist/elab/digital.hpp"

#include <charconv>

#include "ostrel_expr/lexer.hpp"
#include "ostrel_expr/parser.hpp"
#include "ostrel_netlist/elab/build.hpp"
#include "ostrel_units/units.hpp"

#include "../text.hpp"

namespace ostrel_netlist::elab::digital {

namespace {

// `=` and `.` are not list characters, so another key=value after `data=` makes semicolon_list
// return nothing.
bool is_list_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '\t' || c == ',';
}

// The last "data=" (any ASCII case) that begins the text or follows white space.
std::optional<std::size_t> last_data_key(std::string_view s) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i + 5 <= s.size(); ++i) {
        if (!text::iequals_ascii(s.substr(i, 5), "data=")) continue;
        if (i == 0 || text::is_ws(text::char_at(s, text::prev_char_start(s, i)).ch)) found = i;
    }
    return found;
}

}  // namespace

// Takes the text on each side of a `;` and returns a warning only if the `;` seems meant as a list
// separator: it touches a non-empty `data=` list, and a digit comes next. With `data=0,1` before
// and `2,3` after, the last item is `1` and the message quotes `1;2,3`. A blank before the `;`
// marks an ordinary comment and gives no message.
std::optional<std::string> semicolon_list(std::string_view before, std::string_view after) {
    if (before.empty() || text::trimmed_end(before) != before.size()) return std::nullopt;
    auto key = last_data_key(before);
    if (!key) return std::nullopt;
    std::string_view list = before.substr(*key + 5);
    if (list.empty()) return std::nullopt;
    for (char c : list)
        if (!is_list_char(c)) return std::nullopt;
    std::string_view rest = after.substr(text::leading_ws(after));
    if (rest.empty() || rest[0] < '0' || rest[0] > '9') return std::nullopt;
    std::size_t cut = list.find_last_of(" ,\t");
    std::string_view item = cut == std::string_view::npos ? list : list.substr(cut + 1);
    std::size_t end = 0;
    // Counts up to 24 whole characters, not bytes, so the quoted excerpt cannot end inside a
    // multi-byte character.
    for (int n = 0; n < 24 && end < rest.size(); ++n) end += text::char_at(rest, end).len;
    std::string shown(rest.substr(0, end));
    std::string it(item);
    return "`" + it + ";" + shown + "`: `;` starts a comment, so the `data=` list ends at `" + it +
           "` and the rest of the line is ignored; separate list items with commas or spaces";
}

}  // namespace ostrel_netlist::elab::digital

namespace ostrel_netlist::elab::digital {

namespace {

using diag::DiagCode;
using ostrel_expr::lexer::fold;

constexpr std::int64_t MAX_BUS_SPAN = 4096;

// White space splits, except inside double quotes and braces.
std::vector<std::string> tokens(std::string_view line) {
    // Quotes and braces stay in the token, since value needs them to tell text from expressions.
    // Tokens are never empty, which join_assignments and block rely on when they read the first
    // character. An unclosed quote takes in the rest of the line.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    int braces = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        auto c = text::char_at(line, i);
        if (!quoted && braces == 0 && text::is_ws(c.ch)) {
            if (!cur.empty()) out.push_back(std::move(cur));
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            cur.clear();
        } else {
            if (c.ch == '"') quoted = !quoted;
            if (!quoted && c.ch == '{') ++braces;
            if (!quoted && c.ch == '}' && braces > 0) --braces;
            cur.append(line.substr(i, c.len));
        }
        i += c.len;
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// key = value, key =value and key= value all become key=value.
std::vector<std::string> join_assignments(const std::vector<std::string>& in) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::string& t = in[i];
        if (t == "=" && !out.empty()) {
            out.back() += '=';
            if (i + 1 < in.size()) out.back() += in[++i];
        } else if (t.front() == '=' && !out.empty()) {
            out.back() += t;
        } else {
            out.push_back(t);
        }
        // Covers `td= 1n`, where the token ends in `=` and the value is the next token.
        if (out.back().back() == '=' && i + 1 < in.size()) out.back() += in[++i];
    }
    return out;
}

// from_chars accepts a minus but no plus, hence the prefix removal. The whole text must be
// consumed, so `3x`, an empty index or one beyond 64 bits gives none.
std::optional<std::int64_t> bus_index(std::string_view t) {
    t = text::trim(t);
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

// Needs at least `.model`, a name and a type. A bad parameter is reported and skipped while the
// others are kept, and a later model of the same name replaces the earlier one.
void model_line(build::Builder& b, const std::vector<std::string>& toks, source::Span span) {
    if (toks.size() < 3) {
        b.error(DiagCode::Syntax, ".model: expected <name> logic", span);
        return;
    }
    std::string_view third = toks[2];
    auto paren = third.find('(');
    std::string type = fold(third.substr(0, paren));
    if (type != "logic") {
        b.error(DiagCode::Syntax,
                "`.model " + toks[1] + " " + type + "`: a .digital block only takes `logic` models",
                span);
        return;
    }
    circuit::DigitalModel m;
    m.name = fold(toks[1]);
    std::vector<std::string_view> pieces;
    // In `logic(a=1 b=2)` the first parameter is stuck to the type, so `a=1` is cut out here; the
    // loop below strips the parentheses left on the other pieces.
    if (paren != std::string_view::npos) pieces.push_back(third.substr(paren + 1));
    for (std::size_t i = 3; i < toks.size(); ++i) pieces.push_back(toks[i]);
    for (std::string_view p : pieces) {
        while (!p.empty() && (p.front() == '(' || p.front() == ')')) p.remove_prefix(1);
        while (!p.empty() && (p.back() == '(' || p.back() == ')')) p.remove_suffix(1);
        if (p.empty()) continue;
        auto eq = p.find('=');
        if (eq == std::string_view::npos) {
            b.error(DiagCode::Syntax, "Bad model parameter `" + std::string(p) + "`", span);
            continue;
        }
        auto n = ostrel_units::parse_number_with(p.substr(eq + 1), false);
        if (!n) {
            b.error(DiagCode::BadValue, "Bad value `" + std::string(p) + "`", span);
            continue;
        }
        m.params.insert_or_assign(fold(p.substr(0, eq)), *n);
    }
    b.circuit.digital.make().models.insert_or_assign(m.name, std::move(m));
}

}  // namespace

// Tries a number, then a braced expression, then plain text with its outer quotes removed. Only a
// braced expression that fails to parse or evaluate gives none; the caller then reports it.
std::optional<std::variant<double, std::string>> value(std::string_view t, frame::Frame& f) {
    if (auto n = ostrel_units::parse_number_with(t, false)) return *n;
    if (t.size() >= 2 && t.front() == '{' && t.back() == '}') {
        auto e = ostrel_expr::parser::parse(t.substr(1, t.size() - 2), false,
                                            ostrel_expr::ProfileKind::Param);
        if (!e) return std::nullopt;
        auto v = f.eval_expr(*e, source::Span{});
        if (!v) return std::nullopt;
        if (v->is_num()) return v->as_num();
        return v->to_text();
    }
    while (!t.empty() && t.front() == '"') t.remove_prefix(1);
    while (!t.empty() && t.back() == '"') t.remove_suffix(1);
    return std::string(t);
}

// Keeps the written direction: `d[2:0]` gives d[2], d[1], d[0], and `d[0:2]` the reverse. Indices
// are printed afresh, so `d[+03]` and `d[3]` name the same net. A token without `[` comes back as
// the only entry.
std::optional<std::vector<std::string>> expand_bus(std::string_view token) {
    auto open = token.find('[');
    if (open == std::string_view::npos) return std::vector<std::string>{std::string(token)};
    if (open == 0 || token.back() != ']') return std::nullopt;
    std::string_view name = token.substr(0, open);
    std::string_view inside = token.substr(open + 1, token.size() - open - 2);
    auto colon = inside.find(':');
    auto bit = [&](std::int64_t i) { return std::string(name) + "[" + std::to_string(i) + "]"; };
    if (colon == std::string_view::npos) {
        auto i = bus_index(inside);
        if (!i) return std::nullopt;
        return std::vector<std::string>{bit(*i)};
    }
    auto a = bus_index(inside.substr(0, colon));
    auto z = bus_index(inside.substr(colon + 1));
    if (!a || !z) return std::nullopt;
    // Compared without subtracting, so extreme indices cannot overflow.
    std::int64_t lo = std::min(*a, *z), hi = std::max(*a, *z);
    // The limit is on the distance, so d[0:4096] passes with 4097 bits and d[0:4097] is refused.
    // Adding is used for a negative lo and subtracting otherwise, as neither can then overflow.
    if (lo < 0 ? hi > lo + MAX_BUS_SPAN : hi - lo > MAX_BUS_SPAN) return std::nullopt;
    std::vector<std::string> out;
    std::int64_t step = *a >= *z ? -1 : 1;
    // The end test comes before the step, so i never moves past the last index, even at the 64-bit
    // limits.
    for (std::int64_t i = *a;; i += step) {
        out.push_back(bit(i));
        if (i == *z) break;
    }
    return out;
}

void block(build::Builder& b, const build::Inst& inst, const std::vector<std::string>& lines,
           const std::vector<source::Span>& spans, source::Span block_span) {
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const std::string& raw = lines[li];
        // Lines and spans run in parallel; a line without its own span is reported at the whole
        // block.
        const source::Span span = li < spans.size() ? spans[li] : block_span;
        std::string_view line = text::trim(raw);
        if (line.empty() || line[0] == '*' || line[0] == ';') continue;
        line = text::trim(line.substr(0, line.find(';')));
        auto toks = join_assignments(tokens(line));
        if (toks.empty()) continue;
        if (fold(toks[0]) == ".model") {
            model_line(b, toks, span);
            continue;
        }
        if (toks[0][0] == '.') {
            b.error(DiagCode::Syntax,
                    "Unexpected statement in .digital block: `" + std::string(line) + "`", span);
            continue;
        }
        if (toks.size() == 1) {
            b.error(DiagCode::Syntax,
                    ".digital: expected `<name> <type> <pins...>` in `" + std::string(line) + "`",
                    span);
            continue;
        }
        circuit::DigitalInst d;
        d.name = inst.flat(toks[0]);
        d.kind = fold(toks[1]);
        d.span = span;
        d.origin = b.origin(span);
        bool ok = true;
        for (std::size_t i = 2; i < toks.size(); ++i) {
            const std::string& t = toks[i];
            auto eq = t.find('=');
            if (eq != std::string::npos) {
                auto v = value(std::string_view(t).substr(eq + 1), *inst.frame);
                if (!v) {
                    b.error(DiagCode::BadValue, "Bad value `" + t + "`", span);
                    ok = false;
                } else if (auto* n = std::get_if<double>(&*v)) {
                    d.params.insert_or_assign(fold(t.substr(0, eq)), *n);
                } else {
                    d.text.insert_or_assign(fold(t.substr(0, eq)), std::get<std::string>(*v));
                }
                continue;
            }
            // The position counts pins stored so far, not tokens, so an assignment between pins
            // does not shift the analog one.
            std::size_t pos = d.pins.size();
            // The converters touch the analog circuit at one pin: the second of a2d and adc, the
            // first of d2a and dac. That pin becomes a circuit node id, while the others stay
            // lists of net names, with a whole bus as one pin.
            bool analog = ((d.kind == "a2d" || d.kind == "adc") && pos == 1) ||
                          ((d.kind == "d2a" || d.kind == "dac") && pos == 0);
            if (analog) {
                d.pins.push_back({circuit::DigitalPin::Analog{b.node_id(b.flat_node(inst, t))}});
                continue;
            }
            auto bits = expand_bus(fold(t));
            if (!bits) {
                b.error(DiagCode::Syntax, "Bad bus `" + t + "`", span);
                ok = false;
                continue;
            }
            circuit::DigitalPin::Nets nets;
            for (const auto& bit : *bits) nets.names.push_back(b.flat_node(inst, bit));
            d.pins.push_back({std::move(nets)});
        }
        // An instance with a bad token is dropped only after all its tokens were read, so each
        // problem on the line is reported.
        if (ok) b.circuit.digital.make().instances.push_back(std::move(d));
    }
}

}  // namespace ostrel_netlist::elab::digital
