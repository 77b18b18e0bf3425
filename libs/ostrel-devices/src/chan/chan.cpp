/*
 * Models a coil wound on a hysteretic core, with one branch current as the unknown per device.
 * Core gives the flux density for a field along the present branch of the loop, Geometry finds the
 * field for a coil current, and ChanGroup stamps the flux and its slope. Core::eval and
 * Geometry::flux leave the recorded CoreState alone and return a trial one, so solver iterations
 * can wander freely until accept() stores it. load() has to run before accept(), load_ac() and the
 * AC outputs, which read the flux or inductance it left in the device.
 */
#include "chan/chan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "ostrel_device_api/linear_util.hpp"

namespace ostrel_sim::devices::chan {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

double min_nan(double acc, double v) { return std::isnan(v) ? acc : std::min(acc, v); }

Bh mean(Bh a, Bh b) { return {(a.b + b.b) / 2.0, (a.db + b.db) / 2.0}; }

}  // namespace

// The first term saturates towards bs while MU0 * h keeps growing. At u = k() it is bs / 2 with
// slope bs / (4 * k()); at u = 3 * k() it is 0.75 * bs.
Bh Core::curve(double u, double h) const {
    const double kk = k();
    const double d = std::fabs(u) + kk;
    return {bs * u / d + MU0 * h, bs * kk / (d * d) + MU0};
}

Bh Core::init(double h) const { return mean(upper(h), lower(h)); }

Bh Core::ubm(double h) const {
    if (h < 0) {
        Bh l = lower(h);
        l.b += br;
        return l;
    }
    return init(h);
}

Bh Core::lbm(double h) const {
    if (h > 0) {
        Bh u = upper(h);
        u.b -= br;
        return u;
    }
    return init(h);
}

// Finds the field where half_width has dropped to t, by doubling and then bisecting, which relies
// on half_width falling as the field grows. INF means no such field: t is not positive, or 201
// doublings did not reach it.
double Core::tip(double t) const {
    if (t >= br) return 0.0;
    if (t <= 0) return INF;
    // Doubling cannot grow a zero, hence the floor.
    double hi = std::max(hc, 1e-30);
    int doublings = 0;
    while (half_width(hi) > t) {
        if (doublings++ == 201) return INF;
        hi *= 2.0;
    }
    double lo = 0.0;
    for (int k = 0; k < 200 && !(hi - lo <= 1e-15 * hi); ++k) {
        const double mid = (lo + hi) / 2.0;
        if (half_width(mid) > t)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2.0;
}

// A dir of 0 counts as rising. The falling cases mirror the rising ones, with upper and lower
// exchanged and the signs turned.
Bh Core::on_branch(const Branch& br_, int dir, double h) const {
    const bool rising = dir >= 0;
    switch (br_.kind) {
        case Branch::Kind::Initial: return init(h);
        case Branch::Kind::Shifted: {
            const Bh in = init(h);
            if (rising) {
                Bh l = lower(h);
                l.b += br_.gap_or_bd;
                return h >= 0 && l.b > in.b ? in : l;
            }
            Bh u = upper(h);
            u.b -= br_.gap_or_bd;
            return h <= 0 && in.b > u.b ? in : u;
        }
        case Branch::Kind::Minor: {
            const double bd = br_.gap_or_bd;
            if (rising) {
                // From h_end on the minor curve has joined the initial one. Before that it is held
                // below the upper curve lowered by bd, and the slope comes from whichever curve
                // wins, so b and db stay a pair.
                if (h >= br_.h_end) return init(h);
                const Bh m = ubm(h);
                Bh r{br_.offset + br_.scale * m.b, br_.scale * m.db};
                Bh u = upper(h);
                u.b -= bd;
                return u.b < r.b ? u : r;
            }
            if (h <= br_.h_end) return init(h);
            const Bh m = lbm(h);
            Bh r{br_.offset + br_.scale * m.b, br_.scale * m.db};
            Bh l = lower(h);
            l.b += bd;
            return r.b < l.b ? l : r;
        }
    }
    return init(h);
}

// Picks the curve that leaves the recorded point in the other direction. A gap within the
// threshold shifts the outer curve to start at b0: with lower(h0).b = 0.2 and b0 = 0.5 the gap is
// 0.3.
Branch Core::reverse(const CoreState& s, double h) const {
    const double bd = s.branch.kind == Branch::Kind::Initial ? br : s.branch.gap_or_bd;
    // The margin keeps rounding from turning a gap equal to br into a minor branch.
    const double threshold = br + 1e-12 * bs;
    const double h0 = s.h, b0 = s.b;
    const bool rising = h > h0;
    const double gap = rising ? b0 - lower(h0).b : upper(h0).b - b0;
    if (gap <= threshold) return Branch{Branch::Kind::Shifted, std::max(gap, 0.0)};
    const double t = tip(bd);
    double scale = 1.0, h_end;
    if (rising) {
        // Scale and offset make the curve pass through (h0, b0) and meet the initial curve at t.
        // With b0 = 0.4, init(t).b = 1.0 and ubm going from 0.5 to 1.3, scale is 0.6 / 0.8 = 0.75
        // and offset 0.025, and 0.025 + 0.75 * 1.3 = 1.0. Without a finite t ahead of h0 the scale
        // stays 1.
        if (std::isfinite(t) && t > h0) scale = (init(t).b - b0) / (ubm(t).b - ubm(h0).b);
        h_end = t;
        return Branch{Branch::Kind::Minor, bd, scale, b0 - scale * ubm(h0).b, h_end};
    }
    if (std::isfinite(t) && h0 > -t) scale = (init(-t).b - b0) / (lbm(-t).b - lbm(h0).b);
    h_end = -t;
    return Branch{Branch::Kind::Minor, bd, scale, b0 - scale * lbm(h0).b, h_end};
}

// A move against s.dir is a reversal and gets a new branch. While s.dir is 0 the first move stays
// on s.branch and just sets the direction.
std::pair<Bh, CoreState> Core::eval(const CoreState& s, double h) const {
    if (h == s.h && s.dir != 0) return {{s.b, on_branch(s.branch, s.dir, h).db}, s};
    const int c = h > s.h ? 1 : (h < s.h ? -1 : 0);
    const Branch branch = h != s.h && s.dir != 0 && c != s.dir ? reverse(s, h) : s.branch;
    const Bh bh = on_branch(branch, c, h);
    CoreState trial{branch, h, bh.b, h != s.h ? static_cast<std::int8_t>(c) : s.dir};
    return {bh, trial};
}

// Solves lm * h + lg / MU0 * B(h) = n * i for h, directly when there is no gap. The returned
// inductance is d(flux)/di, using dh/di = n / (g * db + lm).
Geometry::Flux Geometry::flux(const CoreState& s, double i) const {
    double h;
    if (lg == 0.0) {
        h = n * i / lm;
    } else {
        const double g = lg / MU0;
        auto r = [&](double field) { return lm * field + g * core.eval(s, field).first.b - n * i; };
        const double h0 = s.h;
        const double r0 = r(h0);
        h = h0;
        if (r0 != 0.0) {
            const double sgn = r0 > 0 ? 1.0 : -1.0;
            const double floor_step = 1e-6 * core.hc;
            // Where B does not fall with the field, the residual's slope is at least lm, so a step
            // of |r0| / lm reaches the root or passes it: r0 = 6 and lm = 0.05 give 120.
            double step = std::isnan(floor_step) ? std::fabs(r0) / lm : std::max(std::fabs(r0) / lm, floor_step);
            step = std::max(step, 1e-12);
            // In this block a is a bracket end and hides the member a, the area used in the
            // returned flux.
            double a = h0, b = h0 - sgn * step;
            for (int k = 0; k < 200 && (r(b) > 0) == (sgn > 0) && r(b) != 0.0; ++k) {
                step *= 2.0;
                a = b;
                b = b - sgn * step;
            }
            double lo = std::min(a, b), hi = std::max(a, b);
            h = (a + b) / 2.0;
            for (int k = 0; k < 200; ++k) {
                const auto [bh, trial] = core.eval(s, h);
                const double rv = lm * h + g * bh.b - n * i;
                if (rv == 0.0) break;
                if (rv > 0)
                    hi = h;
                else
                    lo = h;
                double v = h - rv / (g * bh.db + lm);
                // A Newton step that leaves the bracket, or is NaN, is replaced by the midpoint.
                if (!(v > lo && v < hi)) v = (lo + hi) / 2.0;
                if (std::max(std::fabs(h), core.hc) * 1e-14 >= std::fabs(v - h) || std::fabs(hi) * 1e-15 >= hi - lo) {
                    h = v;
                    break;
                }
                h = v;
            }
        }
    }
    const auto [bh, trial] = core.eval(s, h);
    const double g = lg / MU0;
    return {n * a * bh.b, n * a * bh.db * n / (g * bh.db + lm), trial};
}

// One of the three is enough; with hc alone, add() then reports the missing saturation flux
// density.
bool is_chan(const Element& e) {
    return element_given(e, CHAN_ROWS, &ChanCard::hc) || element_given(e, CHAN_ROWS, &ChanCard::bs) ||
           element_given(e, CHAN_ROWS, &ChanCard::br);
}

// An error returns before push_back, so a refused element leaves devs unchanged.
Status ChanGroup::add(const Element& el) {
    ChanCard card;
    bind_all(card, CHAN_ROWS, el);
    // The values the core needs, with what the message calls them when one
    // is missing or zero: the material's first, checked before the shape's.
    using Required = std::pair<double ChanCard::*, const char*>;
    constexpr Required MATERIAL[] = {
        {&ChanCard::hc, "coercive force"}, {&ChanCard::bs, "saturation flux density"}, {&ChanCard::br, "remnant flux density"}};
    constexpr Required SHAPE[] = {
        {&ChanCard::a, "cross sectional area"}, {&ChanCard::lm, "length of magnetic of core"}, {&ChanCard::n, "number of turns"}};
    auto missing = [&](std::span<const Required> required) -> Status {
        for (const auto& [field, what] : required) {
            const auto v = element_given(el, CHAN_ROWS, field);
            if (!v || *v == 0.0)
                return ostrel::unexpected(
                    SimError::setup(el.name + ": Missing(or zero) " + std::string(what) + " for non-linear inductor."));
        }
        return {};
    };
    if (auto st = missing(MATERIAL); !st) return st;
    ChanDev d;
    d.name = el.name;
    d.pos = el.nodes.size() > 0 ? el.nodes[0] : 0;
    d.neg = el.nodes.size() > 1 ? el.nodes[1] : 0;
    Geometry& g = d.geometry;
    g.core = Core{card.hc, card.bs, card.br};
    // The negated form refuses NaN values too.
    if (!(g.core.bs > g.core.br && g.core.hc > 0 && g.core.bs > 0 && g.core.br > 0))
        return ostrel::unexpected(SimError::setup(el.name + ": hysteretic core needs Hc > 0 and 0 < Br < Bs"));
    if (auto st = missing(SHAPE); !st) return st;
    g.a = card.a;
    g.lm = card.lm;
    g.n = card.n;
    g.lg = card.lg > 0 ? card.lg : 0.0;  // NaN and negative gaps read as none
    if (const auto r = element_given(el, CHAN_ROWS, &ChanCard::rpar); r && *r != 0.0) d.gpar = 1.0 / *r;
    d.rser = card.rser;
    d.cpar = card.cpar;
    devs.push_back(std::move(d));
    return {};
}

// Each pair of states holds a quantity and then its rate, filled in by integrate(). cpar_state is
// set just for a nonzero cpar, so code using it must repeat that test.
Status ChanGroup::alloc_unknowns(UnknownAlloc& u) {
    for (auto& d : devs) {
        d.branch = u.branch("I(" + d.name + ")", d.name);
        d.state = u.states(2);
        if (d.cpar != 0.0) d.cpar_state = u.states(2);
    }
    return {};
}

Status ChanGroup::alloc_matrix(MatrixAlloc& m) {
    for (auto& d : devs) {
        d.branch_slots = branch_slots(m, d.pos, d.neg, d.branch);
        // Needed even when gpar is zero, because cpar stamps into the same slots.
        d.gpar_slots = m.conductance(d.pos, d.neg);
    }
    return {};
}

void ChanGroup::load(LoadCtx& cx) {
    auto& s0 = cx.states[0];
    dc = !cx.is_tran();
    for (auto& d : devs) {
        const auto& b = d.branch_slots;
        stamp_incidence(cx, b);
        cx.add(b[4], -d.rser);
        const double i = cx.x[d.branch];
        const auto f = d.geometry.flux(d.core_state, i);
        double flux = f.flux;
        // At the accepted current the stored flux is reused, so rounding in the field solve does
        // not show up as a flux change.
        if (d.accepted && std::fabs(i - (*d.accepted)[0]) <= 1e-13 * std::fabs(i)) flux = (*d.accepted)[1];
        d.last_flux = flux;
        d.last_l = f.l;
        // Compares the flux with the tangent of the previous iteration. A miss of 1e-9 at c0 = 2e6
        // is 2 mV; with reltol 1e-3, vntol 1e-6 and |v| = 1 the limit is 1.001 mV, so another
        // iteration is asked for.
        const double deviation = d.lin ? std::fabs((i - (*d.lin)[2]) * (*d.lin)[1] + (*d.lin)[0] - flux) : 0.0;
        d.lin = std::array<double, 3>{flux, f.l, i};
        s0[d.state] = flux;
        const double c0 = cx.integrate(d.state);
        const double v = s0[d.state + 1];
        if (d.gpar != 0.0) cx.stamp_g(d.gpar_slots, d.gpar);
        if (d.cpar != 0.0) {
            const double vd = cx.x[d.pos] - cx.x[d.neg];
            s0[d.cpar_state] = d.cpar * vd;
            cx.integrate(d.cpar_state);
            // The coefficient from the flux integration serves the capacitor too, so both must be
            // integrated by the same rule.
            if (c0 != 0.0) {
                cx.stamp_g(d.gpar_slots, d.cpar * c0);
                cx.stamp_i(d.pos, d.neg, s0[d.cpar_state + 1] - vd * d.cpar * c0);
            }
        }
        if (c0 != 0.0) {
            if (deviation * c0 > std::fabs(v) * cx.params.reltol + cx.params.vntol) ++cx.noncon;
            cx.add(b[4], -f.l * c0);
            // The linearised voltage is v + l * c0 * (i_new - i); the i_new part is in the matrix
            // and the rest goes here. With v = 2, l = 1e-3, c0 = 1e4 and i = 0.1 that is 10 ohms
            // and 2 - 1 = 1.
            cx.rhs[d.branch] += v - i * f.l * c0;
        }
    }
}

// The core enters as the slope last_l alone, a purely reactive term, so it adds no hysteresis loss
// here.
void ChanGroup::load_ac(AcCtx& cx) {
    for (const auto& d : devs) {
        stamp_incidence(cx, d.branch_slots);
        cx.add(d.branch_slots[4], -std::complex<double>(d.rser, cx.omega * d.last_l));
        if (d.gpar != 0.0) cx.stamp_g(d.gpar_slots, d.gpar);
        if (d.cpar != 0.0) cx.stamp_c(d.gpar_slots, d.cpar);
    }
}

// The trial state is recomputed at the accepted x, while the flux kept is the one load() wrote to
// the states, so that a later match returns what the history holds.
void ChanGroup::accept(Solution x, States&, double) {
    for (auto& d : devs) {
        const auto f = d.geometry.flux(d.core_state, x[d.branch]);
        d.core_state = f.trial;
        d.accepted = std::array<double, 2>{x[d.branch], d.last_flux};
    }
}

void ChanGroup::init_uic(Solution x, States& states) {
    for (auto& d : devs) {
        states[0][d.state] = d.geometry.flux(d.core_state, x[d.branch]).flux;
        states[0][d.state + 1] = 0.0;
    }
}

double ChanGroup::trunc(TruncCtx& cx, Solution, Solution) {
    double step = INF;
    for (const auto& d : devs) {
        step = min_nan(step, cx.charge_step_k(d.state, 1.0));
        if (d.cpar != 0.0) step = min_nan(step, cx.charge_step_k(d.cpar_state, 1.0));
    }
    return step;
}

void ChanGroup::outputs(std::vector<OutVar>& out) const {
    for (const auto& d : devs) current_and_flux_outputs(d.name, out);
}

// Follows the device order of outputs(). The flux reads 0 when the last load was not a transient
// one.
void ChanGroup::eval_outputs(Solution x, const States& states, std::vector<double>& out) {
    for (const auto& d : devs) {
        double i = x[d.branch] + d.gpar * (x[d.pos] - x[d.neg]);
        if (d.cpar != 0.0) i += states[0][d.cpar_state + 1];
        out.push_back(i);
        out.push_back(dc ? 0.0 : states[0][d.state]);
    }
}

void ChanGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                                std::vector<std::complex<double>>& out) {
    for (const auto& d : devs) {
        out.push_back(x[d.branch] + std::complex<double>(d.gpar, omega * d.cpar) * (x[d.pos] - x[d.neg]));
        out.push_back(d.last_l * x[d.branch]);
    }
}

}  // namespace ostrel_sim::devices::chan
