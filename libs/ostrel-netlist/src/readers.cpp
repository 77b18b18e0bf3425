/*
 * Reads what follows the directive word: parameter lists, models, subcircuit headers, functions,
 * initial conditions and steps. The readers share the Cursor's position pos_ in the logical line
 * text_ and report into its diagnostics. Some walk the text themselves, while model, subckt_header
 * and step first collect the arguments through args and then sort them by shape. The list readers
 * report a bad item and carry on with the next, and the others return nothing when a required part
 * is absent. model also withdraws some errors afterwards, through accept_cpl_vectors.
 */
#include <algorithm>

#include "ostrel_expr/lexer.hpp"
#include "ostrel_expr/parser.hpp"
#include "ostrel_netlist/parser.hpp"
#include "text.hpp"

namespace ostrel_netlist::parser {

using diag::DiagCode;
using ostrel_expr::lexer::fold;

namespace {

bool is_folded_word(const Arg& a, std::string_view want) {
    auto w = a.word_folded();
    return w && *w == want;
}

bool is_scale_word(const Arg& a) {
    auto w = a.word_folded();
    return w && (*w == "lin" || *w == "oct" || *w == "dec");
}

// Call this after is_scale_word has said yes: the folded word is used without a test, and anything
// but `oct` and `dec` counts as linear.
SweepScale scale_of(const Arg& a) {
    auto w = *a.word_folded();
    return w == "oct" ? SweepScale::Oct : w == "dec" ? SweepScale::Dec : SweepScale::Lin;
}

}  // namespace

// Reads definitions up to the end of the line. Besides `name=value` it takes `name value`,
// provided that the value reads as a complete expression.
std::vector<ParamDef> Cursor::param_defs() {
    std::vector<ParamDef> out;
    while (true) {
        skip_sep();
        if (at_end()) return out;
        Name w = read_word();
        if (w.text.empty()) {
            // When no word can be read, one character is consumed and reported, so the loop makes
            // progress on stray punctuation.
            std::uint32_t at = pos_;
            bump();
            error(DiagCode::Syntax, "expected parameter name", span(at, pos_));
            continue;
        }
        bool accepted = at_assign();
        if (accepted) {
            skip_ws();
            ++pos_;
        } else {
            // The trial runs on a copy, so pos_ stays behind the name whether or not it succeeds.
            // The expression must stop at a blank or at the end of the text: for `a 5` it starts
            // at 2 and ends at 2 + 1 = 3, the size of the text, and is accepted.
            Cursor ahead = *this;
            ahead.skip_ws();
            if (!ahead.at_end()) {
                auto p = ostrel_expr::parser::parse_prefix(text_.substr(ahead.pos_), syntax(false),
                                                           ProfileKind::Param);
                if (p) {
                    std::size_t end = ahead.pos_ + p->end;
                    accepted = end >= text_.size() || text::is_ws(text::char_at(text_, end).ch);
                }
            }
            if (!accepted) {
                error(DiagCode::Syntax,
                      "expected `=` after parameter name `" + std::string(w.text) + "`",
                      span(w.start, w.end));
                // Just the name has been consumed, so what follows it is tried as a new
                // definition.
                continue;
            }
        }
        std::string name = fold(w.text);
        Arg v = value('.', name);
        out.push_back(ParamDef{std::move(name), std::move(v), span(w.start, pos_)});
    }
}

// Returns nothing if the name is absent. A missing type is reported too, but the model is still
// returned with what was read.
std::optional<ModelStmt> Cursor::model() {
    skip_ws();
    if (at_end()) {
        error(DiagCode::Syntax, "missing model name", span(pos_, pos_));
        return std::nullopt;
    }
    std::optional<Arg> name;
    if (text_[pos_] == '{') {
        name = braced(false, ProfileKind::Param);
    } else {
        Name n = read_name();
        name = Arg{ArgKind{ArgKind::Word{std::string(n.text)}}, span(n.start, n.end)};
    }
    ModelStmt m{std::move(*name), std::nullopt, std::nullopt, {}};
    // Taken before the arguments are read, so that accept_cpl_vectors can withdraw errors they
    // raise and leave the earlier ones alone.
    const std::size_t diags_before = diags_->size();
    std::vector<Arg> rest = args('.');
    std::size_t i = 0;
    if (!rest.empty()) {
        // ako:base(params), with or without a blank before the parenthesis,
        // reads as a call: its name carries the base.
        if (auto c = rest[0].kind.as<ArgKind::Call>();
            c && c->name.size() > 4 && c->name.starts_with("ako:")) {
            m.ako = c->name.substr(4);
            m.params = std::move(c->args);
            // Parenthesised groups are flattened, so their members end up in the same list as
            // loose parameters.
            for (std::size_t k = 1; k < rest.size(); ++k) {
                if (auto* g = rest[k].kind.as<ArgKind::Group>())
                    std::move(g->args.begin(), g->args.end(), std::back_inserter(m.params));
                else
                    m.params.push_back(std::move(rest[k]));
            }
            return m;
        }
        auto first = rest[0].word_folded();
        if (first && first->size() >= 4 && first->starts_with("ako:")) {
            // For `ako:base npn` the base is `base`, and i = 1 leaves `npn` to be read as the type
            // below. In `ako: base` nothing follows the colon, so the next word, or the name of
            // the next call, supplies the base.
            m.ako = first->substr(4);
            i = 1;
            if (m.ako->empty() && i < rest.size()) {
                if (auto w = rest[i].word_folded()) {
                    m.ako = *w;
                    ++i;
                } else if (auto c = rest[i].kind.as<ArgKind::Call>()) {
                    m.ako = c->name;
                    m.params = std::move(c->args);
                    return m;
                }
            }
        }
    }
    for (std::size_t k = i; k < rest.size(); ++k) {
        Arg& a = rest[k];
        auto* g = a.kind.as<ArgKind::Group>();
        // The first argument after any base decides the type: the word in `npn bf=100`, or the
        // call name in `npn(bf=100)`, whose arguments become parameters. With a base given, a
        // group here holds parameters and the type stays unset. In other cases the argument is
        // kept as a parameter and the type check below applies.
        if (k == i) {
            if (auto w = a.word_folded()) {
                m.kind = *w;
                continue;
            }
            if (auto c = a.kind.as<ArgKind::Call>()) {
                m.kind = c->name;
                std::move(c->args.begin(), c->args.end(), std::back_inserter(m.params));
                continue;
            }
            if (g && m.ako) {
                std::move(g->args.begin(), g->args.end(), std::back_inserter(m.params));
                continue;
            }
            m.params.push_back(std::move(a));
            continue;
        }
        if (g)
            std::move(g->args.begin(), g->args.end(), std::back_inserter(m.params));
        else
            m.params.push_back(std::move(a));
    }
    if (!m.kind && !m.ako) error(DiagCode::Syntax, "missing model type", m.name.span);
    if (m.kind == "cpl") accept_cpl_vectors(m, diags_before);
    return m;
}

// A cpl card writes its matrices as braced number lists (l={1e-7 2e-8 1e-7}),
// which are no expressions: their syntax errors are withdrawn.
void Cursor::accept_cpl_vectors(const ModelStmt& m, std::size_t diags_before) {
    std::vector<Span> vectors;
    for (const auto& a : m.params) {
        auto as = a.assign();
        const auto* b = as ? as->second->kind.as<ArgKind::Braced>() : nullptr;
        // Values that did parse as an expression are left alone, so their diagnostics stay.
        if (!b || b->expr.expr) continue;
        // At least two numbers are needed to count as a vector. A shorter list keeps its errors.
        if (auto list = text::number_list(b->expr.text); list && list->size() >= 2)
            vectors.push_back(as->second->span);
    }
    if (vectors.empty()) return;
    auto inside = [&](const diag::Diagnostic& d) {
        // A diagnostic goes if its span lies wholly within one vector in the same file. One
        // without a span cannot be placed and is kept.
        return d.span && std::any_of(vectors.begin(), vectors.end(), [&](const Span& v) {
                   return d.span->file == v.file && d.span->start >= v.start &&
                          d.span->end <= v.end;
               });
    };
    diags_->erase(std::remove_if(diags_->begin() + static_cast<std::ptrdiff_t>(diags_before),
                                 diags_->end(), inside),
                  diags_->end());
}

// Bare words are pins until `params:` appears. `name=value` is a parameter in either position.
std::optional<SubcktDef> Cursor::subckt_header() {
    skip_ws();
    Name n = read_name();
    if (n.text.empty()) {
        error(DiagCode::Syntax, "missing subcircuit name", span(pos_, pos_));
        return std::nullopt;
    }
    SubcktDef def;
    def.name = fold(n.text);
    def.span = span(n.start, n.end);
    bool params_mode = false;
    for (Arg& a : args('x')) {
        if (auto w = a.word()) {
            std::string f = fold(*w);
            if (f == "params:" || f == "param:") {
                params_mode = true;
            } else if (params_mode) {
                // After `params:` a bare word can no longer be a pin. It is reported and dropped,
                // and the rest of the header is still read.
                error(DiagCode::Syntax,
                      "expected name=value after params:, found `" + std::string(*w) + "`", a.span);
            } else {
                def.pins.emplace_back(std::move(f), a.span);
            }
        } else if (auto as = a.kind.as<ArgKind::Assign>()) {
            std::string name = as->name;
            // Written without a blank, `params:w=1` arrives as one assignment named `params:w`.
            // Removing the seven characters of the prefix leaves `w`.
            if (name.size() > 7 && name.starts_with("params:")) name.erase(0, 7);
            def.params.push_back(ParamDef{std::move(name), std::move(*as->value), a.span});
        } else {
            error(DiagCode::Syntax, "unexpected token in .subckt header", a.span);
        }
    }
    // This is a warning, so the definition is still returned with an empty pin list.
    if (def.pins.empty())
        warning(DiagCode::NodeCount,
                ".subckt " + std::string(n.text) +
                    " has no pins; LTspice rejects a subcircuit without pins",
                def.span);
    return def;
}

// Finds the parentheses by plain search from the current position and takes all text before the
// first `(` as the name. The equals sign before the body is optional.
std::optional<FuncDef> Cursor::func_def() {
    skip_ws();
    auto line_end = static_cast<std::uint32_t>(text_.size());
    std::uint32_t name_start = pos_;
    std::size_t open = text_.find('(', pos_);
    if (open == std::string_view::npos) {
        error(DiagCode::Syntax, "expected .func name(args) {body}", span(pos_, line_end));
        return std::nullopt;
    }
    std::string name = fold(text::trim(text_.substr(pos_, open - pos_)));
    std::size_t close = text_.find(')', open);
    if (close == std::string_view::npos) {
        error(DiagCode::Syntax, "missing `)` in .func",
              span(static_cast<std::uint32_t>(open), line_end));
        return std::nullopt;
    }
    FuncDef def;
    std::string_view inner = text_.substr(open + 1, close - open - 1);
    while (true) {
        std::size_t comma = inner.find(',');
        std::string_view piece = text::trim(inner.substr(0, comma));
        // Empty pieces are dropped, so `f()` has no parameters and `f(a,,b)` has two.
        if (!piece.empty()) def.params.push_back(fold(piece));
        // The exit has to come before the removal: npos + 1 wraps round to 0, which would remove
        // nothing and keep the loop running forever.
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
    }
    pos_ = static_cast<std::uint32_t>(close + 1);
    skip_ws();
    if (peek() == U'=') {
        bump();
        skip_ws();
    }
    if (at_end()) {
        error(DiagCode::Syntax, "missing .func body", span(pos_, pos_));
        return std::nullopt;
    }
    // A quoted or braced body ends at its closing mark, while a bare one takes the rest of the
    // line without trailing blanks.
    if (text_[pos_] == '\'' || text_[pos_] == '{') {
        Arg body = braced(false, ProfileKind::Behavioral);
        auto* b = body.kind.as<ArgKind::Braced>();
        def.body_text = std::move(b->expr.text);
        def.body = std::move(b->expr.expr);
    } else {
        std::uint32_t start = pos_;
        def.body_text = std::string(text_.substr(start, text::trimmed_end(text_.substr(start))));
        pos_ = line_end;
        def.body = parse_expr_text(def.body_text, start, false, ProfileKind::Behavioral);
    }
    // Checked last, so errors in the body have been reported by the time an empty name makes the
    // function fail.
    if (name.empty()) {
        error(DiagCode::Syntax, "missing .func name",
              span(name_start, static_cast<std::uint32_t>(open)));
        return std::nullopt;
    }
    def.name = std::move(name);
    return def;
}

// Reads `V(node)=value` and `I(inductor)=value` items until the line ends. A malformed item is
// reported and reading goes on behind it.
std::vector<IcItem> Cursor::ic_items() {
    std::vector<IcItem> out;
    while (true) {
        skip_sep();
        if (at_end()) return out;
        std::uint32_t start = pos_;
        std::string w = fold(read_word().text);
        skip_ws();
        if ((w != "v" && w != "i") || peek() != U'(') {
            // Skipping runs from the start of the item to the next blank, so `foo(1)=2` costs one
            // error instead of several. The extra step for an empty range keeps the loop moving.
            std::uint32_t end = start;
            while (end < text_.size()) {
                auto c = text::char_at(text_, end);
                if (text::is_ws(c.ch)) break;
                end += static_cast<std::uint32_t>(c.len);
            }
            if (end == start) end += static_cast<std::uint32_t>(text::char_at(text_, start).len);
            error(DiagCode::Syntax, "expected V(node)=value or I(inductor)=value",
                  span(start, end));
            pos_ = end;
            continue;
        }
        ++pos_;
        // Without a `)` the names run to the end of the text and pos_ goes there too, so the fault
        // shows up as the missing `=` below.
        std::size_t close = text_.find(')', pos_);
        std::string_view inner = text_.substr(
            pos_, close == std::string_view::npos ? std::string_view::npos : close - pos_);
        std::vector<std::string> names;
        while (true) {
            std::size_t comma = inner.find(',');
            // A name is stored before the loop can end, so names[0] exists even for `V()`, where
            // it is empty.
            names.push_back(fold(text::trim(inner.substr(0, comma))));
            if (comma == std::string_view::npos) break;
            inner.remove_prefix(comma + 1);
        }
        pos_ = close == std::string_view::npos ? static_cast<std::uint32_t>(text_.size())
                                               : static_cast<std::uint32_t>(close + 1);
        skip_ws();
        if (peek() != U'=') {
            error(DiagCode::Syntax, "expected `=`", span(start, pos_));
            continue;
        }
        ++pos_;
        Arg v = value('.', "ic");
        IcTarget target;
        // `V(a,b)=1` fills both nodes, and `V(a)=1` leaves the second unset.
        if (w == "v")
            target.v = OutputSpec::Voltage{
                names[0], names.size() > 1 ? std::optional(names[1]) : std::nullopt};
        else
            target.v = OutputSpec::Current{names[0]};
        out.push_back(IcItem{std::move(target), std::move(v), span(start, pos_)});
    }
}

// Expects an optional scale word, a target and then the values: a list, a file, or start, stop and
// increment. The first problem is reported and ends the reading.
std::optional<StepStmt> Cursor::step(Span command) {
    std::vector<Arg> a = args('.');
    auto fail = [&](std::string message, Span sp) -> std::optional<StepStmt> {
        error(DiagCode::Step, std::move(message), sp);
        return std::nullopt;
    };
    std::size_t i = 0;
    SweepScale scale = SweepScale::Lin;
    // Just a leading scale word is taken here. One that comes after the target of a range is
    // rejected further down.
    if (!a.empty() && is_scale_word(a[0])) scale = scale_of(a[i++]);
    if (i >= a.size()) return fail("missing .step target", command);
    auto t = a[i].word_folded();
    if (!t)
        return fail("expected a .step target (param, temp, source or model parameter)", a[i].span);
    StepTarget target;
    const Arg* next = i + 1 < a.size() ? &a[i + 1] : nullptr;
    const ArgKind::Call* call = next ? next->kind.as<ArgKind::Call>() : nullptr;
    // `param` is a keyword only when a word follows it. Otherwise it falls through to the
    // remaining cases and may end up as a source name.
    if (*t == "param" && next && next->word()) {
        target.v = StepTarget::Param{*next->word_folded()};
        i += 2;
    } else if (*t == "temp") {
        target.v = StepTarget::Temp{};
        i += 1;
    } else if (call && call->args.size() == 1) {
        auto inner = call->args[0].word_folded();
        if (!inner) return fail("expected model parameter name", call->args[0].span);
        target.v = StepTarget::ModelParam{*t, call->name, *inner};
        i += 2;
    } else {
        target.v = StepTarget::Source{*t};
        i += 1;
    }
    // Everything after `list` is taken as a value. The scale is not stored with a list or a file,
    // just with a range.
    if (i < a.size() && is_folded_word(a[i], "list")) {
        if (i + 1 >= a.size()) return fail("Expected list numbers here.", a[i].span);
        std::vector<Arg> values(std::make_move_iterator(a.begin() + i + 1),
                                std::make_move_iterator(a.end()));
        return StepStmt{std::move(target), StepValues{StepValues::List{std::move(values)}}};
    }
    if (i < a.size()) {
        if (auto as = a[i].assign(); as && as->first == "file")
            return StepStmt{std::move(target),
                            StepValues{StepValues::File{std::string(arg_text(*as->second))}}};
    }
    for (std::size_t k = i; k < a.size(); ++k)
        if (is_scale_word(a[k])) return fail("Expected number here.", a[k].span);
    // The subtraction cannot wrap, because i grows by two only where a second argument exists and
    // so never passes the size. For `param r 1 10 3` the size is 5 and i is 2, which leaves
    // exactly the three values needed.
    if (a.size() - i < 3)
        return fail("expected <start> <stop> <increment>", i < a.size() ? a[i].span : command);
    return StepStmt{std::move(target),
                    StepValues{StepValues::Range{scale, std::move(a[i]), std::move(a[i + 1]),
                                                 std::move(a[i + 2])}}};
}

}  // namespace ostrel_netlist::parser
