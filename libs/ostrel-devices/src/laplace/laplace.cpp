/*
 * Turns each element's H(s) into unknowns, matrix entries and per-step stamps, choosing its route
 * when the element is added. A transfer function that realize_exact accepts runs in a transient as
 * states plus derivative links; otherwise resolve_tran builds a convolution kernel, and DC and AC
 * need neither. Both allocation passes must precede loading, because the stamps use the indices
 * they leave in each Lap. Loading works on trial solutions, while accept alone appends solved
 * points to the delay line or convolution history, so a rejected step leaves no trace there.
 */
#include "laplace/laplace.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "laplace/laplace_params.hpp"

namespace ostrel_sim::devices::laplace {

namespace {

using ostrel_netlist::circuit::ElementKind;

constexpr double INF = std::numeric_limits<double>::infinity();

// Kept as the error inside Lap::ss; check_tran reports it when the expression cannot be evaluated
// at s = j either.
const char* const NO_RATIONAL_FORM = "Laplace expression has no rational form";

double input(const Lap& l, Solution x) {
    return x[l.ncp] - x[l.ncn];
}

// H(jω) as AC stamps it: a failed evaluation is the DC gain, a non-finite
// one nothing at all.
Cx response(const Lap& l, double omega) {
    auto z = eval_c(l.expr, Cx(0.0, omega));
    if (!z) return Cx(l.dc_gain, 0.0);
    if (!std::isfinite(z->real()) || !std::isfinite(z->imag())) return Cx(0.0, 0.0);
    return *z;
}

// A count the line gives at or above its row's lower limit.
std::optional<std::size_t> count_param(const Element& el, double LaplaceLine::*field) {
    const auto v = element_given(el, LAPLACE_ROWS, field);
    // The negated comparison also turns away NaN, which would pass a plain less-than test.
    if (!v || !(*v >= row_binding(LAPLACE_ROWS, field)->lo)) return std::nullopt;
    // Converting a double beyond the range of size_t is undefined, so such a count saturates
    // instead.
    if (*v >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(*v);
}

}  // namespace

namespace {

// The delay-line entry after the last one at or before tau.
auto entry_after(const std::vector<std::pair<double, double>>& line, double tau) {
    return std::upper_bound(line.begin(), line.end(), tau,
                            [](double v, const std::pair<double, double>& e) { return v < e.first; });
}

}  // namespace

// Linear between the two accepted points around t - delay(). With the line (0,0), (1,2), (3,6) and
// a delay of 1, t = 3 gives tau = 2 and 2 + 4·1/2 = 4. Before the first entry the oldest input
// holds, and past the last entry the newest one does.
double Lap::u_delayed(double t, double u) {
    if (delay_line.empty()) delay_line.emplace_back(0.0, u);
    const double tau = t - delay();
    if (!(tau > delay_line.front().first)) return delay_line.front().second;
    auto it = entry_after(delay_line, tau);
    // tau lies beyond the front entry here, so the upper bound is never begin() and the step back
    // stays inside the line.
    const auto& [t0, u0] = *(it - 1);
    if (it == delay_line.end()) return u0;
    const auto& [t1, u1] = *it;
    if (t1 == t0) return u1;
    return u0 + (u1 - u0) * (tau - t0) / (t1 - t0);
}

// Piecewise constant: the line (0,0), (1,2), (3,6) gives 2 at tau = 2. At a tau exactly on an
// entry the segment that follows counts, since the search looks for a strictly later time. Past
// the newest entry the slope is 0, in step with the held value of u_delayed.
double Lap::slope_delayed(double t) const {
    const double tau = t - delay();
    if (delay_line.empty() || tau < delay_line.front().first) return 0.0;
    auto it = entry_after(delay_line, tau);
    if (it == delay_line.begin() || it == delay_line.end()) return 0.0;
    const auto& [t0, u0] = *(it - 1);
    const auto& [t1, u1] = *it;
    return t1 > t0 ? (u1 - u0) / (t1 - t0) : 0.0;
}

Status LaplaceGroup::add(const Element& el, const SimParams& params) {
    auto it = el.exprs.find("laplace");
    if (it == el.exprs.end())
        return ostrel::unexpected(SimError::setup(el.name + ": missing Laplace="));
    if (el.nodes.size() < 4)
        return ostrel::unexpected(SimError::setup(el.name + ": Laplace= needs 4 nodes"));
    Lap l;
    l.expr = it->second;
    // H(0) must evaluate without error or the element is refused. A result that is merely not
    // finite is tried again just beside 0 on the real axis, so an infinite value of 1/s there
    // would become a gain of 1e9.
    auto z = eval_c(l.expr, Cx(0.0, 0.0));
    if (!z) return ostrel::unexpected(SimError::setup(el.name + ": " + z.error()));
    l.dc_gain = z->real();
    if (!std::isfinite(l.dc_gain))
        if (auto near = eval_c(l.expr, Cx(1e-9, 0.0))) l.dc_gain = near->real();
    // Failing to realise is no setup error: the reason stays in ss, order(), chain() and delay()
    // then read as 0, and the transient falls to convolution.
    if (auto r = rational(l.expr))
        l.ss = realize_exact(*r);
    else
        l.ss = ostrel::unexpected(std::string(NO_RATIONAL_FORM));

    l.name = el.name;
    l.voltage_out = el.kind == ElementKind::Vcvs;
    l.np = el.nodes[0];
    l.nn = el.nodes[1];
    l.ncp = el.nodes[2];
    l.ncn = el.nodes[3];
    if (auto w = element_given(el, LAPLACE_ROWS, &LaplaceLine::window);
        w && *w > row_binding(LAPLACE_ROWS, &LaplaceLine::window)->lo)
        l.window = *w;
    l.nfft = count_param(el, &LaplaceLine::nfft);
    items_.push_back(std::move(l));
    // Shared by the whole group and replaced with each element added; resolve_tran hands it to the
    // kernel builds.
    cancel_ = params.cancel;
    return {};
}

// Only the first index of the states and of the links is kept. Everything later addresses them as
// first + i, so the internal nodes of one element must be requested in an unbroken run, with
// nothing else allocated in between.
Status LaplaceGroup::alloc_unknowns(UnknownAlloc& u) {
    for (auto& l : items_) {
        if (l.voltage_out) l.branch = u.branch("I(" + ctx::dev_display(l.name) + ")", l.name);
        const std::size_t n = l.order();
        for (std::size_t i = 1; i <= n; ++i) {
            const std::size_t k = u.internal_node(l.name + "#x" + std::to_string(i));
            if (i == 1) l.first_state = k;
        }
        // Two slots per state, the charge and then its current, with one pair reserved even at
        // order 0.
        l.state_slot = u.states(n >= 2 ? 2 * n : 2);
        const std::size_t m = l.chain();
        for (std::size_t k = 1; k <= m; ++k) {
            const std::size_t v = u.internal_node(l.name + "#d" + std::to_string(k));
            if (k == 1) l.first_deriv = v;
        }
        if (m) l.deriv_slot = u.states(2 * m);
    }
    return {};
}

Status LaplaceGroup::alloc_matrix(MatrixAlloc& m) {
    for (auto& l : items_) {
        const std::size_t n = l.order();
        if (l.voltage_out) {
            l.o = {m.entry(l.np, l.branch), m.entry(l.nn, l.branch), m.entry(l.branch, l.np),
                   m.entry(l.branch, l.nn)};
            l.bcp = m.entry(l.branch, l.ncp);
            l.bcn = m.entry(l.branch, l.ncn);
        } else {
            l.o = m.vccs(l.np, l.nn, l.ncp, l.ncn);
        }
        l.diag.assign(n, 0);
        l.next.assign(n, 0);
        l.last_row.assign(n, 0);
        l.out.assign(n, {0, 0});
        // Where an internal unknown adds to the output.
        const auto out_pair = [&](std::size_t v) {
            return l.voltage_out ? std::array<std::size_t, 2>{m.entry(l.branch, v), 0}
                                 : std::array<std::size_t, 2>{m.entry(l.np, v), m.entry(l.nn, v)};
        };
        // With no states this wraps around, but then neither the loop nor the n >= 1 block below
        // uses it.
        const std::size_t last = l.first_state + n - 1;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t xi = l.first_state + i;
            l.out[i] = out_pair(xi);
            l.diag[i] = m.entry(xi, xi);
            if (i + 1 < n) l.next[i] = m.entry(xi, xi + 1);
            // For the last state this is the same matrix position as its diagonal, so the
            // integration term and the coefficient a of that state add up there.
            l.last_row[i] = m.entry(last, xi);
        }
        if (n >= 1) {
            l.lcp = m.entry(last, l.ncp);
            l.lcn = m.entry(last, l.ncn);
        }
        const std::size_t links = l.chain();
        l.ddiag.assign(links, 0);
        l.dprev.assign(links, 0);
        l.dout.assign(links, {0, 0});
        for (std::size_t k = 0; k < links; ++k) {
            const std::size_t v = l.first_deriv + k;
            l.dout[k] = out_pair(v);
            l.ddiag[k] = m.entry(v, v);
            if (k > 0) l.dprev[k] = m.entry(v, v - 1);
        }
        if (links) {
            l.dcp = m.entry(l.first_deriv, l.ncp);
            l.dcn = m.entry(l.first_deriv, l.ncn);
        }
    }
    return {};
}

void LaplaceGroup::load(LoadCtx& cx) {
    for (auto& l : items_) {
        const double u = input(l, cx.x);
        if (l.fir) {
            // Each solve outside a transient restarts the convolution history from its own input,
            // so the transient begins as if that input had held before t = 0. The element then
            // goes on to load_ss, which stamps dc_gain because it has no realisation.
            if (!cx.is_tran()) {
                l.fir->u0 = u;
                l.fir->hist.assign(1, {0.0, u});
                l.fir->cache.reset();
            } else {
                load_fir(l, cx, u);
                continue;
            }
        }
        load_ss(l, cx, u);
    }
}

// The convolution is linear in the present input, y = p·u + n, with n the share of the past. So p
// goes to the control nodes and n to the right-hand side; both are kept for eval_outputs.
void LaplaceGroup::load_fir(Lap& l, LoadCtx& cx, double) {
    const auto [p, n] = l.fir->eval(cx.time);
    l.fir_p = p;
    l.fir_n = n;
    if (l.voltage_out) {
        for (std::size_t k = 0; k < 4; ++k) cx.add(l.o[k], k % 2 ? -1.0 : 1.0);
        cx.add(l.bcp, -p);
        cx.add(l.bcn, p);
        cx.rhs[l.branch] += n;
    } else {
        cx.stamp_vccs(l.o, p);
        cx.stamp_i(l.np, l.nn, n);
    }
}

void LaplaceGroup::load_ss(Lap& l, LoadCtx& cx, double u) {
    // Null without a realisation; order() and chain() are then 0 as well, so the loops that read
    // ss and its coefficients do not run.
    const StateSpace* ss = l.ss ? &l.ss->ss : nullptr;
    const double gain = ss ? ss->d : l.dc_gain;
    // The delay acts only in a transient. Elsewhere the present input is stamped straight through
    // the matrix, as exp(-s·T) is 1 at s = 0.
    const bool delayed = cx.is_tran() && l.ss && l.delay() > 0.0;
    const double ud = delayed ? l.u_delayed(cx.time, u) : 0.0;
    const std::size_t n = l.order();

    if (l.voltage_out) {
        for (std::size_t k = 0; k < 4; ++k) cx.add(l.o[k], k % 2 ? -1.0 : 1.0);
        // A delayed input comes from accepted points and does not depend on the trial solution, so
        // it is a source on the right-hand side with no entry at the control nodes.
        if (delayed) {
            cx.rhs[l.branch] += gain * ud;
        } else {
            cx.add(l.bcp, -gain);
            cx.add(l.bcn, gain);
        }
    } else {
        if (delayed)
            cx.stamp_i(l.np, l.nn, gain * ud);
        else
            cx.stamp_vccs(l.o, gain);
    }
    // The states and the derivative links add to the output.
    const auto to_output = [&](const std::array<std::size_t, 2>& slots, double coef) {
        if (l.voltage_out) {
            cx.add(slots[0], -coef);
        } else {
            cx.add(slots[0], coef);
            cx.add(slots[1], -coef);
        }
    };
    for (std::size_t j = 0; j < n; ++j) to_output(l.out[j], ss->c[j]);
    for (std::size_t k = 0; k < l.chain(); ++k) to_output(l.dout[k], l.ss->deriv.e[k]);
    load_chain(l, cx, delayed ? ud : u, delayed);
    if (n == 0) return;

    auto& s0 = cx.states[0];
    const double w0 = ss->w0;
    // Row i reads (1/w0)·dx_i/dt - x_(i+1) = 0, with x_i/w0 as the charge. The integrated current
    // is linearised about the present x_i: its slope g0/w0 goes on the diagonal and the remainder
    // to the right-hand side. A g0 of 0 means no time derivative, which leaves x_(i+1) = 0.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t xi = l.first_state + i;
        const std::size_t slot = l.state_slot + 2 * i;
        s0[slot] = cx.x[xi] / w0;
        const double g0 = cx.integrate(slot);
        if (g0 != 0.0) {
            cx.add(l.diag[i], g0 / w0);
            cx.rhs[xi] -= s0[slot + 1] - cx.x[xi] * g0 / w0;
        }
        if (i + 1 < n) cx.add(l.next[i], -1.0);
    }
    // The last row closes the chain: its derivative plus the sum of a_j·x_j equals the input. At
    // rest with a = {2, 3}, c = {4, 0}, d = 0 and u = 1, the first row gives x_2 = 0, this one x_1
    // = 0.5, and the output is 4·0.5 = 2.
    const std::size_t last = l.first_state + n - 1;
    for (std::size_t j = 0; j < n; ++j) cx.add(l.last_row[j], ss->a[j]);
    if (delayed) {
        cx.rhs[last] += ud;
    } else {
        cx.add(l.lcp, -1.0);
        cx.add(l.lcn, 1.0);
    }
}

void LaplaceGroup::load_chain(Lap& l, LoadCtx& cx, double u, bool delayed) {
    const std::size_t m = l.chain();
    if (m == 0) return;
    auto& s0 = cx.states[0];
    const double w = l.ss->deriv.w;
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t v = l.first_deriv + k;
        const std::size_t slot = l.deriv_slot + 2 * k;
        // Like a capacitor: the link before, over w, is the charge whose
        // current this link is. Outside a transient the links rest at 0.
        cx.add(l.ddiag[k], 1.0);
        if (k == 0 && delayed) {
            // The delayed input is known, slope and all: its derivative is
            // taken from the line, so that its corners, which fall between
            // time steps, leave no ringing of the integration formula.
            cx.rhs[v] += l.slope_delayed(cx.time) / w;
            continue;
        }
        const double before = k == 0 ? u : cx.x[v - 1];
        s0[slot] = before / w;
        const double g0 = cx.integrate(slot);
        if (g0 == 0.0) continue;
        if (k == 0) {
            cx.add(l.dcp, -g0 / w);
            cx.add(l.dcn, g0 / w);
        } else {
            cx.add(l.dprev[k], -g0 / w);
        }
        // The sign is opposite to that in the state rows because the link equals the current, v -
        // i = 0, whereas there the current stands on the left-hand side.
        cx.rhs[v] += s0[slot + 1] - before * g0 / w;
    }
}

// The whole response sits between control and output, so the internal unknowns are not coupled to
// the output here. Their unit diagonals keep those rows from being empty, which would make the
// matrix singular.
void LaplaceGroup::load_ac(AcCtx& cx) {
    for (const auto& l : items_) {
        const Cx h = response(l, cx.omega);
        if (l.voltage_out) {
            for (std::size_t k = 0; k < 4; ++k) cx.add_re(l.o[k], k % 2 ? -1.0 : 1.0);
            cx.add(l.bcp, -h);
            cx.add(l.bcn, h);
        } else {
            cx.add(l.o[0], h);
            cx.add(l.o[1], -h);
            cx.add(l.o[2], -h);
            cx.add(l.o[3], h);
        }
        // The states rest at 0: H(jω) above already holds their dynamics.
        for (std::size_t d : l.diag) cx.add_re(d, 1.0);
        for (std::size_t d : l.ddiag) cx.add_re(d, 1.0);
    }
}

void LaplaceGroup::init_uic(Solution x, States& states) {
    for (const auto& l : items_) {
        for (std::size_t i = 0; i < l.order(); ++i) {
            states[0][l.state_slot + 2 * i] = 0.0;
            states[0][l.state_slot + 2 * i + 1] = 0.0;
        }
        // The chain starts from the given input at rest, so that a nonzero
        // initial input is no step at t = 0.
        for (std::size_t k = 0; k < l.chain(); ++k) {
            states[0][l.deriv_slot + 2 * k] = k == 0 ? input(l, x) / l.ss->deriv.w : 0.0;
            states[0][l.deriv_slot + 2 * k + 1] = 0.0;
        }
    }
}

void LaplaceGroup::accept(Solution x, States&, double t) {
    for (auto& l : items_) {
        const double u = input(l, x);
        if (l.fir) {
            l.fir->record(t, u);
        } else if (l.ss && l.delay() > 0.0) {
            if (l.delay_line.empty()) l.delay_line.emplace_back(0.0, u);
            l.delay_line.emplace_back(t, u);
            // Keep one entry older than two delays to interpolate from.
            const double horizon = t - 2.0 * l.delay();
            // Counts the entries older than the horizon and drops all but the last of them. With a
            // delay of 1, t = 5 and times 0, 1, 2, 4, 5 the horizon is 3, k is 3, and 2, 4, 5
            // remain.
            std::size_t k = 0;
            while (k < l.delay_line.size() && l.delay_line[k].first < horizon) ++k;
            if (k > 1)
                l.delay_line.erase(l.delay_line.begin(),
                                   l.delay_line.begin() + static_cast<std::ptrdiff_t>(k - 1));
        }
        l.restored = 0.0;
    }
}

// The smallest step that any state or link charge allows. Convolved elements have neither and set
// no limit here; time_hints bounds them by their kernel spacing.
double LaplaceGroup::trunc(TruncCtx& cx, Solution, Solution) {
    double h = INF;
    for (const auto& l : items_) {
        for (std::size_t i = 0; i < l.order(); ++i) {
            const double k = cx.charge_step_k(l.state_slot + 2 * i, 1.0);
            if (k < h) h = k;
        }
        for (std::size_t k = 0; k < l.chain(); ++k)
            h = std::min(h, cx.charge_step_k(l.deriv_slot + 2 * k, 1.0));
    }
    return h;
}

std::pair<double, double> LaplaceGroup::time_hints() {
    double h = INF;
    for (const auto& l : items_) {
        // A response that is a plain gain has nothing for the step to resolve.
        const bool flat = l.fir && std::all_of(l.fir->step.begin(), l.fir->step.end(),
                                               [](double v) { return v == 0.0; });
        if (l.fir && !flat) h = std::min(h, l.fir->spacing);
        // A step no longer than the delay keeps t - delay() at or before the last accepted point,
        // so the delayed input is interpolated and not held.
        if (l.ss && l.delay() > 0.0) h = std::min(h, l.delay());
    }
    return {INF, h};
}

// An element without a realisation passes if its expression evaluates at s = j, since the
// convolution needs only values of H. Otherwise the error kept in ss tells why.
Status LaplaceGroup::check_tran() {
    for (const auto& l : items_) {
        if (l.ss) continue;
        if (!eval_c(l.expr, Cx(0.0, 1.0)))
            return ostrel::unexpected(
                SimError::unsupported(l.name + ": " + l.ss.error() + " (transient)"));
    }
    return {};
}

// Builds twice: a coarse response over four times the stop time, from which settle_window takes
// the length, then the kernel itself. A given window can only lengthen it. The spacing is the
// length over the count, so 1 ms and 1000 points give 1 us.
void LaplaceGroup::resolve_tran(double, double tstop) {
    const std::atomic<bool>* cancel = cancel_.get();
    for (auto& l : items_) {
        if (l.ss) continue;
        double w = settle_window(Fir::build(l.expr, 4.0 * tstop, 4.0 * tstop, cancel), tstop);
        if (l.window) w = std::fmax(w, *l.window);
        const double spacing = w / static_cast<double>(l.nfft ? *l.nfft : auto_nfft(l.expr, w));
        l.fir = Fir::build(l.expr, w, spacing, cancel);
    }
}

void LaplaceGroup::outputs(std::vector<OutVar>& out) const {
    for (const auto& l : items_)
        out.push_back({"I(" + ctx::dev_display(l.name) + ")", ostrel_wave::VarKind::DeviceCurrent});
}

// Pushes exactly one value per element in item order, matching the names from outputs;
// eval_outputs_ac keeps the same order.
void LaplaceGroup::eval_outputs(Solution x, const States&, std::vector<double>& out) {
    for (const auto& l : items_) {
        const double u = input(l, x);
        if (l.voltage_out) {
            out.push_back(x[l.branch]);
        } else if (l.fir && l.fir_p != 0.0) {
            out.push_back(l.fir_p * u + l.fir_n);
        } else if (!l.ss) {
            out.push_back(l.dc_gain * u);
        } else {
            const StateSpace& ss = l.ss->ss;
            double y = 0.0;
            for (std::size_t j = 0; j < ss.c.size(); ++j) y += ss.c[j] * x[l.first_state + j];
            for (std::size_t k = 0; k < l.chain(); ++k)
                y += l.ss->deriv.e[k] * x[l.first_deriv + k];
            double in = u;
            if (l.delay() > 0.0) in = l.delay_line.empty() ? 0.0 : l.delay_line.back().second;
            out.push_back(y + ss.d * in);
        }
    }
}

void LaplaceGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                                   std::vector<std::complex<double>>& out) {
    for (const auto& l : items_) {
        if (l.voltage_out)
            out.push_back(x[l.branch]);
        else
            out.push_back(response(l, omega) * (x[l.ncp] - x[l.ncn]));
    }
}

// Each element writes restored, the entry count, then its time and input pairs, so a line of two
// entries takes six values. load_extra must read the same layout.
std::vector<double> LaplaceGroup::save_extra() const {
    std::vector<double> v;
    for (const auto& l : items_) {
        v.push_back(l.restored);
        v.push_back(static_cast<double>(l.delay_line.size()));
        for (const auto& [t, u] : l.delay_line) {
            v.push_back(t);
            v.push_back(u);
        }
    }
    return v;
}

void LaplaceGroup::load_extra(std::span<const double> data) {
    std::size_t pos = 0;
    taken_ = 0;
    for (auto& l : items_) {
        // pos never passes the end of the data, because it advances by 2 only after this check or
        // the one in the loop; the unsigned difference therefore cannot wrap.
        if (data.size() - pos < 2) break;
        l.restored = data[pos];
        const double raw = data[pos + 1];
        pos += 2;
        std::size_t m = 0;
        // The count arrives as a double: huge values saturate, and negative or NaN ones give 0. A
        // count larger than the data stops at the end of the data.
        if (raw >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
            m = std::numeric_limits<std::size_t>::max();
        else if (raw > 0.0)
            m = static_cast<std::size_t>(raw);
        l.delay_line.clear();
        bool whole = true;
        for (std::size_t k = 0; k < m; ++k) {
            if (data.size() - pos < 2) {
                whole = false;
                break;
            }
            l.delay_line.emplace_back(data[pos], data[pos + 1]);
            pos += 2;
        }
        if (!whole) break;
        // Moves on only after a complete element. Seven values holding one six-value record leave
        // it at 6.
        taken_ = pos;
    }
}

}  // namespace ostrel_sim::devices::laplace
