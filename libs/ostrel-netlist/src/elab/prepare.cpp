/*
 * Edits a netlist as plain text: it turns .step increments that point the wrong way, adds default
 * lines, and comments out all analyses but a chosen one. prepare_text runs these steps in that
 * order. Each step splits the text into logical lines afresh, because offsets found before an edit
 * no longer hold after it. Positions in the list of analyses link the search for an analysis to
 * the step that keeps it, so both must see the directives in the same order.
 */
#include "ostrel_netlist/elab/prepare.hpp"

#include "ostrel_netlist/lines.hpp"
#include "ostrel_netlist/source.hpp"
#include "ostrel_support/ascii.hpp"

#include <cmath>

#include "ostrel_units/unicode.hpp"
#include "ostrel_units/units.hpp"

namespace ostrel_netlist::elab {

namespace prep {

namespace uni = ostrel_units::unicode;
namespace nl = ostrel_netlist::lines;

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The statements as the netlist reader sees them: title taken off, comments
// dropped, continuations joined.
std::vector<nl::LogicalLine> statements(std::string_view text) {
    return nl::split(0, text, true).lines;
}

std::string first_word(std::string_view s) {
    auto w = nl::words(s);
    return w.empty() ? std::string() : ostrel::ascii::lower(w.front());
}

// The text after the first whitespace character, trimmed.
std::string_view after_first_space(std::string_view s) {
    // Steps by decoded characters, not bytes, so a whitespace character of several bytes is
    // skipped whole.
    std::size_t i = 0;
    while (i < s.size()) {
        auto d = uni::decode(s, i);
        if (uni::is_whitespace(d.ch)) return uni::trim(s.substr(i + d.len));
        i += d.len;
    }
    return {};
}

// The text with its line table, for turning offsets into lines and columns.
ostrel_netlist::source::SourceFile source_of(std::string_view text) {
    return {"", std::string(text), ostrel_netlist::source::Encoding::Utf8};
}

std::vector<std::string> owned(const std::vector<std::string_view>& words) {
    return {words.begin(), words.end()};
}

std::string trim_end_ws(std::string s) {
    return std::string(uni::trim_end(s));
}

// Calls `top(line)` for every top-level statement before the first top-level
// ".end" and returns that ".end", if any. Subcircuit bodies are skipped.
template <class F>
const nl::LogicalLine* scan_top_level(const std::vector<nl::LogicalLine>& lines, F&& top) {
    // The pointer returned reaches into lines, which must outlive it: first_top_level_end holds
    // the vector in a local, while analysis_directives passes a temporary and ignores the result.
    int depth = 0;
    for (const auto& l : lines) {
        std::string word = first_word(l.text);
        if (word == ".subckt" || word == ".macro") {
            ++depth;
        } else if (word == ".ends" || word == ".eom") {
            // A stray .ends leaves the depth at 0. A negative depth would hide the top-level
            // statements after it.
            depth = depth > 0 ? depth - 1 : 0;
        } else if (depth == 0 && word == ".end") {
            return &l;
        } else if (depth == 0) {
            top(l);
        }
    }
    return nullptr;
}

int sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

struct Replacement {
    std::size_t offset = 0;  // in the statement's joined text
    std::size_t length = 0;
    std::string text;
};

// The corrected increment of a ".step" statement whose increment points away
// from its stop value.
std::optional<Replacement> fix_step_statement(std::string_view line) {
    // Takes the last three words as start, stop and increment, whatever precedes them. In ".step
    // param r 10 1 2" the way from 10 to 1 is downwards but the increment is 2, so it is replaced
    // by -2.
    auto toks = nl::words(line, true);
    if (toks.empty() || ostrel::ascii::lower(toks[0]) != ".step") return std::nullopt;
    // A list has no increment, and the last number of an oct or dec sweep is a count of points, so
    // neither has a sign to correct.
    for (const auto& t : toks)
        if (ostrel::ascii::lower(t) == "list") return std::nullopt;
    std::string second = toks.size() >= 2 ? ostrel::ascii::lower(toks[1]) : "";
    if (second == "oct" || second == "dec") return std::nullopt;
    // The shortest form has five words, as in ".step v1 0 5 1"; lin adds a sixth.
    std::size_t needed = second == "lin" ? 6 : 5;
    if (toks.size() < needed) return std::nullopt;
    std::string_view old = toks[toks.size() - 1];
    auto start = spice_number(toks[toks.size() - 3]);
    auto stop = spice_number(toks[toks.size() - 2]);
    auto step = spice_number(old);
    // An expression in quotes or braces has no number here, so the direction is unknown and the
    // statement stays as it is.
    if (!start || !stop || !step) return std::nullopt;
    // Equal ends or a zero increment give no direction to compare.
    if (*start == *stop || *step == 0) return std::nullopt;
    double diff = *stop - *start;
    bool same = !std::isnan(diff) && !std::isnan(*step) && sign(diff) == sign(*step);
    if (same) return std::nullopt;
    Replacement r;
    // This works because the words are views into line, not copies; the pointer difference is the
    // word's offset.
    r.offset = static_cast<std::size_t>(old.data() - line.data());
    r.length = old.size();
    // The sign is changed in the text and not in the number, so digits and unit suffix stay as
    // written: -1k becomes 1k, and both 1k and +1k become -1k.
    if (starts_with(old, "-")) {
        r.text = std::string(old.substr(1));
    } else {
        r.text = "-" + std::string(starts_with(old, "+") ? old.substr(1) : old);
    }
    return r;
}

// `option_names` of the arguments of one option line.
std::vector<std::string> option_names(std::string_view args) {
    // Closes the gaps around each "=" before splitting into words. "reltol = 1e-4 gmin=1e-12"
    // becomes "reltol=1e-4 gmin=1e-12" and gives reltol and gmin; otherwise the value 1e-4 would
    // count as a name. Text after a semicolon is a comment and is dropped first.
    auto semi = args.find(';');
    if (semi != std::string_view::npos) args = args.substr(0, semi);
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
    for (const auto& w : nl::words(built)) {
        std::string name = ostrel::ascii::lower(w.substr(0, w.find('=')));
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

// Closes the gaps around "=" as option_names does, but returns whole words with their letter case,
// since they are written back into a netlist. "a = 1 b=2" is cut at each "=" into "a ", " 1 b" and
// "2", and joined again as "a=1 b=2".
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
    return owned(nl::words(built));
}

// Inserts `block` (lines joined, no final line feed) before the top-level
// ".end" line, or appends it. Lines after that ".end" are never read, so a
// block placed there would be lost.
std::string insert_block(std::string_view text, const std::string& block) {
    auto at = first_top_level_end(text);
    std::string out;
    if (at) {
        out = std::string(text.substr(0, *at)) + block + "\n" + std::string(text.substr(*at));
    } else if (!text.empty() && text.back() != '\n') {
        // The last line has no line feed of its own; without this one the block would run on from
        // it.
        out = std::string(text) + "\n" + block + "\n";
    } else {
        out = std::string(text) + block + "\n";
    }
    return out;
}

}  // namespace

// A token in quotes or braces is an expression, not a number, and is turned away before parsing.
std::optional<double> spice_number(std::string_view token) {
    if (starts_with(token, "'") || starts_with(token, "{")) return std::nullopt;
    auto v = ostrel_units::parse_number(token);
    if (!v) return std::nullopt;
    return *v;
}

// Copies the stretches between the corrected increments unchanged, so comments, line ends and
// continuations survive. This relies on the statements coming in text order, since copied may only
// move forward.
std::pair<std::string, std::vector<StepFix>> fix_step_signs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::vector<StepFix> fixes;
    std::optional<ostrel_netlist::source::SourceFile> file;  // made at the first fix
    std::size_t copied = 0;
    for (const auto& l : statements(text)) {
        auto r = fix_step_statement(l.text);
        if (!r) continue;
        if (!file) file = source_of(text);
        // Leads from the joined statement back to the physical text, where an increment on a
        // continuation line has a different offset.
        std::size_t at = l.file_offset(static_cast<std::uint32_t>(r->offset));
        out.append(text.substr(copied, at - copied));
        out += r->text;
        copied = at + r->length;
        // Line and columns refer to the text as passed in, not to the corrected one, and the width
        // is counted in characters rather than bytes.
        auto [line, col] = file->line_col(static_cast<std::uint32_t>(at));
        std::string_view old = text.substr(at, r->length);
        fixes.push_back(
            {line, col, col + static_cast<std::uint32_t>(uni::char_count(old, old.size()))});
    }
    out.append(text.substr(copied));
    return {std::move(out), std::move(fixes)};
}

std::set<std::string> netlist_option_names(std::string_view text) {
    std::set<std::string> names;
    for (const auto& l : statements(text)) {
        std::string_view t = l.text;
        std::string lo = ostrel::ascii::lower(t);
        // ".option" also covers ".options", while the short form needs the blank after it. Depth
        // is not tracked, so options inside a subcircuit count as well.
        if (!starts_with(lo, ".option") && !starts_with(lo, ".opt ")) continue;
        for (auto& n : option_names(after_first_space(t))) names.insert(std::move(n));
    }
    return names;
}

// The netlist's own settings win. If it sets reltol, the default ".options reltol=1e-4 gmin=1e-12"
// shrinks to ".options gmin=1e-12", and a .save of its own drops the default .save lines. Other
// defaults are added as they are; if none remain the text comes back unchanged.
std::string apply_default_lines(std::string_view text, const std::vector<std::string>& defaults) {
    bool any = false;
    for (const auto& l : defaults)
        if (!uni::trim(l).empty()) any = true;
    if (!any) return std::string(text);
    auto existing = netlist_option_names(text);
    bool own_save = false;
    for (const auto& l : statements(text))
        if (starts_with(ostrel::ascii::lower(l.text), ".save")) own_save = true;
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
            if (keep.empty()) continue;
            std::string line = ".options";
            for (const auto& w : keep) line += " " + w;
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

// Lists the analyses at top level before .end, in text order. keep_only_analysis counts by the
// same list, so the order and the choice of directives matter to it.
std::vector<AnalysisDirective> analysis_directives(std::string_view text) {
    auto src = source_of(text);
    auto line_of = [&](std::uint32_t offset) -> std::size_t { return src.line_col(offset).first; };
    std::vector<AnalysisDirective> out;
    scan_top_level(statements(text), [&](const nl::LogicalLine& l) {
        std::string word = first_word(l.text);
        if (word != ".ac" && word != ".dc" && word != ".op" && word != ".tf" && word != ".tran" &&
            word != ".noise")
            return;
        // The joined text with each physical piece trimmed, so that a
        // continuation adds exactly one space.
        AnalysisDirective d;
        for (std::size_t i = 0; i < l.segments.size(); ++i) {
            std::size_t from = l.segments[i].first;
            std::size_t to =
                i + 1 < l.segments.size() ? l.segments[i + 1].first - 1 : l.text.size();
            std::string_view piece = uni::trim(std::string_view(l.text).substr(from, to - from));
            if (piece.empty()) continue;
            if (!d.text.empty()) d.text += ' ';
            d.text += piece;
        }
        d.first_line = l.line - 1;
        d.end_line = line_of(l.segments.back().second);
        out.push_back(std::move(d));
    });
    return out;
}

// Gives the offset where the line of .end begins, not that of the word itself, so a block inserted
// there goes before any indentation.
std::optional<std::size_t> first_top_level_end(std::string_view text) {
    auto lines = statements(text);
    const nl::LogicalLine* end = scan_top_level(lines, [](const nl::LogicalLine&) {});
    if (!end) return std::nullopt;
    std::size_t at = end->segments.front().second;
    // Without the test for 0, at - 1 would wrap round to the largest offset and the search would
    // cover the whole text.
    auto nl_before = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    return nl_before == std::string_view::npos ? 0 : nl_before + 1;
}

std::vector<std::string> analysis_lines(const std::vector<AnalysisDirective>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) out.push_back(d.text);
    return out;
}

// Makes spellings comparable by dropping the comment, joining words with single blanks and
// lowering the case: ".TRAN  1m ; fast" becomes ".tran 1m".
std::string norm(std::string_view text) {
    auto semi = text.find(';');
    if (semi != std::string_view::npos) text = text.substr(0, semi);
    std::string out;
    for (const auto& w : nl::words(text)) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return ostrel::ascii::lower(out);
}

// An exact match of the whole directive comes first. Only a bare command, with or without its dot,
// then falls back to the first analysis of that kind: "tran" finds ".tran 1m", but "tran 5m" does
// not.
std::optional<std::size_t> find_analysis(const std::vector<std::string>& analyses,
                                         std::string_view wanted) {
    std::string w = norm(wanted);
    for (std::size_t i = 0; i < analyses.size(); ++i)
        if (norm(analyses[i]) == w) return i;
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

// Puts an asterisk before the physical lines of the other analyses, continuations included,
// instead of deleting them, so line numbers stay the same. A keep beyond the list would comment
// out every analysis.
std::string keep_only_analysis(std::string_view text, std::size_t keep) {
    auto ds = analysis_directives(text);
    auto src = source_of(text);
    const auto& starts = src.line_starts;
    std::vector<bool> marks(starts.size(), false);
    for (std::size_t i = 0; i < ds.size(); ++i) {
        if (i == keep) continue;
        for (std::size_t k = ds[i].first_line; k < ds[i].end_line && k < marks.size(); ++k)
            marks[k] = true;
    }
    std::string out;
    out.reserve(text.size() + ds.size() * 2);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        if (marks[i]) out += '*';
        out += text.substr(starts[i], end - starts[i]);
    }
    return out;
}

}  // namespace prep

PreparedText prepare_text(std::string_view text, const TextOptions& options) {
    PreparedText out;
    auto [fixed, fixes] = prep::fix_step_signs(text);
    out.step_fixes = std::move(fixes);
    out.text = prep::apply_default_lines(fixed, options.default_lines);
    // Taken from the text without the defaults. The defaults are inserted behind these directives,
    // so a position in this list also fits out.text, where an analysis among the defaults is
    // commented out once another is chosen.
    out.analyses = prep::analysis_lines(prep::analysis_directives(text));
    if (!out.analyses.empty()) out.selected_analysis = out.analyses.front();
    if (!options.analysis) return out;
    std::string wanted(ostrel_units::unicode::trim(*options.analysis));
    if (wanted.empty()) return out;
    if (auto pos = prep::find_analysis(out.analyses, wanted)) {
        out.text = prep::keep_only_analysis(out.text, *pos);
        out.selected_analysis = out.analyses[*pos];
    } else {
        // The text keeps all its analyses in this case, and selected_analysis still holds the
        // first one, if there is one.
        out.missing_analysis = std::move(wanted);
    }
    return out;
}

}  // namespace ostrel_netlist::elab
