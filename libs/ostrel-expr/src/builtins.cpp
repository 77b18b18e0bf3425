/*
 * Evaluates function calls in expressions and holds the numeric functions behind them.
 * Evaluator::call handles `if` and user functions and passes other names to call_builtin, which
 * evaluates the arguments left to right, deals with text in select and table, and runs apply once
 * the argument count has been checked. Names that are no built-in go to the host through Env, with
 * fixed fallbacks. Some functions also give a slope beside their value; apply uses the value
 * alone.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "evaluator.hpp"

namespace ostrel_expr::eval {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double HALF_PI = 1.5707963267948966;
constexpr double LN10 = 2.302585092994046;
// Above this argument exp_fn leaves the exponential for a straight line. EXP_AT_KNEE is
// exp(EXP_KNEE), so the two pieces meet; changing one constant without the other puts a jump into
// exp.
constexpr double EXP_KNEE = 230.12486394590184;
constexpr double EXP_AT_KNEE = 8.749002899131992e99;
// LN_FLOOR is -(EXP_KNEE + 1) and LN_KNEE is exp(LN_FLOOR), so ln_fn reaches its floor without a
// step.
constexpr double LN_FLOOR = -231.12486394590184;
constexpr double LN_KNEE = 4.204815627709307e-101;

// NaN counts as false. The copy in eval.cpp has to keep the same threshold, or `if(c, a, b)` and
// `c ? a : b` would pick different branches.
bool truth(double x) {
    return x >= 0.5;
}

// clang-format off
enum class Fn : std::uint8_t {
    Abs, Sqrt, Square, Cbrt, Exp, Ln, Log10, Sin, Cos, Tan, Sinh, Cosh, Tanh, Asin, Acos, Atan,
    Asinh, Acosh, Atanh, Ceil, Floor, Int, Round, Sgn, U, Uramp, Buf, Inv, Rand, Random, White,
    Re, Im, Mag, Ph, Db, Atan2, Hypot, Pow, Pwr, Pwrs, Mod, Xor, Min, Max, Limit, Uplim, Dnlim,
    Table, Mc, Gauss, Flat, Select, If,
};
// clang-format on

struct Builtin {
    // The first row with a given fn is the main name and later ones are its synonyms, so moving
    // rows changes what function_names reports: `log` counts as a synonym because `ln` stands
    // before it.
    std::string_view name;
    Fn fn;
};

// The 67 built-in names in their documented order; synonyms share a Fn.
constexpr Builtin BUILTINS[] = {
    {"abs", Fn::Abs},       {"fabs", Fn::Abs},      {"sqrt", Fn::Sqrt},     {"square", Fn::Square},
    {"cbrt", Fn::Cbrt},     {"exp", Fn::Exp},       {"ln", Fn::Ln},         {"log", Fn::Ln},
    {"log10", Fn::Log10},   {"sin", Fn::Sin},       {"cos", Fn::Cos},       {"tan", Fn::Tan},
    {"sinh", Fn::Sinh},     {"cosh", Fn::Cosh},     {"tanh", Fn::Tanh},     {"asin", Fn::Asin},
    {"arcsin", Fn::Asin},   {"acos", Fn::Acos},     {"arccos", Fn::Acos},   {"atan", Fn::Atan},
    {"arctan", Fn::Atan},   {"asinh", Fn::Asinh},   {"arcsinh", Fn::Asinh}, {"acosh", Fn::Acosh},
    {"arccosh", Fn::Acosh}, {"atanh", Fn::Atanh},   {"arctanh", Fn::Atanh}, {"ceil", Fn::Ceil},
    {"floor", Fn::Floor},   {"int", Fn::Int},       {"round", Fn::Round},   {"sgn", Fn::Sgn},
    {"u", Fn::U},           {"uramp", Fn::Uramp},   {"buf", Fn::Buf},       {"inv", Fn::Inv},
    {"rand", Fn::Rand},     {"random", Fn::Random}, {"white", Fn::White},   {"re", Fn::Re},
    {"real", Fn::Re},       {"conj", Fn::Re},       {"im", Fn::Im},         {"imag", Fn::Im},
    {"mag", Fn::Mag},       {"ph", Fn::Ph},         {"phase", Fn::Ph},      {"db", Fn::Db},
    {"atan2", Fn::Atan2},   {"hypot", Fn::Hypot},   {"pow", Fn::Pow},       {"pwr", Fn::Pwr},
    {"pwrs", Fn::Pwrs},     {"mod", Fn::Mod},       {"xor", Fn::Xor},       {"min", Fn::Min},
    {"max", Fn::Max},       {"limit", Fn::Limit},   {"uplim", Fn::Uplim},   {"dnlim", Fn::Dnlim},
    {"table", Fn::Table},   {"mc", Fn::Mc},         {"gauss", Fn::Gauss},   {"flat", Fn::Flat},
    {"select", Fn::Select}, {"if", Fn::If},         {"tbl", Fn::Table},
};
static_assert(std::size(BUILTINS) == 67);

constexpr std::string_view HOST_FUNCTIONS[] = {"d",     "ddt",    "idt",      "sdt",     "delay",
                                               "noise", "idtmod", "absdelay", "smallsig"};

std::optional<Fn> builtin_of(std::string_view name) {
    // Built on the first lookup and never freed, so a lookup made while static objects are being
    // destroyed still finds it.
    static const auto* const index = [] {
        auto* m = new std::unordered_map<std::string_view, Fn>();
        for (const auto& b : BUILTINS) m->emplace(b.name, b.fn);
        return m;
    }();
    auto it = index->find(name);
    if (it == index->end()) return std::nullopt;
    return it->second;
}

// The argument count each built-in wants, as the text of its Arity error.
std::string_view expected_count(Fn fn, std::size_t got, bool& ok) {
    switch (fn) {
        case Fn::Atan2:
        case Fn::Hypot:
        case Fn::Pow:
        case Fn::Pwr:
        case Fn::Pwrs:
        case Fn::Mod:
        case Fn::Xor:
        case Fn::Mc:
            ok = got == 2;
            return "2";
        case Fn::Limit:
        case Fn::Uplim:
        case Fn::Dnlim:
            ok = got == 3;
            return "3";
        case Fn::Min:
        case Fn::Max:
            ok = got >= 1;
            return "at least 1";
        case Fn::Table:
            ok = got >= 3 && got % 2 == 1;
            return "an odd number (>= 3)";
        // Whatever is not listed is checked for one argument. A new function that reads v[1] needs
        // its own case, or apply would read beyond the span.
        default:
            ok = got == 1;
            return "1";
    }
}

// Orders doubles by IEEE 754 totalOrder: -NaN < -inf < ... < -0 < +0 < ... < +NaN.
std::uint64_t total_order_key(double x) {
    // Negative numbers grow in magnitude with their bits, so inverting them reverses their order
    // and clears the top bit; positive ones get the top bit set and land above. -0 becomes
    // 0x7FFF...FFFF and +0 becomes 0x8000...0000, next to each other.
    auto bits = std::bit_cast<std::uint64_t>(x);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

double sgn(double x) {
    return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0);
}

double pwr(double a, double b) {
    // A zero base with a negative exponent gives infinity, where power() gives a finite 1e200.
    // Otherwise the sign of the base is dropped: pwr(-2, 3) is 8, and Pwrs puts the sign back to
    // give -8.
    if (a == 0 && b <= 0) return b == 0 ? 1.0 : std::numeric_limits<double>::infinity();
    return std::pow(std::fabs(a), b);
}

// Needs a v whose length expected_count has accepted, since elements are read unchecked. A plain
// double cannot carry a failure, so Table reports one through `table`, and the caller must look
// there before using the result.
double apply(Fn fn, std::span<const double> v, ProfileKind profile, Env& env,
             ostrel::Expected<double, EvalError>& table) {
    const double x = v[0];
    switch (fn) {
        case Fn::Abs:
            return std::fabs(x);
        case Fn::Sqrt:
            return x > 0 ? std::sqrt(x) : 0.0;
        case Fn::Square:
            return x * x;
        case Fn::Cbrt:
            return std::cbrt(x);
        case Fn::Exp:
            return exp_fn(x).value;
        case Fn::Ln:
            return ln_fn(x);
        // Kept as a division by ln 10, not log10: log10(1000) is 2.9999999999999996.
        case Fn::Log10:
            return ln_fn(x) / LN10;
        case Fn::Sin:
            return std::sin(x);
        case Fn::Cos:
            return std::cos(x);
        case Fn::Tan:
            return std::tan(x);
        case Fn::Sinh:
            return std::sinh(x);
        case Fn::Cosh:
            return std::cosh(x);
        case Fn::Tanh:
            return std::tanh(x);
        case Fn::Asin:
            // Input beyond the domain takes the end value, so an argument that rounding pushed
            // slightly past 1 yields pi/2 and not NaN.
            return x >= 1 ? HALF_PI : (x <= -1 ? -HALF_PI : std::asin(x));
        case Fn::Acos:
            return x >= 1 ? 0.0 : (x <= -1 ? PI : std::acos(x));
        case Fn::Atan:
            return std::atan(x);
        case Fn::Asinh:
            return std::asinh(x);
        case Fn::Acosh:
            return std::fabs(x) <= 1 ? 0.0 : std::acosh(std::fabs(x));
        case Fn::Atanh:
            if (x == 1 || x == -1) return x * std::numeric_limits<double>::infinity();
            // The absolute value extends the function past |x| = 1: for x = 2 this is 0.5 * ln|3 /
            // -1|, about 0.549.
            return 0.5 * std::log(std::fabs((x + 1) / (1 - x)));
        case Fn::Ceil:
            return std::ceil(x);
        case Fn::Floor:
            return std::floor(x);
        case Fn::Int:
            return std::trunc(x);
        case Fn::Round:
            return std::round(x);
        case Fn::Sgn:
            return sgn(x);
        case Fn::U:
            return x > 0 ? 1.0 : 0.0;
        case Fn::Uramp:
            return x > 0 ? x : 0.0;
        case Fn::Buf:
            return truth(x) ? 1.0 : 0.0;
        case Fn::Inv:
            return truth(x) ? 0.0 : 1.0;
        case Fn::Rand:
            // The value depends on the argument alone: rand(2.1) and rand(2.7) both hash 2 and
            // agree.
            return hash01(saturating_i64(std::floor(x)));
        case Fn::Random:
            return random_fn(x).value;
        case Fn::White:
            return white_fn(x).value;
        case Fn::Re:
            return x;
        case Fn::Im:
            return 0.0;
        case Fn::Mag:
            return std::fabs(x);
        case Fn::Ph:
            return x < 0 ? 180.0 : 0.0;
        case Fn::Db:
            return 20.0 * std::log10(std::fabs(x));
        case Fn::Atan2:
            return std::atan2(x, v[1]);
        case Fn::Hypot:
            return std::hypot(x, v[1]);
        case Fn::Pow:
            return power(x, v[1]);
        case Fn::Pwr:
            return pwr(x, v[1]);
        case Fn::Pwrs:
            return pwr(x, v[1]) * sgn(x);
        case Fn::Mod:
            return std::fmod(x, v[1]);
        case Fn::Xor:
            // Parameter expressions read only the first argument: xor(a, b) is
            // not a there. Peers' netlists rely on it.
            if (profile_is_param(profile)) return truth(x) ? 0.0 : 1.0;
            return truth(x) != truth(v[1]) ? 1.0 : 0.0;
        case Fn::Min: {
            double m = x;
            for (double y : v.subspan(1)) {
                if (y < m) m = y;
            }
            return m;
        }
        case Fn::Max: {
            double m = x;
            for (double y : v.subspan(1)) {
                if (y > m) m = y;
            }
            return m;
        }
        case Fn::Limit: {
            // Taking the middle value makes the order of the bounds irrelevant: limit(5, 3, 1) and
            // limit(5, 1, 3) both sort to 1, 3, 5 and give 3. The key keeps the ordering strict
            // even with NaN, which std::sort needs and `<` alone would break.
            double s[3] = {v[0], v[1], v[2]};
            std::sort(s, s + 3,
                      [](double a, double b) { return total_order_key(a) < total_order_key(b); });
            return s[1];
        }
        case Fn::Uplim: {
            const double b = v[1];
            const double c = v[2];
            // Width 0 means a hard limit; it is split off because the curve below divides by w.
            if (c == 0) return x < b ? x : b;
            const double w = std::fabs(c);
            // Up to b - w the value passes unchanged; from there it bends towards b, meeting the
            // straight part in value and slope. For uplim(9, 10, 2) the bend starts at 8 and the
            // result is 10 - 2 * exp(-0.5), about 8.79.
            if (x <= b - w) return x;
            return b - w * std::exp((b - w - x) / w);
        }
        case Fn::Dnlim: {
            const double b = v[1];
            const double c = v[2];
            if (c == 0) return x > b ? x : b;
            const double w = std::fabs(c);
            // The mirror image of Uplim: dnlim(1, 0, 2) lies below 0 + 2 and gives 2 * exp(-0.5),
            // about 1.21.
            if (x >= b + w) return x;
            return b + w * std::exp((x - b - w) / w);
        }
        case Fn::Table:
            table = numeric_table(v, profile_is_param(profile));
            return table ? *table : 0.0;
        case Fn::Mc:
            // The first argument of random tells the three functions apart. When Env has no
            // answer, mc falls back to its own first argument and the other two to 0.
            return env.random(0, v).value_or(x);
        case Fn::Gauss:
            return env.random(1, v).value_or(0.0);
        case Fn::Flat:
            return env.random(2, v).value_or(0.0);
        case Fn::Select:
        case Fn::If:
            break;  // handled before the arguments are numbers
    }
    return 0.0;
}

}  // namespace

bool is_builtin(std::string_view name) {
    return builtin_of(name).has_value();
}

bool is_host_function(std::string_view name) {
    for (auto h : HOST_FUNCTIONS) {
        if (h.size() == name.size() && h == name) return true;
    }
    return false;
}

std::vector<FunctionName> function_names() {
    std::vector<FunctionName> out;
    for (const auto& b : BUILTINS) {
        FunctionName f{b.name, {}, false};
        // The search stops at the first row with the same fn, even if that is the row itself, so
        // main names keep same_as empty.
        for (const auto& first : BUILTINS) {
            if (first.fn != b.fn) continue;
            if (first.name != b.name) f.same_as = first.name;
            break;
        }
        out.push_back(f);
    }
    for (auto h : HOST_FUNCTIONS) out.push_back({h, {}, true});
    return out;
}

EvalResult Evaluator::call(const std::string& name, const std::vector<Expr>& args) {
    // Renamed before the lookups, so a user function called `table` also answers for `tbl`, and
    // error texts say `table`.
    std::string_view n = name == "tbl" ? std::string_view("table") : std::string_view(name);
    // Stands before the user functions, so `if` cannot be redefined. Just the chosen branch is
    // evaluated: if(1, 2, 1/0) is 2 even where division by zero is an error.
    if (n == "if") {
        if (args.size() != 3) return ostrel::unexpected(arity(n, args.size(), "3"));
        auto c = eval(args[0]);
        if (!c) return c;
        if (!c->is_num()) return ostrel::unexpected(EvalError::not_numeric());
        return eval(truth(c->as_num()) ? args[1] : args[2]);
    }
    // Looked up before the built-ins, so a user function named `abs` replaces the built-in one.
    if (const UserFunc* f = env_.user_func(n)) return call_user(std::string(n), *f, args);
    return call_builtin(n, args);
}

EvalResult Evaluator::call_builtin(std::string_view name, const std::vector<Expr>& args) {
    std::vector<Value> vals;
    vals.reserve(args.size());
    bool any_text = false;
    for (const auto& a : args) {
        auto v = eval(a);
        // An argument's own error is returned before the argument count is looked at.
        if (!v) return v;
        any_text = any_text || v->is_text();
        vals.push_back(std::move(*v));
    }
    const std::size_t n = vals.size();

    if (name == "select") {
        if (!profile_is_param(profile_)) {
            return ostrel::unexpected(
                EvalError::message_only("This function is not supported in this context."));
        }
        if (n < 2) return ostrel::unexpected(arity(name, n, "at least 2"));
        if (!vals[0].is_num()) return ostrel::unexpected(EvalError::not_numeric());
        // The index counts from 0, is rounded and is held at the last choice: select(1.4, a, b, c)
        // gives b and select(9, a, b, c) gives c. Rounding comes before the sign test, so -0.4
        // still picks the first.
        double i = std::round(vals[0].as_num());
        if (i < 0) return ostrel::unexpected(EvalError::message_only("Value out of range."));
        auto last = static_cast<std::int64_t>(n - 2);
        auto idx = std::min(saturating_i64(i), last);
        return std::move(vals[static_cast<std::size_t>(idx) + 1]);
    }

    // A text anywhere, even among the results, switches table to exact matching without
    // interpolation. In table("b", "a", 1, "b", 2) the key matches at k = 3 and vals[4], 2, is
    // returned; of equal keys the first wins.
    if (any_text && name == "table") {
        if (n < 3 || n % 2 == 0) return ostrel::unexpected(arity(name, n, "an odd number (>= 3)"));
        const std::string key = vals[0].to_text();
        for (std::size_t k = 1; k + 1 < n; k += 2) {
            if (vals[k].to_text() == key) return std::move(vals[k + 1]);
        }
        return ostrel::unexpected(
            EvalError::message_only("table(): no entry matches \"" + key + "\""));
    }
    if (any_text) return ostrel::unexpected(EvalError::not_numeric());

    // Up to 8 arguments stay on the stack, which saves an allocation. The span v borrows this
    // storage and is valid until the return.
    double small[8];
    std::vector<double> large;
    double* nums = small;
    if (n > std::size(small)) {
        large.resize(n);
        nums = large.data();
    }
    for (std::size_t i = 0; i < n; ++i) nums[i] = vals[i].as_num();
    std::span<const double> v(nums, n);

    if (auto fn = builtin_of(name)) {
        bool ok = false;
        std::string_view expected = expected_count(*fn, n, ok);
        if (!ok) return ostrel::unexpected(arity(name, n, expected));
        ostrel::Expected<double, EvalError> table = 0.0;
        double r = apply(*fn, v, profile_, env_, table);
        if (!table) return ostrel::unexpected(std::move(table).error());
        return Value(r);
    }

    // The host is asked before the name is judged, so an Env may also answer for names outside
    // HOST_FUNCTIONS. Without an answer, smallsig and noise give 0, other known names are "not
    // available" and the rest are unknown.
    if (auto r = env_.host_call(name, v)) return Value(*r);
    if (name == "smallsig" || name == "noise") return Value(0.0);
    if (is_host_function(name)) {
        return ostrel::unexpected(EvalError::not_available(std::string(name) + "()"));
    }
    return ostrel::unexpected(EvalError::unknown_function(std::string(name)));
}

ValueSlope interp(std::span<const std::pair<double, double>> pairs, double x) {
    if (pairs.empty()) return {0.0, 0.0};
    // At and beyond the ends the outer y values hold, with slope 0.
    if (x <= pairs.front().first) return {pairs.front().second, 0.0};
    if (x >= pairs.back().first) return {pairs.back().second, 0.0};
    // The first pair beyond x closes the segment that holds x.
    std::size_t j = 1;
    while (j < pairs.size() && !(pairs[j].first > x)) ++j;
    if (j >= pairs.size()) return {std::isnan(x) ? x : pairs.back().second, 0.0};
    const auto& [x0, y0] = pairs[j - 1];
    const auto& [x1, y1] = pairs[j];
    // For the pairs (0, 0) and (2, 10) and x = 0.5 the slope is 5 and the result 2.5.
    const double slope = x1 == x0 ? 0.0 : (y1 - y0) / (x1 - x0);
    // Tables from measurements need not be sorted: an equal abscissa may
    // stand after the segment.
    for (const auto& [xk, yk] : pairs) {
        // An exact hit returns the stored y without rounding, and of several pairs with this x the
        // first counts: (0, 0), (1, 10), (1, 20), (2, 30) at x = 1 gives 10, with the slope 10 of
        // the last segment.
        if (xk == x) return {yk, slope};
    }
    if (x1 == x0) return {y1, 0.0};
    return {y0 + (x - x0) * slope, slope};
}

ostrel::Expected<double, EvalError> numeric_table(std::span<const double> args, bool strict) {
    const std::size_t n = args.size();
    if (n < 3 || n % 2 == 0) return ostrel::unexpected(arity("table", n, "an odd number (>= 3)"));
    const double x = args[0];
    std::vector<std::pair<double, double>> pairs;
    pairs.reserve(n / 2);
    for (std::size_t k = 1; k + 1 < n; k += 2) pairs.emplace_back(args[k], args[k + 1]);
    for (std::size_t k = 0; k + 1 < pairs.size(); ++k) {
        // Equal neighbours pass; a step back counts as unsorted. Strict callers then get an error,
        // others an end value without interpolation: table(5, 0, 1, 10, 2, 4, 3) steps back from
        // 10 to 4 and gives 3, the last y, as 5 is not below the first x.
        if (pairs[k].first > pairs[k + 1].first) {
            if (strict) return ostrel::unexpected(EvalError::not_monotonic());
            return x < pairs.front().first ? pairs.front().second : pairs.back().second;
        }
    }
    return interp(pairs, x).value;
}

double hash01(std::int64_t n) {
    // The arithmetic is unsigned, so overflow wraps by definition, and the same n gives the same
    // result in every run.
    std::uint64_t z = static_cast<std::uint64_t>(n) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z = z ^ (z >> 31);
    // The upper 53 bits fit a double exactly, so the result runs from 0 up to but not including 1.
    return static_cast<double>(z >> 11) * 0x1p-53;
}

ValueSlope random_fn(double x) {
    const double fl = std::floor(x);
    const std::int64_t n = saturating_i64(fl);
    const double h0 = hash01(n);
    // n may be saturated at INT64_MAX; adding 1 as unsigned wraps, where signed addition would be
    // undefined.
    const double h1 = hash01(static_cast<std::int64_t>(static_cast<std::uint64_t>(n) + 1));
    // The value rests at h0 for the first eighth of each unit interval and at h1 for the last,
    // with a smooth blend between. For x = 3.5, t is 0.5 and the weight is (3 - 1) * 0.25 = 0.5,
    // halfway.
    const double t = std::clamp((x - fl - 0.125) / 0.75, 0.0, 1.0);
    const double value = h0 + (h1 - h0) * (3 - 2 * t) * t * t;
    // The blend's derivative by t is 6t(1 - t); dividing by 0.75 accounts for the scaling of t.
    const double slope = (t > 0 && t < 1) ? (h1 - h0) * 6 * t * (1 - t) / 0.75 : 0.0;
    return {value, slope};
}

ValueSlope white_fn(double x) {
    const double fl = std::floor(x);
    const std::int64_t n = saturating_i64(fl);
    const double g0 = hash01(n) - 0.5;
    const double g1 = hash01(static_cast<std::int64_t>(static_cast<std::uint64_t>(n) + 1)) - 0.5;
    // Unlike random_fn, the blend spans the entire interval. Its slope is 0 at whole x, so
    // neighbouring intervals join without a kink.
    const double t = x - fl;
    return {g0 + (g1 - g0) * (3 - 2 * t) * t * t, (g1 - g0) * 6 * t * (1 - t)};
}

ValueSlope exp_fn(double x) {
    if (x <= EXP_KNEE) {
        double e = std::exp(x);
        return {e, e};
    }
    if (std::isnan(x)) return {x, x};
    // The tangent at the knee: one unit beyond it the value is 2 * EXP_AT_KNEE. Linear growth
    // keeps exp(1000) finite, where std::exp overflows.
    return {EXP_AT_KNEE * (x + 1 - EXP_KNEE), EXP_AT_KNEE};
}

double ln_fn(double x) {
    // Three pieces that join: the true logarithm, a flat floor down to 0, and a steep line for
    // negative x. NaN fails both tests and comes out of the last line as NaN.
    if (x > LN_KNEE) return std::log(x);
    if (x >= 0) return LN_FLOOR;
    return x * EXP_AT_KNEE + LN_FLOOR;
}

}  // namespace ostrel_expr::eval
