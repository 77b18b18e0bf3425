/*
 * Simulates coupled lossy transmission lines in the time domain by recursive convolution, each
 * kernel being a few exponential terms plus, for the travelling waves, a modal delay. Cpl::make
 * builds the kernels; the first transient load takes the present solution as the DC start. accept
 * only parks the solved sample, and the next load that starts a later step commits the trial
 * state, appends the sample to the history and advances the convolutions. Each load then rebuilds
 * the trial state from the committed one, so Newton iterations can repeat freely. Sample times and
 * delays are in picoseconds, while the step h is in seconds.
 */
#include "cpl/cpl.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

#include "ltra/txl.hpp"

namespace ostrel_sim::devices::cpl {

namespace {

using C = std::complex<double>;
constexpr double INF = std::numeric_limits<double>::infinity();

// With k.complex set, elements 1 and 2 are the real and imaginary parts of one member of a
// conjugate pair; otherwise they are two separate real terms.
C pair_res(const Tms& k) { return {k.c[1], k.c[2]}; }
C pair_pole(const Tms& k) { return {k.x[1], k.x[2]}; }

// The states of a kernel term under an input held at u forever.
void seed(const Tms& k, double u, std::array<double, 3>& s) {
    // This is the rest point of s' = x s + c u: with c = 2, x = -4 and u = 3 the state is 1.5. A
    // zero pole would divide by zero here.
    s[0] = -u * k.c[0] / k.x[0];
    if (k.complex) {
        const C v = -u * pair_res(k) / pair_pole(k);
        s[1] = v.real();
        s[2] = v.imag();
    } else {
        for (std::size_t m = 1; m < 3; ++m) s[m] = -u * k.c[m] / k.x[m];
    }
}

// An all-zero sample for n conductors; dc_setup fills in the voltages and leaves the currents at
// zero.
Vi sample(std::size_t n) {
    Vi v;
    v.v_in.assign(n, 0.0);
    v.v_out.assign(n, 0.0);
    v.i_in.assign(n, 0.0);
    v.i_out.assign(n, 0.0);
    return v;
}

}  // namespace

ostrel::Expected<Cpl, std::string> Cpl::make(const std::string& name, const std::vector<std::size_t>& nodes,
                                             const Model& model, double length, bool given) {
    auto fail = [&](const std::string& m) { return ostrel::unexpected(name + ": " + m); };
    // This also guards the slicing below, which needs at least one conductor with a reference node
    // at each end.
    if (nodes.size() < 4 || nodes.size() > 19) return fail("Maximum number of VEZADI cpl lines exceeded");
    Cpl l;
    l.name = name;
    // Each end lists its conductors and then one reference node, which is skipped. Six nodes give
    // n = 2, with inputs at 0 and 1 and outputs at 3 and 4; nodes 2 and 5 go unused.
    const std::size_t n = (nodes.size() - 2) / 2;
    l.n = n;
    l.in_nodes.assign(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(n));
    l.out_nodes.assign(nodes.begin() + static_cast<std::ptrdiff_t>(n + 1),
                       nodes.begin() + static_cast<std::ptrdiff_t>(2 * n + 1));
    l.branch1.assign(n, 0);
    l.branch2.assign(n, 0);
    const LineMatrices mats = read_matrices(model, n);
    // The element's length takes precedence over the model's. The negated comparison on the next
    // line turns away NaN as well as zero and negative lengths.
    const double len = given ? length : bound(CPL_ROWS, &model).length;
    if (!(len > 0.0)) return fail("lossy line length must be given");
    // Only the diagonal resistances enter the DC and AC stamps; coupling between conductors is
    // left to the transient kernels.
    for (std::size_t i = 0; i < n; ++i) l.dc_r.push_back(mats.r[i][i] * len);
    auto k = coupled_setup(mats, len);
    if (!k) return fail(k.error());
    // Unwraps the optional kernel terms and stops at the first absent one. dst may then be partly
    // filled, which does no harm because make fails and drops the line.
    auto present = [&](const std::vector<std::optional<Tms>>& src, std::vector<Tms>& dst) {
        for (const auto& t : src) {
            if (!t) return false;
            dst.push_back(*t);
        }
        return true;
    };
    if (!present(k->yc, l.yc_tms) || !present(k->wi, l.wi_tms) || !present(k->wv, l.wv_tms))
        return fail("Forbidden combination of model parameters");
    // A degenerate decomposition (a matrix entirely zero, a singular shunt
    // matrix) gives non-finite kernels: refuse rather than stamp them.
    bool finite = std::all_of(k->taus.begin(), k->taus.end(), [](double t) { return std::isfinite(t); });
    for (const auto* list : {&l.yc_tms, &l.wi_tms, &l.wv_tms})
        for (const auto& t : *list) finite = finite && t.finite();
    if (!finite) return fail("coupled line gives non-finite modal delays or kernels");
    l.taus = k->taus;
    // load needs the sum of a kernel's residues for the trapezoidal weight of the unknown end
    // value, so the sums are formed once here.
    for (const auto& t : l.yc_tms) l.yc_sum.push_back(t.sum_c());
    for (const auto& t : l.wi_tms) l.wi_sum.push_back(t.sum_c());
    for (const auto& t : l.wv_tms) l.wv_sum.push_back(t.sum_c());
    State s;
    // Admittance kernels are indexed by i * n + j. Wave kernels also carry a mode k, at (i * n +
    // j) * n + k, because each mode has its own delay.
    s.cnv_yc.assign(n * n, Cnv{});
    s.cnv_wi.assign(n * n * n, Cnv{});
    s.cnv_wv.assign(n * n * n, Cnv{});
    s.exps.assign(n * n, std::array<double, 3>{});
    s.step_frac.assign(n, 0.0);
    l.committed = s;
    l.trial = s;
    for (auto* v : {&l.sol_v_in, &l.sol_v_out, &l.v_in, &l.v_out, &l.dv_in, &l.dv_out}) v->assign(n, 0.0);
    for (auto& p : l.pvs) p.assign(n * n, 0.0);
    l.ratio.assign(n, 0.0);
    return l;
}

// Starts the line from the solution x as if these voltages had been applied forever. Only the
// committed states are seeded, so trial_from_committed must run before right_consts uses the trial
// ones.
void Cpl::dc_setup(std::span<const double> x) {
    for (std::size_t i = 0; i < n; ++i) {
        sol_v_in[i] = x[in_nodes[i]];
        sol_v_out[i] = x[out_nodes[i]];
    }
    v_in = sol_v_in;
    v_out = sol_v_out;
    dc_done = true;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            auto& s = committed.cnv_yc[i * n + j];
            seed(yc_tms[i * n + j], sol_v_in[j], s.in);
            seed(yc_tms[i * n + j], sol_v_out[j], s.out);
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t idx = (i * n + j) * n + k;
                // The line currents before the start count as zero, matching the zero currents of
                // the first history sample and those get_pvs returns for times before the start.
                committed.cnv_wi[idx] = Cnv{};
                seed(wv_tms[idx], sol_v_in[j], committed.cnv_wv[idx].in);
                seed(wv_tms[idx], sol_v_out[j], committed.cnv_wv[idx].out);
            }
        }
    history.clear();
    hist_base = 0;
    Vi v = sample(n);
    v.v_in = sol_v_in;
    v.v_out = sol_v_out;
    history.push_back(std::move(v));
    committed.hist_index = trial.hist_index = 0;
}

// Makes the trial state of the finished step permanent. It must run before update_cnv, which reads
// the exponentials that right_consts left in the trial state.
void Cpl::commit() {
    const std::size_t mark = std::max(committed.hist_index, trial.hist_index);
    committed = trial;
    committed.hist_index = mark;
    // Indices are absolute, with hist_base naming the front sample. With hist_base 3 and mark 5,
    // two samples go and sample 5 becomes the front. At least one is kept, so history.back() stays
    // valid.
    while (hist_base < mark && history.size() >= 2) {
        history.pop_front();
        ++hist_base;
    }
}

// Throws away what the last load computed, except the history mark, which never moves back because
// commit may already have dropped the samples before it.
void Cpl::trial_from_committed() {
    const std::size_t m = std::max(committed.hist_index, trial.hist_index);
    trial = committed;
    trial.hist_index = m;
}

// Moves the admittance states across the step just accepted, with v_in and v_out as the end values
// and dv_in and dv_out as slopes per picosecond. load must set all four first.
void Cpl::update_cnv(double dt) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const Tms& k = yc_tms[i * n + j];
            Cnv& s = committed.cnv_yc[i * n + j];
            const auto& e = committed.exps[i * n + j];
            auto advance = [&](std::array<double, 3>& st, double u, double g) {
                // The slope factor carries over from term to term.
                double b = g;
                const std::size_t real_terms = k.complex ? 1 : 3;
                for (std::size_t m = 0; m < real_terms; ++m) {
                    const double rm = k.c[m] / k.x[m];
                    b *= rm;
                    // Integrates s' = x s + c u over the step for a ramp ending at u. The 1e12
                    // converts the per-picosecond slope to match poles in 1/s. With g = 0 and st =
                    // -u c / x the state stays put, which agrees with seed.
                    st[m] = (st[m] - b * dt) * e[m] + (e[m] - 1.0) * (u * rm + 1e12 * b / k.x[m]);
                }
                if (k.complex) {
                    const C S(st[1], st[2]), E(e[1], e[2]), Cr = pair_res(k);
                    // Half the step in seconds, since dt is in picoseconds. The pair is advanced
                    // by the trapezoidal rule, where u - g * dt is the input at the start of the
                    // step.
                    const double hs = dt * 5e-13;
                    const C next = E * S + hs * (Cr * u + Cr * E * (u - g * dt));
                    st[1] = next.real();
                    st[2] = next.imag();
                }
            };
            advance(s.in, v_in[j], dv_in[j]);
            advance(s.out, v_out[j], dv_out[j]);
        }
}

// Completes the wave states after a step longer than a mode's delay. right_consts could only
// include the known share of the delayed end value; the share step_frac belonged to the unknown
// solution, which is now the newest history sample. load must therefore push that sample before
// calling this.
void Cpl::update_delayed_cnv(double dt) {
    const double hs = dt * 5e-13;
    const Vi& v = history.back();
    for (std::size_t k = 0; k < n; ++k) {
        if (!(committed.step_frac[k] > 0.0)) continue;
        const double f = committed.step_frac[k] * hs;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t idx = (i * n + j) * n + k;
                // The input is real, so scaling the real and imaginary parts of a complex residue
                // separately is correct, and one loop serves both kernel forms.
                for (std::size_t m = 0; m < 3; ++m) {
                    committed.cnv_wv[idx].in[m] += f * v.v_in[j] * wv_tms[idx].c[m];
                    committed.cnv_wv[idx].out[m] += f * v.v_out[j] * wv_tms[idx].c[m];
                    committed.cnv_wi[idx].in[m] += f * v.i_in[j] * wi_tms[idx].c[m];
                    committed.cnv_wi[idx].out[m] += f * v.i_out[j] * wi_tms[idx].c[m];
                }
            }
    }
}

// Finds, for each mode k and conductor j, the voltages and currents at both ends at t1 - tau and
// t2 - tau, and stores them in pvs at k * n + j. Returns true when some mode's delay is shorter
// than the step, in which case the end values are partial and ratio holds the unknown share.
bool Cpl::get_pvs(double t1, double t2) {
    // put adds 0 or 1 to a base index, so each end-of-step entry must directly follow its
    // start-of-step entry.
    enum { VIP, VIN, IIP, IIN, VOP, VON, IOP, ION };
    std::size_t kmin = 0;
    double bound = 123456789.0;
    // The mode with the longest delay reaches furthest back, so its position decides which samples
    // are still needed.
    for (std::size_t k = 0; k < n; ++k)
        if (t1 - taus[k] < bound) {
            bound = t1 - taus[k];
            kmin = k;
        }
    const std::size_t start = std::max(hist_base, trial.hist_index);
    const std::size_t last = hist_base + history.size() - 1;
    std::fill(ratio.begin(), ratio.end(), 0.0);
    bool ext = false;
    auto tm = [&](std::size_t a) { return static_cast<double>(at(a).time); };
    // Interpolates linearly between samples a and b. With 1 V at 100 ps and 3 V at 200 ps, a time
    // of 150 ps gives f = 0.5 and 2 V.
    auto put = [&](std::size_t p, std::size_t j, const Vi& a, const Vi& b, double f, bool now) {
        const std::size_t o = now ? 1 : 0;
        pvs[VIP + o][p] = a.v_in[j] + f * (b.v_in[j] - a.v_in[j]);
        pvs[IIP + o][p] = a.i_in[j] + f * (b.i_in[j] - a.i_in[j]);
        pvs[VOP + o][p] = a.v_out[j] + f * (b.v_out[j] - a.v_out[j]);
        pvs[IOP + o][p] = a.i_out[j] + f * (b.i_out[j] - a.i_out[j]);
    };
    for (std::size_t k = 0; k < n; ++k) {
        const double ta = t1 - taus[k], tb = t2 - taus[k];
        // The whole delayed step lies before the start of the analysis, so the wave still carries
        // the DC voltages and no current.
        if (tb <= 0.0) {
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t p = k * n + j;
                pvs[VIP][p] = pvs[VIN][p] = sol_v_in[j];
                pvs[VOP][p] = pvs[VON][p] = sol_v_out[j];
                pvs[IIP][p] = pvs[IIN][p] = pvs[IOP][p] = pvs[ION][p] = 0.0;
            }
            continue;
        }
        std::size_t left = start;
        std::optional<std::size_t> right;
        if (ta <= 0.0) {
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t p = k * n + j;
                pvs[VIP][p] = sol_v_in[j];
                pvs[VOP][p] = sol_v_out[j];
                pvs[IIP][p] = pvs[IOP][p] = 0.0;
            }
            // Only the beginning lies before the start; the end value is still to be searched for,
            // from the oldest usable sample onwards.
            if (start < last) right = start + 1;
        } else {
            // Takes the first sample at or after ta and interpolates from its predecessor. If
            // there is none, the newest sample is held, with f = 0.
            for (std::size_t a = start + 1; a <= last; ++a)
                if (tm(a) >= ta) {
                    right = a;
                    break;
                }
            left = right ? *right - 1 : last;
            const Vi& L = at(left);
            const Vi& R = right ? at(*right) : L;
            const double f = R.time == L.time ? 0.0 : (ta - tm(left)) / static_cast<double>(R.time - L.time);
            for (std::size_t j = 0; j < n; ++j) put(k * n + j, j, L, R, f, false);
            // Samples before this one are no longer needed by the slowest mode, and commit may
            // drop them.
            if (k == kmin) trial.hist_index = left;
        }
        if (tb > t1) {
            // The end value falls inside the step being solved. With t1 = 100, t2 = 150 and a
            // delay of 20, tb is 130 and the ratio 0.6: 40 % of the newest sample is stored here,
            // and load puts the other 60 % into the matrix as a factor on the unknowns.
            ratio[k] = (tb - t1) / (t2 - t1);
            const Vi& nw = history.back();
            const double w = 1.0 - ratio[k];
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t p = k * n + j;
                pvs[VIN][p] = w * nw.v_in[j];
                pvs[IIN][p] = w * nw.i_in[j];
                pvs[VON][p] = w * nw.v_out[j];
                pvs[ION][p] = w * nw.i_out[j];
            }
            ext = true;
        } else {
            std::size_t L = left, c = right.value_or(left);
            // Continues from the segment found for ta, as tb is never earlier, and stops at the
            // first sample at or after tb or at the newest one.
            while (c < last && tm(c) < tb) {
                L = c;
                ++c;
            }
            const double f = at(c).time == at(L).time ? 0.0 : (tb - tm(L)) / (tm(c) - tm(L));
            for (std::size_t j = 0; j < n; ++j) put(k * n + j, j, at(L), at(c), f, true);
        }
    }
    return ext;
}

// Gathers everything known about the step into the right-hand sides, a for the input end's rows
// and b for the output end's. It also advances the trial wave states, so a second call without
// trial_from_committed in between would count the step twice.
bool Cpl::right_consts(double h, double t1, double t2, std::vector<double>& a, std::vector<double>& b) {
    a.assign(n, 0.0);
    b.assign(n, 0.0);
    const double w = h / 2.0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const Tms& k = yc_tms[i * n + j];
            const Cnv& s = trial.cnv_yc[i * n + j];
            auto& ex = trial.exps[i * n + j];
            const double u_in = v_in[j], u_out = v_out[j];
            if (!k.complex) {
                double ce = 0.0;
                for (std::size_t m = 0; m < 3; ++m) {
                    // Kept in the trial state so that update_cnv can use the same factors once the
                    // step is committed.
                    ex[m] = std::exp(k.x[m] * h);
                    ce += k.c[m] * ex[m];
                }
                // The decayed state plus the trapezoidal share of the old voltage. The new
                // voltage's share, h / 2 times the residue sum, is left out because load stamps it
                // in the matrix.
                a[i] -= s.in[0] * ex[0] + s.in[1] * ex[1] + s.in[2] * ex[2] + w * u_in * ce;
                b[i] -= s.out[0] * ex[0] + s.out[1] * ex[1] + s.out[2] * ex[2] + w * u_out * ce;
            } else {
                const double e1 = std::exp(k.x[0] * h);
                const C E = std::exp(pair_pole(k) * h);
                ex = {e1, E.real(), E.imag()};
                const double ce = (pair_res(k) * E).real();
                const C s_in(s.in[1], s.in[2]), s_out(s.out[1], s.out[2]);
                // Only one member of the conjugate pair is stored, so twice its real part stands
                // for both.
                a[i] -= s.in[0] * e1 + w * u_in * k.c[0] * e1 + 2.0 * ((s_in * E).real() + w * u_in * ce);
                b[i] -= s.out[0] * e1 + w * u_out * k.c[0] * e1 + 2.0 * ((s_out * E).real() + w * u_out * ce);
            }
        }
    const bool ext = get_pvs(t1, t2);
    // Must list the same order as the enum in get_pvs, since both index pvs.
    enum { VIP, VIN, IIP, IIN, VOP, VON, IOP, ION };
    for (std::size_t i = 0; i < n; ++i)
        for (int fam = 0; fam < 2; ++fam) {
            const auto& kernels = fam == 0 ? wv_tms : wi_tms;
            auto& states = fam == 0 ? trial.cnv_wv : trial.cnv_wi;
            const auto& ap = pvs[fam == 0 ? VIP : IIP];
            const auto& an = pvs[fam == 0 ? VIN : IIN];
            const auto& bp = pvs[fam == 0 ? VOP : IOP];
            const auto& bn = pvs[fam == 0 ? VON : ION];
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t k = 0; k < n; ++k) {
                    const std::size_t idx = (i * n + j) * n + k, p = k * n + j;
                    const double a1 = ap[p], a2 = an[p], b1 = bp[p], b2 = bn[p];
                    const Tms& K = kernels[idx];
                    Cnv& s = states[idx];
                    const std::size_t real_terms = K.complex ? 1 : 3;
                    double sa = 0.0, sb = 0.0;
                    for (std::size_t m = 0; m < real_terms; ++m) {
                        const double e = std::exp(K.x[m] * h), cw = K.c[m] * w;
                        // One trapezoidal step: from s = 0 with e = 0.5, cw = 0.5 and both inputs
                        // at 2, the state becomes 0.5 * (1 + 2) = 1.5.
                        s.in[m] = s.in[m] * e + cw * (a1 * e + a2);
                        s.out[m] = s.out[m] * e + cw * (b1 * e + b2);
                        // The ends cross over here: waves arriving at the input side come from the
                        // output side's history, and the reverse.
                        sa += s.out[m];
                        sb += s.in[m];
                    }
                    if (K.complex) {
                        const C E = std::exp(pair_pole(K) * h), cw = pair_res(K) * w;
                        const C si = C(s.in[1], s.in[2]) * E + (a1 * E + a2) * cw;
                        const C so = C(s.out[1], s.out[2]) * E + (b1 * E + b2) * cw;
                        s.in[1] = si.real();
                        s.in[2] = si.imag();
                        s.out[1] = so.real();
                        s.out[2] = so.imag();
                        sa += 2.0 * so.real();
                        sb += 2.0 * si.real();
                    }
                    // scale is the kernel's direct part, which has no memory and so acts on the
                    // end-of-step value alone.
                    a[i] += sa + K.scale * b2;
                    b[i] += sb + K.scale * a2;
                }
        }
    return ext;
}

double Cpl::min_tau() const {
    if (taus.empty()) return INF;
    const double m = *std::min_element(taus.begin(), taus.end());
    return std::max(std::floor(m), 1.0) * 1e-12;
}

// Readies the line for a new transient run. The convolution states can stay as they are, because
// clearing dc_done makes the next transient load call dc_setup, which overwrites them.
void Cpl::reset() {
    dc_done = false;
    history.clear();
    hist_base = 0;
    pending.reset();
    for (State* s : {&committed, &trial}) {
        s->hist_index = 0;
        s->delayed = false;
        std::fill(s->step_frac.begin(), s->step_frac.end(), 0.0);
    }
    std::fill(dv_in.begin(), dv_in.end(), 0.0);
    std::fill(dv_out.begin(), dv_out.end(), 0.0);
}

Status CplGroup::add(const Element& el, const Model* model, const SimParams&) {
    auto setup = [](std::string text) { return ostrel::unexpected(SimError::setup(std::move(text))); };
    if (!model) return setup(el.name + ": Missing model name in CPL statement");
    const std::size_t m = el.nodes.size();
    // Each end has the same number of nodes, so an odd count cannot be split. Cpl::make sets the
    // upper limit.
    if (m < 4 || m % 2 != 0) return setup(el.name + ": Even number of nodes expected");
    double length = 0.0;
    bool given = false;
    if (const auto v = element_given(el, CPL_LINE, &CplLine::length)) {
        length = *v;
        given = true;
    }
    std::vector<std::size_t> nodes(el.nodes.begin(), el.nodes.end());
    auto line = Cpl::make(el.name, nodes, *model, length, given);
    if (!line) return setup(line.error());
    lines_.push_back(std::move(*line));
    return {};
}

Status CplGroup::alloc_unknowns(ctx::UnknownAlloc& u) {
    for (auto& l : lines_) {
        for (std::size_t i = 0; i < l.n; ++i) l.branch1[i] = u.branch(l.name + "#branch1_" + std::to_string(i));
        for (std::size_t i = 0; i < l.n; ++i) l.branch2[i] = u.branch(l.name + "#branch2_" + std::to_string(i));
    }
    return {};
}

Status CplGroup::alloc_matrix(ctx::MatrixAlloc& m) {
    for (auto& l : lines_) {
        const auto &b1 = l.branch1, &b2 = l.branch2, &in = l.in_nodes, &out = l.out_nodes;
        // The pairs must stay in the order of the enums S1 and S2, which load uses as indices.
        // slot1 holds one entry per conductor and slot2 a full n by n block, row by row.
        const std::array<std::pair<const std::vector<std::size_t>*, const std::vector<std::size_t>*>, 8> one{{
            {&b1, &b1}, {&b2, &b2}, {&in, &b1}, {&out, &b2}, {&in, &in}, {&out, &out}, {&out, &in}, {&in, &out}}};
        for (std::size_t s = 0; s < 8; ++s) {
            l.slot1[s].clear();
            for (std::size_t i = 0; i < l.n; ++i) l.slot1[s].push_back(m.entry((*one[s].first)[i], (*one[s].second)[i]));
        }
        const std::array<std::pair<const std::vector<std::size_t>*, const std::vector<std::size_t>*>, 6> two{
            {{&b1, &in}, {&b2, &out}, {&b1, &out}, {&b2, &in}, {&b1, &b2}, {&b2, &b1}}};
        for (std::size_t s = 0; s < 6; ++s) {
            l.slot2[s].clear();
            for (std::size_t i = 0; i < l.n; ++i)
                for (std::size_t j = 0; j < l.n; ++j) l.slot2[s].push_back(m.entry((*two[s].first)[i], (*two[s].second)[j]));
        }
    }
    return {};
}

namespace {

enum S1 { B1_B1, B2_B2, IN_B1, OUT_B2, IN_IN, OUT_OUT, OUT_IN, IN_OUT };
enum S2 { B1_IN, B2_OUT, B1_OUT, B2_IN, B1_B2, B2_B1 };

// Each conductor as its series resistance between its ends.
template <class Cx>
void stamp_series(Cx& ctx, const Cpl& l) {
    // Row branch1 reads i1 + i2 = 0 and row branch2 reads v_in - v_out - r i1 = 0. The r term is
    // added by the callers, in the number type of their own context.
    for (std::size_t m = 0; m < l.n; ++m) {
        const std::size_t d = m * l.n + m;
        for (std::size_t s : {l.slot1[IN_B1][m], l.slot1[OUT_B2][m], l.slot1[B1_B1][m], l.slot2[B1_B2][d],
                              l.slot2[B2_IN][d]})
            ctx.add_re(s, 1.0);
        ctx.add_re(l.slot2[B2_OUT][d], -1.0);
    }
}

// Gives LoadCtx the add_re call that stamp_series expects, so one template serves both the DC and
// the AC stamp.
struct RealAdd {
    ctx::LoadCtx& c;
    void add_re(std::size_t s, double v) { c.add(s, v); }
};

// The time is left for the caller to set.
Vi sample_of(const Cpl& l, Solution x) {
    Vi v;
    for (std::size_t i = 0; i < l.n; ++i) {
        v.v_in.push_back(x[l.in_nodes[i]]);
        v.v_out.push_back(x[l.out_nodes[i]]);
        v.i_in.push_back(x[l.branch1[i]]);
        v.i_out.push_back(x[l.branch2[i]]);
    }
    return v;
}

}  // namespace

void CplGroup::load(ctx::LoadCtx& ctx) {
    const double gm = 0.1 * ctx.params.gmin;
    for (auto& l : lines_) {
        const std::size_t n = l.n;
        for (std::size_t m = 0; m < n; ++m)
            for (S1 s : {IN_IN, OUT_OUT, OUT_IN, IN_OUT}) ctx.add(l.slot1[s][m], gm);
        if (!ctx.is_tran()) {
            RealAdd ra{ctx};
            stamp_series(ra, l);
            for (std::size_t m = 0; m < n; ++m) ctx.add(l.slot2[B2_B1][m * n + m], -l.dc_r[m]);
            continue;
        }
        // The history works in whole picoseconds and the kernels in seconds, hence both forms of
        // the step.
        const double h = ctx.integ->h[0];
        const std::int64_t t2 = txl::to_ps(ctx.time), time1 = txl::to_ps(ctx.time - h);
        std::int64_t t1 = time1;
        // The first transient load after a reset has no past, so the present solution becomes the
        // DC start.
        if (!l.dc_done) {
            l.dc_setup(ctx.x);
        } else {
            const std::int64_t tn = l.history.back().time;
            // A newest sample at exactly time1 means this step has been loaded before, and nothing
            // is advanced again. Only a step starting after that sample commits the previous one.
            if (tn > time1) {
                t1 = tn;
            } else if (tn < time1) {
                l.commit();
                const Vi prev = l.history.back();
                // The sample parked by accept is preferred; without one, the present iterate
                // stands in. Either way it is filed under this step's start.
                Vi nw = l.pending ? *l.pending : sample_of(l, ctx.x);
                nw.time = time1;
                // At least one picosecond, because this branch requires tn < time1, so the slopes
                // below never divide by zero.
                const double dt = static_cast<double>(time1 - prev.time);
                for (std::size_t j = 0; j < n; ++j) {
                    l.v_in[j] = nw.v_in[j];
                    l.dv_in[j] = (nw.v_in[j] - prev.v_in[j]) / dt;
                    l.v_out[j] = nw.v_out[j];
                    l.dv_out[j] = (nw.v_out[j] - prev.v_out[j]) / dt;
                }
                l.history.push_back(std::move(nw));
                // Works on the states just committed and the voltages just set, so it cannot move
                // above commit or the loop.
                l.update_cnv(dt);
                if (l.committed.delayed) l.update_delayed_cnv(dt);
            }
        }
        for (std::size_t m = 0; m < n; ++m) {
            ctx.add(l.slot1[B1_B1][m], -1.0);
            ctx.add(l.slot1[B2_B2][m], -1.0);
            ctx.add(l.slot1[IN_B1][m], 1.0);
            ctx.add(l.slot1[OUT_B2][m], 1.0);
        }
        for (std::size_t ij = 0; ij < n * n; ++ij) {
            // The weight of the unknown end voltage: a residue sum of 2e9, a step of 1e-12 and a
            // scale of 0.02 give 0.001 + 0.02 = 0.021.
            const double g = l.yc_sum[ij] * h / 2.0 + l.yc_tms[ij].scale;
            ctx.add(l.slot2[B1_IN][ij], g);
            ctx.add(l.slot2[B2_OUT][ij], g);
        }
        // Must precede right_consts, so that every Newton iteration starts from the same committed
        // states.
        l.trial_from_committed();
        const bool ext = l.right_consts(h, static_cast<double>(t1), static_cast<double>(t2), a_, b_);
        if (ext) {
            l.trial.delayed = true;
            l.committed.step_frac = l.ratio;
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < n; ++j) {
                    double gv = 0.0, gi = 0.0;
                    for (std::size_t k = 0; k < n; ++k) {
                        if (!(l.ratio[k] > 0.0)) continue;
                        const std::size_t idx = (i * n + j) * n + k;
                        // Only the share of the delayed end value that lies inside this step
                        // multiplies unknowns; get_pvs has already put the rest on the right-hand
                        // side. The signs are negative because these terms move to the left of the
                        // equation.
                        gv += l.ratio[k] * (l.wv_sum[idx] * h / 2.0 + l.wv_tms[idx].scale);
                        gi += l.ratio[k] * (l.wi_sum[idx] * h / 2.0 + l.wi_tms[idx].scale);
                    }
                    ctx.add(l.slot2[B1_OUT][i * n + j], -gv);
                    ctx.add(l.slot2[B2_IN][i * n + j], -gv);
                    ctx.add(l.slot2[B1_B2][i * n + j], -gi);
                    ctx.add(l.slot2[B2_B1][i * n + j], -gi);
                }
        } else {
            l.committed.delayed = false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            // Completes the branch rows: minus the end's own current, plus its admittance terms,
            // minus any undelayed wave terms, equals a_ or b_.
            ctx.rhs[l.branch1[i]] += a_[i];
            ctx.rhs[l.branch2[i]] += b_[i];
        }
    }
}

void CplGroup::load_ac(ctx::AcCtx& ctx) {
    for (const auto& l : lines_) {
        stamp_series(ctx, l);
        for (std::size_t m = 0; m < l.n; ++m) ctx.add(l.slot2[B2_B1][m * l.n + m], std::complex<double>(-l.dc_r[m], 0.0));
    }
    if (!lines_.empty()) ac_ran_ = true;
}

// Reading the warnings clears the flag, so they come back only after another AC load.
std::vector<std::string> CplGroup::take_warnings() {
    std::vector<std::string> out;
    if (!ac_ran_) return out;
    ac_ran_ = false;
    // The small-signal model has no coupling and no delay: say so.
    for (const auto& l : lines_)
        out.push_back(l.name + ": AC analysis treats the coupled line as its uncoupled series resistances");
    return out;
}

// Touches neither the history nor the states; the next load files the sample if its step starts
// later than the newest one.
void CplGroup::accept(Solution x, ctx::States&, double t) {
    for (auto& l : lines_) {
        Vi v = sample_of(l, x);
        v.time = txl::to_ps(t);
        l.pending = std::move(v);
    }
}

// The second value is the smallest min_tau of all lines and stays infinite when there are none.
std::pair<double, double> CplGroup::time_hints() {
    double hint = INF;
    for (const auto& l : lines_) hint = std::min(hint, l.min_tau());
    return {INF, hint};
}

// Drops every line's history and parked sample, so a run never continues from an earlier one.
void CplGroup::resolve_tran(double, double) {
    for (auto& l : lines_) l.reset();
}

}  // namespace ostrel_sim::devices::cpl
