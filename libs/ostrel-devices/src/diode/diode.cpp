/*
 * Turns diode elements into junctions and stamps their linearised currents into the circuit
 * equations. Setup fixes nodes, branches, state slots and matrix slots in that order, since each
 * step uses the one before. A load then limits the junction voltage, evaluates current and charge
 * there and writes the stamps. It leaves its results in the state slots and in cap and gtot of the
 * junction, where the small-signal load, the noise, the step estimate and the outputs pick them
 * up, so these need a load first.
 */
#include "diode/diode.hpp"

#include <cmath>
#include <string>

#include "ostrel_device_api/semi.hpp"
#include "diode/diode_params.hpp"

namespace ostrel_sim::devices::diode {

namespace {

// Within a factor 2 of each other.
bool near2(double x, double y) {
    // Signs are ignored and nothing is divided, so zeros need no special case: 0 is near 0 and
    // nothing else.
    return 2.0 * std::fabs(x) >= std::fabs(y) && 2.0 * std::fabs(y) >= std::fabs(x);
}

}  // namespace

// The node count is checked first, so a failed call leaves the group unchanged. The order below
// matters: the parameters tell whether the diode is ideal, which decides the scale, and
// update_temp reads parameters, scale, series count and temperatures.
Status DiodeGroup::add(const Element& e, const Model* model, const SimParams& opt) {
    if (e.nodes.size() < 2) {
        return ostrel::unexpected(SimError::setup(e.name + ": expected 2 nodes, got " +
                                                  std::to_string(e.nodes.size())));
    }
    // The flag holds for the whole group: one element added with the option turns it on, and a
    // later one without it does not turn it off.
    if (opt.cshuntintern > 0.0) {
        cshuntintern = true;
    }
    const DiodeLine line = bound(DIODE_LINE, e);
    double m = line.m;

    Diode d;
    d.params = DiodeModelParams::from_model(model, opt.gmin, opt.tnom);
    auto area = element_given(e, DIODE_LINE, &DiodeLine::area);
    // Area counts for non-ideal diodes when given on the element: area 2 and m 3 give a scale of
    // 6, but 3 for an ideal diode.
    d.scale = (!d.is_ideal() && area) ? *area * m : m;
    double n = line.n;
    // The count of junctions in series divides voltages and conductances later, so zero and
    // negative values fall back to 1.
    d.series = n > 0.0 ? n : 1.0;
    const DiodeCard card = bound(DIODE_ROWS, model);
    double perim = element_given(e, DIODE_LINE, &DiodeLine::perim).value_or(card.perim);
    d.name = e.name;
    d.anode = e.nodes[0];
    d.cathode = e.nodes[1];
    d.internal = d.anode;
    double rpar = line.rpar;
    d.gpar = rpar > 0.0 ? 1.0 / rpar : 0.0;
    d.temp_abs = devices::dev_temp(e, model);
    // The card's spelling first, then the corrected one (the row's synonym).
    d.temp_rel = card_given(model, DIODE_ROWS, &DiodeCard::t_rel_gobal);
    d.off = devices::has_flag(e, "off");
    // A positive product selects the reverse-recovery equations from here on; zero selects the
    // plain junction.
    d.vp_tt = d.params.vp * d.params.tt;
    d.update_temp(opt.temp);

    bool sidewall = model != nullptr && !d.is_ideal() && m * perim > 0.0 &&
                    (card.isw > 0.0 || card.cjsw > 0.0);
    // An index, not a pointer, links the sidewall to its main junction, because push_back can move
    // the elements of the vector.
    std::size_t main_index = diodes.size();
    diodes.push_back(d);
    if (sidewall) {
        // The copy takes over nodes, temperatures and the off flag. Its derived values still
        // belong to the main junction, so update_temp has to run again once parameters and scale
        // are replaced.
        Diode s = d;
        s.params = d.params.sidewall(model);
        s.scale = m * perim;
        s.vp_tt = 0.0;
        s.main = main_index;
        s.name = e.name + "#sw";
        s.update_temp(opt.temp);
        diodes.push_back(std::move(s));
    }
    return {};
}

// Call this before alloc_unknowns: internal is set back to the mapped anode, which would drop a
// node created for the series resistance.
void DiodeGroup::remap_nodes(const std::function<std::size_t(std::size_t)>& map) {
    for (Diode& d : diodes) {
        std::size_t a = d.anode;
        d.anode = map(a);
        d.cathode = map(d.cathode);
        d.internal = map(a);
    }
}

Status DiodeGroup::alloc_unknowns(UnknownAlloc& u) {
    for (std::size_t k = 0; k < diodes.size(); ++k) {
        Diode& d = diodes[k];
        // A sidewall without its own resistance hangs behind that of its main junction. The main
        // one has the lower index, so its internal node is already final here.
        if (d.main && d.gs == 0.0) {
            d.anode = d.internal = diodes[*d.main].internal;
        }
        if (d.gs > 0.0) {
            d.internal = u.internal_node(d.name + "#anode");
        }
        // from_model gives a recovery diode a positive rs, so the branch has a resistance to
        // describe.
        if (d.vp_tt > 0.0) {
            d.rs_branch = u.branch(d.name + "#rs");
            d.q_branch = u.branch(d.name + "#q");
        }
        d.state = u.states(ST_COUNT);
    }
    return {};
}

Status DiodeGroup::alloc_matrix(MatrixAlloc& m) {
    for (Diode& d : diodes) {
        d.jslots = m.conductance(d.internal, d.cathode);
        if (d.vp_tt > 0.0) {
            std::size_t rs = d.rs_branch, q = d.q_branch;
            // The position in this list is the index r[0] to r[9] used by load_devs and load_ac; a
            // change of order must be made in all three places.
            d.rec_slots = {m.entry(d.anode, rs), m.entry(d.internal, rs), m.entry(rs, d.anode),
                           m.entry(rs, d.internal), m.entry(rs, rs), m.entry(q, q),
                           m.entry(q, d.internal), m.entry(q, d.cathode), m.entry(d.internal, q),
                           m.entry(d.cathode, q)};
        } else if (d.anode != d.internal) {
            // A sidewall sharing the main resistance has equal anode and internal nodes here, so
            // that resistance is not stamped twice.
            d.sslots = m.conductance(d.anode, d.internal);
        }
    }
    return {};
}

// A diode's load (about 40 ns) and step estimate (about 10 ns) are cheap:
// only long lists pay for the hand-over to other cores.
std::size_t DiodeGroup::load_grain() const { return 8192; }
std::size_t DiodeGroup::trunc_grain() const { return 8192; }

void DiodeGroup::load(LoadCtx& ctx) { load_devs<false>(ctx, 0, diodes.size()); }

void DiodeGroup::load_range(LoadCtx& ctx, std::size_t begin, std::size_t end) { load_devs<true>(ctx, begin, end); }

void DiodeGroup::footprint(std::size_t i, std::vector<std::size_t>& slots, std::vector<std::size_t>& rows) const {
    // Slots and rows are listed whether or not this junction's model uses them, so the list does
    // not depend on the branch load_devs takes.
    const Diode& d = diodes[i];
    slots.insert(slots.end(), d.jslots.begin(), d.jslots.end());
    slots.insert(slots.end(), d.sslots.begin(), d.sslots.end());
    slots.insert(slots.end(), d.rec_slots.begin(), d.rec_slots.end());
    rows.insert(rows.end(), {d.anode, d.cathode, d.internal, d.rs_branch, d.q_branch});
}

// Split reaches nothing but the stamp calls; the arithmetic is the same for the serial and the
// divided load.
template <bool Split>
void DiodeGroup::load_devs(LoadCtx& ctx, std::size_t begin, std::size_t end) {
    std::vector<double>& s0 = ctx.states[0];
    const bool init = ctx.mode == ctx::InitMode::FromScratch;
    for (std::size_t di = begin; di < end; ++di) {
        Diode& d = diodes[di];
        const std::size_t b = d.state;
        // The main junction carries gmin for the pair, so a sidewall adds none.
        const double gmin = d.main ? 0.0 : ctx.params.gmin;
        // Everything up to the stamps is per junction of the series string: with 2 in series, 1.4
        // V across the nodes is 0.7 V here. The old values must be read before the slots are
        // overwritten below.
        const double v_new = (ctx.x[d.internal] - ctx.x[d.cathode]) / d.series;
        const double v_old = s0[b + ST_V];
        const double i_old = s0[b + ST_I];
        const double g_old = s0[b + ST_G];
        // The parallel resistor spans the whole string, so its conductance per junction voltage
        // grows with the count: 100 ohms over 2 junctions gives 0.02, and 0.7 V then gives 14 mA,
        // the same as 1.4 V over 100 ohms.
        const double gp = d.gpar * d.series;

        double v = v_new;
        double i = 0.0, g = 0.0;
        bool have_dc = false;
        if (init) {
            v = (d.off || d.is_ideal() || d.is_level2()) ? 0.0 : d.vcrit;
        } else if (d.is_level2()) {
            v = v_new;
        } else if (d.is_ideal()) {
            v = ideal_limit(d, v_new, v_old, i_old, g_old);
            if (v != v_new) {
                ++ctx.noncon;
            }
        } else {
            // Compares the current predicted by the last linearisation with the true one at the
            // unlimited voltage. The old values include the parallel term, so it is added to the
            // new current too.
            double i_pred = i_old + g_old * (v_new - v_old);
            auto [i_now, g_now] = d.dc(v_new, gmin);
            if (!ctx.current_converged(i_pred, i_now + gp * v_new)) {
                ++ctx.noncon;
            }
            auto lim = junction::pnjlim(v_new, v_old, d.nvt, d.vcrit);
            v = lim.v;
            bool limited = lim.limited;
            // Breakdown is exponential in -(v + bv_t), so that quantity is limited like a forward
            // voltage and mapped back. At bv_t = 5 and v = -5.1 the limiter sees 0.1.
            if (std::isfinite(d.bv_t) && v < 0.0) {
                auto y = junction::pnjlim(-(v + d.bv_t), -(v_old + d.bv_t), d.nbvvt, d.vcrit);
                v = -(y.v + d.bv_t);
                limited = limited || y.limited;
            }
            if (limited) {
                ++ctx.noncon;
            }
            // Without limiting, the values from the convergence test are those at v and need no
            // second evaluation.
            if (v == v_new) {
                i = i_now;
                g = g_now;
                have_dc = true;
            }
        }
        if (!have_dc) {
            std::tie(i, g) = d.dc(v, gmin);
        }
        // Charge is computed before the parallel term joins i, because the resistor current stores
        // no charge.
        auto [q, c] = d.charge(v, i, g, gmin);
        i += gp * v;
        const double gt = g + gp;
        d.cap = c;
        d.gtot = gt;

        if (d.vp_tt <= 0.0) {
            // Both values describe the previous load and must be taken before the slots change.
            // The difference of the two conductances is the part that came from the charge.
            const double i_old_tot = s0[b + ST_I] + s0[b + ST_IQ];
            const double c_old = s0[b + ST_GEQ] - s0[b + ST_G];
            s0[b + ST_Q] = q;
            if (d.is_ideal()) {
                s0[b + ST_REGION] = ideal_region(*d.params.ideal, v);
            }
            s0[b + ST_V] = v;
            s0[b + ST_I] = i;
            s0[b + ST_G] = gt;
            // integrate works on a pair of slots: the charge current is read back from ST_IQ, the
            // slot after ST_Q. A zero coefficient leaves the junction with its static current
            // alone.
            const double c0 = ctx.integrate(b + ST_Q);
            double itot = i, geq = gt;
            if (c0 != 0.0) {
                itot = i + s0[b + ST_IQ];
                geq = gt + c0 * c;
                if (!init && std::isfinite(c_old)) {
                    double dv = v_new - v_old;
                    // Asks for another iteration when the voltage move shifts the charge current
                    // beyond tolerance. Tiny moves and shifts below roundoff are passed over, as
                    // they could keep the loop from settling.
                    if (std::fabs(dv) > 1e-12 * std::fabs(v_new) + 1e-9 &&
                        std::fabs(c_old * dv) > ctx.roundoff &&
                        !ctx.current_converged(i_old_tot + c_old * dv, i_old_tot)) {
                        ++ctx.noncon;
                    }
                }
            }
            s0[b + ST_GEQ] = geq;
            // The line through (v, itot) with slope geq is stamped. Node voltage is series times
            // junction voltage, so the conductance is divided by series, while the constant itot -
            // v * geq is not.
            ctx.template put_g<Split>(d.jslots, geq / d.series);
            ctx.template put_i<Split>(d.internal, d.cathode, itot - v * geq);
            if (d.internal != d.anode) {
                ctx.template put_g<Split>(d.sslots, d.gs);
            }
            continue;
        }

        const double rs = 1.0 / d.gs;
        const double tt = d.params.tt;
        const double i_rs = ctx.x[d.rs_branch];
        const double x_q = ctx.x[d.q_branch];
        const auto& r = d.rec_slots;
        // The branch row states V(anode) - V(internal) = rs * i + d(flux)/dt with flux = vp_tt *
        // rs * i: a resistor with an inductance in series. The terms in c0 are the derivative's
        // dependence on the new current.
        s0[b + ST_FLUX] = d.vp_tt * rs * i_rs;
        const double c0 = ctx.integrate(b + ST_FLUX);
        ctx.template put<Split>(r[0], 1.0);
        ctx.template put<Split>(r[1], -1.0);
        ctx.template put<Split>(r[2], 1.0);
        ctx.template put<Split>(r[3], -1.0);
        ctx.template put<Split>(r[4], -(rs + c0 * d.vp_tt * rs));
        ctx.template put_rhs<Split>(d.rs_branch, s0[b + ST_VFLUX] - c0 * d.vp_tt * rs * i_rs);

        // The q row makes the stored charge Q follow the static charge q with a lag: Q + vp_tt *
        // dQ/dt = q. The unknown is x_q = Q / tt, so the row is divided by tt.
        s0[b + ST_Q] = tt * x_q;
        ctx.integrate(b + ST_Q);
        // hist is the part of dQ/dt that does not depend on the present x_q. It enters the
        // right-hand sides, and r[8] and r[9] carry the rest, c0 * tt * x_q, into the node rows.
        const double hist = s0[b + ST_IQ] - c0 * tt * x_q;
        const double cq = c / (tt * d.series);
        ctx.template put<Split>(r[5], 1.0 + c0 * d.vp_tt);
        ctx.template put<Split>(r[6], -cq);
        ctx.template put<Split>(r[7], cq);
        ctx.template put_rhs<Split>(d.q_branch, (q - d.vp_tt * hist - c * v) / tt);

        s0[b + ST_V] = v;
        s0[b + ST_I] = i;
        s0[b + ST_G] = gt;
        ctx.template put_g<Split>(d.jslots, gt / d.series);
        ctx.template put_i<Split>(d.internal, d.cathode, i + hist - v * gt);
        ctx.template put<Split>(r[8], c0 * tt);
        ctx.template put<Split>(r[9], -c0 * tt);
    }
}

// The same equations as in load_devs with c0 replaced by j * omega and no right-hand side.
// Conductance and capacitance are those of the last load.
void DiodeGroup::load_ac(AcCtx& ctx) {
    using Cx = std::complex<double>;
    const double w = ctx.omega;
    for (const Diode& d : diodes) {
        if (d.vp_tt <= 0.0) {
            ctx.stamp_y(d.jslots, Cx(d.gtot / d.series, w * d.cap / d.series));
            if (d.internal != d.anode) {
                ctx.stamp_g(d.sslots, d.gs);
            }
            continue;
        }
        const double rs = 1.0 / d.gs;
        const double tt = d.params.tt;
        const auto& r = d.rec_slots;
        const double cq = d.cap / (tt * d.series);
        ctx.add_re(r[0], 1.0);
        ctx.add_re(r[1], -1.0);
        ctx.add_re(r[2], 1.0);
        ctx.add_re(r[3], -1.0);
        ctx.add(r[4], Cx(-rs, -w * d.vp_tt * rs));
        ctx.stamp_g(d.jslots, d.gtot / d.series);
        ctx.add(r[5], Cx(1.0, w * d.vp_tt));
        ctx.add_re(r[6], -cq);
        ctx.add_re(r[7], cq);
        ctx.add(r[8], Cx(0.0, w * tt));
        ctx.add(r[9], Cx(0.0, -w * tt));
    }
}

void DiodeGroup::noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) {
    const std::vector<double>& s0 = ctx.states[0];
    for (const Diode& d : diodes) {
        if (d.main) {
            continue;
        }
        const double i = s0[d.state + ST_I];
        const double f = ctx.freq;
        if (d.is_level2()) {
            out.push_back(NoiseSrc::pair(d.internal, d.cathode, d.name, "sid", ctx.shot(i)));
        } else if (d.is_ideal()) {
            double v = (ctx.x[d.internal] - ctx.x[d.cathode]) / d.series;
            double g = d.dc(v, 0.0).second;
            out.push_back(NoiseSrc::pair(d.internal, d.cathode, d.name, "rs", ctx.thermal(g)));
            out.push_back(NoiseSrc::pair(d.internal, d.cathode, d.name, "sid", ctx.shot(i)));
            out.push_back(NoiseSrc::pair(d.internal, d.cathode, d.name, "fid",
                                         NoiseCtx::flicker(d.params.kf, d.params.af, i, f)));
        } else {
            // A diode without series resistance still gets its "rs" entry, with value zero, so the
            // list of sources keeps its shape.
            double rs = d.anode == d.internal ? 0.0 : ctx.thermal(d.gs);
            out.push_back(NoiseSrc::pair(d.anode, d.internal, d.name, "rs", rs));
            // The added 2 * is_t / n makes the shot noise at zero current equal the thermal noise
            // of the junction's slope there, is_t / nvt.
            double sid = ctx.shot(i + 2.0 * d.is_t / d.params.n) + ctx.thermal(ctx.params.gmin);
            out.push_back(NoiseSrc::pair(d.internal, d.cathode, d.name, "sid", sid));
            out.push_back(NoiseSrc::pair(d.internal, d.cathode, d.name, "fid",
                                         NoiseCtx::flicker(d.params.kf, d.params.af, i, f)));
        }
    }
}

double DiodeGroup::trunc(TruncCtx& ctx, Solution x, Solution x_prev) {
    return trunc_range(ctx, x, x_prev, 0, diodes.size());
}

double DiodeGroup::trunc_range(TruncCtx& ctx, Solution, Solution, std::size_t begin, std::size_t end) {
    double h = semi::kInf;
    const double step = ctx.integ.h[0];
    const std::vector<double>& s0 = ctx.states[0];
    const std::vector<double>& s1 = ctx.states[1];
    for (std::size_t di = begin; di < end; ++di) {
        const Diode& d = diodes[di];
        const std::size_t b = d.state;
        // An ideal diode that changed region and moved by more than 1 V asks for an eighth of the
        // step: 8 ns becomes 1 ns. The test against min_step keeps that eighth above the minimum.
        if (d.is_ideal() && s0[b + ST_REGION] != s1[b + ST_REGION] &&
            std::fabs(s0[b + ST_V] - s1[b + ST_V]) > 1.0 && step > 8.0 * ctx.min_step) {
            ctx.landing = true;
            double k = 0.125 * step;
            if (k < h) {
                h = k;
            }
        }
        if (d.cap != 0.0 || d.cj0_t != 0.0 || d.params.tt != 0.0) {
            double k = ctx.charge_step(b + ST_Q);
            if (k < h) {
                h = k;
            }
        }
    }
    return h;
}

void DiodeGroup::accept(Solution, States& st, double) {
    for (const Diode& d : diodes) {
        if (d.is_ideal()) {
            continue;
        }
        const std::size_t b = d.state;
        if (d.params.tt != 0.0) {
            double a = st[1][b + ST_IQ], p = st[2][b + ST_IQ], c = st[3][b + ST_IQ];
            // Charge current that flips sign over three points at similar size is ringing: 2, -3,
            // 2 mA raises the event. Currents up to 1 uA are ignored.
            if (a * p < 0.0 && p * c < 0.0 && near2(a, p) &&
                std::max(std::fabs(a), std::fabs(p)) > 1e-6 && near2(p, c)) {
                event = true;
            }
            continue;
        }
        double g1 = st[1][b + ST_G], g2 = st[2][b + ST_G];
        double i1 = st[1][b + ST_I], i2 = st[2][b + ST_I];
        double imax = std::max(std::fabs(i1), std::fabs(i2));
        // Switching shows as a conductance change by more than 10^4 between two points: 0.1 to
        // 1e-6 counts as turning off. That direction also needs a non-negative total current at
        // the earlier index 2; turning on does not.
        if (g2 * 1e-4 > g1 && imax > 1e-6 && i2 + st[2][b + ST_IQ] >= 0.0) {
            event = true;
        } else if (g1 * 1e-4 > g2 && imax > 1e-6) {
            event = true;
        }
    }
}

// Reading clears the flag, so one event is reported once.
bool DiodeGroup::take_event() {
    bool e = event;
    event = false;
    return e;
}

void DiodeGroup::outputs(std::vector<OutVar>& out) const {
    for (const Diode& d : diodes) {
        if (!d.main) {
            semi::push_currents(out, {"I"}, d.name);
        }
    }
}

bool DiodeGroup::shares_series(const Diode& d) const {
    if (!cshuntintern || !d.main) {
        return false;
    }
    const Diode& m = diodes[*d.main];
    // With no series resistance the two nodes coincide, and the sidewall current must still be
    // added to the output.
    return d.internal == m.internal && m.internal != m.anode;
}

void DiodeGroup::eval_outputs(Solution x, const States& states, std::vector<double>& out) {
    // out may already hold values of other groups; the size test keeps a sidewall from adding to
    // one of those. Values follow the order of outputs, one per main junction.
    const std::size_t first = out.size();
    for (const Diode& d : diodes) {
        double i;
        if (d.vp_tt > 0.0) {
            i = x[d.rs_branch];
        } else if (shares_series(d)) {
            i = 0.0;
        } else if (cshuntintern && d.internal != d.anode) {
            // Measured across the resistor, the current covers everything that leaves the internal
            // node, not the junction alone.
            i = (x[d.anode] - x[d.internal]) * d.gs;
        } else {
            i = states[0][d.state + ST_I] + states[0][d.state + ST_IQ];
        }
        if (!d.main) {
            out.push_back(i);
        } else if (out.size() > first) {
            // add builds every sidewall junction right after its main one
            out.back() += i;
        }
    }
}

void DiodeGroup::eval_outputs_ac(std::span<const std::complex<double>> x, double w,
                                 std::vector<std::complex<double>>& out) {
    using Cx = std::complex<double>;
    const std::size_t first = out.size();
    for (const Diode& d : diodes) {
        Cx i;
        if (d.vp_tt > 0.0) {
            i = x[d.rs_branch];
        } else if (shares_series(d)) {
            i = 0.0;
        } else if (cshuntintern && d.internal != d.anode) {
            i = d.gs * (x[d.anode] - x[d.internal]);
        } else {
            // gtot and cap are per junction, so the node voltage is divided by series, as in the
            // stamp of load_ac.
            i = Cx(d.gtot, w * d.cap) * (x[d.internal] - x[d.cathode]) / d.series;
        }
        if (!d.main) {
            out.push_back(i);
        } else if (out.size() > first) {
            out.back() += i;
        }
    }
}

// gtot and cap are not touched and stay those of the old temperature until the next load.
Status DiodeGroup::set_temp(const SimParams&, double temp) {
    for (Diode& d : diodes) {
        d.update_temp(temp);
    }
    return {};
}

}  // namespace ostrel_sim::devices::diode
