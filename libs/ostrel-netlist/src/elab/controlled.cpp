// Controlled sources (E, F, G, H) and behavioural sources (B): every written
// form is reduced to a linear gain or an expression tree for the engine.
#include <algorithm>
#include <cmath>
#include <limits>

#include "devices.hpp"
#include "files.hpp"
#include "ostrel_netlist/parser.hpp"
#include "ostrel_expr/lexer.hpp"
#include "ostrel_units/units.hpp"

namespace ostrel_netlist::elab::devices {

using ast::Arg;
using ast::ArgKind;
using diag::DiagCode;
using ostrel_expr::BinaryOp;
using ostrel_expr::lexer::fold;

namespace {

Arg make_assign(std::string name, Arg value, Span span) {
    return Arg{ArgKind{ArgKind::Assign{std::move(name), std::move(value)}}, span};
}

// A POLY count: negatives and NaN are 0, huge values the largest count.
std::size_t count_of(double v) {
    // Written as a negation so that NaN, which fails every comparison, ends up here.
    if (!(v > 0)) return 0;
    // Must come before the cast, because converting a double beyond the range of size_t is
    // undefined behaviour. The cast itself cuts off fractions, so 2.9 counts as 2.
    if (v >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(v);
}

// Unfolds groups at any depth from left to right, so (0,1) (2,(3,4)) gives 0, 1, 2, 3, 4. The
// result points into the arguments, which must outlive it.
void flat_args(const Arg& a, std::vector<const Arg*>& out) {
    if (auto* g = a.kind.as<ArgKind::Group>()) {
        for (const Arg& i : g->args) flat_args(i, out);
        return;
    }
    out.push_back(&a);
}

// The tree of a value= or law argument: numbers evaluated, braces prepared.
std::optional<Expr> law(Builder& b, const Inst& inst, const Arg& value,
                        const std::vector<std::string>& free) {
    auto* br = value.kind.as<ArgKind::Braced>();
    // Without braces the argument has to evaluate to a number in the instance's frame, and that
    // number becomes a constant tree.
    if (!br) {
        auto v = inst.frame->num(value);
        if (!v) return std::nullopt;
        return Expr::num(*v);
    }
    if (!br->expr.expr) return std::nullopt;
    return b.behavioral(inst, *br->expr.expr, value.span, free);
}

// Returns the first match in the order of the line, not in the order of names, or null when there
// is none.
const Arg* named(const Split& s, std::initializer_list<std::string_view> names) {
    for (const auto& [n, v] : s.named)
        if (std::find(names.begin(), names.end(), n) != names.end()) return v;
    return nullptr;
}

// All or nothing: the first argument that does not evaluate drops the whole list.
std::optional<std::vector<Expr>> numbers(const Inst& inst, const std::vector<const Arg*>& args) {
    std::vector<Expr> out;
    out.reserve(args.size());
    for (const Arg* a : args) {
        auto v = inst.frame->num(*a);
        if (!v) return std::nullopt;
        out.push_back(Expr::num(*v));
    }
    return out;
}

// A plain number goes into params and an expression into exprs, both under "gain", so a reader of
// the element has to look in both places.
void store_gain(Element& el, Val v) {
    if (auto* d = std::get_if<double>(&v))
        el.params.insert_or_assign("gain", *d);
    else
        el.exprs.insert_or_assign("gain", std::move(std::get<Expr>(v)));
}

// Applies the named arguments the caller has not used itself; skip must list each name the caller
// handles, or it would be applied a second time.
void rest_named(Builder& b, const Inst& inst, Element& el, const Split& s,
                std::initializer_list<std::string_view> skip) {
    for (const auto& [n, v] : s.named)
        if (std::find(skip.begin(), skip.end(), n) == skip.end()) apply_named(b, inst, el, n, *v);
}

// What the source functions share after reading their output nodes. The split holds pointers to
// arguments, so the argument vector given to start() must stay alive as long as this does.
struct Started {
    Split s;
    Element el;
    std::string display;
};

// The two output nodes every source line starts with; none after a diagnostic.
std::optional<Started> start(Builder& b, const Inst& inst, const ast::ElementStmt& stmt,
                             const std::vector<Arg>& args, ElementKind kind) {
    Split s = split(args);
    // Guards the access to the first two positional arguments below.
    if (!need_nodes(b, stmt, s, 2)) return std::nullopt;
    auto [el, display] = b.new_element(inst, stmt, kind);
    auto ids = nodes(b, inst, {s.positional[0], s.positional[1]});
    if (!ids) return std::nullopt;
    el.nodes = std::move(*ids);
    return Started{std::move(s), std::move(el), std::move(display)};
}

}  // namespace

// Reads a file of numbers; a file that cannot be read or parsed is reported at span and gives no
// list.
std::optional<std::vector<double>> data_numbers(Builder& b, const std::filesystem::path& path,
                                                Span span, bool drop_parens) {
    std::string bytes, err;
    if (!files::read_all(path, bytes, err)) {
        b.error(DiagCode::FileNotFound, "Could not read " + path.string() + ": " + err, span);
        return std::nullopt;
    }
    std::string text = source::decode(bytes).text;
    if (drop_parens) {
        // Parentheses become spaces instead of being removed, so that in "(1,2)(3,4)" the 2 and
        // the 3 do not run together.
        std::replace(text.begin(), text.end(), '(', ' ');
        std::replace(text.begin(), text.end(), ')', ' ');
    }
    auto nums = ostrel_units::parse_number_list(text);
    if (!nums) {
        b.error(DiagCode::BadValue, path.string() + ": " + nums.error().message(), span);
        return std::nullopt;
    }
    return std::move(*nums);
}

// Rewrites alternative spellings into the ones the source functions expect: value {...} becomes
// value={...}, a controlling pair in parentheses becomes two nodes, and a table call becomes
// table=. The tests on out.size() tie each rewrite to its place on the line, so a node that is
// merely called "value" stays a node.
std::vector<Arg> normalize_controlled(const std::vector<Arg>& args) {
    std::vector<Arg> out;
    out.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const Arg& a = args[i];
        auto w = a.word();
        if (out.size() >= 2 && w && fold(*w) == "value" && i + 1 < args.size() &&
            args[i + 1].kind.is<ArgKind::Braced>()) {
            const Arg& v = args[i + 1];
            Span span = a.span;
            // The joined argument covers the word and its braces, but a span can only stretch
            // within one file; otherwise the span of the word is used.
            if (v.span.file == a.span.file)
                span = {a.span.file, std::min(a.span.start, v.span.start),
                        std::max(a.span.end, v.span.end)};
            out.push_back(make_assign("value", v, span));
            // The braced argument has been used up along with the word.
            ++i;
            continue;
        }
        auto* g = a.kind.as<ArgKind::Group>();
        // Applies just at the place of the controlling nodes: a b (c,d) 5 becomes a b c d 5. Later
        // pairs, such as those after a POLY call, stay groups and are unpacked by vc_source.
        if (g && g->args.size() == 2 && out.size() == 2) {
            out.push_back(g->args[0]);
            out.push_back(g->args[1]);
            continue;
        }
        auto* c = a.kind.as<ArgKind::Call>();
        // Wants four earlier arguments, the output and controlling nodes. The call's arguments go
        // into a group, the form table_pairs reads as inline values.
        if (c && (c->name == "tbl" || c->name == "table") && out.size() >= 4) {
            Arg group{ArgKind{ArgKind::Group{c->args}}, a.span};
            out.push_back(make_assign("table", std::move(group), a.span));
            continue;
        }
        out.push_back(a);
    }
    return out;
}

// Evaluates the coefficients and also splits numbers written without spaces, so "1e-3+2" gives the
// pieces "1e-3" and "+2".
std::optional<std::vector<double>> poly_coeffs(frame::Frame& f, const std::vector<const Arg*>& args) {
    std::vector<double> out;
    for (const Arg* a : args) {
        if (auto w = a->word(); w && !ostrel_units::is_number(*w)) {
            std::vector<std::string_view> pieces;
            std::size_t from = 0;
            // Starts at 1 so that a leading sign stays with its number. A sign after e or E
            // belongs to an exponent and does not split.
            for (std::size_t k = 1; k < w->size(); ++k) {
                char c = (*w)[k], p = (*w)[k - 1];
                if ((c == '+' || c == '-') && p != 'e' && p != 'E') {
                    pieces.push_back(w->substr(from, k - from));
                    from = k;
                }
            }
            pieces.push_back(w->substr(from));
            // The split counts just when each piece is a number by itself; a word such as "a-b"
            // goes to the frame as a whole.
            if (pieces.size() >= 2 && std::all_of(pieces.begin(), pieces.end(), [](auto p) {
                    return ostrel_units::is_number(p);
                })) {
                for (auto p : pieces) out.push_back(*ostrel_units::parse_number(p));
                continue;
            }
        }
        auto v = f.num(*a);
        if (!v) return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

// Builds the polynomial as a sum of products. tuple holds the indices of the inputs multiplied in
// the current term, in non-decreasing order; for two inputs the terms run: constant, x0, x1,
// x0*x0, x0*x1, x1*x1, then the cubes. The coefficients 0 0 0 0 1 therefore give x0*x1.
Expr poly_expr(const std::vector<Expr>& xs, const std::vector<double>& coeffs) {
    const std::size_t n = xs.size();
    std::vector<std::size_t> tuple;
    std::optional<Expr> sum;
    for (std::size_t k = 0; k < coeffs.size(); ++k) {
        // Without inputs there is only the constant term, so further coefficients are ignored.
        if (n == 0 && k > 0) break;
        double c = coeffs[k];
        // A zero coefficient adds no term, but the tuple still moves on below, so that later
        // coefficients keep their places.
        if (c != 0.0) {
            Expr term = Expr::num(c);
            for (std::size_t i : tuple) term = ostrel_expr::bin(BinaryOp::Mul, std::move(term), xs[i]);
            sum = sum ? ostrel_expr::bin(BinaryOp::Add, std::move(*sum), std::move(term))
                      : std::move(term);
        }
        if (n == 0) continue;
        // Looks from the right for an index that can still grow. If there is none, as in {1,1}
        // with two inputs, the degree is complete and the next one starts with all zeros, {0,0,0}.
        auto below = std::find_if(tuple.rbegin(), tuple.rend(), [&](std::size_t i) { return i < n - 1; });
        if (below == tuple.rend()) {
            tuple.assign(tuple.size() + 1, 0);
        } else {
            // Turns the reverse iterator into a forward position. That index is raised and copied
            // to everything on its right, which keeps the order: with three inputs {0,2} becomes
            // {1,1}.
            std::size_t pos = static_cast<std::size_t>(tuple.rend() - below) - 1;
            std::size_t v = tuple[pos] + 1;
            std::fill(tuple.begin() + static_cast<std::ptrdiff_t>(pos), tuple.end(), v);
        }
    }
    // With no coefficients, or zeros throughout, the result is the constant 0.
    return sum ? std::move(*sum) : Expr::num(0);
}

// Reads table values either from a group on the line or, for any other argument, from the data
// file it names.
std::optional<std::vector<double>> table_pairs(Builder& b, frame::Frame& f, const Arg& value,
                                               Span span) {
    std::vector<double> out;
    if (auto* g = value.kind.as<ArgKind::Group>()) {
        for (const Arg& item : g->args) {
            // Accepts both (0,1,2,3) and ((0,1),(2,3)); one inner level of grouping is opened.
            auto* inner = item.kind.as<ArgKind::Group>();
            std::vector<const Arg*> parts;
            if (inner)
                for (const Arg& x : inner->args) parts.push_back(&x);
            else
                parts.push_back(&item);
            for (const Arg* p : parts) {
                auto v = f.num(*p);
                if (!v) return std::nullopt;
                out.push_back(*v);
            }
        }
    } else {
        auto name = f.text(value);
        if (!name) return std::nullopt;
        auto path = b.resolve_data_file(*name, span);
        if (!path) return std::nullopt;
        auto nums = data_numbers(b, *path, span, true);
        if (!nums) return std::nullopt;
        out = std::move(*nums);
    }
    // Checked for both origins: at least one x,y pair and no value left over.
    if (out.size() < 2 || out.size() % 2) {
        b.error(DiagCode::BadValue, "table= needs an even number of values (x,y pairs)",
                value.span);
        return std::nullopt;
    }
    return out;
}

// Handles the voltage-controlled sources. The forms are tried in a fixed order: POLY, the word
// table with a braced expression, table= with a braced expression, value=, and last the form with
// four nodes and a table, a Laplace expression or a gain. Each failure returns before the push at
// the end, so an incomplete element is not added.
void vc_source(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span) {
    auto args = normalize_controlled(stmt.args);
    auto started = start(b, inst, stmt, args,
                         stmt.letter == U'e' ? ElementKind::Vcvs : ElementKind::Vccs);
    if (!started) return;
    auto& [s, el, display] = *started;
    frame::Frame& f = *inst.frame;
    const auto& pos = s.positional;
    auto* poly = pos.size() > 2 ? pos[2]->kind.as<ArgKind::Call>() : nullptr;
    auto third_word = pos.size() > 2 ? pos[2]->word_folded() : std::nullopt;
    const Arg* table = named(s, {"tbl", "table"});
    const Arg* value = named(s, {"value"});
    if (poly && poly->name == "poly") {
        if (poly->args.empty()) return;
        auto nv = f.num(poly->args[0]);
        if (!nv) return;
        std::size_t n = count_of(*nv);
        std::vector<Expr> xs;
        // Positions 0 and 1 are the output nodes and 2 is the POLY call, so the controlling pairs
        // start at 3.
        std::size_t k = 3;
        while (xs.size() < n) {
            const Arg* first = nullptr;
            const Arg* second = nullptr;
            // A pair is either one group of two or two separate arguments, and k moves by one or
            // two to match. What is left after n pairs are the coefficients.
            auto* g = k < pos.size() ? pos[k]->kind.as<ArgKind::Group>() : nullptr;
            if (g && g->args.size() == 2) {
                first = &g->args[0];
                second = &g->args[1];
                k += 1;
            } else if (k + 1 < pos.size() && pos[k]->kind.is<ArgKind::Word>()) {
                first = pos[k];
                second = pos[k + 1];
                k += 2;
            } else {
                b.error(DiagCode::Syntax,
                        stmt.name + ": expected " + std::to_string(n) + " controlling node pairs",
                        stmt.name_span);
                return;
            }
            auto t1 = f.text(*first);
            if (!t1) return;
            auto t2 = f.text(*second);
            if (!t2) return;
            xs.push_back(Expr::voltage(b.flat_node(inst, *t1), b.flat_node(inst, *t2)));
        }
        // Runs once every pair has been read, so a line with missing pairs gives up before this
        // step.
        for (const Expr& x : xs) {
            auto* v = x.as<Expr::Voltage>();
            b.node_id(v->node);
            // The reference can be dereferenced because the expressions above were built with two
            // nodes each.
            b.node_id(*v->reference);
        }
        std::vector<const Arg*> rest(pos.begin() + static_cast<std::ptrdiff_t>(k), pos.end());
        auto coeffs = poly_coeffs(f, rest);
        if (!coeffs) return;
        el.exprs.insert_or_assign("value", poly_expr(xs, *coeffs));
    } else if (third_word == "table" && pos.size() > 3 && pos[3]->kind.is<ArgKind::Braced>()) {
        auto* br = pos[3]->kind.as<ArgKind::Braced>();
        if (!br->expr.expr) return;
        auto ctrl = b.behavioral(inst, *br->expr.expr, pos[3]->span, {});
        if (!ctrl) return;
        std::vector<const Arg*> flat;
        // Positions 2 and 3 hold the word and the braced expression; the table values follow, in
        // groups or not.
        for (std::size_t k = 4; k < pos.size(); ++k) flat_args(*pos[k], flat);
        auto vals = numbers(inst, flat);
        if (!vals) return;
        // The controlling expression goes first, giving table(control, x1, y1, x2, y2, ...).
        vals->insert(vals->begin(), std::move(*ctrl));
        el.exprs.insert_or_assign("value", Expr::call("table", std::move(*vals)));
    } else if (table && table->kind.is<ArgKind::Braced>()) {
        auto* br = table->kind.as<ArgKind::Braced>();
        if (!br->expr.expr) return;
        auto ctrl = b.behavioral(inst, *br->expr.expr, table->span, {});
        if (!ctrl) return;
        std::vector<const Arg*> flat;
        // Here the expression sits in the named argument, so all that follows the two output nodes
        // is table data.
        for (std::size_t k = 2; k < pos.size(); ++k) flat_args(*pos[k], flat);
        if (flat.size() < 2 || flat.size() % 2) {
            b.error(DiagCode::BadValue, "table= needs an even number of values (x,y pairs)",
                    table->span);
            return;
        }
        auto vals = numbers(inst, flat);
        if (!vals) return;
        vals->insert(vals->begin(), std::move(*ctrl));
        el.exprs.insert_or_assign("value", Expr::call("table", std::move(*vals)));
    } else if (value) {
        auto t = law(b, inst, *value, {});
        if (!t) return;
        el.exprs.insert_or_assign("value", std::move(*t));
        // The law names its own inputs, so this form has no place for controlling nodes.
        if (pos.size() > 2) {
            b.error(DiagCode::NodeCount, stmt.name + ": Expected 2 node names here.",
                    pos[2]->span);
            return;
        }
    } else {
        if (!need_nodes(b, stmt, s, 4)) return;
        auto ctrl = nodes(b, inst, {pos[2], pos[3]});
        if (!ctrl) return;
        // The controlling pair follows the output pair, which makes it nodes 2 and 3 of the
        // element.
        el.nodes.insert(el.nodes.end(), ctrl->begin(), ctrl->end());
        const Arg* laplace = named(s, {"laplace"});
        if (table) {
            auto pairs = table_pairs(b, f, *table, span);
            if (!pairs) return;
            // The table is driven by the voltage between the controlling nodes, named here by
            // their entries in the circuit.
            std::vector<Expr> call{Expr::voltage(b.circuit.node_names[el.nodes[2]],
                                                 b.circuit.node_names[el.nodes[3]])};
            for (double v : *pairs) call.push_back(Expr::num(v));
            el.exprs.insert_or_assign("value", Expr::call("table", std::move(call)));
            // The expression now carries the controlling nodes, so the element goes back to its
            // two output nodes.
            el.nodes.resize(2);
        } else if (laplace) {
            // A bare number after "=" reads as an expression too, but is no transfer function.
            auto* br = laplace->kind.as<ArgKind::Braced>();
            if (!br || (br->expr.expr && br->expr.expr->is<Expr::Num>())) {
                b.error(DiagCode::BadValue, "Expected a Laplace expression", laplace->span);
                return;
            }
            if (!br->expr.expr) return;
            // "s" is handed over as a free name, so that it can stand in the transfer function
            // without being a parameter.
            auto t = b.behavioral(inst, *br->expr.expr, laplace->span, {"s"});
            if (!t) return;
            el.exprs.insert_or_assign("laplace", std::move(*t));
        } else if (pos.size() == 4) {
            b.error(DiagCode::BadValue, stmt.name + ": missing gain", stmt.name_span);
            return;
        } else {
            // Qualified because the local variable value hides the function of that name.
            auto g = devices::value(b, inst, *pos[4]);
            if (!g) return;
            store_gain(el, std::move(*g));
        }
    }
    // The names listed here were looked up by the branches above; the others are applied as
    // ordinary parameters.
    rest_named(b, inst, el, s, {"value", "table", "tbl", "laplace"});
    b.push(std::move(el), std::move(display), span);
}

// Handles the current-controlled sources. The controlling current is named through a voltage
// source: POLY and value= build an expression, while the simple form stores the source name in
// aux_name and a gain.
void cc_source(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span) {
    auto args = normalize_controlled(stmt.args);
    auto started = start(b, inst, stmt, args,
                         stmt.letter == U'f' ? ElementKind::Cccs : ElementKind::Ccvs);
    if (!started) return;
    auto& [s, el, display] = *started;
    frame::Frame& f = *inst.frame;
    const auto& pos = s.positional;
    auto* poly = pos.size() > 2 ? pos[2]->kind.as<ArgKind::Call>() : nullptr;
    const Arg* value = named(s, {"value"});
    if (poly && poly->name == "poly") {
        if (poly->args.empty()) return;
        auto nv = f.num(poly->args[0]);
        if (!nv) return;
        std::size_t n = count_of(*nv);
        // Written as a subtraction because n can be the largest size_t, for which n + 3 would wrap
        // around to 2 and let the check pass. The test for fewer than three arguments keeps the
        // subtraction from wrapping.
        if (pos.size() < 3 || pos.size() - 3 < n) {
            b.error(DiagCode::Syntax,
                    stmt.name + ": expected " + std::to_string(n) + " controlling sources",
                    stmt.name_span);
            return;
        }
        std::vector<Expr> xs;
        for (std::size_t k = 3; k < n + 3; ++k) {
            auto w = pos[k]->word_folded();
            // The folded word goes through inst.flat, so the current refers to the source by its
            // name in the flat circuit.
            xs.push_back(Expr::current("i", w ? inst.flat(*w) : inst.flat("")));
        }
        std::vector<double> coeffs;
        // What follows the source names are the coefficients; each must be numeric and is clamped
        // before use. Numbers written together are not split here, unlike in poly_coeffs.
        for (std::size_t k = n + 3; k < pos.size(); ++k) {
            auto v = f.eval_arg(*pos[k]);
            if (!v) return;
            if (v->is_text()) {
                b.error(DiagCode::BadValue, "Numeric value expected.", pos[k]->span);
                return;
            }
            coeffs.push_back(frame::clamp_value(v->as_num()));
        }
        el.exprs.insert_or_assign("value", poly_expr(xs, coeffs));
    } else if (value) {
        auto t = law(b, inst, *value, {});
        if (!t) return;
        el.exprs.insert_or_assign("value", std::move(*t));
    } else if (pos.size() > 3) {
        auto w = pos[2]->word();
        if (!w) {
            b.error(DiagCode::Syntax, "Expected a voltage source name here.", pos[2]->span);
            return;
        }
        // This form keeps the controlling source's name beside the element instead of building a
        // current expression.
        el.aux_name = inst.flat(*w);
        auto g = devices::value(b, inst, *pos[3]);
        if (!g) return;
        store_gain(el, std::move(*g));
    } else {
        b.error(DiagCode::Syntax, stmt.name + ": expected <Vnam> <gain>", stmt.name_span);
        return;
    }
    rest_named(b, inst, el, s, {"value"});
    b.push(std::move(el), std::move(display), span);
}

// Handles sources given by a law. Exactly one of v, i, r and p is needed; laplace may come with
// it, and other named arguments go to apply_named. The arguments are used as written, without
// normalize_controlled.
void behavioral_source(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span) {
    auto started = start(b, inst, stmt, stmt.args, ElementKind::Behavioral);
    if (!started) return;
    auto& [s, el, display] = *started;
    std::optional<std::string> law_name;
    for (const auto& [name, value] : s.named) {
        bool is_law = name == "v" || name == "i" || name == "r" || name == "p";
        if (!is_law && name != "laplace") {
            apply_named(b, inst, el, name, *value);
            continue;
        }
        // Only laplace may use "s" as a free name; within a law it gets no special treatment.
        auto t = law(b, inst, *value,
                     is_law ? std::vector<std::string>{} : std::vector<std::string>{"s"});
        if (!t) return;
        if (is_law) {
            // Also catches the same law given twice, which would otherwise overwrite the first.
            if (law_name) {
                b.error(DiagCode::Syntax, "Only one of V=, I=, R=, P= is allowed", value->span);
                return;
            }
            law_name = std::string(name);
        }
        el.exprs.insert_or_assign(std::string(name), std::move(*t));
    }
    if (!law_name) {
        b.error(DiagCode::Syntax, stmt.name + ": a B-source needs V=, I=, R= or P=",
                stmt.name_span);
        return;
    }
    // Tested after the loop so that the order of V= and Rpar= on the line makes no difference.
    if (*law_name == "v" && el.params.count("rpar")) {
        b.error(DiagCode::BadValue,
                "Parallel resistance is only allowed for behavioral current sources, not voltage "
                "sources.",
                span);
        return;
    }
    // Words after the two nodes become flags in folded form. Anything else is reported, and the
    // loop goes on so that each wrong argument gets its own message.
    for (std::size_t k = 2; k < s.positional.size(); ++k) {
        auto w = s.positional[k]->word();
        if (w && !ostrel_units::is_number(fold(*w)))
            el.flags.push_back(fold(*w));
        else
            b.error(DiagCode::Syntax, "Unknown parameter", s.positional[k]->span);
    }
    b.push(std::move(el), std::move(display), span);
}

}  // namespace ostrel_netlist::elab::devices

namespace ostrel_netlist::elab::devices {

// Handles the current-controlled switch: two nodes, the voltage source whose current controls it,
// and a model. The count is checked first because positions 0 to 3 are read without further tests.
void cswitch(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span) {
    Split s = split(stmt.args);
    if (s.positional.size() < 4) {
        b.error(DiagCode::NodeCount, stmt.name + ": expected n1 n2 Vnam model", stmt.name_span);
        return;
    }
    auto [el, display] = b.new_element(inst, stmt, ElementKind::ISwitch);
    auto ids = nodes(b, inst, {s.positional[0], s.positional[1]});
    if (!ids) return;
    el.nodes = std::move(*ids);
    auto src = s.positional[2]->word();
    if (!src) {
        b.error(DiagCode::Syntax, "Expected a voltage source name here.", s.positional[2]->span);
        return;
    }
    el.aux_name = inst.flat(*src);
    const Arg& m = *s.positional[3];
    auto text = inst.frame->text(m);
    if (!text) return;
    // The letter limits the lookup to the switch's kind of model; when nothing is bound,
    // undefined_model takes over the report.
    auto bound = b.model(inst, *text, U'w', m.span);
    if (!bound) {
        b.undefined_model(inst, *text, m.span);
        return;
    }
    el.model = bound->first;
    for (std::size_t k = 4; k < s.positional.size(); ++k) {
        auto w = s.positional[k]->word_folded();
        // Stricter than for behavioural sources: a word must be a known flag, or it is reported.
        if (w && is_flag_word(*w))
            el.flags.push_back(*w);
        else
            b.error(DiagCode::Syntax, "Unknown parameter", s.positional[k]->span);
    }
    for (const auto& [n, v] : s.named) apply_named(b, inst, el, n, *v);
    b.push(std::move(el), std::move(display), span);
}

void cpl(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span) {
    Split s = split(stmt.args);
    // The nodes plus one model name make an odd count, and at least four nodes are needed: 5 or 7
    // arguments pass, 4 or 6 do not.
    if (s.positional.size() < 5 || s.positional.size() % 2 == 0) {
        b.error(DiagCode::NodeCount, stmt.name + ": Even number of nodes expected.",
                stmt.name_span);
        return;
    }
    auto [el, display] = b.new_element(inst, stmt, ElementKind::Cpl);
    // All but the last argument are nodes; the last is the model name, read further down.
    auto ids = nodes(b, inst, {s.positional.begin(), s.positional.end() - 1});
    if (!ids) return;
    el.nodes = std::move(*ids);
    for (const auto& [n, v] : s.named) apply_named(b, inst, el, n, *v);
    const Arg& m = *s.positional.back();
    auto text = inst.frame->text(m);
    if (!text) return;
    auto bound = b.model(inst, *text, U'p', m.span);
    if (!bound) {
        b.error(DiagCode::UndefinedModel,
                "Missing model name in CPL statement \"" + fold(*text) + "\".", m.span);
        return;
    }
    el.model = bound->first;
    b.push(std::move(el), std::move(display), span);
}

// Goes through the raw arguments in order instead of using split(), because bare values after pp=,
// nmax= or flist= belong to the name before them.
void fra_device(Builder& b, const Inst& inst, const ast::ElementStmt& stmt, Span span) {
    const auto& args = stmt.args;
    // Counts the arguments before the first name=value; the two nodes must be among these.
    std::size_t lead = 0;
    while (lead < args.size() && !args[lead].is_assign()) ++lead;
    auto node_like = [](const Arg& a) {
        return a.kind.is<ArgKind::Word>() || a.kind.is<ArgKind::Braced>() ||
               a.kind.is<ArgKind::Quoted>();
    };
    if (lead < 2 || !node_like(args[0]) || !node_like(args[1])) {
        b.error(DiagCode::NodeCount, stmt.name + ": Expected 2 node names here.", stmt.name_span);
        return;
    }
    auto [el, display] = b.new_element(inst, stmt, ElementKind::Fra);
    auto ids = nodes(b, inst, {&args[0], &args[1]});
    if (!ids) return;
    el.nodes = std::move(*ids);
    frame::Frame& f = *inst.frame;
    // The list that bare words currently extend, and the number of its next entry. With pp=1 2 3
    // the parameters pp.0, pp.1 and pp.2 get 1, 2 and 3.
    std::optional<std::string> list;
    std::size_t index = 0;
    std::optional<std::uint32_t> ref, internal;
    for (std::size_t k = 2; k < args.size(); ++k) {
        const Arg& a = args[k];
        if (auto p = a.assign()) {
            auto [name, value] = *p;
            // Any assignment closes the open list, so a number after an ordinary parameter is not
            // added to an earlier list.
            list.reset();
            if (name == "pp" || name == "nmax" || name == "flist") {
                auto v = f.num(*value);
                if (!v) return;
                el.params.insert_or_assign(std::string(name) + ".0", *v);
                list = std::string(name);
                index = 1;
            } else if (name == "refnode" || name == "intnode") {
                std::string text(parser::arg_text(*value));
                if (text.empty()) {
                    b.error(DiagCode::Syntax, "Expected a node name", value->span);
                    return;
                }
                // Wrapped as a plain word so that the node lookup handles the name in the same way
                // however it was written.
                Arg word{ArgKind{ArgKind::Word{text}}, value->span};
                auto id = b.node(inst, word);
                if (!id) return;
                if (name == "refnode") {
                    ref = *id;
                } else {
                    internal = *id;
                    el.texts.push_back("intnode=" + text);
                }
            } else {
                apply_named(b, inst, el, name, *value);
            }
            continue;
        }
        auto w = a.word();
        // Within an open list each word is evaluated as a value, so a parameter name works there;
        // a flag therefore has to come before the list or after another assignment. Outside a list
        // a number is an error.
        if (w && (list || ostrel_units::is_number(*w))) {
            if (!list) {
                b.error(DiagCode::Syntax, "Unexpected value", a.span);
                return;
            }
            auto v = f.num(a);
            if (!v) return;
            el.params.insert_or_assign(*list + "." + std::to_string(index++), *v);
        } else if (w) {
            el.flags.push_back(fold(*w));
        } else {
            b.error(DiagCode::Syntax, "Unexpected value", a.span);
            return;
        }
    }
    // A list with one entry is stored under its plain name, so pp=5 ends as "pp" and not "pp.0".
    // flist is left out and keeps its numbered form even with one entry.
    for (std::string key : {"flist", "nmax", "pp"}) {
        auto first = el.params.find(key + ".0");
        if (first == el.params.end() || el.params.count(key + ".1") || key == "flist") continue;
        double v = first->second;
        el.params.erase(first);
        el.params.insert_or_assign(key, v);
    }
    // The node order is fixed: the two terminals, the reference, then the internal node if given.
    // Without refnode= the reference is node 0, and the flag tells this apart from a written
    // reference that is also node 0.
    el.nodes.push_back(ref.value_or(0));
    if (ref) el.flags.push_back("refnode");
    if (internal) {
        el.nodes.push_back(*internal);
        el.flags.push_back("intnode");
    }
    b.push(std::move(el), std::move(display), span);
}

}  // namespace ostrel_netlist::elab::devices
