#include "ostrel_netlist/parser.hpp"
#include "ostrel_units/units.hpp"
#include "text.hpp"

namespace ostrel_netlist::parser {

using diag::DiagCode;

namespace {

void syntax_error(Diagnostics& diags, std::string message, Span span) {
    diags.push_back(Diagnostic::error(DiagCode::Syntax, std::move(message), span));
}

std::optional<SweepScale> scale_word(const Arg& a) {
    auto w = a.word_folded();
    if (!w) return std::nullopt;
    if (*w == "lin") return SweepScale::Lin;
    if (*w == "oct") return SweepScale::Oct;
    if (*w == "dec") return SweepScale::Dec;
    return std::nullopt;
}

std::optional<std::string> file_value(const Arg& a) {
    auto as = a.assign();
    if (!as || as->first != "file") return std::nullopt;
    return std::string(arg_text(*as->second));
}

bool is_list_word(const Arg& a) {
    auto w = a.word_folded();
    return w && *w == "list";
}

}  // namespace

bool is_value_arg(const Arg& arg) {
    if (auto w = arg.word()) return ostrel_units::is_number(*w);
    return arg.kind.is<ArgKind::Braced>();
}

std::optional<std::pair<SweepStmt, std::size_t>> freq_sweep(const std::vector<Arg>& args,
                                                            std::size_t i, Span command,
                                                            Diagnostics& diags) {
    std::size_t n = args.size();
    if (i >= n) {
        syntax_error(diags, "expected oct|dec|lin|list|file=", command);
        return std::nullopt;
    }
    const Arg& a = args[i];
    if (auto path = file_value(a))
        return std::pair{SweepStmt{SweepStmt::File{std::move(*path)}}, i + 1};
    if (auto scale = scale_word(a)) {
        if (n < i + 4) {
            syntax_error(diags, "expected <Nsteps> <StartFreq> <EndFreq>", a.span);
            return std::nullopt;
        }
        return std::pair{
            SweepStmt{SweepStmt::Points{*scale, args[i + 1], args[i + 2], args[i + 3]}}, i + 4};
    }
    if (is_list_word(a)) {
        if (i + 1 >= n) {
            syntax_error(diags, "Expected list of expressions/numbers here.", a.span);
            return std::nullopt;
        }
        std::vector<Arg> values(args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
        return std::pair{SweepStmt{SweepStmt::List{std::move(values)}}, n};
    }
    syntax_error(diags, "expected oct, dec, lin, list or file=", a.span);
    return std::nullopt;
}

std::optional<std::vector<std::pair<std::string, SweepStmt>>> dc_sweeps(
    const std::vector<Arg>& args, Span command, Diagnostics& diags) {
    std::size_t n = args.size();
    if (n == 0) {
        syntax_error(diags, ".dc requires a sweep", command);
        return std::nullopt;
    }
    std::vector<std::pair<std::string, SweepStmt>> out;
    std::size_t k = 0;
    while (k < n) {
        SweepScale scale = SweepScale::Lin;
        if (auto s = scale_word(args[k])) {
            scale = *s;
            ++k;
        }
        if (k >= n || !args[k].word()) {
            syntax_error(diags, "expected a source name in .dc", k < n ? args[k].span : command);
            return std::nullopt;
        }
        std::string source = *args[k].word_folded();
        ++k;
        if (k < n && is_list_word(args[k])) {
            std::size_t first = k + 1, end = first;
            while (end < n && is_value_arg(args[end])) ++end;
            if (end == first) {
                syntax_error(diags, "Expected list of expressions/numbers here.", args[k].span);
                return std::nullopt;
            }
            std::vector<Arg> values(args.begin() + static_cast<std::ptrdiff_t>(first),
                                    args.begin() + static_cast<std::ptrdiff_t>(end));
            out.emplace_back(std::move(source), SweepStmt{SweepStmt::List{std::move(values)}});
            k = end;
            continue;
        }
        if (k < n) {
            if (auto path = file_value(args[k])) {
                out.emplace_back(std::move(source), SweepStmt{SweepStmt::File{std::move(*path)}});
                ++k;
                continue;
            }
        }
        if (k + 3 > n || !is_value_arg(args[k]) || !is_value_arg(args[k + 1]) ||
            !is_value_arg(args[k + 2])) {
            syntax_error(diags, "Expected expression or literal here.",
                         k < n ? args[k].span : command);
            return std::nullopt;
        }
        out.emplace_back(std::move(source),
                         SweepStmt{SweepStmt::Range{scale, args[k], args[k + 1], args[k + 2]}});
        k += 3;
    }
    if (out.size() > 3)
        syntax_error(diags, "syntax error: at most three nested .dc sweeps", command);
    return out;
}

std::optional<OutputSpec> output_spec(const Arg& arg) {
    auto c = arg.kind.as<ArgKind::Call>();
    if (!c || (c->name != "v" && c->name != "i") || c->args.empty()) return std::nullopt;
    auto node = c->args[0].word_folded();
    if (!node) return std::nullopt;
    if (c->name == "i") return OutputSpec{OutputSpec::Current{std::move(*node)}};
    std::optional<std::string> reference;
    if (c->args.size() > 1) reference = c->args[1].word_folded();
    return OutputSpec{OutputSpec::Voltage{std::move(*node), std::move(reference)}};
}

std::vector<std::string> split_traces(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    long depth = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = text::char_at(s, i);
        if (c.ch == '(')
            ++depth;
        else if (c.ch == ')')
            --depth;
        if (depth <= 0 && (c.ch == ',' || text::is_ws(c.ch))) {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.append(s.substr(i, c.len));
        }
        i += c.len;
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

}  // namespace ostrel_netlist::parser
