/*
 * Turns netlist source specifications into functions of time and answers questions about stepping
 * through them. from_spec picks the alternative held in v and normalises it; value,
 * next_breakpoint, step_hint and min_feature then dispatch on that alternative to the helpers
 * above them. INF is the shared answer for no breakpoint, no step limit or no smallest feature.
 * resolve_tran rewrites zero Exp parameters in place, so value and the breakpoints can differ
 * before and after it.
 */
#include "ostrel_device_api/waveform.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>

namespace ostrel_sim {

namespace {

namespace spec = ostrel_netlist::circuit;

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double PI = std::numbers::pi;

// Merges several lambdas into one overload set, so std::visit selects the branch by the type of
// the alternative.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// Fills in missing pulse timings. An edge time that is not positive becomes a tenth of the smaller
// positive one of ton and tperiod: ton 2e-6 and tperiod 1e-5 give 2e-7.
Waveform::Pulse normalise(const spec::SourceSpec::Pulse& p) {
    Waveform::Pulse w;
    w.v1 = p.v1;
    w.v2 = p.v2;
    double e = INF;
    if (p.ton > 0) e = std::min(e, p.ton / 10);
    if (p.tperiod > 0) e = std::min(e, p.tperiod / 10);
    // e is still infinite when neither ton nor tperiod supplied a finite scale.
    if (!std::isfinite(e)) e = 1e-8;
    w.trise = p.trise > 0 ? p.trise : e;
    w.tfall = p.tfall > 0 ? p.tfall : e;
    w.tdelay = p.tdelay > 0 ? p.tdelay : 0.0;
    w.ton = p.ton > 0 ? p.ton : 0.0;
    w.tperiod = p.tperiod;
    // A period too short for the pulse is stretched to fit: trise 1, ton 5 and tfall 1 turn a
    // tperiod of 4 into 7. A tperiod that is not positive stays as it is and means a single pulse.
    if (p.tperiod > 0) {
        const double sum = w.trise + w.ton + w.tfall;
        if (!std::isnan(sum)) w.tperiod = std::max(p.tperiod, sum);
    }
    w.ncycles = p.ncycles;
    return w;
}

double pulse_value(const Waveform::Pulse& p, double t) {
    if (p.tdelay > t) return p.v1;
    double u = t - p.tdelay;
    if (p.tperiod > 0) {
        const double n = std::floor(u / p.tperiod);
        // Periods count from 0, so ncycles 2 plays n = 0 and 1 and rests at v1 from n = 2. A
        // fractional 1.5 also plays period 1 in full.
        if (p.ncycles && n >= *p.ncycles) return p.v1;
        u -= n * p.tperiod;
        // Rounding in the quotient can push n one period too far just before a boundary, leaving u
        // slightly negative.
        if (u < 0) u = 0;
    } else if (p.ncycles && *p.ncycles <= 0) {
        return p.v1;
    }
    // Maps edge progress 0..1 onto 0..1; the half-sine form starts and ends with zero slope, while
    // the other is a straight ramp.
    auto shape = [&](double x) { return p.halfsine ? 0.5 - 0.5 * std::cos(PI * x) : x; };
    if (u < p.trise) return p.trise > 0 ? p.v1 + (p.v2 - p.v1) * shape(u / p.trise) : p.v2;
    if (u < p.trise + p.ton) return p.v2;
    if (p.tfall > 0 && u < p.trise + p.ton + p.tfall)
        return p.v2 + (p.v1 - p.v2) * shape((u - p.trise - p.ton) / p.tfall);
    return p.v1;
}

// Finds a corner strictly after d, which next_breakpoint places just above t. The corners are
// offsets from the start of a period, in ascending order.
double pulse_breakpoint(const Waveform::Pulse& p, double t, double d) {
    const std::array<double, 4> corners = {0.0, p.trise, p.trise + p.ton, p.trise + p.ton + p.tfall};
    if (p.tdelay > d) {
        if (p.tperiod <= 0) return p.tdelay;
        const double k = std::floor((t - p.tdelay) / p.tperiod);
        double best = p.tdelay;
        for (double b : {p.tdelay + p.tperiod * k, p.tdelay + p.tperiod * (k + 1)})
            for (double c : corners)
                if (b + c > d) best = std::min(best, b + c);
        return best;
    }
    double k = 0;
    double base = p.tdelay;
    if (p.tperiod > 0) {
        k = std::floor((t - p.tdelay) / p.tperiod);
        base = p.tdelay + p.tperiod * k;
    }
    // How many corners of period j are usable (cycles limit the tail).
    auto usable = [&](double j) -> std::size_t {
        // With ncycles 2, periods 0 and 1 offer all four corners, period 2 only its start and the
        // end of its rise, and later ones none. A limit below 1 counts as 1, and a single pulse
        // ignores the limit.
        if (!p.ncycles || p.tperiod <= 0) return corners.size();
        const double m = std::max(*p.ncycles, 1.0);
        if (j < m) return corners.size();
        if (j < m + 1) return 2;
        return 0;
    };
    for (std::size_t c = 0; c < usable(k); ++c)
        if (base + corners[c] > d) return base + corners[c];
    if (p.tperiod <= 0) return INF;
    // Reached when d lies past the last corner of the current period, for instance in the flat
    // stretch before the next one begins.
    for (std::size_t c = 0; c < usable(k + 1); ++c)
        if (base + p.tperiod + corners[c] > d) return base + p.tperiod + corners[c];
    return INF;
}

double sine_value(const Waveform::Sine& s, double t) {
    const double phi = s.phi * PI / 180;
    if (s.td > t) return s.voffset + s.vamp * std::sin(phi);
    double u = t - s.td;
    // Freezes time at the end of the last cycle, so phase and damping both hold: ncycles 3 at freq
    // 1000 keeps the value reached 3e-3 after td.
    if (s.freq > 0 && s.ncycles) u = std::min(u, *s.ncycles / s.freq);
    return s.voffset + s.vamp * std::exp(-s.theta * u) * std::sin(phi + 2 * PI * s.freq * u);
}

// Adds a rising edge at td1 and subtracts one at td2, so the output settles back at v1 once both
// have finished. A tau that is not positive makes its edge a step immediately after td.
double exp_value(const Waveform::Exp& e, double t) {
    auto edge = [&](double td, double tau) {
        if (t <= td) return 0.0;
        if (tau <= 0) return 1.0;
        return 1.0 - std::exp(-(t - td) / tau);
    };
    return e.v1 + (e.v2 - e.v1) * (edge(e.td1, e.tau1) - edge(e.td2, e.tau2));
}

// Suggests a step as a multiple of the active time constant, growing as the edge settles. With
// tau1 1e-6, the hint is 1e-7 at 2 time constants after td1 and 1e-5 at 40.
double exp_hint(const Waveform::Exp& e, double t) {
    auto rise = [&] {
        const double x = (t - e.td1) / e.tau1;
        return e.tau1 * (x < 5 ? 0.1 : (x < 30 ? 0.2 : 10.0));
    };
    auto fall = [&] {
        const double y = (t - e.td2) / e.tau2;
        return e.tau2 * (y < 10 ? 0.2 : (y < 30 ? 1.0 : 30.0));
    };
    if (t >= e.td2 && e.tau2 > 0) {
        // When the td1 edge starts after the td2 edge, it is the newer one and sets the step once
        // it has begun.
        if (e.tau1 > 0 && e.td1 > e.td2 && t >= e.td1) return rise();
        return fall();
    }
    if (t >= e.td1 && e.tau1 > 0) return rise();
    return INF;
}

double pwl_value(const std::vector<std::pair<double, double>>& pts, double t) {
    if (pts.empty()) return 0.0;
    if (t <= pts.front().first) return pts.front().second;
    if (t >= pts.back().first) return pts.back().second;
    // Finds the first point later than t; the search needs times that never decrease, which
    // from_spec arranges. At a repeated interior time the last point wins: (1, 0) followed by (1,
    // 5) gives 5 at t = 1.
    const auto it = std::partition_point(pts.begin(), pts.end(),
                                         [t](const auto& p) { return p.first <= t; });
    // Only a not-a-number first time can leave no predecessor.
    if (it == pts.begin()) return pts.front().second;
    const auto& [t1, v1] = *it;
    const auto& [t0, v0] = *(it - 1);
    if (t1 == t0) return v1;
    return v0 + (v1 - v0) * (t - t0) / (t1 - t0);
}

double wave_value(const Waveform::WaveFile& w, double t) {
    if (!w.samples || w.samples->empty()) return 0.0;
    const auto& s = *w.samples;
    const double x = t / w.dt;
    // The negated test also sends a NaN position to the first sample.
    if (!(x > 0)) return s.front();
    const double k = std::floor(x);
    // Compared as doubles before the cast, since a huge k would not fit the index type. It also
    // guarantees that s[i + 1] exists.
    if (k >= static_cast<double>(s.size() - 1)) return s.back();
    const auto i = static_cast<std::size_t>(k);
    return s[i] + (s[i + 1] - s[i]) * (x - k);
}

double wave_breakpoint(const Waveform::WaveFile& w, double d) {
    const std::size_t n = w.samples ? w.samples->size() : 0;
    // Each sample time is a breakpoint. With dt 1e-3 and d 2.5e-3 the next index is 3, and times
    // before the start clamp to index 0.
    const double k = std::max(std::floor(d / w.dt) + 1, 0.0);
    if (!(k < static_cast<double>(n))) return INF;
    return k * w.dt;
}

}  // namespace

// Only the expression branch can fail; the others always produce a waveform.
ostrel::Expected<Waveform, WaveError> Waveform::from_spec(const spec::SourceSpec& s) {
    return std::visit(
        Overload{
            [](const spec::SourceSpec::Dc& c) -> ostrel::Expected<Waveform, WaveError> {
                return Waveform{Const{c.value}};
            },
            [](const spec::SourceSpec::Pulse& p) -> ostrel::Expected<Waveform, WaveError> {
                return Waveform{normalise(p)};
            },
            [](const spec::SourceSpec::Sine& p) -> ostrel::Expected<Waveform, WaveError> {
                return Waveform{Sine{p.voffset, p.vamp, p.freq, p.td, p.theta, p.phi, p.ncycles}};
            },
            [](const spec::SourceSpec::Exp& p) -> ostrel::Expected<Waveform, WaveError> {
                return Waveform{Exp{p.v1, p.v2, p.td1, p.tau1, p.td2, p.tau2}};
            },
            [](const spec::SourceSpec::Sffm& p) -> ostrel::Expected<Waveform, WaveError> {
                return Waveform{Sffm{p.voff, p.vamp, p.fcar, p.mdi, p.fsig}};
            },
            [](const spec::SourceSpec::Pwl& p) -> ostrel::Expected<Waveform, WaveError> {
                Pwl w{p.points};
                // Raises a time that runs backwards to its predecessor's: 0, 2, 1, 3 becomes 0, 2,
                // 2, 3. pwl_value and next_breakpoint both search by this order.
                for (std::size_t k = 1; k < w.points.size(); ++k)
                    if (w.points[k].first < w.points[k - 1].first)
                        w.points[k].first = w.points[k - 1].first;
                return Waveform{std::move(w)};
            },
            [](const spec::SourceSpec::Expression& p) -> ostrel::Expected<Waveform, WaveError> {
                // The resolver gives no index to any DepRef, in line with the empty list that
                // value hands to eval_value.
                auto c = CompiledExpr::compile(
                    p.expr, [](const DepRef&) -> std::optional<std::uint32_t> { return std::nullopt; });
                if (!c) return ostrel::unexpected(WaveError{"source expression: " + c.error().message()});
                return Waveform{Expr{std::move(*c)}};
            },
        },
        s.v);
}

double Waveform::value(double t) const {
    return std::visit(Overload{
                          [](const Const& c) { return c.value; },
                          [&](const Pulse& p) { return pulse_value(p, t); },
                          [&](const Sine& s) { return sine_value(s, t); },
                          [&](const Exp& e) { return exp_value(e, t); },
                          [&](const Sffm& s) {
                              return s.voff + s.vamp * std::sin(2 * PI * s.fcar * t +
                                                                s.mdi * std::sin(2 * PI * s.fsig * t));
                          },
                          [&](const Pwl& p) { return pwl_value(p.points, t); },
                          [&](const Expr& e) { return e.expr.eval_value({}, t); },
                          [&](const WaveFile& w) { return wave_value(w, t); },
                      },
                      v);
}

double Waveform::next_breakpoint(double t) const {
    // Nudges t up by a few rounding units so that a breakpoint at t itself is not returned again.
    // The 1e-12 floor keeps the nudge above zero at t = 0.
    const double d = t + std::max(std::fabs(t), 1e-12) * 1e-15;
    return std::visit(Overload{
                          [](const Const&) { return INF; },
                          [](const Sffm&) { return INF; },
                          [](const Expr&) { return INF; },
                          [&](const Sine& s) { return s.td > d ? s.td : INF; },
                          [&](const Exp& e) { return e.td1 > d ? e.td1 : (e.td2 > d ? e.td2 : INF); },
                          [&](const Pwl& p) {
                              const auto it = std::partition_point(
                                  p.points.begin(), p.points.end(),
                                  [d](const auto& pt) { return !(pt.first > d); });
                              return it == p.points.end() ? INF : it->first;
                          },
                          [&](const WaveFile& w) { return wave_breakpoint(w, d); },
                          [&](const Pulse& p) { return pulse_breakpoint(p, t, d); },
                      },
                      v);
}

double Waveform::step_hint(double t) const {
    if (const auto* s = std::get_if<Sine>(&v)) {
        if (!(s->freq > 0) || t < s->td || (s->ncycles && t - s->td > *s->ncycles / s->freq))
            return INF;
        // The step runs from 0.015 of a period at the crests to 0.115 at the midline crossings,
        // ignoring damping: 1.5e-5 to 1.15e-4 at freq 1000.
        return (0.1 * std::fabs(std::cos(s->phi * PI / 180 + 2 * PI * s->freq * (t - s->td))) + 0.015) /
               s->freq;
    }
    if (const auto* s = std::get_if<Sffm>(&v)) {
        if (!(s->fcar > 0)) return INF;
        return (0.1 * std::fabs(std::cos(2 * PI * s->fcar * t + s->mdi * std::sin(2 * PI * s->fsig * t))) +
                0.015) /
               (2 * s->fcar);
    }
    if (const auto* e = std::get_if<Exp>(&v)) return exp_hint(*e, t);
    return INF;
}

// For a pulse still waiting on its delay this returns tdelay itself, whereas pulse_breakpoint may
// return an earlier corner of the periodic pattern.
double Waveform::next_breakpoint_triggered(double d) const {
    if (const auto* p = std::get_if<Pulse>(&v))
        if (p->tdelay > d + std::max(std::fabs(d), 1e-12) * 1e-15) return p->tdelay;
    return next_breakpoint(d);
}

double Waveform::min_feature() const {
    auto smallest_positive = [](std::initializer_list<double> xs) {
        double m = INF;
        for (double x : xs)
            if (x > 0) m = std::min(m, x);
        return m;
    };
    // Const, Exp and Expr reach the generic lambda and report INF.
    return std::visit(Overload{
                          [&](const Pulse& p) { return smallest_positive({p.trise, p.tfall, p.ton}); },
                          [](const Sine& s) { return s.freq > 0 ? 1.0 / s.freq : INF; },
                          [](const Sffm& s) { return 1.0 / std::max({s.fcar, s.fsig, 1e-300}); },
                          [](const Pwl& p) {
                              double m = INF;
                              for (std::size_t k = 1; k < p.points.size(); ++k) {
                                  const double gap = p.points[k].first - p.points[k - 1].first;
                                  // Repeated times mark a jump and have no width, so they are
                                  // skipped.
                                  if (gap > 0) m = std::min(m, gap);
                              }
                              return m;
                          },
                          [](const WaveFile& w) { return w.dt; },
                          [](const auto&) { return INF; },
                      },
                      v);
}

bool Waveform::soft_corners() const {
    return std::holds_alternative<Pulse>(v) || std::holds_alternative<WaveFile>(v);
}

// Supplies defaults for a zero td2 and tau2 from d; other waveforms are left alone. With td1 1e-6,
// d 1e-8 and both zero, td2 becomes 1.01e-6 and tau2 1e-8.
void Waveform::resolve_tran(double d) {
    auto* e = std::get_if<Exp>(&v);
    if (!e) return;
    // Must come before the comparison below, or an unset td2 of 0 would pass for an edge earlier
    // than td1.
    if (e->td2 == 0) e->td2 = e->td1 + d;
    if (e->tau2 == 0) {
        if (e->td1 <= e->td2) {
            e->tau2 = d;
        } else {
            // Here the td2 edge comes first, so it takes over the given tau1 and the later td1
            // edge gets d.
            e->tau2 = e->tau1;
            e->tau1 = d;
        }
    }
}

}  // namespace ostrel_sim
