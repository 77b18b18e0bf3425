/*
 * Text passes over a netlist before it is run: they flip step increments of the wrong sign, merge
 * in default directive lines, and list, look up or comment out analysis directives. The passes
 * work on plain text and share no state, so each rescans what it is given. Physical lines keep
 * their line feeds so that edited text can be rebuilt around the unchanged parts. Where structure
 * matters, the first line is skipped as a title and a depth counter keeps subcircuit bodies out of
 * the result. An index from find_analysis fits keep_only_analysis only if the searched list came
 * from that same text.
 */
#include "ostrel_session/prep.hpp"
#include "ostrel_support/ascii.hpp"

#include <cmath>

#include "ostrel_units/unicode.hpp"
#include "ostrel_units/units.hpp"
#include "ostrel_wave/meas/parse.hpp"

namespace ostrel_session::prep {

namespace uni = ostrel_units::unicode;

namespace {

// Case-sensitive, so callers lower the text first when they match directives. substr clamps, so a
// prefix longer than s yields false.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Physical lines: each piece keeps its line feed.
std::vector<std::string_view> physical_lines(std::string_view text) {
    // The pieces are views into text, which must outlive them. "a\nb" gives "a\n" and "b"; a final
    // line feed adds no empty last piece, and empty text gives no pieces.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

// Text lines: no line feed, one carriage return before it removed.
std::vector<std::string_view> text_lines(std::string_view text) {
    // Built on physical_lines, so index i names the same line in both lists. keep_only_analysis
    // depends on that match.
    std::vector<std::string_view> out;
    for (auto l : physical_lines(text)) {
        if (!l.empty() && l.back() == '\n') {
            l.remove_suffix(1);
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        }
        out.push_back(l);
    }
    return out;
}

std::string_view without_lf(std::string_view l) {
    if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
    return l;
}

// The first whitespace-separated word (Unicode whitespace).
std::string_view first_word(std::string_view s) {
    // Leading whitespace gives an empty word, so callers trim first. Advancing by d.len keeps the
    // cut off the middle of a multi-byte character.
    std::size_t i = 0;
    while (i < s.size()) {
        auto d = uni::decode(s, i);
        if (uni::is_whitespace(d.ch)) break;
        i += d.len;
    }
    return s.substr(0, i);
}

// The text after the first whitespace character, trimmed.
std::string_view after_first_space(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto d = uni::decode(s, i);
        if (uni::is_whitespace(d.ch)) return uni::trim(s.substr(i + d.len));
        i += d.len;
    }
    return {};
}

std::vector<std::string> split_ws(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t i = 0; i < s.size();) {
        auto d = uni::decode(s, i);
        if (uni::is_whitespace(d.ch)) {
            // The clear after the move puts cur back into a known empty state before it is
            // appended to again.
            if (!cur.empty()) out.push_back(std::move(cur)), cur.clear();
        } else {
            cur.append(s.substr(i, d.len));
        }
        i += d.len;
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

std::string trim_end_ws(std::string s) {
    return std::string(uni::trim_end(s));
}

// A word of a line with its byte offset, which lets fix_step_line replace exactly that word and
// leave the spacing around it alone.
struct Token {
    std::size_t offset;
    std::string_view text;
};

// Splits at whitespace and commas, so "0,5,1" gives three tokens. A semicolon ends the scan only
// where a token would begin; inside a word, as in "1;x", it stays part of the token.
std::vector<Token> tokens(std::string_view line) {
    std::vector<Token> out;
    std::size_t i = 0;
    std::optional<std::size_t> start;
    while (i < line.size()) {
        auto d = uni::decode(line, i);
        bool sep = uni::is_whitespace(d.ch) || d.ch == ',';
        if (sep) {
            if (start) out.push_back({*start, line.substr(*start, i - *start)}), start.reset();
        } else if (!start) {
            if (d.ch == ';') return out;
            start = i;
        }
        i += d.len;
    }
    if (start) out.push_back({*start, line.substr(*start)});
    return out;
}

int sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// Returns the rewritten line and the columns of the change, or nullopt when the line is to stay as
// it is. The caller fills in fix.line, since the line number is not known here.
std::optional<std::pair<std::string, StepFix>> fix_step_line(std::string_view line) {
    auto toks = tokens(line);
    if (toks.empty() || ostrel::ascii::lower(toks[0].text) != ".step") return std::nullopt;
    // List, octave and decade sweeps have no linear increment whose sign must follow the sweep
    // direction.
    for (const auto& t : toks)
        if (ostrel::ascii::lower(t.text) == "list") return std::nullopt;
    std::string second = toks.size() >= 2 ? ostrel::ascii::lower(toks[1].text) : "";
    if (second == "oct" || second == "dec") return std::nullopt;
    // The shortest linear form is ".step V1 5 0 1", five tokens; the keyword "lin" adds one. The
    // last three tokens are then read as start, stop and increment, whatever precedes them.
    std::size_t needed = second == "lin" ? 6 : 5;
    if (toks.size() < needed) return std::nullopt;
    const Token& inc = toks[toks.size() - 1];
    auto start = spice_number(toks[toks.size() - 3].text);
    auto stop = spice_number(toks[toks.size() - 2].text);
    auto step = spice_number(inc.text);
    if (!start || !stop || !step) return std::nullopt;
    // With equal ends or a zero increment there is no direction to compare, so the line is left
    // alone.
    if (*start == *stop || *step == 0) return std::nullopt;
    double diff = *stop - *start;
    // For ".step V1 5 0 1", diff is -5 and the step is 1, so the signs differ and the increment
    // becomes "-1". For "0 5 -1" the minus is dropped instead.
    bool same = !std::isnan(diff) && !std::isnan(*step) && sign(diff) == sign(*step);
    if (same) return std::nullopt;
    std::string_view old = inc.text;
    std::string repl;
    // Only the sign character is edited, so the number keeps its spelling and unit suffix: "-10m"
    // becomes "10m", and "+1" becomes "-1" rather than "-+1".
    if (starts_with(old, "-")) {
        repl = std::string(old.substr(1));
    } else {
        repl = "-" + std::string(starts_with(old, "+") ? old.substr(1) : old);
    }
    std::string out(line.substr(0, inc.offset));
    out += repl;
    out += line.substr(inc.offset + old.size());
    StepFix fix;
    // Columns are 1-based, count characters rather than bytes, and describe the old token with an
    // exclusive end. In ".step V1 5 0 1" the increment is at byte 13, giving col 14 and end_col
    // 15.
    fix.col = static_cast<std::uint32_t>(uni::char_count(line, inc.offset) + 1);
    fix.end_col = fix.col + static_cast<std::uint32_t>(uni::char_count(old, old.size()));
    return std::make_pair(std::move(out), fix);
}

// `option_names` of the arguments of one option line.
std::vector<std::string> option_names(std::string_view args) {
    auto semi = args.find(';');
    if (semi != std::string_view::npos) args = args.substr(0, semi);
    // Spaces around '=' are dropped so that each assignment becomes one word: "Reltol = 1m
    // abstol=1n" turns into "Reltol=1m abstol=1n" and yields "reltol" and "abstol". A flag without
    // '=' yields its own name.
    std::string built;
    bool after_eq = false;
    for (std::size_t i = 0; i < args.size();) {
        auto d = uni::decode(args, i);
        if (d.ch == '=') {
            while (!built.empty() && built.back() == ' ') built.pop_back();
            built += '=';
            after_eq = true;
        } else if (uni::is_whitespace(d.ch)) {
            if (!after_eq) built += ' ';
        } else {
            built.append(args.substr(i, d.len));
            after_eq = false;
        }
        i += d.len;
    }
    std::vector<std::string> names;
    for (const auto& w : split_ws(built)) {
        std::string name = ostrel::ascii::lower(w.substr(0, w.find('=')));
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

// Cuts at each '=' and glues the pieces back without the spaces beside it, so "reltol = 1m
// gmin=1p" gives "reltol=1m" and "gmin=1p". Unlike option_names, it keeps values and letter case,
// because the words are written back to the netlist.
std::vector<std::string> split_assignments(std::string_view args) {
    auto semi = args.find(';');
    if (semi != std::string_view::npos) args = args.substr(0, semi);
    std::string built;
    std::size_t start = 0;
    bool first = true;
    while (true) {
        auto eq = args.find('=', start);
        std::string_view piece =
            args.substr(start, eq == std::string_view::npos ? std::string_view::npos : eq - start);
        if (first) {
            built = std::string(piece);
            first = false;
        } else {
            built = trim_end_ws(std::move(built));
            built += '=';
            built += uni::trim_start(piece);
        }
        if (eq == std::string_view::npos) break;
        start = eq + 1;
    }
    return split_ws(built);
}

// Inserts `block` (lines joined, no final line feed) before the top-level
// ".end" line, or appends it. Lines after that ".end" are never read, so a
// block placed there would be lost.
std::string insert_block(std::string_view text, const std::string& block) {
    auto at = first_top_level_end(text);
    std::string out;
    if (at) {
        // The offset is the start of the ".end" line and never falls in the first line, so the
        // text before it already finishes with a line feed.
        out = std::string(text.substr(0, *at)) + block + "\n" + std::string(text.substr(*at));
    } else if (!text.empty() && text.back() != '\n') {
        out = std::string(text) + "\n" + block + "\n";
    } else {
        out = std::string(text) + block + "\n";
    }
    return out;
}

}  // namespace

std::optional<double> spice_number(std::string_view token) {
    // Quoted and braced expressions have no fixed value here, so a .step that uses one for its
    // start, stop or increment is not altered.
    if (starts_with(token, "'") || starts_with(token, "{")) return std::nullopt;
    auto v = ostrel_units::parse_number(token);
    if (!v) return std::nullopt;
    return *v;
}

std::pair<std::string, std::vector<StepFix>> fix_step_signs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::vector<StepFix> fixes;
    std::uint32_t number = 0;
    for (auto l : physical_lines(text)) {
        ++number;
        // Only the line feed is taken off and later put back. A carriage return stays in the body,
        // where it counts as whitespace, so line endings and the line count survive the rewrite.
        std::string_view body = without_lf(l);
        bool had_lf = body.size() != l.size();
        std::optional<std::pair<std::string, StepFix>> fixed;
        if (!body.empty()) fixed = fix_step_line(body);
        if (fixed) {
            out += fixed->first;
            fixed->second.line = number;
            fixes.push_back(fixed->second);
        } else {
            out += body;
        }
        if (had_lf) out += '\n';
    }
    return {std::move(out), std::move(fixes)};
}

diag::Diagnostic step_fix_diagnostic(std::string_view file, const StepFix& fix,
                                     std::string_view netlist) {
    auto d = diag::Diagnostic::warning("step-sign", "Corrected wrong sign of increment.");
    d.file = std::string(file);
    d.line = fix.line;
    d.end_line = fix.line;
    d.col = fix.col;
    d.end_col = fix.end_col;
    auto lines = text_lines(netlist);
    // The columns refer to the text before the fix, so netlist should be that text. A line number
    // outside it leaves d.source unset.
    if (fix.line >= 1 && fix.line <= lines.size()) d.source = std::string(lines[fix.line - 1]);
    return d;
}

// Names are lowercased and gathered over joined continuation lines, so an option set on a "+" line
// counts as well.
std::set<std::string> netlist_option_names(std::string_view text) {
    std::set<std::string> names;
    for (const auto& logical : ostrel_wave::meas::join_continuations(text)) {
        std::string_view t = uni::trim(logical);
        std::string lo = ostrel::ascii::lower(t);
        if (!starts_with(lo, ".option") && !starts_with(lo, ".opt ")) continue;
        for (auto& n : option_names(after_first_space(t))) names.insert(std::move(n));
    }
    return names;
}

std::string apply_default_lines(std::string_view text, const std::vector<std::string>& defaults) {
    bool any = false;
    for (const auto& l : defaults)
        if (!uni::trim(l).empty()) any = true;
    if (!any) return std::string(text);
    auto existing = netlist_option_names(text);
    bool own_save = false;
    for (const auto& logical : ostrel_wave::meas::join_continuations(text))
        if (starts_with(ostrel::ascii::lower(uni::trim_start(logical)), ".save")) own_save = true;
    std::vector<std::string> block;
    for (const auto& entry : defaults) {
        std::string_view t = uni::trim(entry);
        if (t.empty()) continue;
        std::string lo = ostrel::ascii::lower(t);
        if (starts_with(lo, ".opt")) {
            std::vector<std::string> keep;
            for (auto& w : split_assignments(after_first_space(t))) {
                std::string name = ostrel::ascii::lower(uni::trim(std::string_view(w).substr(0, w.find('='))));
                if (!existing.count(name)) keep.push_back(std::move(w));
            }
            // Each option was already set by the netlist, so no bare ".options" line is written.
            if (keep.empty()) continue;
            std::string line = ".options";
            for (const auto& w : keep) line += " " + w;
            // A netlist with its own .save line suppresses the default ones, while other default
            // lines are still added.
            block.push_back(std::move(line));
        } else if (starts_with(lo, ".save") && own_save) {
            continue;
        } else {
            block.emplace_back(t);
        }
    }
    if (block.empty()) return std::string(text);
    std::string joined;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (i) joined += '\n';
        joined += block[i];
    }
    return insert_block(text, joined);
}

std::vector<AnalysisDirective> analysis_directives(std::string_view text) {
    auto lines = text_lines(text);
    std::vector<AnalysisDirective> out;
    int depth = 0;
    auto is_continuation = [](std::string_view l) {
        std::string_view t = uni::trim_start(l);
        return !t.empty() && t.front() == '+';
    };
    std::size_t pos = 1;
    while (pos < lines.size()) {
        std::size_t end = pos + 1;
        while (end < lines.size() && is_continuation(lines[end])) ++end;
        std::string_view t = uni::trim(lines[pos]);
        if (!t.empty()) {
            std::string word = ostrel::ascii::lower(first_word(t));
            if (word == ".subckt" || word == ".macro") {
                ++depth;
            } else if (word == ".ends" || word == ".eom") {
                // Clamped at zero so that a stray ".ends" cannot push the depth negative and hide
                // later top-level directives.
                depth = depth > 0 ? depth - 1 : 0;
            } else if (word == ".end" && depth == 0) {
                break;
            } else if (depth == 0 && (word == ".ac" || word == ".dc" || word == ".op" ||
                                      word == ".tf" || word == ".tran" || word == ".noise")) {
                AnalysisDirective d;
                d.text = std::string(t);
                for (std::size_t k = pos + 1; k < end; ++k) {
                    std::string_view c = uni::trim_start(lines[k]);
                    while (!c.empty() && c.front() == '+') c.remove_prefix(1);
                    d.text += ' ';
                    d.text += uni::trim(c);
                }
                d.first_line = pos;
                d.end_line = end;
                out.push_back(std::move(d));
            }
        }
        pos = end;
    }
    return out;
}

std::optional<std::size_t> first_top_level_end(std::string_view text) {
    auto lines = physical_lines(text);
    int depth = 0;
    std::size_t offset = 0;
    // offset grows by the length of line i before i advances, also after a continue, so in the
    // body it is the byte position where line i starts.
    for (std::size_t i = 0; i < lines.size(); offset += lines[i].size(), ++i) {
        if (i == 0) continue;
        std::string word = ostrel::ascii::lower(first_word(uni::trim(lines[i])));
        if (word == ".subckt" || word == ".macro") {
            ++depth;
        } else if (word == ".ends" || word == ".eom") {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (depth == 0 && ostrel::ascii::lower(uni::trim(lines[i])) == ".end") {
            return offset;
        }
    }
    return std::nullopt;
}

std::vector<std::string> analysis_lines(const std::vector<AnalysisDirective>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) out.push_back(d.text);
    return out;
}

// Form used for comparison: the part after ';' is dropped, whitespace runs become one space and
// case is folded, so ".TRAN  1m ; x" equals ".tran 1m".
std::string norm(std::string_view text) {
    auto semi = text.find(';');
    if (semi != std::string_view::npos) text = text.substr(0, semi);
    std::string out;
    for (const auto& w : split_ws(text)) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return ostrel::ascii::lower(out);
}

std::optional<std::size_t> find_analysis(const std::vector<std::string>& analyses,
                                         std::string_view wanted) {
    // An exact match of the whole directive wins over a match by type, so a particular one of
    // several .tran lines can be picked.
    std::string w = norm(wanted);
    for (std::size_t i = 0; i < analyses.size(); ++i)
        if (norm(analyses[i]) == w) return i;
    // A bare command, with or without its dot, selects the first analysis of that type: "tran"
    // finds ".tran 1m". Anything with arguments that failed the exact match, such as "tran 1m",
    // gives nullopt.
    std::string cmd = starts_with(w, ".") ? w : "." + w;
    if (cmd != ".ac" && cmd != ".dc" && cmd != ".op" && cmd != ".tf" && cmd != ".tran" &&
        cmd != ".noise")
        return std::nullopt;
    for (std::size_t i = 0; i < analyses.size(); ++i) {
        std::string n = norm(analyses[i]);
        if (n.substr(0, n.find(' ')) == cmd) return i;
    }
    return std::nullopt;
}

// Takes an index into the directives of this same text; one past the end comments out all of them.
// Lines are starred rather than removed, so line numbers stay valid.
std::string keep_only_analysis(std::string_view text, std::size_t keep) {
    auto ds = analysis_directives(text);
    auto lines = physical_lines(text);
    std::vector<bool> marks(lines.size(), false);
    for (std::size_t i = 0; i < ds.size(); ++i) {
        if (i == keep) continue;
        // Continuation lines are marked too; a "+" line left active would attach to whatever
        // statement precedes it.
        for (std::size_t k = ds[i].first_line; k < ds[i].end_line && k < marks.size(); ++k)
            marks[k] = true;
    }
    std::string out;
    out.reserve(text.size() + ds.size() * 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (marks[i]) out += '*';
        out += lines[i];
    }
    return out;
}

}  // namespace ostrel_session::prep
