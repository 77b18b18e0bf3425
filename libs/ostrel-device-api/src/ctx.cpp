/*
 * Hands out indices for unknowns, state slots and matrix entries during setup, then keeps the
 * state history and does the integration and step-error arithmetic of a transient. Unknown 0 is
 * ground: an entry touching it gets handle 0, and real handles start at 1. In the history, level 0
 * is the current point and higher levels are older; rotate moves on to a new point, and settle
 * completes level 0 after a partial restore.
 */
#include "ostrel_device_api/ctx.hpp"

#include "ostrel_support/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace ostrel_sim::ctx {
// names and kinds grow together, so one index serves both. The first node name has to be ground's,
// since entry drops row and column 0.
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

std::size_t UnknownAlloc::branch(std::string name, std::optional<std::string_view> key) {
    names.push_back(std::move(name));
    kinds.push_back(UnknownKind::Branch);
    const std::size_t idx = names.size() - 1;
    // Stored in lower case, as branch_of looks names up; a repeated key leads to the latest
    // branch.
    if (key) branch_keys[ostrel::ascii::lower(*key)] = idx;
    return idx;
}

std::size_t UnknownAlloc::states(std::size_t count) {
    const std::size_t first = n_states;
    n_states += count;
    return first;
}

std::size_t MatrixAlloc::entry(std::size_t row, std::size_t col) {
    if (row == 0 || col == 0) return 0;
    // The pattern has no ground row or column, hence the minus one; the plus one keeps 0 free to
    // mean no entry.
    const std::size_t h = pattern.entry(static_cast<ostrel_sparse::Index>(row - 1), static_cast<ostrel_sparse::Index>(col - 1)) + 1;
    if (handed) handed->push_back(h);
    return h;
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
    const std::string key = ostrel::ascii::lower(name);
    if (key == "0" || key == "gnd") return 0;
    const auto it = node_map.find(key);
    if (it == node_map.end()) return std::nullopt;
    return it->second;
}

std::optional<std::size_t> MatrixAlloc::branch_of(std::string_view name) const {
    const auto it = branch_keys.find(ostrel::ascii::lower(name));
    if (it == branch_keys.end()) return std::nullopt;
    return it->second;
}

std::optional<std::size_t> MatrixAlloc::probe_of(std::string_view kind, std::string_view name) {
    // The match is exact, so output_names must hold lower-case text such as i(r1). The answer is a
    // place in probes, not in output_names: if output 7 is the first one asked for, it gets 0, and
    // asking again gives 0 without a second entry.
    std::string text = ostrel::ascii::lower(kind);
    text += '(';
    text += ostrel::ascii::lower(name);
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

void States::rotate() {
    // The oldest buffer comes to the front for reuse and the others move one level deeper. Its
    // contents are stale, so restore has to follow.
    std::rotate(v.begin(), v.end() - 1, v.end());
    restore();
}

void States::restore() {
    if (partial) {
        const double* from = v[1].data();
        double* to = v[0].data();
        for (const auto& [first, last] : carried) std::copy(from + first, from + last, to + first);
        fresh = true;
    } else {
        std::copy(v[1].begin(), v[1].end(), v[0].begin());
    }
}

void States::settle() {
    if (!fresh) return;
    // Only the slots restore left out: the carried ones hold entry 1's
    // values already, or what was written to them since.
    const double* from = v[1].data();
    double* to = v[0].data();
    std::size_t at = 0;
    // One pass finds the gaps, so the ranges must be ascending and disjoint. With ranges 2 to 4
    // and 6 to 7 over ten slots, it copies 0 to 2, 4 to 6 and 7 to 10, ends excluded. Anything
    // written in a gap since restore is replaced.
    for (const auto& [first, last] : carried) {
        std::copy(from + at, from + first, to + at);
        at = last;
    }
    std::copy(from + at, from + len(), to + at);
    fresh = false;
}

void States::fill_history() {
    // Level 0 may still have stale gaps, which would otherwise spread to the older levels.
    settle();
    for (std::size_t i = 1; i < DEPTH; ++i) std::copy(v[0].begin(), v[0].end(), v[i].begin());
}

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
        // Second-order backward difference over unequal steps; h1 must not be 0. With h = h1 = 1
        // the weights are 1.5, -2 and 0.5, which sum to 0, so a constant charge gives no current.
        in.c0 = (2.0 * h + h1) / (h * (h + h1));
        in.c1 = -(h + h1) / (h * h1);
        in.c2 = h / (h1 * (h + h1));
    } else {
        in.c0 = 2.0 / h;
        in.c1 = -2.0 / h;
        // The trapezoidal rule subtracts the previous point's derivative.
        in.c3 = -1.0;
    }
    return in;
}

TruncCtx::Plan TruncCtx::make_plan() const {
    Plan pl;
    for (std::size_t j = 0; j < States::DEPTH; ++j) pl.st[j] = states[j].data();
    pl.reltol = params.reltol;
    pl.abstol = params.abstol;
    pl.chgtol = params.chgtol;
    pl.trtol = params.trtol;
    const auto& h = integ.h;
    pl.h0 = h[0];
    const std::size_t o = std::clamp<std::size_t>(integ.order, 1, 3);
    pl.order = static_cast<std::uint32_t>(o);
    pl.factor = o == 1 ? 0.5 : (integ.gear ? 2.0 / 9.0 : 1.0 / 12.0);
    // The spacings of the points at each level of the differences: the
    // step sums grow one step per level, in the order the differences take.
    double w[5];
    for (std::size_t j = 0; j < o + 2; ++j) w[j] = j < 4 ? h[j] : 0.0;
    for (std::size_t level = 0; level <= o; ++level) {
        const std::size_t m = o + 1 - level;
        for (std::size_t j = 0; j < m; ++j) pl.w[level][j] = w[j];
        // For order 1, level 0 holds h0 and h1, and level 1 holds h0 + h1.
        for (std::size_t j = 0; j + 1 < m; ++j) w[j] = w[j + 1] + h[j];
    }
    pl.tracing = trace && *trace;
    return pl;
}

double TruncCtx::charge_step_with(const Plan& pl, std::size_t s, double k) const {
    // The order arrives as a type, so charge_step_at gets it as a compile-time constant.
    return at_order(pl.order, [&](auto o) { return charge_step_at<decltype(o)::value>(pl, s, k); });
}

void TruncCtx::trace_estimate(std::size_t s, std::size_t o, double tol, double diff) const {
    char line[256];
    const int len = std::snprintf(line, sizeof line,
                                  "lte q=%zu order=%zu h=[%g, %g, %g] s=[%e,%e,%e,%e] i=[%e,%e] tol=%e diff=%e", s, o,
                                  integ.h[0], integ.h[1], integ.h[2], states[0][s], states[1][s], states[2][s],
                                  states[3][s], states[0][s + 1], states[1][s + 1], tol, diff);
    // snprintf returns the full length even when it cut the line, so the view is capped at the 255
    // characters the buffer can hold.
    if (len > 0) (*trace)(std::string_view(line, std::min<std::size_t>(static_cast<std::size_t>(len), sizeof line - 1)));
}

double NoiseCtx::flicker(double kf, double af, double i, double f) {
    if (kf == 0.0 || f <= 0.0) return 0.0;
    // With af below 0, a zero current would make the power infinite; the floor prevents that.
    return kf * std::pow(std::max(std::abs(i), 1e-38), af) / f;
}

}  // namespace ostrel_sim::ctx
