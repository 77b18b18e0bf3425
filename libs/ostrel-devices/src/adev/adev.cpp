// A-devices: building a device from its element, the logic decisions and
// output levels, and the Newton load.
#include "adev/adev.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "adev/adev_params.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim::devices::adev {

namespace {

// Stands for a level or output resistance that is absent; load_one adds an output resistance only
// when it is finite.
constexpr double INF = std::numeric_limits<double>::infinity();
// A counter's clock sample before the transient has one: below every
// threshold, and finite, so a state file can hold it.
constexpr double NO_CLOCK = -std::numeric_limits<double>::max();

struct Name {
    std::string_view text;
    Kind kind;
};
// Spellings of one function share a Kind. Buffer and inverter forms need no kinds of their own
// because the load computes both pin 7 and pin 6, and an output tied to pin 8 gets no stamp.
constexpr Name NAMES[] = {
    {"buf", Kind::Buf},
    {"and", Kind::And},
    {"or", Kind::Or},
    {"xor", Kind::Xor},
    {"schmitt", Kind::Schmitt},
    {"schmtbuf", Kind::Schmitt},
    {"schmtinv", Kind::Schmitt},
    {"diffschmitt", Kind::Schmitt},
    {"diffschmtbuf", Kind::Schmitt},
    {"diffschmtinv", Kind::Schmitt},
    {"dflop", Kind::DFlop},
    {"srflop", Kind::SrFlop},
    {"counter", Kind::Counter},
    {"phasedet", Kind::PhaseDet},
    {"samplehold", Kind::SampleHold},
    {"varistor", Kind::Varistor},
    {"modulate", Kind::Modulate},
    {"modulator", Kind::Modulate},
    {"ota", Kind::Ota},
};

// Rounded half away from zero; negative gives 0, beyond range saturates.
std::uint64_t to_count(double v) {
    // The negated test also sends not-a-number to 0.
    if (!(v > 0.0)) return 0;
    const double r = std::round(v);
    // As a double this literal is 2^64, the first value that no longer fits, so the cast below
    // stays within range.
    if (r >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

double b2f(bool b) { return b ? 1.0 : 0.0; }

// Pins count from 1, and voltages are taken against pin 8, the common pin.
double vpin(const ADev& d, Solution x, int k) { return x[d.pin(k)] - x[d.pin(8)]; }

// Slew-limited drive of one output towards `target`: (current, conductance,
// small-signal conductance).
struct Drive {
    // The current i flows into the pin. g goes into the matrix, while gain is the slope that
    // small-signal use sees; they differ while a DC solution is slew limited.
    double i, g, gain;
};
// Starts from a plain resistor towards tgt and caps its current. In a transient the capped stage
// is a pure current source, so g is 0. At DC g is the secant irise / |tgt - v|, which makes i + g
// * v equal g * tgt, so the Newton step still aims at the target.
Drive drive(const ADev& d, const Slew& s, double tgt, double v, bool dc) {
    double i = (tgt - v) / s.r;
    double g = 1.0 / s.r, gain = 1.0 / s.r;
    std::optional<double> r;
    // The side of the target picks the limit, not the sign of the current: a high target caps just
    // the current into the pin, a low one just the current out of it.
    if (tgt > d.mid()) {
        if (i > s.irise) {
            i = s.irise;
            g = dc ? s.irise / std::max(std::fabs(tgt - v), 1e-300) : 0.0;
            gain = 0.0;
        }
        if (s.rhigh_given) r = s.rhigh;
    } else {
        if (i < -s.ifall) {
            i = -s.ifall;
            g = dc ? s.ifall / std::max(std::fabs(tgt - v), 1e-300) : 0.0;
            gain = 0.0;
        }
        if (s.rlow_given) r = s.rlow;
    }
    // The load resistor to pin 8 is added after the cap, so its current does not count against the
    // slew limit.
    if (r) {
        i -= v / *r;
        g += 1.0 / *r;
        gain += 1.0 / *r;
    }
    return {i, g, gain};
}

// A level exactly at mid counts as low.
double r_of(const ADev& d, double v) { return v > d.mid() ? d.rhigh : d.rlow; }

// The OTA's current into pin 7 with its derivatives by vin and m.
struct OtaI {
    double i, di_dvin, di_dm;
};
// Forms the unlimited current first, scaled by m when the control pair is in use, then squeezes it
// through tanh unless the device is linear.
OtaI ota_i(const ADev& d, double vin, std::optional<double> m) {
    OtaI o{};
    if (!m) {
        o.i = -d.g * (vin - d.offset);
        o.di_dvin = -d.g;
    } else {
        o.i = -d.g * *m * (vin - d.offset);
        o.di_dvin = -d.g * *m;
        o.di_dm = -d.g * (vin - d.offset);
    }
    if (d.linear) return o;
    const double lo = std::max(std::fabs(d.iout), 1e-30);
    double th;
    // With asym each sign has its own limit and zero stays zero. Otherwise one tanh spans both
    // limits: iout 1e-5 and isink -3e-5 give centre -1e-5 and half-width 2e-5, so zero input
    // yields -1e-5.
    if (d.asym) {
        const double l = o.i >= 0.0 ? lo : std::max(std::fabs(d.isink), 1e-30);
        th = std::tanh(o.i / l);
        o.i = l * th;
    } else {
        const double c = (d.isink + lo) * 0.5;
        const double w = std::max(std::fabs(lo - d.isink) * 0.5, 1e-30);
        th = std::tanh(o.i / w);
        o.i = w * th + c;
    }
    // The slope of l * tanh(i / l) by i is 1 - tanh squared; the width cancels, so both branches
    // share this factor.
    const double k = 1.0 - th * th;
    o.di_dvin *= k;
    o.di_dm *= k;
    return o;
}

}  // namespace

// Matching is exact, so the caller must lower-case the name first, as add does.
std::optional<Kind> kind_of(std::string_view lower_name) {
    for (const auto& n : NAMES)
        if (n.text == lower_name) return n.kind;
    return std::nullopt;
}

// ---- noise densities ----

Dens Dens::from(const Element& e, const std::string& key) {
    Dens d;
    // An expression wins over a number under the same key.
    if (auto it = e.exprs.find(key); it != e.exprs.end()) {
        d.form = Form::Expr;
        d.expr = it->second;
    } else if (auto p = e.params.find(key); p != e.params.end()) {
        d.form = Form::Const;
        d.value = p->second;
    }
    return d;
}

// Input slot 0 is the frequency and node voltages follow in order of first use: V(a)*freq + V(b) +
// V(a) puts a in slot 1 and b in slot 2. The order of nodes must match these slots, because at()
// fills the inputs from it.
Status Dens::compile(MatrixAlloc& m, const std::string& device) {
    if (form != Form::Expr) return {};
    nodes.clear();
    std::string missing;
    const Resolver resolve = [&](const DepRef& r) -> std::optional<std::uint32_t> {
        if (const auto* n = std::get_if<DepRef::Node>(&r.v)) {
            const auto idx = m.node_of(n->name);
            if (!idx) {
                // The first unknown node is kept so that the error can name it instead of giving
                // the compiler's message.
                if (missing.empty()) missing = n->name;
                return std::nullopt;
            }
            const auto at = std::find(nodes.begin(), nodes.end(), *idx);
            if (at != nodes.end()) return static_cast<std::uint32_t>(at - nodes.begin() + 1);
            nodes.push_back(*idx);
            return static_cast<std::uint32_t>(nodes.size());
        }
        if (const auto* p = std::get_if<DepRef::Param>(&r.v); p && ostrel::ascii::ieq(p->name, "freq")) return 0u;
        return std::nullopt;
    };
    auto c = CompiledExpr::compile(*expr, resolve);
    if (!c) {
        const std::string text = missing.empty() ? c.error().message() : "unknown node " + missing;
        return ostrel::unexpected(SimError::setup(device + ": " + text));
    }
    compiled = std::move(*c);
    inputs.assign(nodes.size() + 1, 0.0);
    return {};
}

double Dens::at(Solution x, double f) const {
    switch (form) {
        case Form::None:
            return 0.0;
        case Form::Const:
            return value;
        case Form::Expr:
            break;
    }
    // Until compile has succeeded an expression density counts as zero.
    if (!compiled) return 0.0;
    // inputs and work are scratch storage reused by each call, so one Dens serves one evaluation
    // at a time.
    inputs[0] = f;
    for (std::size_t k = 0; k < nodes.size(); ++k) inputs[k + 1] = x[nodes[k]];
    return compiled->forward(inputs, EvalEnv{}, work);
}

// ---- construction ----

Status ADevGroup::add(const Element& e) {
    // The model field carries the function name. Without one the name is empty, matches no table
    // entry and is refused as unsupported.
    const std::string fname = e.model ? ostrel::ascii::lower(*e.model) : std::string();
    if (fname == "inv")
        return ostrel::unexpected(
            SimError::setup(e.name + ": expected valid special function name here (INV)"));
    const auto kind = kind_of(fname);
    if (!kind) return ostrel::unexpected(SimError::unsupported(e.name + ": special function " + fname));
    if (e.nodes.size() != 8) return ostrel::unexpected(SimError::setup(e.name + ": expected 8 nodes"));

    ADev d;
    d.kind = *kind;
    for (std::size_t k = 0; k < 8; ++k) d.pins[k] = e.nodes[k];
    // A pin tied to pin 8 counts as unconnected. Logic inputs then read neither high nor low, and
    // outputs get no stamp.
    for (std::size_t k = 0; k < 7; ++k) d.used[k] = d.pins[k] != d.pins[7];

    AdevLine v;
    bind_all(v, ADEV_ROWS, e);
    // v supplies a value whether or not the line sets it; given tells the two apart, which is
    // needed where the default depends on the kind or on another parameter.
    auto given = [&](double AdevLine::*field) { return element_given(e, ADEV_ROWS, field); };
    if (d.kind == Kind::Counter) {
        const auto c = given(&AdevLine::cycles);
        // The negated comparison rejects not-a-number as well. Fractions round, so 2.5 cycles
        // become 3.
        if (!c || !(*c >= 1.0)) return ostrel::unexpected(SimError::setup(e.name + ": Missing value of cycles."));
        d.cycles = to_count(*c);
    }
    const bool pd = d.kind == Kind::PhaseDet;
    const auto vhigh = given(&AdevLine::vhigh), vlow = given(&AdevLine::vlow);
    // Infinite levels leave a phase detector unclamped. If just one level is given, the other
    // stays infinite and clamping happens on the given side alone.
    d.vhigh = vhigh.value_or(d.kind == Kind::Ota ? 2.0 : pd ? INF : 1.0);
    d.vlow = vlow.value_or(pd ? -INF : 0.0);
    const auto rout_given = given(&AdevLine::rout);
    const double rout1 = v.rout;

    const auto trise = given(&AdevLine::trise), tfall = given(&AdevLine::tfall);
    // Either edge time given alone serves for both.
    d.trise = trise ? *trise : tfall.value_or(v.trise);
    d.tfall = tfall.value_or(d.trise);
    const double tau = v.tau;

    const auto rhigh = given(&AdevLine::rhigh), rlow = given(&AdevLine::rlow);
    if (digital(d.kind) && (d.trise > 0.0 || d.tfall > 0.0)) {
        if (tau > 0.0)
            return ostrel::unexpected(SimError::setup(
                e.name + ": Time constants and rise/fall times cannot be specified for the same part."));
        Slew s;
        s.rhigh = std::max(rhigh.value_or(rout1), 1e-9);
        s.rlow = std::max(rlow.value_or(rout1), 1e-9);
        // A given rout counts as both resistors being given, which makes drive add them as loads
        // to pin 8.
        s.rhigh_given = rhigh || rout_given;
        s.rlow_given = rlow || rout_given;
        const double x = std::fabs(d.vhigh - d.vlow);
        const double tr = std::max(d.trise, 1e-30), tf = std::max(d.tfall, 1e-30);
        // With both times 1e-8 and levels 0 and 1, irise is 1e-7 * 1 / 1e-8 = 10 A, which moves
        // the 1e-7 F output by 1 V in 1e-8 s. r is 5e-9 / 1e-6 = 5e-3 ohm, so the cap lets go
        // within 10 * 5e-3 = 0.05 V of the target and the output settles smoothly.
        s.r = (tr * tf / (tr + tf)) / 1e-6;
        s.irise = 1e-7 * x / tr;
        s.ifall = 1e-7 * x / tf;
        d.slew = s;
        // The stage slews this internal capacitance.
        d.cout = 1e-7;
    } else {
        d.cout = v.cout;
        // The time constant turns into extra capacitance: tau 1e-6 with rout 100 adds 1e-8 F. The
        // current-output kinds are left out.
        if (tau > 0.0 && d.kind != Kind::Ota && !pd) d.cout += tau / std::max(rout1, 1e-9);
    }

    d.iout = given(&AdevLine::iout).value_or(pd ? 1e-4 : 1e-5);
    d.name = e.name;
    const auto ref = given(&AdevLine::ref);
    d.ref = ref.value_or(pd ? 0.5 : d.mid());
    d.rhigh = std::max(rhigh.value_or(rout1), 1e-9);
    d.rlow = std::max(rlow.value_or(rout1), 1e-9);
    d.td = d.kind == Kind::Counter ? 0.0 : std::max(v.td, 0.0);
    d.vt = given(&AdevLine::vt).value_or(d.mid());
    d.vh = std::fabs(v.vh);
    d.g = v.g;
    // By default the sink limit mirrors iout, which centres the OTA's range on zero.
    d.isink = given(&AdevLine::isink).value_or(-d.iout);
    d.rclamp = std::max(given(&AdevLine::rclamp).value_or(pd ? 10.0 : 1.0), 1e-9);
    d.epsilon = std::fabs(v.epsilon);
    d.clamp_on = !(pd && !vhigh && !vlow);
    // ref serves twice: as the logic threshold with a default by kind, and here as the OTA's input
    // offset, which is 0 unless given.
    d.offset = ref.value_or(0.0);
    d.rout = rout_given ? *rout_given : pd ? 1e10 : INF;
    d.linear = has_flag(e, "linear");
    d.asym = has_flag(e, "asym");
    // A density is a number or an expression under its row's name.
    auto density = [&](double AdevLine::*field) {
        return Dens::from(e, std::string(row_binding(ADEV_ROWS, field)->name));
    };
    d.en = density(&AdevLine::en);
    d.enk = v.enk;
    d.in = density(&AdevLine::in);
    d.ink = v.ink;
    d.incm = density(&AdevLine::incm);
    d.incmk = v.incmk;
    d.mark = v.mark;
    d.space = v.space;
    devs.push_back(std::move(d));
    return {};
}

void ADevGroup::set_logic_nets(const std::vector<std::uint32_t>& outputs,
                               const std::vector<std::uint32_t>& others, std::size_t node_count) {
    // Index 0 is pin 7 and index 1 is pin 6. A net qualifies when the output is tied to pin 8, or
    // when its counts show one output and nothing else. Ground and nodes from node_count on do not
    // qualify.
    for (auto& d : devs)
        for (int k = 0; k < 2; ++k) {
            const std::size_t n = d.pin(k == 0 ? 7 : 6);
            d.logic_net[static_cast<std::size_t>(k)] =
                n == d.pin(8) || (n != 0 && n < node_count && n < outputs.size() && n < others.size() &&
                                  outputs[n] == 1 && others[n] == 0);
        }
}

Status ADevGroup::alloc_unknowns(UnknownAlloc& u) {
    // Slot 0 holds the decision, held value or phase, slot 1 the last clock or input sample, slot
    // 2 the count or second flag, and slot 7 a further sample. Slots 3 and 4 are charge and
    // current of pin 6's capacitance, 5 and 6 those of pin 7's.
    for (auto& d : devs) d.state_base = u.states(8);
    return {};
}

Status ADevGroup::alloc_matrix(MatrixAlloc& m) {
    for (auto& d : devs) {
        const std::size_t c = d.pin(8);
        d.g6 = m.conductance(d.pin(6), c);
        d.g7 = m.conductance(d.pin(7), c);
        for (int out = 6; out <= 7; ++out) {
            auto& t = out == 6 ? d.t6 : d.t7;
            const std::size_t o = d.pin(out);
            // For input pins 1 to 4, t holds pairs of entries, output row then common row, and
            // t[8] and t[9] do the same for the common column. load_one indexes by this layout.
            for (int k = 1; k <= 4; ++k) {
                t[static_cast<std::size_t>(2 * (k - 1))] = m.entry(o, d.pin(k));
                t[static_cast<std::size_t>(2 * (k - 1) + 1)] = m.entry(c, d.pin(k));
            }
            t[8] = m.entry(o, c);
            t[9] = m.entry(c, c);
        }
        // Densities are compiled here because resolving their node names needs the matrix
        // allocator.
        for (Dens* n : {&d.en, &d.in, &d.incm})
            if (auto st = n->compile(m, d.name); !st) return st;
    }
    return {};
}

// ---- logic ----

std::pair<double, double> decide(const ADev& d, Solution x, const std::vector<double>& prev, bool tran,
                                 std::uint8_t latch) {
    // Works from the previous accepted states and the present iterate and writes nothing, so it
    // can run again for each Newton iteration. The second result is the count for a counter, the
    // down flag for a phase detector and 0 otherwise.
    const std::size_t b = d.state_base;
    const double th = d.ref;
    // An unused pin is neither high nor low, so low is not the negation of high.
    auto high = [&](int k) { return d.is_used(k) && vpin(d, x, k) >= th; };
    auto low = [&](int k) { return d.is_used(k) && vpin(d, x, k) < th; };
    const bool q = prev[b] > 0.5;
    const double c = prev[b + 1];
    switch (d.kind) {
        case Kind::Buf:
            return {b2f(high(1)), 0.0};
        case Kind::And:
        case Kind::Or:
        case Kind::Xor: {
            int n_used = 0, n_high = 0;
            for (int k = 1; k <= 5; ++k)
                if (d.is_used(k)) {
                    ++n_used;
                    n_high += high(k) ? 1 : 0;
                }
            if (d.kind == Kind::And) return {b2f(n_used > 0 && n_high == n_used), 0.0};
            if (d.kind == Kind::Or) return {b2f(n_high > 0), 0.0};
            // True for exactly one high input, so three high inputs give 0, unlike a parity gate.
            return {b2f(n_high == 1), 0.0};
        }
        case Kind::Schmitt: {
            const double v = (d.is_used(1) ? vpin(d, x, 1) : 0.0) - (d.is_used(2) ? vpin(d, x, 2) : 0.0);
            // With vt 0.5 and vh 0.1 the output rises at 0.6 and falls below 0.4; between the two
            // it keeps its previous state.
            if (v >= d.vt + d.vh) return {1.0, 0.0};
            if (v < d.vt - d.vh) return {0.0, 0.0};
            return {b2f(q), 0.0};
        }
        case Kind::DFlop: {
            bool f = q;
            // An edge needs the previous sample below the threshold and the present one at or
            // above it. An untimed flip-flop in a transient takes D from the latch, and while that
            // is 2 it keeps its old state.
            if (d.is_used(3) && c < th && vpin(d, x, 3) >= th) {
                if (!tran || d.timed())
                    f = high(1);
                else if (latch <= 1)
                    f = latch == 1;
            }
            // Pins 4 and 5 act by level and override the clock: 4 sets, 5 clears, and 5 wins when
            // both are high.
            if (high(4)) return {b2f(!high(5)), 0.0};
            if (d.is_used(5)) return {b2f(low(5) && f), 0.0};
            return {b2f(f), 0.0};
        }
        case Kind::SrFlop:
            // Pin 1 sets, pin 2 clears, and clearing wins.
            if (high(1)) return {b2f(!high(2)), 0.0};
            if (d.is_used(2)) return {b2f(low(2) && q), 0.0};
            return {b2f(q), 0.0};
        case Kind::Counter: {
            std::uint64_t n = to_count(prev[b + 2]);
            const double c2 = prev[b + 7];
            if (tran) {
                // An untimed counter looks for the edge between its two stored samples, so it
                // counts one step late but independently of the present iterate. The NO_CLOCK
                // marker makes a clock that is already high at the operating point count as an
                // edge in both variants.
                const bool edge = d.timed() ? high(1) && (c < th || c2 == NO_CLOCK) : c >= th && c2 < th;
                if (edge) n = (n + 1) % std::max<std::uint64_t>(d.cycles, 1);
            }
            return {0.0, static_cast<double>(n)};
        }
        case Kind::PhaseDet: {
            if (!tran) return {0.0, 0.0};
            bool up = q;
            if (high(1) && c < th) up = true;
            // A rising pin 2 cancels a pending up, or else raises down. In the other order, a
            // rising pin 1 while down is set clears both, so up and down are not on together.
            if (high(2) && prev[b + 7] < th) return up ? std::pair{0.0, 0.0} : std::pair{0.0, 1.0};
            if (up && prev[b + 2] > 0.5) return {0.0, 0.0};
            return {b2f(up), b2f(prev[b + 2] > 0.5)};
        }
        default:
            return {0.0, 0.0};
    }
}

std::pair<bool, bool> pins_logic(const ADev& d, double dec, double count) {
    if (d.kind == Kind::Counter) {
        const std::uint64_t n = to_count(count);
        // With 5 cycles pin 7 is high for counts 0 and 1, pin 6 for 2 and 3, and at 4 both are
        // low. An odd last count belongs to neither half.
        const std::uint64_t half = d.cycles / 2;
        return {n < half, n >= half && n < (d.cycles & ~std::uint64_t{1})};
    }
    return {dec > 0.5, dec <= 0.5};
}

double level(const ADev& d, int k, double t) {
    // The ramp must exist; target checks that before calling.
    const Ramp& r = *d.ramps[static_cast<std::size_t>(k)];
    double s = r.t0;
    // A mid-step start lies halfway between t0 and t, so the result depends on the step taken: t0
    // 0, t 1 and duration 1 give half the swing instead of all of it.
    if (t > r.t0 && d.mid_step[static_cast<std::size_t>(k)]) s = (r.t0 + t) * 0.5;
    // The relative tolerance lets a time that rounding left just short of the start count as
    // having reached it.
    if (r.dur <= 0.0) return t < s - 1e-12 * std::fabs(s) ? r.from : r.to;
    if (t <= s) return r.from;
    if (t >= s + r.dur) return r.to;
    return r.from + (r.to - r.from) * (t - s) / r.dur;
}

double target(const ADev& d, int k, bool logic, bool on, double t) {
    const auto& ramp = d.ramps[static_cast<std::size_t>(k)];
    // A slewing stage gets the final level at once after t0, since drive shapes the edge itself.
    if (on && ramp && d.slew) return t > ramp->t0 ? ramp->to : ramp->from;
    if (on && d.timed()) {
        if (ramp) return level(d, k, t);
        // A timed output without a ramp keeps its last recorded logic, not the fresh decision.
        // Not-a-number means that nothing has been recorded yet.
        const double last = d.last_logic[static_cast<std::size_t>(k)];
        return (std::isnan(last) ? logic : last > 0.5) ? d.vhigh : d.vlow;
    }
    return logic ? d.vhigh : d.vlow;
}

std::pair<double, double> clamp(const ADev& d, double v) {
    // The current returned pushes the pin back towards the range, and the conductance is its
    // positive slope.
    if (!d.clamp_on) return {0.0, 0.0};
    double over, sign;
    if (v >= d.vhigh) {
        over = v - d.vhigh;
        sign = -1.0;
    } else if (v <= d.vlow) {
        over = d.vlow - v;
        sign = 1.0;
    } else {
        return {0.0, 0.0};
    }
    const double gc = 1.0 / d.rclamp, eps = d.epsilon;
    // A parabola eases into the straight line over epsilon. With rclamp 1 and epsilon 0.1 both
    // forms give 0.05 A and slope 1 at 0.1 V over, so Newton sees no kink; 0.3 V over gives 0.25
    // A.
    if (eps > 0.0 && over < eps) return {sign * gc * over * over / (2.0 * eps), gc * over / eps};
    return {sign * gc * (over - eps * 0.5), gc};
}

// ---- load ----

void ADevGroup::load(LoadCtx& ctx) {
    for (auto& d : devs) load_one(d, ctx);
}

void ADevGroup::load_one(ADev& d, LoadCtx& ctx) {
    const bool tran = ctx.is_tran(), dc = !tran;
    const Solution x = ctx.x;
    // cur is rewritten on each iteration, while prev holds the last accepted step; decisions must
    // read prev, or an edge could be consumed twice within one step.
    std::vector<double>& cur = ctx.states[0];
    const std::vector<double>& prev = ctx.states[1];
    const std::size_t b = d.state_base;
    const std::size_t c8 = d.pin(8);
    const double t = ctx.time;
    d.lin = {};

    // What the kind computes: Norton drives of pin 7 and pin 6, and the
    // current (besides the Norton drive) that depends on other pins.
    double g7 = 0.0, n7 = 0.0, g6 = 0.0, n6 = 0.0, ilin = 0.0;
    double gain7 = -1.0, gain6 = -1.0;  // negative: the stamped conductance
    double i6_fixed = 0.0;              // constant current drawn out of pin 6 into pin 8

    if (digital(d.kind)) {
        std::pair<double, double> de;
        // At DC a held state replaces the decision.
        if (dc && d.held) {
            de = *d.held;
        } else {
            std::uint8_t latch = 2;
            if (d.kind == Kind::DFlop && tran && !d.timed()) {
                bool first = false;
                // A changed time marks the first iterate of a step and clears the latch. Once D is
                // taken it stays fixed for that time, so later iterates cannot toggle the output.
                if (t != d.iter_time) {
                    d.iter_time = t;
                    d.iter_count = 0;
                    d.latch = 2;
                    first = true;
                } else {
                    ++d.iter_count;
                }
                if (d.is_used(3) && prev[b + 1] < d.ref && vpin(d, x, 3) >= d.ref) {
                    // The edge takes D from a settled iterate, never the first.
                    if (first)
                        ++ctx.noncon;
                    else if (d.latch == 2)
                        d.latch = d.is_used(1) && vpin(d, x, 1) >= d.ref ? 1 : 0;
                }
                latch = d.latch;
            }
            de = decide(d, x, prev, tran, latch);
        }
        const bool flop = d.kind == Kind::DFlop || d.kind == Kind::SrFlop;
        if (dc && flop) de.first = 0.0;  // flip-flops start reset
        cur[b] = de.first;
        cur[b + 2] = de.second;
        cur[b + 1] = vpin(d, x, d.kind == Kind::Counter ? 1 : 3);
        if (d.kind == Kind::DFlop) cur[b + 7] = vpin(d, x, 1);
        // Shifts the clock history by one step, giving decide the two stored samples it compares.
        if (d.kind == Kind::Counter) cur[b + 7] = tran ? prev[b + 1] : NO_CLOCK;
        const auto [high7, high6] = pins_logic(d, de.first, de.second);
        double k7, k6;
        if (dc) {
            d.last_logic[0] = b2f(high7);
            k7 = high7 ? d.vhigh : d.vlow;
            if (flop) {
                // At DC pin 6 of a flip-flop depends on the threshold: it is at vhigh for a
                // positive ref and otherwise at vlow, like the reset pin 7.
                k6 = d.ref > 0.0 ? d.vhigh : d.vlow;
                d.last_logic[1] = b2f(k6 == d.vhigh);
            } else {
                k6 = d.vhigh + d.vlow - k7;
                d.last_logic[1] = b2f(high6);
            }
        } else {
            k7 = target(d, 0, high7, true, t);
            // A counter may have both outputs low and a timed device ramps each output separately,
            // so pin 6 needs its own target. Elsewhere it mirrors pin 7 about the two levels.
            k6 = d.kind == Kind::Counter || d.timed() ? target(d, 1, high6, true, t) : d.vhigh + d.vlow - k7;
        }
        if (d.slew) {
            const Drive a = drive(d, *d.slew, k7, vpin(d, x, 7), dc);
            const Drive c = drive(d, *d.slew, k6, vpin(d, x, 6), dc);
            g7 = a.g;
            // Adding g * v makes the Norton form reproduce a.i exactly at the present iterate.
            n7 = a.i + a.g * vpin(d, x, 7);
            gain7 = a.gain;
            g6 = c.g;
            n6 = c.i + c.g * vpin(d, x, 6);
            gain6 = c.gain;
        } else {
            g7 = 1.0 / r_of(d, k7);
            n7 = g7 * k7;
            g6 = 1.0 / r_of(d, k6);
            n6 = g6 * k6;
        }
    } else {
        switch (d.kind) {
            case Kind::PhaseDet: {
                const auto [up, down] = decide(d, x, prev, tran, 2);
                cur[b] = up;
                cur[b + 2] = down;
                cur[b + 1] = vpin(d, x, 1);
                cur[b + 7] = vpin(d, x, 2);
                const double v = vpin(d, x, 7);
                auto [ic, gc] = clamp(d, v);
                double i = (up - down) * d.iout + ic;
                if (d.rout > 0.0 && std::isfinite(d.rout)) {
                    i -= v / d.rout;
                    gc += 1.0 / d.rout;
                }
                g7 = gc;
                n7 = i + gc * v;
                if (dc && d.is_used(6)) i6_fixed = -d.iout;
                break;
            }
            case Kind::SampleHold: {
                const double vin = vpin(d, x, 1) - (d.is_used(2) ? vpin(d, x, 2) : 0.0);
                const bool clock = d.is_used(3) && vpin(d, x, 3) > 0.5;
                const bool track = d.is_used(4) && vpin(d, x, 4) > 0.5;
                bool tracking;
                double held;
                if (dc) {
                    tracking = track;
                    held = track ? vin : 0.0;
                } else {
                    // Tracking holds while pin 4 is high or on the step where the clock rises;
                    // otherwise the stored value is driven.
                    tracking = !((!clock || prev[b + 1] > 0.5) && !track);
                    held = tracking ? vin : prev[b];
                }
                cur[b] = held;
                cur[b + 1] = vpin(d, x, 3);
                g7 = 1.0;
                if (tracking) {
                    d.lin[0] = 1.0;
                    if (d.is_used(2))
                        d.lin[1] = -1.0;
                    else
                        d.lin[4] = -1.0;
                    ilin = vin;
                } else {
                    n7 = held;
                }
                break;
            }
            case Kind::Varistor: {
                const double vc = vpin(d, x, 1) - (d.is_used(2) ? vpin(d, x, 2) : 0.0);
                const double a = std::fabs(vc), v = vpin(d, x, 7);
                // Pin 7 is confined to plus or minus |vc| through rclamp. With vc 2, rclamp 1 and
                // pin 7 at 3 V, the current into the pin is 2 - 3 = -1 A; inside the band nothing
                // flows.
                if (v > a || v < -a) {
                    const double s = v > a ? 1.0 : -1.0;
                    const double gc = 1.0 / d.rclamp;
                    g7 = gc;
                    n7 = gc * s * a;
                    // ilin stays 0 because n7 already carries the current; lin adds just its
                    // derivative by the control voltage.
                    d.lin[0] = s * gc * (vc >= 0.0 ? 1.0 : -1.0);
                    if (d.is_used(2)) d.lin[1] = -d.lin[0];
                    d.lin[4] = -(d.lin[0] + d.lin[1]);
                }
                break;
            }
            case Kind::Modulate: {
                auto f = [&](double v) { return d.space + (d.mark - d.space) * v; };
                const double v1 = vpin(d, x, 1);
                // Trapezoidal integration of 2 pi f, with the factor 2 cancelling the half of the
                // average: 1 kHz over 1e-4 s adds 0.628, a tenth of a turn. The phase starts at 0
                // at DC.
                const double phase = tran ? prev[b] + std::numbers::pi * ctx.integ->h[0] * (f(v1) + f(prev[b + 1])) : 0.0;
                const double amp = d.is_used(2) ? vpin(d, x, 2) : 1.0;
                cur[b] = phase;
                cur[b + 1] = v1;
                g7 = 1.0;
                n7 = amp * std::sin(phase);
                g6 = 1.0;
                n6 = amp * std::cos(phase);
                break;
            }
            case Kind::Ota: {
                const double vin = (x[d.pin(1)] - x[d.pin(2)]);
                std::optional<double> m;
                // Pins 3 and 4 on the same node mean that no multiplying input is wired, not a
                // factor of zero.
                if (d.pin(3) != d.pin(4)) m = x[d.pin(3)] - x[d.pin(4)];
                const OtaI o = ota_i(d, vin, m);
                ilin = o.i;
                d.lin = {o.di_dvin, -o.di_dvin, o.di_dm, -o.di_dm, 0.0};
                d.lin[4] = -(d.lin[0] + d.lin[1] + d.lin[2] + d.lin[3]);
                const double v = vpin(d, x, 7);
                auto [ic, gc] = clamp(d, v);
                double i = ic;
                if (d.rout > 0.0 && std::isfinite(d.rout)) {
                    i -= v / d.rout;
                    gc += 1.0 / d.rout;
                }
                g7 = gc;
                n7 = i + gc * v;
                if (d.is_used(6)) i6_fixed = std::fabs(d.iout);
                break;
            }
            default:
                break;
        }
    }

    // Stamps; pin 8 is never stamped against itself.
    const std::size_t p7 = d.pin(7), p6 = d.pin(6);
    const bool out7 = p7 != c8, out6 = p6 != c8;
    double inj7 = 0.0, inj6 = 0.0;  // total current into each pin
    // The modulator is missing here, so its dependence on pins 1 and 2 enters through the
    // right-hand side of each iterate, without derivatives.
    const bool has_lin = d.kind == Kind::PhaseDet || d.kind == Kind::SampleHold ||
                         d.kind == Kind::Varistor || d.kind == Kind::Ota;
    if (has_lin && out7) {
        double sum = 0.0;
        static constexpr int LIN_PINS[5] = {1, 2, 3, 4, 8};
        for (std::size_t j = 0; j < 5; ++j) {
            if (d.lin[j] == 0.0) continue;
            // sum is the linear part at the present voltages. The matrix takes the slopes and the
            // right-hand side takes i - sum, so at convergence the current is i.
            sum += d.lin[j] * x[d.pin(LIN_PINS[j])];
            const std::size_t row7 = j < 4 ? d.t7[2 * j] : d.t7[8];
            const std::size_t row8 = j < 4 ? d.t7[2 * j + 1] : d.t7[9];
            ctx.add(row7, -d.lin[j]);
            ctx.add(row8, d.lin[j]);
        }
        // A phase detector without output conductance drives a plain current.
        const bool plain = d.kind == Kind::PhaseDet && g7 == 0.0;
        const double i = plain ? n7 : ilin;
        // Cleared because the current has moved into i and the Norton stamp below would add it
        // again.
        if (plain) n7 = 0.0;
        ctx.stamp_i(c8, p7, i - sum);
        inj7 += i;
    }
    if (out7) {
        if (g7 > 0.0) ctx.stamp_g(d.g7, g7);
        ctx.stamp_i(c8, p7, n7);
        inj7 += n7 - g7 * vpin(d, x, 7);
    }
    // A sample-and-hold has no drive on pin 6; that pin still gets the output capacitance below.
    if (out6 && d.kind != Kind::SampleHold) {
        if (g6 > 0.0) ctx.stamp_g(d.g6, g6);
        ctx.stamp_i(c8, p6, n6);
        inj6 = n6 - g6 * vpin(d, x, 6);
        if (i6_fixed != 0.0) {
            ctx.stamp_i(p6, c8, i6_fixed);
            inj6 -= i6_fixed;
        }
    }
    if (d.cout > 0.0) {
        for (int k = 0; k < 2; ++k) {
            const std::size_t p = k == 0 ? p6 : p7;
            const std::size_t s = b + (k == 0 ? 3 : 5);
            if (p == c8) continue;
            const double v = x[p] - x[c8];
            // The charge is stored at DC too, so the first transient step has a starting value.
            cur[s] = d.cout * v;
            const double c0 = ctx.integrate(s);
            if (!tran) continue;
            const double geq = c0 * d.cout;
            ctx.stamp_g(k == 0 ? d.g6 : d.g7, geq);
            // integrate leaves the capacitor current in the slot after the charge. Subtracting geq
            // * v gives the constant part that goes with the stamped conductance.
            ctx.stamp_i(p, c8, cur[s + 1] - geq * v);
        }
    }
    // Reported currents run from the node into the device, opposite to the injected ones, so the
    // capacitor current is added with its own sign.
    d.iout_report[0] = out6 ? -inj6 : 0.0;
    d.iout_report[1] = out7 ? -inj7 : 0.0;
    if (tran) {
        if (out6 && d.cout > 0.0) d.iout_report[0] += cur[b + 4];
        if (out7 && d.cout > 0.0) d.iout_report[1] += cur[b + 6];
    }
    // A negative gain means that drive did not set one, and the stamped conductance serves
    // instead.
    d.gains = {gain6 >= 0.0 ? gain6 : g6, gain7 >= 0.0 ? gain7 : g7};
}

}  // namespace ostrel_sim::devices::adev
