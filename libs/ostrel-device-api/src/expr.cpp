/*
 * Compiles an expression tree into a flat list of ops and evaluates it together with its
 * derivatives. TapeCompiler appends operands before the op that uses them, so operand indices
 * point backwards and the root is the last op. forward() can therefore fill the values in one
 * ascending pass, and eval_grad() and grad_ac() send adjoints from the root to the inputs in one
 * descending pass. Scratch carries the values and the slots of the dynamic ops between calls:
 * grad_ac() needs an earlier forward pass on the same Scratch, and accept() has to follow once a
 * time point is taken.
 */
#include "ostrel_device_api/expr.hpp"

#include <array>
#include <bit>
#include <cassert>
#include <cmath>

#include "dynamic.hpp"
#include "functions.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim {

namespace {

using ostrel_expr::Expr;

// Several spellings may share one Func. Note that log is the natural logarithm like ln, while base
// 10 needs log10.
struct FuncName {
    std::string_view name;
    Func func;
};

// clang-format off
constexpr FuncName FUNC_NAMES[] = {
    {"abs", Func::Abs}, {"fabs", Func::Abs}, {"sqrt", Func::Sqrt}, {"square", Func::Square},
    {"exp", Func::Exp}, {"ln", Func::Ln}, {"log", Func::Ln}, {"log10", Func::Log10},
    {"sin", Func::Sin}, {"cos", Func::Cos}, {"tan", Func::Tan},
    {"asin", Func::Asin}, {"arcsin", Func::Asin}, {"acos", Func::Acos}, {"arccos", Func::Acos},
    {"atan", Func::Atan}, {"arctan", Func::Atan}, {"atan2", Func::Atan2},
    {"sinh", Func::Sinh}, {"cosh", Func::Cosh}, {"tanh", Func::Tanh},
    {"asinh", Func::Asinh}, {"arcsinh", Func::Asinh}, {"acosh", Func::Acosh},
    {"arccosh", Func::Acosh}, {"atanh", Func::Atanh}, {"arctanh", Func::Atanh},
    {"min", Func::Min}, {"max", Func::Max}, {"limit", Func::Limit}, {"if", Func::If},
    {"u", Func::U}, {"uramp", Func::Uramp}, {"sgn", Func::Sgn}, {"floor", Func::Floor},
    {"ceil", Func::Ceil}, {"int", Func::Int}, {"round", Func::Round}, {"hypot", Func::Hypot},
    {"pow", Func::Pow}, {"pwr", Func::Pwr}, {"pwrs", Func::Pwrs}, {"table", Func::Table},
    {"buf", Func::Buf}, {"inv", Func::Inv}, {"cbrt", Func::Cbrt}, {"mod", Func::Mod},
    {"uplim", Func::Uplim}, {"dnlim", Func::Dnlim}, {"rand", Func::Rand},
    {"random", Func::Random}, {"white", Func::White}, {"xor", Func::Xor},
};
// clang-format on

struct DynName {
    std::string_view name;
    DynKind kind;
    // Smallest argument count allowed. dyn_eval() reads arg[1] of a delay without looking at n, so
    // the entries for delay must require 2.
    std::uint32_t min;
};

constexpr DynName DYN_NAMES[] = {
    {"ddt", DynKind::Ddt, 1},         {"idt", DynKind::Integral, 1},
    {"sdt", DynKind::Integral, 1},    {"idtmod", DynKind::IntegralMod, 1},
    {"delay", DynKind::Delay, 2},     {"absdelay", DynKind::Delay, 2},
};

std::string ascii_lower(std::string_view s) { return ostrel::ascii::lower(s); }

bool is_ground(std::string_view name) {
    return name == "0" || ascii_lower(name) == "gnd";
}

ExprError err(std::string text) {
    return ExprError{std::move(text)};
}

}  // namespace

// Stores the 64 bits of v in the index fields b and c, which a constant does not need for
// operands. value() reverses this bit for bit, so nothing is rounded and no separate constant
// table is needed.
Op Op::constant(double v) {
    const auto halves = std::bit_cast<std::array<std::uint32_t, 2>>(v);
    Op op;
    op.kind = OpKind::Const;
    op.b = halves[0];
    op.c = halves[1];
    return op;
}

double Op::value() const {
    return std::bit_cast<double>(std::array<std::uint32_t, 2>{b, c});
}

// The name must already be in lower case, as the comparison is exact; emit_node() lowers call
// names first.
std::optional<Func> func_of(std::string_view lower_name) {
    for (const auto& f : FUNC_NAMES)
        if (f.name == lower_name) return f.func;
    return std::nullopt;
}

// A lower bound that call_value() and call_partials() rely on when they index the second and third
// argument. Extra arguments are let through. A table needs x and one pair, hence 3.
std::uint32_t min_args(Func f) {
    switch (f) {
        case Func::Atan2:
        case Func::Min:
        case Func::Max:
        case Func::Hypot:
        case Func::Pow:
        case Func::Pwr:
        case Func::Pwrs:
        case Func::Mod:
        case Func::Xor: return 2;
        case Func::Limit:
        case Func::If:
        case Func::Table:
        case Func::Uplim:
        case Func::Dnlim: return 3;
        default: return 1;
    }
}

// Each emit returns the index of the op that holds the result, or the first error met, which
// callers pass up unchanged. After an error compile() drops the partly filled out.
class TapeCompiler {
public:
    explicit TapeCompiler(const Resolver& resolve) : resolve_(resolve) {}

    ostrel::Expected<std::uint32_t, ExprError> emit(const Expr& e) {
        return std::visit([&](const auto& n) { return emit_node(n); }, e.node);
    }

    CompiledExpr out;

private:
    using Result = ostrel::Expected<std::uint32_t, ExprError>;

    std::uint32_t push(Op op) {
        out.ops.push_back(op);
        return static_cast<std::uint32_t>(out.ops.size() - 1);
    }
    std::uint32_t push(OpKind kind, std::uint8_t code = 0, std::uint32_t a = 0, std::uint32_t b = 0,
                       std::uint32_t c = 0) {
        return push(Op{kind, code, a, b, c});
    }

    // The resolver maps the reference to a position in the inputs span that forward() reads. No
    // position means the reference is unknown, and the prepared text becomes the error.
    Result resolved(DepRef ref, std::string error) {
        auto k = resolve_(ref);
        if (!k) return ostrel::unexpected(err(std::move(error)));
        return push(OpKind::Input, 0, *k);
    }

    Result node(const std::string& name) {
        // Ground is a constant 0 rather than an input, so the resolver is not asked for it and no
        // gradient entry belongs to it.
        if (is_ground(name)) return push(Op::constant(0.0));
        return resolved(DepRef{DepRef::Node{name}}, "unknown node '" + name + "' in expression");
    }

    Result emit_node(const Expr::Num& n) { return push(Op::constant(n.value)); }

    Result emit_node(const Expr::Ident& id) {
        static constexpr std::pair<std::string_view, double> CONSTS[] = {
            {"e", 2.718281828459045}, {"pi", 3.141592653589793}, {"true", 1.0},
            {"false", 0.0},           {"gmin", 1e-12},
        };
        // Built-in names are matched before the resolver is asked, so a parameter called e or pi
        // is hidden by the constant.
        for (const auto& [name, value] : CONSTS)
            if (id.name == name) return push(Op::constant(value));
        if (id.name == "time") return push(OpKind::Time);
        if (id.name == "temp") return push(OpKind::Temp);
        return resolved(DepRef{DepRef::Param{id.name}},
                        "unknown identifier '" + id.name + "' in behavioral expression");
    }

    Result emit_node(const Expr::Voltage& v) {
        auto a = node(v.node);
        // Without a reference node the single node's op is already the result; with one, both
        // nodes become operands of a Bin op.
        if (!a || !v.reference) return a;
        auto b = node(*v.reference);
        if (!b) return b;
        return push(OpKind::Bin, 1, *a, *b);
    }

    Result emit_node(const Expr::Current& c) {
        return resolved(DepRef{DepRef::Current{c.function, c.device}},
                        "cannot reference current " + c.function + "(" + c.device + ")");
    }

    Result emit_node(const Expr::Unary& u) {
        auto a = emit(*u.operand);
        if (!a) return a;
        switch (u.op) {
            case ostrel_expr::UnaryOp::Neg: return push(OpKind::Neg, 0, *a);
            case ostrel_expr::UnaryOp::Not: return push(OpKind::Not, 0, *a);
            // Plus adds no op. The operand's index is passed on, and that op is still the last
            // one, as the root has to be.
            case ostrel_expr::UnaryOp::Plus: break;
        }
        return a;
    }

    Result emit_node(const Expr::Binary& b) {
        auto l = emit(*b.left);
        if (!l) return l;
        auto r = emit(*b.right);
        if (!r) return r;
        return push(OpKind::Bin, static_cast<std::uint8_t>(b.op), *l, *r);
    }

    // Both branches are compiled and later evaluated; Cond only selects between their values. A
    // dynamic op in the branch not taken thus still keeps its history up to date.
    Result emit_node(const Expr::Ternary& t) {
        auto c = emit(*t.condition);
        if (!c) return c;
        auto a = emit(*t.then_branch);
        if (!a) return a;
        auto b = emit(*t.else_branch);
        if (!b) return b;
        return push(OpKind::Cond, 0, *c, *a, *b);
    }

    Result emit_node(const Expr::Str&) {
        return ostrel::unexpected(err("string value in a numeric expression"));
    }

    Result emit_node(const Expr::Call& call) {
        const std::string lower = ascii_lower(call.name);
        // Probes are handled as Voltage and Current nodes. One that still has call form gets its
        // own error instead of being reported as an unknown function.
        if (lower == "i" || lower == "v")
            return ostrel::unexpected(err("unresolved probe call " + call.name + "()"));
        // The two mode queries ignore their arguments; the code tells forward() which flag of the
        // environment to read.
        if (lower == "smallsig") return push(OpKind::Mode, 0);
        if (lower == "noise") return push(OpKind::Mode, 1);
        // Only the first argument is compiled, so the second has no effect on the value. With
        // another argument count mc falls through and ends as an unknown function.
        if (lower == "mc" && call.args.size() == 2) return emit(call.args[0]);
        for (const auto& d : DYN_NAMES) {
            if (d.name != lower) continue;
            auto start = emit_args(call, d.min);
            if (!start) return start;
            // Slots are numbered after the arguments have been compiled, so a nested dynamic op
            // gets the lower number: in ddt(idt(x)), idt takes slot 0 and ddt slot 1. dyn_ops_
            // grows in the same order, which lets accept() pair slot k with dyn_ops_[k].
            const std::uint32_t slot = out.n_dyn++;
            const auto at = push(OpKind::Dyn, static_cast<std::uint8_t>(d.kind), *start,
                                 static_cast<std::uint32_t>(call.args.size()), slot);
            out.dyn_ops_.push_back(at);
            return at;
        }
        auto f = func_of(lower);
        if (!f) return ostrel::unexpected(err("unknown function '" + call.name + "'"));
        auto start = emit_args(call, min_args(*f));
        if (!start) return start;
        return push(OpKind::Call, static_cast<std::uint8_t>(*f), *start,
                    static_cast<std::uint32_t>(call.args.size()));
    }

    // Compiles the arguments and stores their op indices; the start in args.
    Result emit_args(const Expr::Call& call, std::uint32_t min) {
        // Indices are gathered apart because nested calls append their own lists to out.args
        // meanwhile; this keeps each list contiguous. For max(a, min(b, c)) with a, b, c as ops 0,
        // 1, 2, min becomes op 3 with 1, 2 stored at start 0, and max then stores 0, 3 at start 2.
        std::vector<std::uint32_t> at;
        at.reserve(call.args.size());
        for (const auto& a : call.args) {
            auto k = emit(a);
            if (!k) return k;
            at.push_back(*k);
        }
        if (at.size() < min)
            return ostrel::unexpected(err(call.name + "() needs at least " + std::to_string(min) +
                                          " arguments"));
        const auto start = static_cast<std::uint32_t>(out.args.size());
        out.args.insert(out.args.end(), at.begin(), at.end());
        return start;
    }

    const Resolver& resolve_;
};

ostrel::Expected<CompiledExpr, ExprError> CompiledExpr::compile(const ostrel_expr::Expr& e,
                                                                const Resolver& resolve) {
    TapeCompiler c(resolve);
    auto root = c.emit(e);
    if (!root) return ostrel::unexpected(std::move(root).error());
    return std::move(c.out);
}

namespace {

// Up to four argument values of a dynamic op (only those are read).
struct DynArgs {
    std::array<double, 4> v{};
    std::uint32_t n = 0;
};

DynArgs dyn_args(const CompiledExpr& ce, const Op& op, const std::vector<double>& vals) {
    DynArgs d;
    // n is capped together with the copy, so the argument checks in dyn_eval() cannot lead past
    // the end of v.
    d.n = op.b < 4 ? op.b : 4;
    for (std::uint32_t k = 0; k < d.n; ++k) d.v[k] = vals[ce.args[op.a + k]];
    return d;
}

// Replaces infinite and NaN partials by 0, so that one singular point, such as the slope of sqrt
// at 0, does not spoil the whole gradient.
double fin(double d) {
    return std::isfinite(d) ? d : 0.0;
}

}  // namespace

double CompiledExpr::forward(std::span<const double> inputs, const EvalEnv& env,
                             Scratch& s) const {
    const std::size_t n = ops.size();
    s.vals.assign(n, 0.0);
    if (n_dyn != 0) {
        s.dyn_du.assign(n, 0.0);
        // Slots hold history, so they are only enlarged here and not cleared as vals is. A Scratch
        // should therefore stay with one expression while time advances.
        if (s.slots.size() < n_dyn) s.slots.resize(n_dyn);
    }
    const double t = env.time;
    const double h = env.step;
    double* v = s.vals.data();
    for (std::size_t i = 0; i < n; ++i) {
        const Op& op = ops[i];
        double r = 0.0;
        switch (op.kind) {
            case OpKind::Const: r = op.value(); break;
            case OpKind::Input:
                assert(op.a < inputs.size());
                r = inputs[op.a];
                break;
            case OpKind::Time: r = t; break;
            case OpKind::Temp: r = env.temp; break;
            case OpKind::Mode: r = (op.code == 0 ? env.small_signal : env.noise) ? 1.0 : 0.0; break;
            case OpKind::Neg: r = -v[op.a]; break;
            case OpKind::Not: r = detail::truth(v[op.a]) ? 0.0 : 1.0; break;
            case OpKind::Bin: r = detail::bin_value(op.code, v[op.a], v[op.b]); break;
            case OpKind::Cond: r = detail::truth(v[op.a]) ? v[op.b] : v[op.c]; break;
            case OpKind::Call:
                r = detail::call_value(static_cast<Func>(op.code), args.data() + op.a, op.b, v);
                break;
            case OpKind::Dyn: {
                const DynArgs d = dyn_args(*this, op, s.vals);
                // dyn_eval() yields the derivative along with the value. It is stored per op,
                // because partials() has no time or step to compute it from.
                r = detail::dyn_eval(static_cast<DynKind>(op.code), d.v.data(), d.n, s.slots[op.c],
                                     t, h, s.dyn_du[i]);
                break;
            }
        }
        v[i] = r;
    }
    return n == 0 ? 0.0 : v[n - 1];
}

// Works on a fresh Scratch, so dynamic ops see no history from earlier calls.
double CompiledExpr::eval_value(std::span<const double> inputs, double t) const {
    Scratch s;
    EvalEnv env;
    env.time = t;
    return forward(inputs, env, s);
}

// Lists (operand index, partial) pairs for op i from the values of the last forward pass. Leaf ops
// and Not add none, so adjoints end there. Cond passes everything to the branch chosen and nothing
// to the condition.
void CompiledExpr::partials(std::uint32_t i, Scratch& s) const {
    s.local.clear();
    const Op& op = ops[i];
    const double* v = s.vals.data();
    switch (op.kind) {
        case OpKind::Neg: s.local.emplace_back(op.a, -1.0); break;
        case OpKind::Bin: {
            auto [dx, dy] = detail::bin_partials(op.code, v[op.a], v[op.b], v[i]);
            s.local.emplace_back(op.a, dx);
            s.local.emplace_back(op.b, dy);
            break;
        }
        case OpKind::Call:
            detail::call_partials(static_cast<Func>(op.code), args.data() + op.a, op.b, v, v[i],
                                  s.local);
            break;
        case OpKind::Cond: s.local.emplace_back(detail::truth(v[op.a]) ? op.b : op.c, 1.0); break;
        case OpKind::Dyn: s.local.emplace_back(args[op.a], s.dyn_du[i]); break;
        case OpKind::Const:
        case OpKind::Input:
        case OpKind::Time:
        case OpKind::Temp:
        case OpKind::Mode:
        case OpKind::Not: break;
    }
}

double CompiledExpr::eval_grad(std::span<const double> inputs, const EvalEnv& env, Scratch& s,
                               std::span<double> g) const {
    const double r = forward(inputs, env, s);
    std::fill(g.begin(), g.end(), 0.0);
    if (ops.empty()) return r;
    s.adj.assign(ops.size(), 0.0);
    // The derivative of the root by itself is 1. Going down from here, an adjoint is complete when
    // its op is reached, since the ops that use it have higher indices.
    s.adj.back() = 1.0;
    for (std::size_t i = ops.size(); i-- > 0;) {
        const double a = s.adj[i];
        // A zero adjoint contributes nothing, as fin() rules out infinite factors. This skips the
        // untaken branch of a Cond unless something else uses it.
        if (a == 0.0) continue;
        const Op& op = ops[i];
        // The common operators skip the pair list; the result is the same.
        switch (op.kind) {
            case OpKind::Input:
                assert(op.a < g.size());
                // Adds rather than assigns, because several ops may read the same input: for x*x
                // at x = 3 both operands contribute 3, in total 6.
                g[op.a] += a;
                continue;
            case OpKind::Neg: s.adj[op.a] -= a; continue;
            case OpKind::Bin: {
                const double* v = s.vals.data();
                auto [dx, dy] = detail::bin_partials(op.code, v[op.a], v[op.b], v[i]);
                s.adj[op.a] += fin(dx) * a;
                s.adj[op.b] += fin(dy) * a;
                continue;
            }
            default: break;
        }
        partials(static_cast<std::uint32_t>(i), s);
        for (const auto& [j, d] : s.local) s.adj[j] += fin(d) * a;
    }
    return r;
}

// The same backward pass in complex numbers, at the operating point left in s.vals. Dynamic ops
// multiply by dyn_factor() instead of the derivative of the time step. If s holds no values of
// matching length, y is all zeros.
void CompiledExpr::grad_ac(Scratch& s, std::span<std::complex<double>> y, double omega) const {
    std::fill(y.begin(), y.end(), std::complex<double>{});
    if (ops.empty() || s.vals.size() != ops.size()) return;
    s.cadj.assign(ops.size(), std::complex<double>{});
    s.cadj.back() = 1.0;
    for (std::size_t i = ops.size(); i-- > 0;) {
        const std::complex<double> a = s.cadj[i];
        if (a.real() == 0.0 && a.imag() == 0.0) continue;
        const Op& op = ops[i];
        if (op.kind == OpKind::Input) {
            assert(op.a < y.size());
            y[op.a] += a;
        } else if (op.kind == OpKind::Dyn) {
            const DynArgs d = dyn_args(*this, op, s.vals);
            s.cadj[args[op.a]] += a * detail::dyn_factor(static_cast<DynKind>(op.code), d.v.data(), d.n, omega);
        } else {
            partials(static_cast<std::uint32_t>(i), s);
            for (const auto& [j, d] : s.local) s.cadj[j] += fin(d) * a;
        }
    }
}

void CompiledExpr::accept(Scratch& s, double t) const {
    // Bounded by the slots as well, so a Scratch that has not been evaluated yet is left alone.
    for (std::uint32_t k = 0; k < dyn_ops_.size() && k < s.slots.size(); ++k)
        detail::dyn_accept(static_cast<DynKind>(ops[dyn_ops_[k]].code), s.slots[k], t);
}

// Dynamic ops count too, since their value depends on step and history even without a Time op.
bool CompiledExpr::uses_time() const {
    for (const Op& op : ops)
        if (op.kind == OpKind::Time || op.kind == OpKind::Dyn) return true;
    return false;
}

}  // namespace ostrel_sim
