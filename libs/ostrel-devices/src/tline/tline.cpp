/*
 * Treats each line as two branch equations that tie the wave leaving one port to the wave that
 * entered the other port one delay earlier. At DC and for zero delay both ends go straight into
 * the matrix, and AC does the same with a phase factor. In a transient, load takes the far end
 * from the sample history, which accept extends and trims after each accepted point. The two share
 * the history, the cached time and the remembered interval, so a change to one must keep the other
 * in step. Unknowns and matrix slots have to be allocated before any stamping.
 */
#include "tline/tline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel_sim::devices::tline {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Number of samples with time <= x, or < x when `strict`.
std::size_t count_at_or_before(const std::vector<PortSample>& h, double x, bool strict = false) {
    auto cmp_le = [](double v, const PortSample& s) { return v < s[0]; };
    auto cmp_lt = [](const PortSample& s, double v) { return s[0] < v; };
    // For times 0, 1, 2, 3 and x = 2 the plain count is 3 and the strict count is 2. Both searches
    // need the history sorted by time.
    const auto it = strict ? std::lower_bound(h.begin(), h.end(), x, cmp_lt)
                           : std::upper_bound(h.begin(), h.end(), x, cmp_le);
    return static_cast<std::size_t>(it - h.begin());
}

PortValues values_of(const PortSample& s) { return {s[1], s[2], s[3], s[4]}; }

}  // namespace

PortSample TLine::sample(double t, Solution x) const {
    return {t, x[n1] - x[n2], x[ports.br1], x[n3] - x[n4], x[ports.br2]};
}

double TLine::lower_point(double x) const {
    const std::size_t p = count_at_or_before(history, x);
    // Minus infinity equals itself, so load sees two times before the first sample as lying in the
    // same interval.
    return p == 0 ? -INF : history[p - 1][0];
}

PortValues TLine::delayed(double x) const {
    // Before time zero the given initial conditions stand in for the past, but only when init_uic
    // has switched them on; otherwise the oldest sample is held.
    if (x < 0.0 && uic && ic) return *ic;
    const std::size_t n = history.size();
    // Past this line x is later than the first sample, so p is at least 1 and history[p - 1]
    // exists.
    if (history.front()[0] >= x) return values_of(history.front());
    const std::size_t p = count_at_or_before(history, x);
    // At or after the newest sample there is nothing to interpolate towards, so its values are
    // held.
    if (p >= n) return values_of(history.back());
    const PortSample& a = history[p - 1];
    const PortSample& b = history[p];
    if (a[0] >= b[0]) return values_of(b);
    // The third point for the parabola is the older neighbour if there is one, else the next newer
    // one. With just two samples there is none and the result is linear.
    const PortSample* c = p >= 2 ? &history[p - 2] : (p + 1 < n ? &history[p + 1] : nullptr);
    PortValues out{};
    const double ta = a[0], tb = b[0];
    // Two samples can share time zero, since the seed sample may be followed by a point accepted
    // at t = 0. Equal times would make a denominator zero, so that case drops to the linear
    // formula.
    if (c && (*c)[0] != ta && (*c)[0] != tb) {
        const double tc = (*c)[0];
        // Lagrange weights, which sum to 1. With tc = 1, ta = 2, tb = 3 and x = 2.5 they are la =
        // 0.75, lb = 0.375 and lc = -0.125.
        const double la = (x - tb) * (x - tc) / ((ta - tb) * (ta - tc));
        const double lb = (x - ta) * (x - tc) / ((tb - ta) * (tb - tc));
        const double lc = (x - ta) * (x - tb) / ((tc - ta) * (tc - tb));
        for (std::size_t k = 0; k < 4; ++k) out[k] = a[k + 1] * la + b[k + 1] * lb + (*c)[k + 1] * lc;
        return out;
    }
    const double s = (x - ta) / (tb - ta);
    for (std::size_t k = 0; k < 4; ++k) out[k] = a[k + 1] + (b[k + 1] - a[k + 1]) * s;
    return out;
}

void TLine::accept(Solution x, double t) {
    if (history.empty()) history.push_back(sample(0.0, x));
    history.push_back(sample(t, x));
    // NaN differs from every time, so the next load checks the delayed values again even if it
    // runs at this same t.
    cached_t = NaN;
    lower_at_accept = lower_point(t - td);
    // Keep the newest sample older than t - 2 Td: interpolation at t - Td
    // never reaches further back.
    const std::size_t k = count_at_or_before(history, t - 2.0 * td, true);
    // With t = 10, td = 2 and samples at 3, 5, 7, 8, 9, 10, two are older than 6; the one at 3
    // goes and the one at 5 stays.
    if (k > 1) history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(k - 1));
}

Status TLineGroup::add(const Element& el) {
    if (el.nodes.size() < 4) return ostrel::unexpected(SimError::setup(el.name + ": expected 4 nodes"));
    auto on_line = [&el](double TLineLine::*field) { return element_given(el, TLINE_LINE, field); };
    const auto z0 = on_line(&TLineLine::z0);
    if (!z0) return ostrel::unexpected(SimError::setup(el.name + ": transmission line Z0 must be given"));
    double td = 0.0;
    if (const auto given = on_line(&TLineLine::td)) {
        td = *given;
    } else {
        // The bound row fills in defaults, so with neither nl nor f given the delay is 0.25 / 1e9
        // = 0.25 ns.
        const TLineLine wave = bound(TLINE_LINE, el);
        td = wave.nl / wave.f;
    }
    // Written as a negated test so that NaN fails too, for instance td from nl = 0 and f = 0.
    if (!(*z0 > 0.0 && td >= 0.0))
        return ostrel::unexpected(SimError::setup(el.name + ": Zo must be positive and Td not negative"));
    TLine line;
    constexpr double TLineLine::*PORT_IC[] = {&TLineLine::ic1, &TLineLine::ic2, &TLineLine::ic3, &TLineLine::ic4};
    PortValues ic{};
    bool any_ic = false;
    for (std::size_t k = 0; k < 4; ++k) {
        const auto v = on_line(PORT_IC[k]);
        any_ic = any_ic || v.has_value();
        ic[k] = v.value_or(0.0);
    }
    // One given value is enough to set all four, the others being zero: ic1 = 5 alone yields {5,
    // 0, 0, 0}. With none given, ic stays empty and init_uic leaves the line alone.
    if (any_ic) line.ic = ic;
    line.name = el.name;
    line.n1 = el.nodes[0];
    line.n2 = el.nodes[1];
    line.n3 = el.nodes[2];
    line.n4 = el.nodes[3];
    line.z0 = *z0;
    line.td = td;
    line.cached_t = NaN;
    lines_.push_back(std::move(line));
    return {};
}

Status TLineGroup::alloc_unknowns(ctx::UnknownAlloc& u) {
    for (auto& l : lines_) l.ports.alloc_unknowns(u, l.name);
    return {};
}

Status TLineGroup::alloc_matrix(ctx::MatrixAlloc& m) {
    for (auto& l : lines_) l.ports.alloc_matrix(m, {l.n1, l.n2, l.n3, l.n4});
    return {};
}

namespace {

// The two characteristic equations with the far end's factor e (1 at DC,
// exp(-j w Td) in AC); without `far` the far-end terms go to the
// right-hand side instead.
template <class Cx, class V>
void stamp_line(Cx& ctx, const TLine& l, bool far, V e) {
    const auto& p = l.ports;
    p.stamp_kcl(ctx);
    // Slots 0 to 2 of a row belong to port 1 (plus node, minus node, current) and 3 to 5 to port
    // 2. These entries form v - Z0 i of the row's own port.
    ctx.add(p.row1[0], 1.0);
    ctx.add(p.row1[1], -1.0);
    ctx.add(p.row1[2], -l.z0);
    ctx.add(p.row2[3], 1.0);
    ctx.add(p.row2[4], -1.0);
    ctx.add(p.row2[5], -l.z0);
    if (!far) return;
    // With e = 1 the sum of the two rows forces i2 = -i1, and then v1 = v2, which is the direct
    // connection wanted at DC.
    ctx.add(p.row1[3], -e);
    ctx.add(p.row1[4], e);
    ctx.add(p.row1[5], -l.z0 * e);
    ctx.add(p.row2[0], -e);
    ctx.add(p.row2[1], e);
    ctx.add(p.row2[2], -l.z0 * e);
}

}  // namespace

void TLineGroup::load(ctx::LoadCtx& ctx) {
    for (auto& l : lines_) {
        // A zero delay would need the far end at the very time being solved, which the history
        // cannot supply, so it is coupled through the matrix.
        const bool delayed = ctx.is_tran() && l.td > 0.0;
        stamp_line(ctx, l, !delayed, 1.0);
        if (!delayed) continue;
        // Gives delayed at least one sample to read before the first point has been accepted.
        if (l.history.empty()) l.history.push_back(l.sample(0.0, ctx.x));
        // Repeated loads at one time point reuse the delayed values, as the history does not
        // change between them.
        if (ctx.time != l.cached_t) {
            l.cached_t = ctx.time;
            const double back = ctx.time - l.td;
            // Between accepted points the far end moves only once t - Td has
            // passed another history sample.
            if (!(l.lower_at_accept && *l.lower_at_accept == l.lower_point(back))) l.delayed_values = l.delayed(back);
        }
        const auto& d = l.delayed_values;
        // Each port is driven by the other one. With v2 = 1 V, i2 = 10 mA and Z0 = 50 ohms, row 1
        // receives 1.5 V.
        ctx.rhs[l.ports.br1] += d[2] + l.z0 * d[3];
        ctx.rhs[l.ports.br2] += d[0] + l.z0 * d[1];
    }
}

void TLineGroup::load_ac(ctx::AcCtx& ctx) {
    for (const auto& l : lines_) {
        const double wt = ctx.omega * l.td;
        // This is exp(-j w Td); a quarter-wave line has wt = pi/2 and a factor of -j.
        stamp_line(ctx, l, true, std::complex<double>(std::cos(wt), -std::sin(wt)));
    }
}

void TLineGroup::init_uic(Solution, ctx::States&) {
    for (auto& l : lines_) l.uic = l.ic.has_value();
}

void TLineGroup::accept(Solution x, ctx::States&, double t) {
    for (auto& l : lines_) l.accept(x, t);
}

std::pair<double, double> TLineGroup::time_hints() {
    double least = INF;
    // Zero-delay lines are skipped, as they would pull the minimum to zero. With no delayed line
    // the second value stays infinite.
    for (const auto& l : lines_)
        if (l.td > 0.0) least = std::min(least, l.td);
    return {INF, least};
}

void TLineGroup::outputs(std::vector<ctx::OutVar>& out) const {
    for (const auto& l : lines_) LinePorts::outputs(l.name, out);
}

void TLineGroup::eval_outputs(Solution x, const ctx::States&, std::vector<double>& out) {
    for (const auto& l : lines_) l.ports.values(x, out);
}

void TLineGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double,
                                 std::vector<std::complex<double>>& out) {
    for (const auto& l : lines_) l.ports.values(x, out);
}

std::vector<double> TLineGroup::save_extra() const {
    std::vector<double> out;
    for (const auto& l : lines_) {
        // Each line writes its sample count and then five numbers per sample. Two lines with 2 and
        // 1 samples take 1 + 10 + 1 + 5 = 17 numbers, and load_extra relies on the same line
        // order.
        out.push_back(static_cast<double>(l.history.size()));
        for (const auto& s : l.history) out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

void TLineGroup::load_extra(std::span<const double> data) {
    std::size_t i = 0;
    for (auto& l : lines_) {
        if (i >= data.size()) return;
        l.history.clear();
        const double m = data[i++];
        // Bounded by what the list holds, whatever count it claims.
        const std::size_t avail = (data.size() - i) / 5;
        // A negative or NaN count becomes zero here and so does not reach the cast, which would be
        // undefined for it.
        const std::size_t count =
            !(m > 0.0) ? 0 : (m >= static_cast<double>(avail) ? avail + 1 : static_cast<std::size_t>(m));
        for (std::size_t k = 0; k < count; ++k) {
            if (data.size() - i < 5) return;
            l.history.push_back({data[i], data[i + 1], data[i + 2], data[i + 3], data[i + 4]});
            i += 5;
        }
    }
}

}  // namespace ostrel_sim::devices::tline
