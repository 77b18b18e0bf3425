/*
 * Hands out the indices that circuit elements work with, then keeps the charge history and step
 * arithmetic of a transient run. UnknownAlloc numbers unknowns and state slots, and MatrixAlloc
 * turns pairs of unknowns into matrix entries, with index 0 as ground in both. States holds the
 * slots over several time points, newest first. Integ::make supplies the integration coefficients
 * for a step, and TruncCtx::charge_step_k weighs the same history against tolerances to limit the
 * step size.
 */
#include "ostrel_sim/ctx.hpp"

#include "engine/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ostrel_sim::ctx {
namespace {

// NaN |old| counts as |new|.
double max_abs(double a, double b) {
    const double fa = std::abs(a);
    const double fb = std::abs(b);
    return std::isnan(fb) ? fa : std::max(fa, fb);
}

}  // namespace

// A non-empty list is taken as it stands, so its first name must be ground: MatrixAlloc::entry
// drops row and column 0.
UnknownAlloc::UnknownAlloc(const std::vector<std::string>& node_names) {
    if (node_names.empty()) {
        names.push_back("0");
        kinds.push_back(UnknownKind::Node);
        return;
    }
    names = node_names;
    kinds.assign(node_names.size(), UnknownKind::Node);
}

std::size_t UnknownAlloc::internal_node(std::string name) {
    names.push_back(std::move(name));
    kinds.push_back(UnknownKind::Node);
    return names.size() - 1;
}

// Keys are stored in lower case because MatrixAlloc::branch_of lowers its argument; a repeated key
// ends up pointing at the later branch.
std::size_t UnknownAlloc::branch(std::string name, std::optional<std::string_view> key) {
    names.push_back(std::move(name));
    kinds.push_back(UnknownKind::Branch);
    const std::size_t idx = names.size() - 1;
    if (key) branch_keys[ascii::lower(*key)] = idx;
    return idx;
}

// Reserves consecutive slots and returns the first: with 4 in use, asking for 2 returns 4 and the
// next call starts at 6. A charge needs two, since charge_step_k reads its current at s + 1.
std::size_t UnknownAlloc::states(std::size_t count) {
    const std::size_t first = n_states;
    n_states += count;
    return first;
}

// The matrix has no ground row or column, so indices shift down by one going in and up by one
// coming out: (3, 1) asks for (2, 0). Result 0 thus means a ground entry.
std::size_t MatrixAlloc::entry(std::size_t row, std::size_t col) {
    if (row == 0 || col == 0) return 0;
    return pattern.entry(static_cast<ostrel_sparse::Index>(row - 1), static_cast<ostrel_sparse::Index>(col - 1)) + 1;
}

std::array<std::size_t, 4> MatrixAlloc::conductance(std::size_t a, std::size_t b) {
    const std::size_t aa = entry(a, a);
    const std::size_t bb = entry(b, b);
    const std::size_t ab = entry(a, b);
    const std::size_t ba = entry(b, a);
    return {aa, bb, ab, ba};
}

std::array<std::size_t, 4> MatrixAlloc::vccs(std::size_t p, std::size_t n, std::size_t cp, std::size_t cn) {
    const std::size_t a = entry(p, cp);
    const std::size_t b = entry(p, cn);
    const std::size_t c = entry(n, cp);
    const std::size_t d = entry(n, cn);
    return {a, b, c, d};
}

std::optional<std::size_t> MatrixAlloc::node_of(std::string_view name) const {
    const std::string key = ascii::lower(name);
    if (key == "0" || key == "gnd") return 0;
    const auto it = node_map.find(key);
    if (it == node_map.end()) return std::nullopt;
    return it->second;
}

std::optional<std::size_t> MatrixAlloc::branch_of(std::string_view name) const {
    const auto it = branch_keys.find(ascii::lower(name));
    if (it == branch_keys.end()) return std::nullopt;
    return it->second;
}

// Returns the position in probes, not in output_names. "V" and "Out" look for "v(out)"; if that is
// output 5 and the first probe, the result is 0, and asking again gives 0 without a second entry.
std::optional<std::size_t> MatrixAlloc::probe_of(std::string_view kind, std::string_view name) {
    std::string text = ascii::lower(kind);
    text += '(';
    text += ascii::lower(name);
    text += ')';
    const auto it = std::find(output_names.begin(), output_names.end(), text);
    if (it == output_names.end()) return std::nullopt;
    const auto index = static_cast<std::size_t>(it - output_names.begin());
    const auto pos = std::find(probes.begin(), probes.end(), index);
    if (pos != probes.end()) return static_cast<std::size_t>(pos - probes.begin());
    probes.push_back(index);
    return probes.size() - 1;
}

States::States(std::size_t count) {
    for (auto& vec : v) vec.assign(count, 0.0);
}

// The oldest vector moves to the front for reuse and the others age by one; the copy then
// overwrites its stale values with the previous newest point as a starting guess.
void States::rotate() {
    std::rotate(v.begin(), v.end() - 1, v.end());
    std::copy(v[1].begin(), v[1].end(), v[0].begin());
}

void States::restore() { std::copy(v[1].begin(), v[1].end(), v[0].begin()); }

// With equal values at every depth the divided differences are zero, so charge_step_k falls back
// on its abstol floor.
void States::fill_history() {
    for (std::size_t i = 1; i < DEPTH; ++i) std::copy(v[0].begin(), v[0].end(), v[i].begin());
}

// h is the step being taken and must not be zero; h1, the one before, must also be nonzero for
// gear. With h = h1 = 1, gear gives 1.5, -2 and 0.5, which sum to zero so that a constant charge
// carries no current.
Integ Integ::make(std::uint32_t order, bool gear, double h, double h1) {
    Integ in;
    in.order = order;
    in.gear = gear;
    in.h = {h, h1, 0.0, 0.0};
    if (order <= 1) {
        in.order = 1;
        in.c0 = 1.0 / h;
        in.c1 = -1.0 / h;
    } else if (gear) {
        in.c0 = (2.0 * h + h1) / (h * (h + h1));
        in.c1 = -(h + h1) / (h * h1);
        in.c2 = h / (h1 * (h + h1));
    } else {
        in.c0 = 2.0 / h;
        in.c1 = -2.0 / h;
        in.c3 = -1.0;
    }
    return in;
}

// A NaN on either side makes the comparison false, so it counts as not converged.
bool LoadCtx::current_converged(double new_value, double old_value) const {
    return std::abs(new_value - old_value) <= params.reltol * max_abs(new_value, old_value) + params.abstol;
}

namespace {

// The highest divided difference of order O over the charge history at slot
// s, the steps between the points being h. Point O + 1 lies in state 4 when
// O = 3, spaced by no further step.
template <std::size_t O>
double divided_difference(const States& states, std::size_t s, const std::array<double, 4>& h) {
    // Unrolled, the differences of one level divide side by side instead of
    // one after another through the stack.
    double d[O + 2];
    double w[O + 2];
#pragma GCC unroll 8
    for (std::size_t j = 0; j < O + 2; ++j) {
        d[j] = states[j][s];
        w[j] = j < 4 ? h[j] : 0.0;
    }
#pragma GCC unroll 8
    for (std::size_t level = 0; level <= O; ++level) {
        const std::size_t m = O + 1 - level;  // differences at this level
#pragma GCC unroll 8
        // Ascending j matters: d[j + 1] must still hold the previous level's value. For O = 1,
        // charges 4, 1, 0 and unit steps, the first level gives 3 and 1, the second (3 - 1) / 2 =
        // 1.
        for (std::size_t j = 0; j < m; ++j) d[j] = (d[j] - d[j + 1]) / w[j];
#pragma GCC unroll 8
        // Each span widens by one step to match the points the next level's differences cover.
        for (std::size_t j = 0; j + 1 < m; ++j) w[j] = w[j + 1] + h[j];
    }
    return d[0];
}

}  // namespace

// The steps in integ.h must be nonzero up to index order, as the differences divide by them; make
// leaves h[2] and h[3] at zero.
double TruncCtx::charge_step_k(std::size_t s, double k) const {
    const auto& p = params;
    const double i0 = states[0][s + 1];
    const double i1 = states[1][s + 1];
    const double q0 = states[0][s];
    const double q1 = states[1][s];
    const double tol_i = k * (p.reltol * max_abs(i0, i1) + p.abstol);
    // Dividing by the step turns the charge tolerance into a current, comparable with tol_i;
    // chgtol keeps it above zero for tiny charges.
    const double tol_q = p.reltol * std::max({std::abs(q0), std::abs(q1), p.chgtol}) / integ.h[0];
    const double tol = std::max(tol_i, tol_q);
    const std::size_t o = std::clamp<std::size_t>(integ.order, 1, 3);
    const double diff = o == 1   ? divided_difference<1>(states, s, integ.h)
                        : o == 2 ? divided_difference<2>(states, s, integ.h)
                                 : divided_difference<3>(states, s, integ.h);
    const double factor = o == 1 ? 0.5 : (integ.gear ? 2.0 / 9.0 : 1.0 / 12.0);
    // The abstol floor prevents division by zero on a flat history. The root below follows the
    // order: a base of 4e-18 at order 2 allows a step of 2e-9.
    const double base = tol * p.trtol / std::max(p.abstol, factor * std::abs(diff));
    double result;
    if (o == 1)
        result = base;
    else if (o == 2)
        result = std::sqrt(base);
    else
        result = std::pow(base, 1.0 / static_cast<double>(o));
    if (trace && *trace) {
        char line[256];
        const int len = std::snprintf(line, sizeof line,
                                      "lte q=%zu order=%zu h=[%g, %g, %g] s=[%e,%e,%e,%e] i=[%e,%e] tol=%e diff=%e", s,
                                      o, integ.h[0], integ.h[1], integ.h[2], q0, q1, states[2][s], states[3][s], i0, i1,
                                      tol, diff);
        // snprintf reports the untruncated length, so 300 is cut to the 255 characters the buffer
        // really holds.
        if (len > 0) (*trace)(std::string_view(line, std::min<std::size_t>(static_cast<std::size_t>(len), sizeof line - 1)));
    }
    return result;
}

// The current floor keeps the power finite at zero current even when af is negative.
double NoiseCtx::flicker(double kf, double af, double i, double f) {
    if (kf == 0.0 || f <= 0.0) return 0.0;
    return kf * std::pow(std::max(std::abs(i), 1e-38), af) / f;
}

}  // namespace ostrel_sim::ctx
