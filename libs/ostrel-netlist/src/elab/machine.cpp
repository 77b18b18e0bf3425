#include "machine.hpp"

#include <algorithm>

#include "../text.hpp"
#include "ostrel_expr/lexer.hpp"
#include "ostrel_expr/parser.hpp"
#include "ostrel_expr/transform.hpp"
#include "ostrel_units/units.hpp"

namespace ostrel_netlist::elab::machine {

using diag::DiagCode;
using ostrel_expr::Expr;
using ostrel_expr::lexer::fold;

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

using States = std::vector<std::pair<std::string, double>>;

const double* state_value(const States& states, std::string_view folded) {
    for (const auto& s : states)
        if (s.first == folded) return &s.second;
    return nullptr;
}

std::optional<Expr> machine_expr(Builder& b, const Inst& inst, const States& states,
                                 std::string_view text, Span span) {
    auto parsed = ostrel_expr::parser::parse(text::trim(text), false,
                                             ostrel_expr::ProfileKind::Behavioral);
    if (!parsed) {
        b.error(DiagCode::Syntax, "syntax error in expression: " + parsed.error().message(), span);
        return std::nullopt;
    }
    Expr e = ostrel_expr::transform::substitute(*parsed, [&](std::string_view name) {
        const double* v = state_value(states, name);
        return v ? std::optional<Expr>(Expr::num(*v)) : std::nullopt;
    });
    return b.behavioral(inst, e, span, {"state"});
}

}  // namespace

std::pair<std::string_view, std::string_view> word(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && blank(t[i])) ++i;
    std::size_t j = i;
    while (j < t.size() && !blank(t[j])) ++j;
    return {t.substr(i, j - i), t.substr(j)};
}

std::optional<std::pair<std::vector<std::string>, std::string_view>> output_nodes(
    std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && blank(t[i])) ++i;
    if (i >= t.size() || t[i] != '(') return std::nullopt;
    std::size_t close = t.find(')', i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::vector<std::string> names;
    std::string cur;
    for (char c : t.substr(i + 1, close - i - 1)) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!cur.empty()) names.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) names.push_back(std::move(cur));
    return std::make_pair(std::move(names), t.substr(close + 1));
}

std::optional<std::pair<Element, std::string>> machine(Builder& b, const Inst& inst,
                                                       std::string_view header,
                                                       const std::vector<std::string>& lines,
                                                       Span span, std::size_t n) {
    std::string name_text = "machine#" + std::to_string(n);
    Element el;
    el.kind = circuit::ElementKind::Machine;
    el.name = inst.flat(name_text);
    auto [kw, after] = word(header);
    (void)kw;
    if (auto tripdt = word(after).first; !tripdt.empty()) {
        auto v = ostrel_units::parse_number_with(tripdt, false);
        if (!v) {
            b.error(DiagCode::BadValue, "Bad value `" + std::string(tripdt) + "`", span);
            return std::nullopt;
        }
        el.params.insert_or_assign("tripdt", *v);
    }
    States states;
    for (const auto& raw : lines) {
        std::string_view line = text::trim(raw);
        auto [first, rest] = word(line);
        if (fold(first) != ".state") continue;
        auto [name, rest2] = word(rest);
        auto value = word(rest2).first;
        if (name.empty() || value.empty()) {
            b.error(DiagCode::Syntax, ".state: expected <name> <value>", span);
            return std::nullopt;
        }
        double v;
        if (auto num = ostrel_units::parse_number_with(value, false)) {
            v = *num;
        } else {
            std::string_view inner = value;
            while (!inner.empty() && inner.front() == '{') inner.remove_prefix(1);
            while (!inner.empty() && inner.back() == '}') inner.remove_suffix(1);
            auto parsed =
                ostrel_expr::parser::parse(inner, false, ostrel_expr::ProfileKind::Param);
            if (!parsed) {
                b.error(DiagCode::BadValue, "Bad value `" + std::string(value) + "`", span);
                return std::nullopt;
            }
            auto ev = inst.frame->eval_expr(*parsed, span);
            if (!ev) return std::nullopt;
            if (ev->is_text()) {
                b.error(DiagCode::BadValue, "Bad value `" + std::string(value) + "`", span);
                return std::nullopt;
            }
            v = ev->as_num();
        }
        states.emplace_back(fold(name), v);
    }
    std::vector<std::pair<bool, std::string_view>> rules;
    std::size_t nout = 0;
    for (const auto& raw : lines) {
        std::string_view line = text::trim(raw);
        auto [first, rest] = word(line);
        if (first.empty()) continue;
        std::string key = fold(first);
        if (key == ".state") continue;
        if (key == ".rule") {
            rules.emplace_back(!text::trim(rest).empty() && text::trim(rest).front() == '*', line);
        } else if (key == ".output") {
            auto out = output_nodes(rest);
            if (!out) {
                b.error(DiagCode::Syntax, ".output: expected (<node>[, <node>]) <expression>",
                        span);
                return std::nullopt;
            }
            if (out->first.empty() || out->first.size() > 2) {
                b.error(DiagCode::NodeCount, ".output: expected one or two nodes", span);
                return std::nullopt;
            }
            auto e = machine_expr(b, inst, states, out->second, span);
            if (!e) return std::nullopt;
            std::string node = b.flat_node(inst, out->first[0]);
            std::string ref = out->first.size() == 2 ? b.flat_node(inst, out->first[1]) : "0";
            el.nodes.push_back(b.node_id(node));
            el.nodes.push_back(b.node_id(ref));
            el.exprs.insert_or_assign("out" + std::to_string(nout++), std::move(*e));
        } else if (first.front() == '*' || first.front() == ';') {
            continue;
        } else {
            b.error(DiagCode::Syntax,
                    "Unexpected statement in .machine block: `" + std::string(line) + "`", span);
            return std::nullopt;
        }
    }
    std::stable_sort(rules.begin(), rules.end(),
                     [](const auto& x, const auto& y) { return !x.first && y.first; });
    auto index_of = [&](std::string_view name) -> std::optional<double> {
        std::string f = fold(name);
        for (std::size_t k = 0; k < states.size(); ++k)
            if (states[k].first == f) return static_cast<double>(k);
        return std::nullopt;
    };
    for (std::size_t i = 0; i < rules.size(); ++i) {
        auto [kw2, r1] = word(rules[i].second);
        (void)kw2;
        auto [old_state, r2] = word(r1);
        auto [new_state, r3] = word(r2);
        std::string_view cond = text::trim(r3);
        if (old_state.empty() || new_state.empty() || cond.empty()) {
            b.error(DiagCode::Syntax, ".rule: expected <old> <new> <condition>", span);
            return std::nullopt;
        }
        std::optional<double> from = -1.0;
        if (old_state != "*") from = index_of(old_state);
        if (!from) {
            b.error(DiagCode::Other, "Unknown state `" + std::string(old_state) + "`", span);
            return std::nullopt;
        }
        auto to = index_of(new_state);
        if (!to) {
            b.error(DiagCode::Other, "Unknown state `" + std::string(new_state) + "`", span);
            return std::nullopt;
        }
        auto e = machine_expr(b, inst, states, cond, span);
        if (!e) return std::nullopt;
        std::string r = "rule" + std::to_string(i);
        el.params.insert_or_assign(r + "from", *from);
        el.params.insert_or_assign(r + "to", *to);
        el.exprs.insert_or_assign(r, std::move(*e));
    }
    el.params.insert_or_assign("nstate", static_cast<double>(states.size()));
    for (std::size_t k = 0; k < states.size(); ++k)
        el.params.insert_or_assign("state" + std::to_string(k), states[k].second);
    el.params.insert_or_assign("nrule", static_cast<double>(rules.size()));
    el.params.insert_or_assign("nout", static_cast<double>(nout));
    return std::make_pair(std::move(el), std::move(name_text));
}

void subckt_machine(Builder& b, const Inst& inst, const ast::Stmt& stmt, std::size_t n) {
    auto* m = stmt.kind.as<ast::StmtKind::Machine>();
    if (!m) return;
    if (auto built = machine(b, inst, stmt.text, m->lines, stmt.span, n))
        b.push(std::move(built->first), std::move(built->second), stmt.span);
}

void machines(Builder& b, const Inst& inst, const std::vector<const ast::Stmt*>& stmts) {
    std::size_t n = 0;
    for (const ast::Stmt* s : stmts)
        if (s->kind.is<ast::StmtKind::Machine>()) subckt_machine(b, inst, *s, ++n);
}

}  // namespace ostrel_netlist::elab::machine
