// Parameters and injection plan of the frequency-response analyser.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "fra/fra_params.hpp"
#include "ostrel_devices/fra.hpp"

namespace ostrel_sim::fra {

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;

using devices::bind_all;
using devices::element_given;
using devices::row_binding;
using devices::fra::FRA_ROWS;
using devices::fra::FraLine;

// An absent key gives nullopt, which keeps "not written" apart from a written 0.
std::optional<double> num(const Element& el, const std::string& key) {
    const auto it = el.params.find(key);
    if (it == el.params.end()) return std::nullopt;
    return it->second;
}

// name.0, name.1, ... up to the first missing index.
std::vector<double> list(const Element& el, const std::string& name) {
    std::vector<double> out;
    for (std::size_t i = 0;; ++i) {
        auto v = num(el, name + "." + std::to_string(i));
        if (!v) return out;
        out.push_back(*v);
    }
}

std::vector<Pair> pairs(const std::vector<double>& v) {
    std::vector<Pair> out;
    // An odd value at the end is dropped: 1e3, 1, 1e5, 4, 7 gives (1e3, 1) and (1e5, 4).
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) out.emplace_back(v[i], v[i + 1]);
    return out;
}

double log_log(Pair a, Pair b, double f) {
    const auto [fa, va] = a;
    const auto [fb, vb] = b;
    // Equal frequencies would divide by zero and non-positive values have no logarithm, so the
    // left point's value stands in.
    if (fa == fb || !(fa > 0) || !(fb > 0) || !(va > 0) || !(vb > 0)) return va;
    // A straight line on log-log axes: between (100, 0.01) and (10000, 0.1), f = 1000 lies halfway
    // and gives 0.0316.
    return std::exp(std::log(va) + (std::log(f) - std::log(fa)) / (std::log(fb) - std::log(fa)) *
                                       (std::log(vb) - std::log(va)));
}

// Linear in the value and logarithmic in frequency, so a count of 0 is allowed here: (1e3, 1) to
// (1e5, 5) gives 3 at 1e4.
double log_lin(Pair a, Pair b, double f) {
    const auto [fa, na] = a;
    const auto [fb, nb] = b;
    if (fa == fb || !(fa > 0) || !(fb > 0)) return na;
    return na + (nb - na) * (std::log(f) - std::log(fa)) / (std::log(fb) - std::log(fa));
}

// Needs a non-empty table in ascending frequency. Outside the table the first or last value holds,
// so a single point acts as a constant.
template <class Interp>
double piecewise(const std::vector<Pair>& p, double f, Interp interp) {
    if (f <= p.front().first) return p.front().second;
    for (std::size_t k = 1; k < p.size(); ++k)
        if (f <= p[k].first) return interp(p[k - 1], p[k], f);
    return p.back().second;
}

// Sum of the tones' sines at phase time tau (origin 0).
double tones_at(const std::vector<Pair>& tones, double tau) {
    double s = 0.0;
    for (const auto& [f, a] : tones) s += a * std::sin(TWO_PI * f * tau);
    return s;
}

// Time derivative of tones_at; continuation uses its sign to tell a rising crossing from a falling
// one.
double slope_at(const std::vector<Pair>& tones, double tau) {
    double s = 0.0;
    for (const auto& [f, a] : tones) s += TWO_PI * f * a * std::cos(TWO_PI * f * tau);
    return s;
}

}  // namespace

double FraSegment::raw(double t) const { return tones_at(tones, t - origin); }
double FraSegment::raw_slope(double t) const { return slope_at(tones, t - origin); }

double FraSegment::value(double t) const {
    double w = 1.0;
    // Quarter-sine fade-in from 0 at start to 1 at start + ramp; halfway through, the weight is
    // 0.707. The max keeps the weight at 0 for times before start.
    if (ramp > 0 && t - start < ramp) w = std::sin(std::numbers::pi / 2.0 * std::max(0.0, (t - start) / ramp));
    return raw(t) * w;
}

// Works from two sources: v holds the bound values with defaults filled in, while given() tells
// whether the line set a parameter at all. Where the fallback depends on other parameters, given()
// decides.
ostrel::Expected<FraParams, SimError> FraParams::from_element(const Element& el) {
    FraParams p;
    FraLine v;
    bind_all(v, FRA_ROWS, el);
    auto given = [&](double FraLine::*field) { return element_given(el, FRA_ROWS, field); };
    auto entries = [&](double FraLine::*field) { return list(el, std::string(row_binding(FRA_ROWS, field)->name)); };
    const auto fstart = given(&FraLine::fstart);
    if (!fstart) return ostrel::unexpected(SimError::setup(el.name + ": fstart must be specified"));
    const auto fend = given(&FraLine::fend);
    if (!fend) return ostrel::unexpected(SimError::setup(el.name + ": fend must be specified"));
    // Written as a negated condition so that a NaN is refused too. The plan relies on it: it
    // divides by frequencies and takes their ratios.
    if (!(*fstart > 0 && *fstart <= *fend))
        return ostrel::unexpected(SimError::setup(el.name + ": need 0 < fstart <= fend"));
    p.fstart = *fstart;
    p.fend = *fend;
    p.zm = std::find(el.flags.begin(), el.flags.end(), "zm") != el.flags.end();
    // Two or more entries are frequency/count pairs and win over a plain value. A single count
    // becomes a one-point table at 0 Hz, which piecewise then returns for every frequency.
    if (const auto nl = entries(&FraLine::nmax); nl.size() >= 2)
        p.nmax = pairs(nl);
    else if (const auto c = given(&FraLine::nmax))
        p.nmax = {{0.0, *c}};
    else if (nl.size() == 1)
        p.nmax = {{0.0, nl.front()}};
    p.flist = entries(&FraLine::flist);
    if (p.flist.empty())
        if (const auto f = given(&FraLine::flist)) p.flist = {*f};
    if (const auto mag = given(&FraLine::acmag)) {
        const double phase = v.acphase * std::numbers::pi / 180.0;
        // Magnitude and phase in degrees become a complex value: magnitude 2 at 90 degrees gives
        // about (0, 2).
        p.ac = {*mag * std::cos(phase), *mag * std::sin(phase)};
    }
    p.delay = v.delay;
    // A zero or negative oct leaves the member's initial value in place, because frequencies()
    // divides by oct.
    if (v.oct > 0) p.oct = v.oct;
    p.fcoarse = given(&FraLine::fcoarse);
    p.pp0 = v.pp0;
    p.pp1 = given(&FraLine::pp1);
    p.f0 = given(&FraLine::f0);
    p.f1 = given(&FraLine::f1);
    // With fewer than two entries the table stays empty, and pp_at then uses pp0 and pp1.
    p.pp = pairs(entries(&FraLine::pp));
    p.tavgmin = v.tavgmin;
    p.tsettle = given(&FraLine::tsettle).value_or(10.0 / p.fend);
    p.rpar = given(&FraLine::rpar).value_or(p.zm ? 1e12 : 0.001);
    if (const auto e = given(&FraLine::enabled)) p.enabled = *e != 0.0;
    return p;
}

// Builds a grid of oct points per octave from fstart, then adds fend and the positive flist
// entries, highest first. With 1000 to 8000 Hz and oct = 4 the grid gives 12 points, 1000 up to
// about 6727, and fend makes 13.
std::vector<double> FraParams::frequencies() const {
    std::vector<double> out;
    // Slightly below fend, so that a grid point which lands on fend up to rounding is not listed
    // next to fend itself.
    const double limit = fend * 0.999999999;
    const bool coarse = fcoarse && oct > 1;
    for (int i = 0; i <= 100000; ++i) {
        const double x = i / oct;
        const double f = fstart * std::exp2(x);
        if (f >= limit) break;
        // Whole octaves are those where i / oct is an integer. With fstart = 1000, oct = 4 and
        // fcoarse = 4000, just 1000 and 2000 remain below 4000.
        if (!coarse || f >= *fcoarse * 0.999999999 || std::fabs(x - std::round(x)) <= 1e-9) out.push_back(f);
    }
    out.push_back(fend);
    for (double f : flist)
        if (f > 0) out.push_back(f);
    std::stable_sort(out.begin(), out.end(), [](double a, double b) { return a > b; });
    return out;
}

double FraParams::pp_at(double f) const {
    if (!pp.empty()) return piecewise(pp, f, log_log);
    // The slope between pp0 and pp1 needs all three optional values and f0 < f1. With 0.001 up to
    // 1 kHz and 0.1 from 100 kHz, 10 kHz gets 0.01.
    if (pp1 && f1 && f0 && *f0 < *f1) {
        if (f <= *f0) return pp0;
        if (f >= *f1) return *pp1;
        return log_log({*f0, pp0}, {*f1, *pp1}, f);
    }
    return pp0;
}

std::size_t FraParams::nmax_at(double f) const {
    // The small offset lets 2.9999999999 from the interpolation count as 3, while 3.7 still rounds
    // down to 3.
    const double n = std::floor(piecewise(nmax, f, log_lin) + 1e-9);
    if (!(n >= 1)) return 1;
    // More tones than the plan has frequencies never group.
    return static_cast<std::size_t>(std::min(n, 1e9));
}

// Groups frequencies that can be injected together, then lays the groups end to end in time as
// segments. Each group's front is its lowest tone and the others are integer multiples of it, so
// one base period holds whole cycles of all its tones.
std::vector<FraSegment> FraParams::schedule() const {
    std::vector<double> freqs = frequencies();
    std::reverse(freqs.begin(), freqs.end());
    std::vector<char> taken(freqs.size(), 0);
    std::vector<std::vector<double>> groups;
    for (std::size_t i = 0; i < freqs.size(); ++i) {
        if (taken[i]) continue;
        taken[i] = 1;
        std::vector<double> g{freqs[i]};
        const std::size_t k = nmax_at(freqs[i]);
        for (std::size_t l = i + 1; l < freqs.size() && g.size() < k; ++l) {
            const double r = freqs[l] / freqs[i];
            // The 1.5 bound keeps a repeated frequency (ratio 1) out of the group. With nmax = 3,
            // the list 1000, 1414, 2000, 2828, 4000 groups as 1000/2000/4000 and 1414/2828.
            if (r > 1.5 && !taken[l] && std::fabs(r - std::round(r)) <= 1e-6) {
                taken[l] = 1;
                g.push_back(freqs[l]);
            }
        }
        groups.push_back(std::move(g));
    }
    // Grouping ran from the lowest frequency up; the run starts with the highest base.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.front() > b.front(); });

    std::vector<FraSegment> plan;
    double start = delay;
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        const auto& g = groups[gi];
        const double f_base = g.front(), f_top = g.back();
        const double t_base = 1.0 / f_base, t_top = 1.0 / f_top;
        FraSegment seg;
        for (double f : g) seg.tones.emplace_back(f, pp_at(f) / 2.0);
        if (g.size() > 1) {
            // At least 100 samples per period of the top tone over one base period: tones at 1 and
            // 4 kHz are sampled in 400 steps.
            const double n = std::max(16.0, std::round(100.0 * f_top / f_base));
            double peak = 0.0;
            for (double k = 0; k <= n; ++k) {
                double s = 0.0;
                for (const auto& [f, a] : seg.tones) s += a * std::sin(TWO_PI * (f / f_base) * (k / n));
                peak = std::max(peak, std::fabs(s));
            }
            if (peak > 0) {
                // Copied before the loop, which also rescales the front tone. The factor brings
                // the peak of the sum down or up to the base tone's own amplitude: a0 = 0.5 mV and
                // a peak of 0.8 mV scale each tone by 0.625.
                const double a0 = seg.tones.front().second;
                for (auto& tone : seg.tones) tone.second *= a0 / peak;
            }
        }
        // Taken after the scaling, so the reported stimulus is the one each tone really has.
        for (const auto& tone : seg.tones) seg.pp.push_back(2.0 * tone.second);
        seg.ramp = gi == 0 ? (std::isnan(tsettle) ? 0.25 * t_top : std::min(0.25 * t_top, tsettle)) : 0.0;
        // Whole base periods: tavgmin = 2.5 ms at 1 kHz gives 3 cycles. The 1e-9 keeps a quotient
        // just above an integer from adding another.
        seg.cycles = tavgmin > t_base ? std::ceil(tavgmin / t_base - 1e-9) : 1.0;
        seg.start = start;
        // Settling and fade-in, the analysed cycles, then a tail of 0.08 top-tone periods. A
        // single 10 kHz tone with tsettle = 100 us and no ramp takes 100 + 100 + 8 = 208 us.
        seg.end = start + ((tsettle + seg.ramp) + seg.cycles * t_base + 0.08 * t_top);
        seg.origin = start;
        // Shifts the phase so that the new sum at start has the value the previous segment ended
        // on; this is why later segments need no ramp.
        if (!plan.empty()) seg.origin = start - continuation(plan.back(), seg, start);
        start = seg.end;
        plan.push_back(std::move(seg));
    }
    return plan;
}

// Finds the phase time within one base period of next at which its sum equals prev's value at t
// and moves in the same direction. The caller subtracts the result from the start time to get the
// origin.
double continuation(const FraSegment& prev, const FraSegment& next, double t) {
    const double v = prev.value(t);
    const bool descending = prev.raw_slope(t) < 0;
    const double period = 1.0 / next.base();
    auto g = [&](double tau) { return tones_at(next.tones, tau) - v; };
    constexpr int STEPS = 20000;
    const double g0 = g(0.0);
    double prev_g = g0, best_tau = 0.0, best = std::numeric_limits<double>::infinity();
    for (int k = 1; k <= STEPS; ++k) {
        const double lo_tau = (k - 1) * period / STEPS, tau = k * period / STEPS;
        const double gk = g(tau);
        // A crossing counts if g changes sign within this step and next's slope has the same
        // direction as prev's; otherwise the stimulus would join without a jump but turn back
        // sharply.
        if ((0 >= prev_g) != (0 >= gk) && (slope_at(next.tones, tau) >= 0) != descending) {
            double lo = lo_tau, hi = tau;
            // Each pass halves the step and keeps the half with the sign change; 60 passes exhaust
            // double precision.
            for (int r = 0; r < 60; ++r) {
                const double mid = (lo + hi) * 0.5;
                if ((g(lo) <= 0) != (g(mid) <= 0))
                    hi = mid;
                else
                    lo = mid;
            }
            return (lo + hi) * 0.5;
        }
        if (std::fabs(gk) < best) {
            best = std::fabs(gk);
            best_tau = tau;
        }
        prev_g = gk;
    }
    // Without a matching crossing, as when prev's value lies above next's peak, the sample nearest
    // in value is used, unless tau = 0 is at least as close.
    return best < std::fabs(g0) ? best_tau : 0.0;
}

}  // namespace ostrel_sim::fra
