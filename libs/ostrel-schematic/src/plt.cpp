/*
 * Reads plot settings text into sections, panes and properties and writes them back so that lines
 * whose meaning did not change can be kept as they were. parse_str walks the lines, tracks brace
 * depth and sends the lines inside braces through parse_prop, which picks a strict parser by key.
 * A value that does not fit its parser is kept as raw text instead of being refused. to_text gives
 * the writer the old raw line, a freshly formatted one and a flag saying whether the two still
 * agree. The parsers and fmt_value are two halves of one format and have to be changed together.
 */
#include "ostrel_schematic/plt.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "document.hpp"
#include "ostrel_support/encoding.hpp"

namespace ostrel_schematic {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, one or more ASCII digits and nothing else, in range.
std::optional<std::int64_t> parse_i64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!is_digit(c)) return std::nullopt;
    // The magnitude is read unsigned because the lowest value has no positive twin:
    // -9223372036854775808 is accepted, the same digits without the sign are refused. The digit
    // check above matters, since from_chars would read 1x as 1.
    std::uint64_t mag = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), mag);
    if (r.ec != std::errc()) return std::nullopt;
    if (neg) {
        if (mag > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - mag);
    }
    if (mag > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(mag);
}

std::optional<std::uint64_t> parse_count(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!is_digit(c)) return std::nullopt;
    std::uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc()) return std::nullopt;
    return v;
}

bool iequal(std::string_view a, std::string_view b) { return iequals_ascii(a, b); }

// Running i up to and including s.size() closes the last piece. Empty pieces are kept, so a,,b
// gives three and an empty text gives one; callers check the number of fields by this. The pieces
// are views into s.
std::vector<std::string_view> split_all(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Exactly one UTF-8 character between single quotes: 'k' and ' ' fit, '' and 'ab' do not. The
// result is a string because the character can take several bytes.
std::optional<std::string> parse_prefix(std::string_view s) {
    if (s.size() < 3 || s.front() != '\'' || s.back() != '\'') return std::nullopt;
    auto inner = s.substr(1, s.size() - 2);
    if (ostrel::encoding::utf8_decode(inner, 0).len != inner.size()) return std::nullopt;
    return std::string(inner);
}

std::optional<PlotPoint> parse_point(std::string_view s) {
    s = trim(s);
    if (s.size() < 2 || s.front() != '(' || s.back() != ')') return std::nullopt;
    auto parts = split_all(s.substr(1, s.size() - 2), ',');
    if (parts.size() != 2) return std::nullopt;
    auto x = parse_num(parts[0]);
    auto y = parse_num(parts[1]);
    if (!x || !y) return std::nullopt;
    return PlotPoint{*x, *y};
}

std::optional<std::vector<std::string_view>> paren_parts(std::string_view s, std::size_t n) {
    if (s.size() < 2 || s.front() != '(' || s.back() != ')') return std::nullopt;
    auto parts = split_all(s.substr(1, s.size() - 2), ',');
    if (parts.size() != n) return std::nullopt;
    return parts;
}

// Reads text like ('m',0,0,0.001,0.01): prefix, flag, lo, step, hi. The prefix and the flag allow
// no blanks round them; the three numbers do.
std::optional<Axis> parse_axis(std::string_view v) {
    auto p = paren_parts(v, 5);
    if (!p) return std::nullopt;
    auto prefix = parse_prefix((*p)[0]);
    auto flag = parse_i64((*p)[1]);
    auto lo = parse_num((*p)[2]), step = parse_num((*p)[3]), hi = parse_num((*p)[4]);
    if (!prefix || !flag || !lo || !step || !hi) return std::nullopt;
    return Axis{*prefix, *flag, *lo, *step, *hi};
}

std::optional<UnitAxis> parse_unit_axis(std::string_view v) {
    auto p = paren_parts(trim(v), 7);
    if (!p) return std::nullopt;
    auto prefix = parse_prefix((*p)[0]);
    auto a = parse_i64((*p)[1]), b = parse_i64((*p)[2]), c = parse_i64((*p)[3]);
    auto lo = parse_num((*p)[4]), step = parse_num((*p)[5]), hi = parse_num((*p)[6]);
    if (!prefix || !a || !b || !c || !lo || !step || !hi) return std::nullopt;
    return UnitAxis{*prefix, *a, *b, *c, *lo, *step, *hi};
}

// A double-quoted text (no escapes) and what follows it, leading white
// space removed.
std::optional<std::pair<std::string_view, std::string_view>> parse_quoted(std::string_view s) {
    if (s.empty() || s[0] != '"') return std::nullopt;
    auto close = s.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::make_pair(s.substr(1, close - 1), trim_start(s.substr(close + 1)));
}

// The form is a count and then items, as in 1 {3,0,"V(out)"}. A lone 0 with no space after it is a
// valid empty list.
std::optional<std::vector<Trace>> parse_traces(std::string_view v) {
    std::string_view count_text = v, rest;
    if (auto sp = v.find(' '); sp != std::string_view::npos) {
        count_text = trim(v.substr(0, sp));
        rest = trim_start(v.substr(sp + 1));
    }
    auto count = parse_count(count_text);
    if (!count) return std::nullopt;
    std::vector<Trace> out;
    while (!rest.empty()) {
        if (rest[0] != '{') return std::nullopt;
        rest.remove_prefix(1);
        auto c1 = rest.find(',');
        if (c1 == std::string_view::npos) return std::nullopt;
        auto id = parse_i64(rest.substr(0, c1));
        rest.remove_prefix(c1 + 1);
        auto c2 = rest.find(',');
        if (c2 == std::string_view::npos) return std::nullopt;
        auto axis = parse_i64(rest.substr(0, c2));
        rest.remove_prefix(c2 + 1);
        if (!id || !axis || rest.empty() || rest[0] != '"') return std::nullopt;
        rest.remove_prefix(1);
        auto end = rest.find("\"}");
        if (end == std::string_view::npos) return std::nullopt;
        std::string expr;
        auto body = rest.substr(0, end);
        for (std::size_t i = 0; i < body.size(); ++i) {
            expr.push_back(body[i]);
            // Two quotes stand for one inside an expression; fmt_value doubles them again.
            if (body[i] == '"' && i + 1 < body.size() && body[i + 1] == '"') ++i;
        }
        out.push_back(Trace{*id, *axis, std::move(expr)});
        rest = trim_start(rest.substr(end + 2));
    }
    // A count that disagrees with the items refuses the value, which keeps the line as raw text
    // rather than quietly correcting the count.
    if (out.size() != *count) return std::nullopt;
    return out;
}

// The form is a quoted style, two whole numbers and two points, as in "x" 1 0 (0,1) (2,3). Just
// the first three spaces split, so blanks in the last point get through and blanks in the first do
// not.
std::optional<PltGraphic> parse_graphic(std::string_view v) {
    auto q = parse_quoted(v);
    if (!q) return std::nullopt;
    std::string_view rem = q->second;
    std::string_view pieces[4];
    std::size_t n = 0;
    while (n < 3) {
        auto sp = rem.find(' ');
        if (sp == std::string_view::npos) break;
        pieces[n++] = rem.substr(0, sp);
        rem.remove_prefix(sp + 1);
    }
    pieces[n++] = rem;
    if (n != 4) return std::nullopt;
    auto a = parse_i64(pieces[0]), b = parse_i64(pieces[1]);
    auto p1 = parse_point(pieces[2]), p2 = parse_point(pieces[3]);
    if (!a || !b || !p1 || !p2) return std::nullopt;
    return PltGraphic{std::string(q->first), *a, *b, *p1, *p2};
}

// The form is a quoted style, a whole number, a point and free text after " ;", as in "x" 1 (2,3)
// ;note. The first " ;" ends the point, so the text itself may hold more semicolons and keeps the
// blanks in front of it.
std::optional<PltLabel> parse_label(std::string_view v) {
    auto q = parse_quoted(v);
    if (!q) return std::nullopt;
    std::string_view rem = q->second;
    auto sp = rem.find(' ');
    if (sp == std::string_view::npos) return std::nullopt;
    auto a = parse_i64(rem.substr(0, sp));
    rem.remove_prefix(sp + 1);
    auto semi = rem.find(" ;");
    if (!a || semi == std::string_view::npos) return std::nullopt;
    auto pos = parse_point(rem.substr(0, semi));
    if (!pos) return std::nullopt;
    return PltLabel{std::string(q->first), *a, *pos, std::string(rem.substr(semi + 2))};
}

// Empty text gives an empty list, and one bad number refuses the lot: 1 2 x gives nothing.
std::optional<std::vector<std::int64_t>> parse_int_list(std::string_view v) {
    std::vector<std::int64_t> out;
    std::size_t i = 0;
    while (i < v.size()) {
        auto rest = trim_start(v.substr(i));
        if (rest.empty()) break;
        std::size_t start = v.size() - rest.size();
        std::size_t end = start;
        while (end < v.size()) {
            auto c = ostrel::encoding::utf8_decode(v, end);
            // A character is white space when trimming it leaves nothing. Going by whole
            // characters keeps a multi-byte one from being cut in two.
            if (trim_start(v.substr(end, c.len)).empty()) break;
            end += c.len;
        }
        auto n = parse_i64(v.substr(start, end - start));
        if (!n) return std::nullopt;
        out.push_back(*n);
        i = end;
    }
    return out;
}

bool one_of(std::string_view key, std::initializer_list<std::string_view> keys) {
    for (auto k : keys)
        if (k == key) return true;
    return false;
}

// Nothing is returned both for an unknown key and for a known key with a value out of form;
// parse_prop treats the two alike. Keys are compared with case, so log is not Log.
std::optional<PltValue> parse_value(std::string_view key, std::string_view v) {
    if (one_of(key, {"X", "Y[0]", "Y[1]"})) {
        if (auto a = parse_axis(v)) return PltAxis{*a};
    } else if (one_of(key, {"Amps", "Volts"})) {
        if (auto a = parse_unit_axis(v)) return PltUnitAxis{std::nullopt, *a};
    } else if (key == "Units") {
        if (auto q = parse_quoted(v))
            if (auto a = parse_unit_axis(q->second)) return PltUnitAxis{std::string(q->first), *a};
    } else if (one_of(key, {"Log", "PltPhi"})) {
        if (auto l = parse_int_list(v)) return PltInts{*l};
    } else if (one_of(key, {"Npanes", "PltMag", "PltDel", "PltReal", "PltImag", "Nyquist", "GridStyle", "EyeDiagram",
                            "Active Pane", "LargePixels", "Representation", "NeyeDiagPeriods"})) {
        if (auto n = parse_i64(v)) return PltInt{*n};
    } else if (key == "traces") {
        if (auto t = parse_traces(v)) return PltTraces{*t};
    } else if (one_of(key, {"Line", "Arrow", "Circle", "Rectangle"})) {
        if (auto g = parse_graphic(v)) return *g;
    } else if (key == "Text") {
        if (auto l = parse_label(v)) return *l;
    } else if (key == "Parametric") {
        if (auto q = parse_quoted(v); q && q->second.empty()) return PltStr{std::string(q->first)};
    } else if (key == "StepLegend") {
        if (auto p = parse_point(v)) return PltPoint{*p};
    }
    return std::nullopt;
}

void fmt_point(std::string& out, const PlotPoint& p) {
    out += '(';
    out += fmt_g(p.x);
    out += ',';
    out += fmt_g(p.y);
    out += ')';
}

std::string prop_line(const PltProp& p, std::string_view indent) {
    // An empty key marks a line that could not be parsed; its value is the whole line, indent
    // included.
    if (p.key.empty()) return fmt_value(p.value);
    std::string s(indent);
    s += p.key;
    s += ": ";
    s += fmt_value(p.value);
    return s;
}

// Reads the raw line again and compares meaning, not spelling, so a number written as 1.0 can stay
// so as long as it was not edited. When raw holds no line there is nothing to keep and the answer
// is no.
bool prop_unchanged(const PltProp& p) {
    auto last = p.raw.line();
    if (!last) return false;
    if (p.key.empty()) return true;
    auto again = parse_prop(*last);
    return again && again->first == p.key && again->second == p.value;
}

// Indentation is ignored, so a brace or header indented in another way still counts as unchanged.
bool trimmed_is(const Raw& raw, std::string_view want) {
    auto last = raw.line();
    return last && trim(*last) == want;
}

}  // namespace

// Reads a plain decimal or a spelling of inf or nan, with blanks round it, and refuses the rest:
// .5 and 5. fit, a lone point or 1e does not. The sign is taken off before from_chars because that
// does not accept a plus.
std::optional<double> parse_num(std::string_view text) {
    std::string_view s = trim(text);
    if (iequal(s, "inf") || iequal(s, "+inf")) return std::numeric_limits<double>::infinity();
    if (iequal(s, "-inf")) return -std::numeric_limits<double>::infinity();
    bool neg = false;
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        neg = body[0] == '-';
        body.remove_prefix(1);
    }
    if (iequal(body, "inf") || iequal(body, "infinity"))
        return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (iequal(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    // digits [. digits] [e [sign] digits], at least one mantissa digit
    std::size_t i = 0, mant_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++mant_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++mant_digits;
    }
    if (mant_digits == 0) return std::nullopt;
    std::size_t mant_end = i;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, decided by
        // where the first significant digit stands.
        long exp10 = 0;
        if (mant_end < body.size()) {
            auto e = body.substr(mant_end + 1);
            bool eneg = !e.empty() && e[0] == '-';
            if (!e.empty() && (e[0] == '+' || e[0] == '-')) e.remove_prefix(1);
            long ev = 0;
            // Held at 100000, far past what a double can hold, so a long run of exponent digits
            // cannot overflow.
            for (char c : e) ev = std::min(ev * 10 + (c - '0'), 100000L);
            exp10 = eneg ? -ev : ev;
        }
        auto m = body.substr(0, mant_end);
        auto point = m.find('.');
        if (point == std::string_view::npos) point = m.size();
        auto first = m.find_first_of("123456789");
        // lead is the power of ten of the first non-zero digit. 123e400 has lead 2, and 2 + 400 is
        // above zero: infinity. 0.001e-400 has lead -3, and -403 gives zero.
        long lead = first == std::string_view::npos ? -100000L
                    : first < point                 ? static_cast<long>(point - first - 1)
                                                    : -static_cast<long>(first - point);
        v = lead + exp10 > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return neg ? -v : v;
}

// The first colon splits, so the value may hold colons of its own. A line without a colon gives
// nothing; a line with one gives a pair, with the value as PltRaw when parse_value has no answer.
std::optional<std::pair<std::string, PltValue>> parse_prop(std::string_view line) {
    std::string_view t = trim(line);
    auto colon = t.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string key(trim(t.substr(0, colon)));
    std::string_view v = trim(t.substr(colon + 1));
    auto value = parse_value(key, v);
    if (!value) return std::make_pair(std::move(key), PltValue(PltRaw{std::string(v)}));
    return std::make_pair(std::move(key), std::move(*value));
}

std::string fmt_g(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    if (x == 0) return std::signbit(x) ? "-0" : "0";
    char buf[64];
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written 0.3. A value that
    // needs more digits comes back slightly changed when it is read again. The longest result is
    // well under 64 characters, so the error code is not looked at.
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

// Writes the value without its key, in the form parse_value reads for it. A new alternative of
// PltValue needs a branch of its own here unless its value member is plain text, as the last
// branch takes what is left.
std::string fmt_value(const PltValue& value) {
    std::string s;
    auto axis_tail = [&s](double lo, double step, double hi) {
        for (double d : {lo, step, hi}) {
            s += ',';
            s += fmt_g(d);
        }
        s += ')';
    };
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, PltInt>) {
                append_int(s, v.value);
            } else if constexpr (std::is_same_v<T, PltInts>) {
                for (std::size_t i = 0; i < v.value.size(); ++i) {
                    if (i) s += ' ';
                    append_int(s, v.value[i]);
                }
            } else if constexpr (std::is_same_v<T, PltNum>) {
                s += fmt_g(v.value);
            } else if constexpr (std::is_same_v<T, PltAxis>) {
                s += "('" + v.value.prefix + "',";
                append_int(s, v.value.flag);
                axis_tail(v.value.lo, v.value.step, v.value.hi);
            } else if constexpr (std::is_same_v<T, PltUnitAxis>) {
                if (v.unit) s += '"' + *v.unit + "\" ";
                s += "('" + v.axis.prefix + "'";
                for (auto n : {v.axis.a, v.axis.b, v.axis.c}) {
                    s += ',';
                    append_int(s, n);
                }
                axis_tail(v.axis.lo, v.axis.step, v.axis.hi);
            } else if constexpr (std::is_same_v<T, PltTraces>) {
                // The count is taken from the list, so it stays right after traces are added or
                // removed; parse_traces refuses a wrong one.
                append_int(s, static_cast<std::int64_t>(v.value.size()));
                for (const Trace& t : v.value) {
                    s += " {";
                    append_int(s, t.id);
                    s += ',';
                    append_int(s, t.axis);
                    s += ",\"";
                    for (char c : t.expr) {
                        s += c;
                        if (c == '"') s += '"';
                    }
                    s += "\"}";
                }
            } else if constexpr (std::is_same_v<T, PltStr>) {
                s += '"' + v.value + '"';
            } else if constexpr (std::is_same_v<T, PltGraphic>) {
                s += '"' + v.style + "\" ";
                append_int(s, v.a);
                s += ' ';
                append_int(s, v.b);
                s += ' ';
                fmt_point(s, v.p1);
                s += ' ';
                fmt_point(s, v.p2);
            } else if constexpr (std::is_same_v<T, PltLabel>) {
                s += '"' + v.style + "\" ";
                append_int(s, v.a);
                s += ' ';
                fmt_point(s, v.pos);
                s += " ;";
                s += v.text;
            } else if constexpr (std::is_same_v<T, PltPoint>) {
                fmt_point(s, v.value);
            } else {
                s += v.value;
            }
        },
        value);
    return s;
}

ostrel::Expected<PlotSettings, SchematicError> PlotSettings::read(const std::string& path) { return read_document<PlotSettings>(path); }

PlotSettings PlotSettings::parse(std::string_view bytes) { return parse_document<PlotSettings>(bytes); }

// depth is 0 outside sections, 1 inside a section and 2 inside a pane. A header, {, {, a property,
// } and } leave it at 0, 1, 2, 2, 1 and 0. A line out of place does not end the reading: it goes
// to diagnostics and is kept.
PlotSettings PlotSettings::parse_str(std::string_view text) {
    PlotSettings p;
    p.source = SourceInfo{Encoding::Ascii, Newline::Crlf, true};
    int depth = 0;
    // Set by a header and cleared by its {, so a { without a header is stray. A stray line between
    // the two does not clear it.
    bool header = false;
    p.trailing = walk_lines(text, [&](const RawLine& rl, std::uint64_t no, Raw raw) {
        const std::string_view t = trim(rl.text);
        // Closing braces are tested before properties. back() is valid because depth 1 is reached
        // only after a section was added, and depth 2 only after a pane was.
        if (depth > 0 && (t == "}" || t == "},")) {
            if (depth == 2)
                p.sections.back().panes.back().close_raw = std::move(raw);
            else
                p.sections.back().close_raw = std::move(raw);
            --depth;
        } else if (depth == 1 && t == "{") {
            p.sections.back().panes.push_back(Pane{{}, std::move(raw), Raw()});
            depth = 2;
        } else if (depth > 0) {
            // Properties go to the innermost open level. A second { inside a pane lands here too,
            // has no colon and is kept as unparsable.
            std::vector<PltProp>& props = depth == 2 ? p.sections.back().panes.back().props : p.sections.back().props;
            auto prop = parse_prop(rl.text);
            if (!prop) {
                p.diagnostics.push_back({no, "unparsable line"});
                props.push_back(PltProp{"", PltRaw{std::string(rl.text)}, std::move(raw)});
            } else {
                if (std::holds_alternative<PltRaw>(prop->second))
                    p.diagnostics.push_back({no, "unknown key " + quote(prop->first)});
                props.push_back(PltProp{std::move(prop->first), std::move(prop->second), std::move(raw)});
            }
        } else if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            PlotSection s;
            s.name = std::string(t.substr(1, t.size() - 2));
            s.header_raw = std::move(raw);
            p.sections.push_back(std::move(s));
            header = true;
        } else if (t == "{" && header) {
            p.sections.back().open_raw = std::move(raw);
            depth = 1;
            header = false;
        } else {
            p.diagnostics.push_back({no, "expected [Section] or {"});
            // The number of sections read so far marks the place; to_text puts the line back after
            // that many sections.
            p.stray.push_back(StrayLine{p.sections.size(), std::string(rl.text), std::move(raw)});
        }
    });
    if (depth != 0) p.diagnostics.push_back({0, "unbalanced braces at end of file"});
    return p;
}

std::string PlotSettings::to_text() const {
    Writer w(source.newline);
    auto put_stray = [&](std::uint64_t count) {
        for (const StrayLine& s : stray) {
            if (s.sections != count) continue;
            auto last = s.raw.line();
            w.record(s.raw, s.text, last && *last == s.text);
        }
    };
    auto put_prop = [&](const PltProp& p, std::string_view indent) {
        w.record(p.raw, prop_line(p, indent), prop_unchanged(p));
    };
    put_stray(0);
    for (std::size_t k = 0; k < sections.size(); ++k) {
        const PlotSection& s = sections[k];
        const std::string head = "[" + s.name + "]";
        w.record(s.header_raw, head, trimmed_is(s.header_raw, head));
        w.record(s.open_raw, "{", trimmed_is(s.open_raw, "{"));
        // A section's own properties are written before its panes, even those that were read after
        // a pane.
        for (const PltProp& p : s.props) put_prop(p, "   ");
        for (std::size_t i = 0; i < s.panes.size(); ++i) {
            const Pane& pane = s.panes[i];
            w.record(pane.open_raw, "   {", trimmed_is(pane.open_raw, "{"));
            for (const PltProp& p : pane.props) put_prop(p, "      ");
            // Panes are parted by commas. When a pane is added after the last one, the old } no
            // longer matches the wanted }, and so counts as changed; the same holds the other way
            // round when the last pane is removed.
            const bool more = i + 1 < s.panes.size();
            w.record(pane.close_raw, more ? "   }," : "   }", trimmed_is(pane.close_raw, more ? "}," : "}"));
        }
        w.record(s.close_raw, "}", trimmed_is(s.close_raw, "}"));
        put_stray(k + 1);
    }
    w.trailing(trailing);
    return w.take();
}

std::string PlotSettings::to_bytes() const { return document_bytes(*this); }

ostrel::Expected<void, SchematicError> PlotSettings::save(const std::string& path) const {
    return save_file(path, to_bytes());
}

}  // namespace ostrel_schematic
