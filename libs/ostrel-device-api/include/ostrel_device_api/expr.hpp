// Compiled behavioural expressions: what every behavioural source, value
// source, charge/flux element, A-device and expression waveform evaluates
// inside the Newton loop.
//
// Lifecycle:
//  1. While its group reserves matrix slots, a device calls
//     CompiledExpr::compile with the expression tree and a resolver that
//     numbers the node voltages, currents and parameters the expression reads
//     (its "inputs", 0, 1, 2 ... in the order the device chooses).
//  2. Per Newton iteration it gathers the input values in that order and calls
//     eval_grad (value and exact partial derivatives) or forward (value only),
//     always with the same caller-owned Scratch.
//  3. After every accepted transient point it calls accept, which commits the
//     history of ddt, idt, idtmod and delay; rejected steps leave no trace.
//  4. In an AC analysis, after evaluating the operating point with the same
//     Scratch, it calls grad_ac once per frequency.
//
// A CompiledExpr never changes after compile and may be shared between
// threads; all evaluation state, including the time-dependent history, lives
// in the Scratch. Once a Scratch has grown to the tape's size, evaluations do
// not allocate.
#pragma once

#include <complex>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_expr/expr.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_sim {

// A compile failure; the text names things as the user wrote them.
struct ExprError {
    std::string text;
    const std::string& message() const { return text; }
    bool operator==(const ExprError&) const = default;
};

enum class OpKind : std::uint8_t { Const, Input, Time, Temp, Mode, Neg, Not, Bin, Call, Cond, Dyn };

// Built-in function codes, in table order.
// clang-format off
enum class Func : std::uint8_t {
    Abs, Sqrt, Square, Exp, Ln, Log10, Sin, Cos, Tan, Asin, Acos, Atan, Atan2,
    Sinh, Cosh, Tanh, Asinh, Acosh, Atanh, Min, Max, Limit, If, U, Uramp, Sgn,
    Floor, Ceil, Int, Round, Hypot, Pow, Pwr, Pwrs, Table, Buf, Inv, Cbrt, Mod,
    Uplim, Dnlim, Rand, Random, White, Xor,
};
// clang-format on
inline constexpr int FUNC_COUNT = 45;

// The functions that remember the past.
enum class DynKind : std::uint8_t { Ddt = 0, Integral = 1, IntegralMod = 2, Delay = 3 };

// One tape entry, 16 bytes. Operand fields by kind:
//   Input: a = input index; Mode: code 0 small-signal, 1 noise;
//   Neg, Not: a; Bin: code = tree operator code, a, b; Cond: a = condition,
//   b = then, c = else; Call: code = Func, a = start, b = count into args;
//   Dyn: code = DynKind, a = start, b = count, c = slot;
//   Const: the value occupies b and c (read it with value()).
struct Op {
    OpKind kind = OpKind::Const;
    std::uint8_t code = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;

    static Op constant(double v);
    double value() const;
};
static_assert(sizeof(Op) == 16);

// What the resolver is asked for.
struct DepRef {
    struct Node {
        std::string name;
    };
    struct Current {
        std::string func;
        std::string device;
    };
    struct Param {
        std::string name;
    };
    std::variant<Node, Current, Param> v;
};

// The resolver gives the input index of a quantity, or none to refuse it. It
// may be asked more than once for the same quantity.
using Resolver = std::function<std::optional<std::uint32_t>(const DepRef&)>;

// Inputs of one evaluation besides the input vector. step > 0 marks an
// evaluation inside a transient step from time - step to time.
struct EvalEnv {
    double time = 0.0;
    double temp = 0.0;
    double step = 0.0;
    bool small_signal = false;
    bool noise = false;
};

// The state of one ddt, idt, idtmod or delay call.
struct DynSlot {
    std::deque<std::pair<double, double>> history;  // (time, input), oldest first
    double prev_in = 0.0;
    double prev_out = 0.0;
    double prev_time = 0.0;
    double cur_in = 0.0;
    double cur_out = 0.0;
    double max_delay = 0.0;
    bool started = false;
};

// Working storage of one expression; a default Scratch is a circuit at rest.
struct Scratch {
    std::vector<double> vals;
    std::vector<double> adj;
    std::vector<std::complex<double>> cadj;
    std::vector<double> dyn_du;
    std::vector<std::pair<std::uint32_t, double>> local;
    std::vector<DynSlot> slots;
};

class CompiledExpr {
public:
    static ostrel::Expected<CompiledExpr, ExprError> compile(const ostrel_expr::Expr& e,
                                                             const Resolver& resolve);

    // The value; fills scratch.vals and dyn_du and updates the dynamic slots.
    double forward(std::span<const double> inputs, const EvalEnv& env, Scratch& s) const;
    double eval_value_with(std::span<const double> inputs, const EvalEnv& env, Scratch& s) const {
        return forward(inputs, env, s);
    }
    // One-off evaluation at time t with a fresh Scratch.
    double eval_value(std::span<const double> inputs, double t) const;
    // The value, with d value / d inputs[k] written to g[k]; all of g is
    // cleared first.
    double eval_grad(std::span<const double> inputs, const EvalEnv& env, Scratch& s,
                     std::span<double> g) const;
    // Small-signal gain of every input at the last forward point, into y.
    void grad_ac(Scratch& s, std::span<std::complex<double>> y, double omega) const;
    // The local derivative pairs of op i at the last forward point, into
    // s.local.
    void partials(std::uint32_t i, Scratch& s) const;
    // Commits the dynamic state after an accepted time point t.
    void accept(Scratch& s, double t) const;

    bool uses_time() const;
    bool has_dynamic() const { return n_dyn != 0; }

    std::vector<Op> ops;
    std::vector<std::uint32_t> args;
    std::uint32_t n_dyn = 0;

private:
    friend class TapeCompiler;
    std::vector<std::uint32_t> dyn_ops_;  // op index of each slot
};

// The slope of table(x, points...) over the argument ops args[start+1 ...]
// of a "table" call, read from vals.
double table_value(std::span<const std::uint32_t> call_args, std::span<const double> vals,
                   double x);

// The function of a lower-cased call name, or none.
std::optional<Func> func_of(std::string_view lower_name);
// The least argument count of a function.
std::uint32_t min_args(Func f);

}  // namespace ostrel_sim
