/*
 * Simulates lossy two-port lines. In a transient, an ordinary line convolves its recorded port
 * voltages and currents with ramp responses (Kernels), while a TXL line hands the work to its Ktxl
 * model; both end up as the same linear companion equations. DC, AC and purely resistive lines use
 * the chain matrix from abcd instead. resolve_tran has to run before the transient, since it
 * builds the kernels and empties the history; then load solves for a time point and accept records
 * it. The prepared terms depend on that history, so accept discards them.
 */
#include "ltra/ltra.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace ostrel_sim::devices::ltra {

namespace {

using C = std::complex<double>;
constexpr double INF = std::numeric_limits<double>::infinity();
// Marks prepared_at as unset: NaN differs from any time, so the next load computes the terms anew.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double SQRT_PI = 1.7724538509055159;

// Shortest round-trip decimals without an exponent ("10", "0.00000025").
std::string plain(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // Fixed notation can need over 300 characters, for the largest doubles before the point and
    // for the smallest ones after it.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// Zero or not; a not-a-number counts as nonzero.
bool nz(double v) { return !(v == 0.0); }

// Four combinations are supported: RLC, RC, LC and RG. A line with R alone, for instance, matches
// none of them.
std::optional<Kind> kind_of(double r, double l, double g, double c) {
    if (nz(r) && nz(l) && !nz(g) && nz(c)) return Kind::Rlc;
    if (nz(r) && !nz(l) && !nz(g) && nz(c)) return Kind::Rc;
    if (!nz(r) && nz(l) && !nz(g) && nz(c)) return Kind::Lc;
    if (nz(r) && !nz(l) && nz(g) && !nz(c)) return Kind::Rg;
    return std::nullopt;
}

// Number of samples whose time is below x.
std::size_t count_below(const std::vector<Sample>& h, double x) {
    // A binary search, so the samples must be in ascending order of time; accept keeps them so.
    return static_cast<std::size_t>(
        std::lower_bound(h.begin(), h.end(), x, [](const Sample& s, double v) { return s[0] < v; }) - h.begin());
}

// I1e(x)/x with its limit beta/2 for tiny arguments, w the unscaled length.
double i1e_over(double beta, double w) {
    const double x = beta * w;
    // At the wave front w is 0 and the quotient would be 0/0. I1(x)/x tends to 1/2, which leaves
    // beta/2.
    if (x < 1e-8) return beta / 2.0;
    return bessel_i01e(x).second / w;
}

}  // namespace

// Returns I0 and I1 of |x|, each multiplied by exp(-|x|). The scaling keeps the values in range
// for large arguments, where the plain functions overflow; callers combine it with their own
// decaying exponential.
std::pair<double, double> bessel_i01e(double x) {
    const double ax = std::fabs(x);
    if (ax < 20.0) {
        const double q = ax * ax / 4.0;
        // Power series in q = x²/4. The k-th terms are q^k/(k!)² and (x/2)·q^k/(k!·(k+1)!), each
        // derived from the one before.
        double t0 = 1.0, t1 = ax / 2.0, s0 = t0, s1 = t1;
        for (int k = 1; k <= 500; ++k) {
            t0 *= q / (static_cast<double>(k) * k);
            t1 *= q / (static_cast<double>(k) * (k + 1));
            s0 += t0;
            s1 += t1;
            // The floor of 1e-300 lets the test pass at x = 0, where t1 and s1 are both 0 and a
            // strict comparison would not hold.
            if (t0 < 1e-17 * s0 && t1 < 1e-17 * std::max(s1, 1e-300)) break;
        }
        const double e = std::exp(-ax);
        return {s0 * e, s1 * e};
    }
    // Asymptotic series for large arguments, with mu = 4·order²: 0 for I0, 4 for I1. Its factor
    // e^x cancels against the scaling and so does not appear.
    auto series = [&](double mu) {
        double t = 1.0, sum = 1.0;
        for (int j = 1; j < 39; ++j) {
            const double odd = 2.0 * j - 1.0;
            const double next = t * (-(mu - odd * odd)) / (8.0 * j * ax);
            // The series diverges in the end, so it is cut where its terms start to grow again.
            if (std::fabs(next) > std::fabs(t)) break;
            t = next;
            sum += t;
            if (std::fabs(t) < 1e-17 * std::fabs(sum)) break;
        }
        return sum / std::sqrt(2.0 * M_PI * ax);
    };
    return {series(0.0), series(4.0)};
}

double erfc(double x) {
    // Uses erfc(x) = 2 - erfc(-x). The call recurses once at most, since -x >= 3 goes to the
    // continued fraction.
    if (x <= -3.0) return 2.0 - erfc(-x);
    if (x < 3.0) {
        const double x2 = x * x;
        // Computes erf as 2x/sqrt(pi)·e^(-x²) times the sum of (2x²)^m/(1·3·…·(2m+1)). All terms
        // are positive, so nothing cancels within the sum, for negative x either.
        double term = 1.0, sum = 1.0;
        for (int m = 1; m < 1000; ++m) {
            term *= 2.0 * x2 / (2.0 * m + 1.0);
            sum += term;
            if (term < 1e-17 * sum) break;
        }
        return 1.0 - 2.0 * x / SQRT_PI * std::exp(-x2) * sum;
    }
    // Continued fraction x + (1/2)/(x + (2/2)/(x + ...)) by modified Lentz.
    const double tiny = 1e-300;
    double f = x, cc = x, d = 0.0;
    for (int k = 1; k < 300; ++k) {
        const double a = k / 2.0;
        d = x + a * d;
        // Bounds the reciprocal so that a vanishing denominator does not produce an infinity.
        d = d == 0.0 ? 1e300 : std::min(1.0 / d, 1e300);
        cc = x + a / cc;
        if (cc == 0.0) cc = tiny;
        const double delta = cc * d;
        f *= delta;
        if (std::fabs(delta - 1.0) < 1e-16) break;
    }
    return std::exp(-x * x) / (SQRT_PI * f);
}

// Tabulates the function y with y(t0) = 0, y'(t0) = d0 and y'' = f by integrating f twice, step by
// step. Values go to y and slopes to d, as eval needs both. b is the shortest time scale of f and
// sets the step sizes.
template <class F>
void Table::build(double t0, double tend, F f, double d0, double b) {
    x = {t0};
    y = {0.0};
    d = {d0};
    // With an empty or non-finite range the table keeps its single node, and eval continues from
    // it with slope d0.
    if (!(t0 < tend) || !std::isfinite(tend)) return;
    // Four-point Gauss-Legendre rule: two nodes, each used with both signs. The end points are not
    // evaluated.
    static constexpr double NODE[2] = {0.8611363115940526, 0.3399810435848563};
    static constexpr double WEIGHT[2] = {0.3478548451374539, 0.6521451548625461};
    double e = b / 400.0, p = t0, dd = d0, yy = 0.0;
    // The step grows geometrically, so the count is logarithmic in the span;
    // the cap only guards against a degenerate start step.
    for (std::size_t guard = 0; guard < 10'000'000; ++guard) {
        const double fe = p + e, h = fe - p, m = (p + fe) / 2.0;
        double sy = 0.0, sd = 0.0;
        for (int i = 0; i < 2; ++i)
            for (double sign : {-1.0, 1.0}) {
                const double tau = m + sign * (h / 2.0) * NODE[i];
                const double v = f(tau);
                // Over a step, y grows by h·y' plus the integral of (fe - tau)·f(tau), hence this
                // weight; the slope grows by the plain integral.
                sy += WEIGHT[i] * (fe - tau) * v;
                sd += WEIGHT[i] * v;
            }
        // Has to come before the update of dd, because it needs the slope at the start of the
        // step.
        yy += h * dd + (h / 2.0) * sy;
        dd += (h / 2.0) * sd;
        x.push_back(fe);
        y.push_back(yy);
        d.push_back(dd);
        e *= 1.03;
        // Caps the step at 5 % of the distance from t0, or of b close to t0. While a step is too
        // small to move fe off t0 the cap is skipped, so the step can keep growing.
        if (fe > t0) e = std::min(e, 0.05 * std::max(fe - t0, b));
        p = fe;
        // Written as negations so that a NaN ends the loop. The last node may lie beyond tend.
        if (!(tend > fe) || !(e > 0.0)) break;
    }
}

double Table::eval(double a) const {
    // Nothing has arrived up to the first node, which for the line tables is the delay.
    if (x.empty() || a <= x[0]) return 0.0;
    const std::size_t n = x.size();
    // Past the last node the curve continues in a straight line with the final slope.
    if (a >= x[n - 1]) return y[n - 1] + (a - x[n - 1]) * d[n - 1];
    // First node above a. The two returns above ensure that it lies between 1 and n - 1.
    const auto k = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), a) - x.begin());
    const double h = x[k] - x[k - 1], u = (a - x[k - 1]) / h;
    const double u2 = u * u, u3 = u2 * u;
    // Cubic Hermite interpolation, matching value and slope at both nodes: u = 0 gives y[k-1], u =
    // 1 gives y[k].
    return (2 * u3 - 3 * u2 + 1) * y[k - 1] + (u3 - 2 * u2 + u) * h * d[k - 1] + (3 * u2 - 2 * u3) * y[k] +
           (u3 - u2) * h * d[k];
}

// Current that a unit voltage ramp of age a drives into the line's characteristic admittance,
// which is the integral of the step response. The companion functions do the same for propagation
// (ramp_e) and for admittance times propagation (ramp_ye). All three are 0 for ages up to 0, and
// for RG lines, which load handles without kernels.
double Kernels::ramp_y(double a) const {
    if (a <= 0.0) return 0.0;
    switch (kind) {
        case Kind::Rlc: {
            const auto [i0, i1] = bessel_i01e(beta * a);
            return y0 * a * (i0 + i1);
        }
        case Kind::Rc: return 2.0 * rc_y * std::sqrt(a / M_PI);
        case Kind::Lc: return y0 * a;
        default: return 0.0;
    }
}

double Kernels::ramp_e(double a) const {
    if (a <= 0.0) return 0.0;
    switch (kind) {
        case Kind::Rlc: return prop.eval(a);
        case Kind::Rc: {
            const double k = rc_len;
            // Ramp response of exp(-k·sqrt(s)), the diffusion along an RC line. It has no sharp
            // delay, but is tiny while a is far below k².
            return (a + k * k / 2.0) * erfc(k / (2.0 * std::sqrt(a))) - k * std::sqrt(a / M_PI) * std::exp(-k * k / (4.0 * a));
        }
        // A lossless line just shifts the ramp: with a delay of 1 ns, an age of 3 ns gives 2 ns.
        case Kind::Lc: return std::max(a - delay, 0.0);
        default: return 0.0;
    }
}

double Kernels::ramp_ye(double a) const {
    if (a <= 0.0) return 0.0;
    switch (kind) {
        case Kind::Rlc: return cross.eval(a);
        case Kind::Rc: {
            const double k = rc_len;
            return rc_y * (2.0 * std::sqrt(a / M_PI) * std::exp(-k * k / (4.0 * a)) - k * erfc(k / (2.0 * std::sqrt(a))));
        }
        case Kind::Lc: return y0 * std::max(a - delay, 0.0);
        default: return 0.0;
    }
}

double Ltra::delay() const { return len * std::sqrt(l * c); }

// The order v1, i1, v2, i2 is also that of a history sample, where the time comes first and shifts
// the indices by one.
std::array<double, 4> Ltra::port(Solution x) const {
    return {x[nodes[0]] - x[nodes[1]], x[ports.br1], x[nodes[2]] - x[nodes[3]], x[ports.br2]};
}

void Ltra::build_kernels(double tstop) {
    Kernels k;
    k.kind = kind;
    // Without inductance the quotients are set to 0 here, and likewise rc_y without resistance.
    k.y0 = l > 0.0 ? std::sqrt(c / l) : 0.0;
    k.beta = l > 0.0 ? r / (2.0 * l) : 0.0;
    k.delay = delay();
    k.rc_len = len * std::sqrt(r * c);
    k.rc_y = r > 0.0 ? std::sqrt(c / r) : 0.0;
    if (kind == Kind::Rlc) {
        const double t = k.delay, beta = k.beta, y0 = k.y0;
        // Ages in a run reach tstop, so the tables go 1 % further, plus one delay.
        const double tend = 1.01 * tstop + t;
        const double inv = 1.0 / beta;
        // The shorter of the delay and the damping time 1/beta sets the first step; if either is
        // NaN, the delay is used.
        const double b = std::isnan(std::min(t, inv)) || std::isnan(inv) ? t : std::min(t, inv);
        // The start slope exp(-beta·t) is the height of the attenuated front that arrives after
        // the delay t. The function integrated is the tail following that front.
        k.prop.build(
            t, tend,
            [&](double tau) {
                // Rounding could push the difference slightly below 0 at the front, where the root
                // would be NaN.
                const double w = std::sqrt(std::max(tau * tau - t * t, 0.0));
                return beta * t * std::exp(-beta * (tau - w)) * i1e_over(beta, w);
            },
            std::exp(-beta * t), b);
        k.cross.build(
            t, tend,
            [&](double tau) {
                const double w = std::sqrt(std::max(tau * tau - t * t, 0.0));
                // Time derivative of y0·exp(-beta·tau)·I0(beta·w). The scaled Bessel functions
                // already hold exp(-beta·w), which leaves exp(-beta·(tau - w)).
                return y0 * beta * std::exp(-beta * (tau - w)) * (tau * i1e_over(beta, w) - bessel_i01e(beta * w).first);
            },
            y0 * std::exp(-beta * t), b);
    }
    kernels = std::move(k);
}

// Convolves the history, taken as straight lines between samples, with the three kernels. Results
// 0 to 5 are the known parts of the admittance, cross and propagation terms for ports 1 and 2; 6
// to 8 are the factors for the unknown values at t. Needs built kernels and at least one sample.
std::array<double, 9> Ltra::prepare(double t) const {
    const Kernels& k = *kernels;
    const Sample& first = history.front();
    const double dc = k.dc();
    // The first sample is taken to have held at all earlier times, so the sums start from its
    // steady state and the loop adds the changes since.
    double y1 = dc * first[1], y2 = dc * first[3];
    double x1 = y1, x2 = y2;
    double p1 = first[2], p2 = first[4];
    const double inv = k.beta == 0.0 ? 0.0 : 1.0 / k.beta;
    // Segments younger than 20 times the longer of the delay and 1/beta are summed one by one.
    const double horizon = 20.0 * (std::isnan(inv) ? k.delay : std::max(k.delay, inv));
    std::size_t z = history.size() - 1;
    while (z > 0) {
        std::size_t c = z - 1;
        const double tz = history[z][0];
        // Older segments are lumped together over up to 0.5 % of their age: at 100 ns, samples
        // within 0.5 ns form one straight line. The minimum keeps c below z, so the walk reaches
        // sample 0.
        if (z != 1 && t - tz > horizon) c = std::min(z - 1, count_below(history, tz - 0.005 * (t - tz)));
        const Sample& sz = history[z];
        const Sample& sc = history[c];
        const double span = tz - sc[0];
        if (span > 0.0) {
            // A segment counts with its slope times the difference of the ramp responses at its
            // two ages. For an LC line with y0 = 0.02 and a rise of 1 V between 3 ns and 1 ns ago:
            // 0.02·2 ns · 1 V/2 ns = 0.02 A.
            const double ay = k.ramp_y(t - sc[0]) - k.ramp_y(t - tz);
            const double ax = k.ramp_ye(t - sc[0]) - k.ramp_ye(t - tz);
            const double ap = k.ramp_e(t - sc[0]) - k.ramp_e(t - tz);
            const double sv1 = (sz[1] - sc[1]) / span, sv2 = (sz[3] - sc[3]) / span;
            const double si1 = (sz[2] - sc[2]) / span, si2 = (sz[4] - sc[4]) / span;
            y1 += ay * sv1;
            y2 += ay * sv2;
            x1 += ax * sv1;
            x2 += ax * sv2;
            p1 += ap * si1;
            p2 += ap * si2;
        }
        z = c;
    }
    const Sample& n = history.back();
    const double a = t - n[0];
    double gq = 0.0, gr = 0.0, gs = 0.0;
    // The last segment runs from the newest sample n to the unknown value v at t and adds
    // ramp(a)·(v - n)/a. The factor of v is returned, and the part with n is subtracted from the
    // known sums. At a = 0 there is no such segment.
    if (a > 0.0) {
        gq = k.ramp_y(a) / a;
        gr = k.ramp_ye(a) / a;
        gs = k.ramp_e(a) / a;
    }
    return {y1 - gq * n[1], y2 - gq * n[3], x1 - gr * n[1], x2 - gr * n[3], p1 - gs * n[2], p2 - gs * n[4], gq, gr, gs};
}

// Drops the middle one of the last three samples if all four quantities lie on the line between
// its neighbours, which keeps straight stretches of the history short. Needs at least three
// samples.
void Ltra::compact_tail() {
    const std::size_t n = history.size();
    const Sample& o = history[n - 3];
    const Sample& m = history[n - 2];
    const Sample& e = history[n - 1];
    const double u = (m[0] - o[0]) / (e[0] - o[0]);
    for (std::size_t q : {1, 2, 3, 4}) {
        const double line = o[q] + u * (e[q] - o[q]);
        // With compact_rel = 1e-3 and a largest value of 5 this allows compact_abs + 5e-6.
        const double tol = compact_abs + 0.001 * compact_rel * std::max({std::fabs(o[q]), std::fabs(m[q]), std::fabs(e[q])});
        // The negated comparison keeps the sample when a value is NaN.
        if (!(std::fabs(m[q] - line) <= tol)) return;
    }
    history.erase(history.end() - 2);
}

// Returns A, B and C of the chain matrix; D equals A because the line is symmetric.
std::array<C, 3> Ltra::abcd(double omega) const {
    const C z(r, omega * l), y(g, omega * c);
    // Limits for a vanishing y or z, where z/y or the division by z0 would break down. An RC line
    // at omega = 0 has y = 0 and becomes a plain resistance r·len.
    if (std::abs(y) == 0.0) return {C(1.0), z * len, C(0.0)};
    if (std::abs(z) == 0.0) return {C(1.0), C(0.0), y * len};
    const C gamma = std::sqrt(z * y), z0 = std::sqrt(z / y), th = gamma * len;
    return {std::cosh(th), z0 * std::sinh(th), std::sinh(th) / z0};
}

Status LtraGroup::add(const Element& el, const Model* model, const SimParams& env) {
    auto setup = [](std::string text) { return ostrel::unexpected(SimError::setup(std::move(text))); };
    if (el.nodes.size() < 4) return setup(el.name + ": expected 4 nodes");
    if (!model) return setup(el.name + ": missing LTRA model");
    Ltra line;
    const LtraCard card = bound(LTRA_ROWS, model);
    line.r = card.r;
    line.l = card.l;
    line.g = card.g;
    line.c = card.c;
    // A length on the element takes precedence over that of the model.
    line.len = element_given(el, LTRA_LINE, &LtraLine::len).value_or(card.len);
    if (line.len <= 0.0) return setup(el.name + ": lossy line length must be given");
    line.is_txl = el.kind == ostrel_netlist::circuit::ElementKind::Txl;
    const auto kind = kind_of(line.r, line.l, line.g, line.c);
    // TXL lines skip this check; their parameters are judged by Ktxl::make and the test for finite
    // values.
    if (!line.is_txl && !kind) {
        if (nz(line.g)) return ostrel::unexpected(SimError::unsupported(el.name + ": Nonzero G (except RG) line not supported yet"));
        return ostrel::unexpected(SimError::unsupported(el.name + ": lossy line type (R=" + plain(line.r) + ", L=" +
                                                        plain(line.l) + ", G=" + plain(line.g) + ", C=" +
                                                        plain(line.c) + ") not supported"));
    }
    // The entry for a TXL line is a placeholder, since its transient goes through txl instead of
    // the kernels.
    line.kind = line.is_txl ? Kind::Rlc : *kind;
    line.no_step_limit = mflag(model, "nosteplimit");
    // Without values on the model card the general simulation tolerances apply.
    line.compact_rel = card_given(model, LTRA_ROWS, &LtraCard::compactrel).value_or(env.reltol);
    line.compact_abs = card_given(model, LTRA_ROWS, &LtraCard::compactabs).value_or(env.abstol);
    if (line.is_txl) {
        auto k = txl::Ktxl::make(line.r, line.l, line.g, line.c, line.len);
        if (!k) return setup(el.name + ": " + k.error());
        // A fit that degenerated would put not-a-number into the matrix.
        if (!k->finite()) return setup(el.name + ": TXL line gives non-finite delays or fits");
        line.txl = std::move(*k);
    }
    line.name = el.name;
    line.nodes = {el.nodes[0], el.nodes[1], el.nodes[2], el.nodes[3]};
    line.prepared_at = NaN;
    lines_.push_back(std::move(line));
    return {};
}

Status LtraGroup::alloc_unknowns(ctx::UnknownAlloc& u) {
    for (auto& l : lines_) l.ports.alloc_unknowns(u, l.name);
    return {};
}

Status LtraGroup::alloc_matrix(ctx::MatrixAlloc& m) {
    for (auto& l : lines_) l.ports.alloc_matrix(m, l.nodes);
    return {};
}

namespace {

// v1 = A v2 - B i2 and i1 = C v2 - A i2, real or complex.
template <class Cx, class V>
void stamp_two_port(Cx& ctx, const Ltra& l, V a, V b, V c) {
    // Entries 0 and 1 of a row are the nodes of port 1, 2 is i1, 3 and 4 are the nodes of port 2,
    // and 5 is i2. The first equation has no i1, so row1[2] is left alone.
    const auto& p = l.ports;
    p.stamp_kcl(ctx);
    ctx.add(p.row1[0], V(1.0));
    ctx.add(p.row1[1], V(-1.0));
    ctx.add(p.row1[3], -a);
    ctx.add(p.row1[4], a);
    ctx.add(p.row1[5], b);
    ctx.add(p.row2[2], V(1.0));
    ctx.add(p.row2[3], -c);
    ctx.add(p.row2[4], c);
    ctx.add(p.row2[5], a);
}

// i1 = g v1 - k v2 - s i2 + h1 and the same with the ports exchanged.
void stamp_companion(ctx::LoadCtx& ctx, const LinePorts& p, double g, double k, double s, double h1, double h2) {
    // All unknowns go to the left: i1 - g·v1 + k·v2 + s·i2 = h1. The second row follows by
    // exchanging the ports.
    p.stamp_kcl(ctx);
    ctx.add(p.row1[2], 1.0);
    ctx.add(p.row1[0], -g);
    ctx.add(p.row1[1], g);
    ctx.add(p.row1[3], k);
    ctx.add(p.row1[4], -k);
    ctx.add(p.row1[5], s);
    ctx.rhs[p.br1] += h1;
    ctx.add(p.row2[5], 1.0);
    ctx.add(p.row2[3], -g);
    ctx.add(p.row2[4], g);
    ctx.add(p.row2[0], k);
    ctx.add(p.row2[1], -k);
    ctx.add(p.row2[2], s);
    ctx.rhs[p.br2] += h2;
}

}  // namespace

void LtraGroup::load(ctx::LoadCtx& ctx) {
    for (auto& l : lines_) {
        const double h = ctx.integ ? ctx.integ->h[0] : 0.0;
        const auto& p = l.ports;
        if (l.txl && ctx.is_tran() && h > 0.0) {
            const auto [v1, i1, v2, i2] = l.port(ctx.x);
            const auto s = l.txl->load(ctx.time, h, v1, v2, i1, i2);
            // The model's source terms enter with the opposite sign because they move to the
            // right-hand side.
            stamp_companion(ctx, p, s.g, s.kv, s.ki, -s.j1, -s.j2);
            continue;
        }
        if (!l.txl && ctx.is_tran() && l.kind != Kind::Rg && l.kernels) {
            const auto [v1, i1, v2, i2] = l.port(ctx.x);
            // Seeds the history with the present solution at time 0 if no point has been accepted
            // yet, as prepare needs a first sample.
            if (l.history.empty()) l.history.push_back({0.0, v1, i1, v2, i2});
            // The terms depend on time and history but not on the present solution, so repeated
            // loads at one time point reuse them.
            if (ctx.time != l.prepared_at) {
                l.prepared = l.prepare(ctx.time);
                l.prepared_at = ctx.time;
            }
            const auto& q = l.prepared;
            // i1 is its own port's admittance term minus the cross and propagation terms of the
            // far port, hence q[0] - q[3] - q[5] with the indices of port 2.
            stamp_companion(ctx, p, q[6], q[7], q[8], q[0] - q[3] - q[5], q[1] - q[2] - q[4]);
            continue;
        }
        // DC, RG lines and a TXL line without a time step are treated as the resistive two-port at
        // zero frequency.
        const auto t = l.abcd(0.0);
        stamp_two_port(ctx, l, t[0].real(), t[1].real(), t[2].real());
    }
}

void LtraGroup::load_ac(ctx::AcCtx& ctx) {
    for (const auto& l : lines_) {
        // The exact line equations at this frequency, for TXL lines as well.
        const auto t = l.abcd(ctx.omega);
        stamp_two_port(ctx, l, t[0], t[1], t[2]);
    }
}

void LtraGroup::accept(Solution x, ctx::States&, double t) {
    for (auto& l : lines_) {
        const auto [v1, i1, v2, i2] = l.port(x);
        if (l.txl) {
            l.txl->accept(v1, v2, i1, i2);
            continue;
        }
        if (l.kind == Kind::Rg || !l.kernels) continue;
        if (l.history.empty()) l.history.push_back({0.0, v1, i1, v2, i2});
        // Strictly increasing times keep the search in prepare valid; a point accepted twice is
        // not stored again.
        if (t > l.history.back()[0]) {
            // Taken before the new sample is added, so compaction starts at four samples and the
            // first two are never removed.
            const bool compact = l.history.size() >= 3;
            l.history.push_back({t, v1, i1, v2, i2});
            if (compact) l.compact_tail();
        }
        // The history may have changed, so the terms have to be computed again even for the same
        // time.
        l.prepared_at = NaN;
    }
}

// Suggests steps of at most half the shortest line delay. RC lines have a delay of 0 and set no
// limit; if nothing does, the hint stays infinite.
std::pair<double, double> LtraGroup::time_hints() {
    double hint = INF;
    for (const auto& l : lines_) {
        if (l.no_step_limit) continue;
        const double v = l.txl ? l.txl->max_step() : 0.5 * l.delay();
        if (v > 0.0) hint = std::min(hint, v);
    }
    return {INF, hint};
}

void LtraGroup::resolve_tran(double, double tstop) {
    for (auto& l : lines_) {
        if (l.txl) {
            l.txl->reset();
            continue;
        }
        // The tables depend on tstop, so each run builds them anew and starts with an empty
        // history.
        l.build_kernels(tstop);
        l.history.clear();
        l.prepared_at = NaN;
    }
}

// The two evaluation methods below skip the same lines in the same order, so that values and names
// line up.
void LtraGroup::outputs(std::vector<ctx::OutVar>& out) const {
    for (const auto& l : lines_) {
        if (l.is_txl) continue;
        LinePorts::outputs(l.name, out);
    }
}

void LtraGroup::eval_outputs(Solution x, const ctx::States&, std::vector<double>& out) {
    for (const auto& l : lines_) {
        if (l.is_txl) continue;
        l.ports.values(x, out);
    }
}

void LtraGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double,
                                std::vector<std::complex<double>>& out) {
    for (const auto& l : lines_) {
        if (l.is_txl) continue;
        l.ports.values(x, out);
    }
}

}  // namespace ostrel_sim::devices::ltra
