/*
 * Works out one BSIM4 transistor's currents, charges and derivatives at a set of node voltages and
 * adds them to the solver's matrix entries and right-hand side. load_constants fills in.k first,
 * because load and the functions under it read it. load then limits the voltages, evaluates the
 * channel, tunnelling and charges in a mode frame whose drain voltage is never negative, and turns
 * the results back to the device's own drain and source. Derivatives travel with the values as
 * dual numbers. Inst carries results between calls: the last load's currents and conductances feed
 * the next convergence test, and acload builds the small-signal matrices from them.
 */
#include "bsim4/bsim4_load.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "bsim4/bsim4_temp.hpp"
#include "ostrel_device_api/ad.hpp"
#include "ostrel_device_api/junction.hpp"

namespace ostrel_sim::devices::bsim4 {

using L = Local;
// Row, column and group of each matrix entry the device may write. Entries of group R are stamped
// only with a gate-resistance mode, those of B only with rbodymod and those of D only with rdsmod.
// Entries of one group stand together, because the finite check at the end of load walks M in
// index ranges, not entry by entry.
const std::array<EntryDef, kEntries> kEntryTable = {{
    {LDP, LBP, Group::A}, {LGP, LBP, Group::A}, {LSP, LBP, Group::A}, {LBP, LDP, Group::A},
    {LBP, LGP, Group::A}, {LBP, LSP, Group::A}, {LBP, LBP, Group::A},
    {LD, LD, Group::A}, {LGP, LGP, Group::A}, {LS, LS, Group::A}, {LDP, LDP, Group::A}, {LSP, LSP, Group::A},
    {LD, LDP, Group::A}, {LGP, LDP, Group::A}, {LGP, LSP, Group::A}, {LS, LSP, Group::A}, {LDP, LSP, Group::A},
    {LDP, LD, Group::A}, {LDP, LGP, Group::A}, {LSP, LGP, Group::A}, {LSP, LS, Group::A}, {LSP, LDP, Group::A},
    {LQ, LQ, Group::A}, {LQ, LBP, Group::A}, {LQ, LDP, Group::A}, {LQ, LSP, Group::A}, {LQ, LGP, Group::A},
    {LDP, LQ, Group::A}, {LSP, LQ, Group::A}, {LGP, LQ, Group::A},
    {LG, LG, Group::R}, {LG, LGP, Group::R}, {LGP, LG, Group::R}, {LG, LDP, Group::R}, {LG, LSP, Group::R},
    {LG, LBP, Group::R},
    {LGM, LDP, Group::R}, {LGM, LGP, Group::R}, {LGM, LGM, Group::R}, {LGM, LG, Group::R}, {LGM, LSP, Group::R},
    {LGM, LBP, Group::R}, {LDP, LGM, Group::R}, {LGP, LGM, Group::R}, {LG, LGM, Group::R}, {LSP, LGM, Group::R},
    {LBP, LGM, Group::R},
    {LDP, LDB, Group::B}, {LSP, LSB, Group::B}, {LDB, LDP, Group::B}, {LDB, LDB, Group::B}, {LDB, LBP, Group::B},
    {LDB, LB, Group::B}, {LBP, LDB, Group::B}, {LBP, LB, Group::B}, {LBP, LSB, Group::B}, {LSB, LSP, Group::B},
    {LSB, LBP, Group::B}, {LSB, LB, Group::B}, {LSB, LSB, Group::B}, {LB, LDB, Group::B}, {LB, LBP, Group::B},
    {LB, LSB, Group::B}, {LB, LB, Group::B},
    {LD, LGP, Group::D}, {LD, LSP, Group::D}, {LD, LBP, Group::D}, {LS, LDP, Group::D}, {LS, LGP, Group::D},
    {LS, LBP, Group::D},
}};

namespace {

using D = ad::Dual<3>;  // oriented gate, drain and bulk voltages against the source
// Derivative lanes of a D. There is no lane for the source: currents and charges depend on voltage
// differences alone, so a source derivative is minus the sum of the three, as in gcrgs below.
enum { VG = 0, VD = 1, VB = 2 };

constexpr double EPS0 = 8.85418e-12;
// Equal to 11.7 times EPS0. The two serve as a pair: mtrlmod 0 takes this constant, other values
// build the permittivity from EPS0 and the card's relative one.
constexpr double EPSSI = 1.03594e-10;
// The thermal voltage given to pnjlim for its step size. It stays the same whatever the circuit
// temperature, so it shapes the path of the iteration and not the solution.
constexpr double VT_LIMIT = 0.025864186384551;

D cst(double c) { return D::cst(c); }

using D1 = ad::Dual<1>;

// x / c for a constant c whose reciprocal inv was kept: the value and
// derivatives of the division, which works the reciprocal out every time.
template <std::size_t N>
ad::Dual<N> over(const ad::Dual<N>& x, double c, double inv) {
    // The value is still divided, since multiplying by a rounded reciprocal can differ in the last
    // bit; inv serves the derivative lanes only.
    return ad::chain(x, x.v / c, inv);
}

// A function of control k alone, carried on one lane, as a D.
D on_lane(const D1& x, std::size_t k) {
    // The lanes not written keep the zeros a default D starts with.
    D r;
    r.v = x.v;
    r.d[k] = x.d[0];
    return r;
}

// (value, derivative) of the trap-assisted tunnelling exponential.
struct VD2 {
    double v, d;
};
// Above the threshold the exponential goes on as a straight line of slope MAX_EXP, so Newton still
// sees a slope there; below it the value is flat at MIN_EXP with slope zero. The derivative is by
// a, and the caller multiplies by the slope of a in the voltage. exp_limited further down is flat
// on both sides instead.
VD2 dexp2(double a) {
    if (a > EXP_THRESHOLD) return {MAX_EXP * (1.0 + a - EXP_THRESHOLD), MAX_EXP};
    if (a < -EXP_THRESHOLD) return {MIN_EXP, 0.0};
    const double e = std::exp(a);
    return {e, e};
}

// epsgate is the gate's permittivity; T1 and inv_T1 the charge factor
// 1e6 q epsgate ngate / coxe^2 and its reciprocal. Inlined: every load
// takes it, and a call hands the dual back through memory.
template <std::size_t N>
[[gnu::always_inline]] inline ad::Dual<N> poly_depletion(double phi, double ngate, double epsgate, double T1,
                                                         double inv_T1, const ad::Dual<N>& Vg) {
    using DN = ad::Dual<N>;
    // Outside these limits the gate voltage passes through unchanged. With ngate at its default of
    // 0, T1 is zero and inv_T1 infinite, and this test is what keeps them from being used.
    if (ngate > 1e18 && ngate < 1e25 && Vg.v > phi && epsgate != 0.0) {
        const DN T8 = Vg - phi;
        // T2 is T1 * (T4 - 1) written as a quotient, which avoids subtracting two nearly equal
        // numbers when T1 is large. T2 and T3 add up to T8, and T3 is the part of the voltage lost
        // in the gate.
        const DN T4 = ad::sqrt(1.0 + over(2.0 * T8, T1, inv_T1));
        const DN T2 = 2.0 * T8 / (T4 + 1.0);
        const DN T3 = over(0.5 * T2 * T2, T1, inv_T1);
        // A smooth upper limit of 1.12 on the loss T3. The constant 0.224 is 4 * 0.05 * 1.12, so
        // no loss maps to no loss: for T3 = 0, T7 is 1.07, T6 is sqrt(1.1449 + 0.224) = 1.17 and
        // T5 is 1.12 - 0.5 * 2.24 = 0. For a large T3, T5 tends to 1.12.
        const DN T7 = 1.12 - T3 - 0.05;
        const DN T6 = ad::sqrt(T7 * T7 + 0.224);
        const DN T5 = 1.12 - 0.5 * (T7 + T6);
        return Vg - T5;
    }
    return Vg;
}

// The same on one lane, for the leakage's terminal voltages.
double poly_depletion_value(const SizeDep& p, const Inst& in, double epsgate, double vg, double& dvg) {
    const ad::Dual<1> r =
        poly_depletion(in.k.phig, p.ngate, epsgate, in.k.pd_t1, in.k.inv_pd_t1, ad::Dual<1>::var(vg, 0));
    dvg = r.d[0];
    return r.v;
}

// a / b for a b without derivatives whose reciprocal inv was kept: the
// steps of the division of two duals, without working out the reciprocal.
template <std::size_t N>
ad::Dual<N> over_const(const ad::Dual<N>& a, double inv) {
    ad::Dual<N> r;
    r.v = a.v * inv;
    // The product with 0.0 stands for the divisor's derivative. It changes nothing for a finite
    // r.v and makes the lanes NaN for an infinite one, so it must not be simplified away.
    for (std::size_t i = 0; i < N; ++i) r.d[i] = (a.d[i] - r.v * 0.0) * inv;
    return r;
}

// What the channel step hands on.
struct Channel {
    // In the mode frame, with derivatives by its gate, drain and bulk voltages. The currents are
    // those of one finger; load multiplies by nf afterwards.
    D cdrain, csub, Vgs_eff, Vbseff, Vgsteff, Vdseff, Vth, Coxeff, Abulk0, beta, Ids, n, Vgst, sqrtPhis;
};

// The channel terms of the body bias alone (steps 1 and 2, and the bias
// parts of step 6), each a function of Vbs on one lane.
void body_terms(const Model& m, const SizeDep& p, const Inst& in, double T, double Vbs, double toxe,
                double epssub, BodyTerms& b) {
    const D1 Vb = D1::var(Vbs, 0);
    const double Vtm = m.vtm, Leff = p.leff;
    // 1. Effective body bias.
    D1 Vbseff1;
    {
        // A smooth lower limit of vbsc on the body bias. vbsc has to be negative for the root to
        // stay real. For Vbs = 0 and vbsc = -3, T0 is 2.999 and T1 is sqrt(8.994001 + 0.012) =
        // 3.001, which gives -3 + 3 = 0, so an unbiased body is left alone. The second form is
        // algebraically the same as the first and avoids the cancellation of T0 + T1 when T0 is
        // negative.
        const D1 T0 = Vb - in.vbsc - 0.001;
        const D1 T1 = ad::sqrt(T0 * T0 - 0.004 * in.vbsc);
        Vbseff1 = T0.v >= 0.0 ? in.vbsc + 0.5 * (T0 + T1) : in.vbsc * (1.0 - 0.002 / (T1 - T0));
        // The matching upper limit, at 0.95 phi. It keeps Phis above 0.05 phi, so the square root
        // and the divisions by sqrtPhis1 below stay finite for a forward-biased body.
        const double T9 = 0.95 * p.phi;
        const D1 U0 = T9 - Vbseff1 - 0.001;
        const D1 U1 = ad::sqrt(U0 * U0 + 0.004 * T9);
        Vbseff1 = T9 - 0.5 * (U0 + U1);
    }
    const D1 Phis = p.phi - Vbseff1;
    const D1 sqrtPhis1 = ad::sqrt(Phis);
    // The depletion width grows with the square root of the surface potential and equals Xdep0 at
    // zero body bias.
    const D1 Xdep = p.Xdep0 * sqrtPhis1 / p.sqrtPhi;
    // 2. Threshold voltage.
    auto dvt2f = [](double k, const D1& vb) {
        const D1 T0 = k * vb;
        return T0.v >= -0.5 ? 1.0 + T0 : (1.0 + 3.0 * T0) / (3.0 + 8.0 * T0);
    };
    auto thetaf = [](const D1& x) {
        // This is 1 / (2 cosh x - 2) multiplied through by exp(x). The MIN_EXP term keeps the
        // denominator above zero at x = 0, where (e - 1)^2 vanishes. Beyond the threshold the
        // value is a tiny constant with no slope.
        if (x.v < EXP_THRESHOLD) {
            const D1 e = ad::exp(x);
            return e / ((e - 1.0) * (e - 1.0) + 2.0 * e * MIN_EXP);
        }
        return D1::cst(1.0 / (MAX_EXP - 2.0));
    };
    const D1 sqrtXdep = ad::sqrt(Xdep);
    const D1 lt1 = m.factor1 * sqrtXdep * dvt2f(p.dvt2, Vbseff1);
    const D1 ltw = m.factor1 * sqrtXdep * dvt2f(p.dvt2w, Vbseff1);
    const D1 Theta0_1 = thetaf(p.dvt1 * Leff / lt1);
    b.thetavth = p.dvt0 * Theta0_1.v;
    const double V0 = p.vbi - p.phi;
    const D1 Delt_vth = p.dvt0 * Theta0_1 * V0;
    const D1 T5w = thetaf(p.dvt1w * p.weff * Leff / ltw);
    const D1 T2w = p.dvt0w * T5w * V0;
    const double TempRatio = T / m.tnom - 1.0;
    const D1 T1t = p.k1ox * (std::sqrt(1.0 + p.lpe0 / Leff) - 1.0) * p.sqrtPhi +
                   (p.kt1 + p.kt1l / Leff + p.kt2 * Vbseff1) * TempRatio;
    const double Vth_NarrowW = toxe * p.phi / (p.weff + p.w0);
    D1 T3 = in.eta0 + p.etab * Vbseff1;
    // Keeps the drain-induced barrier coefficient positive. At 1e-4 the replacement also gives
    // 1e-4 with slope 1, and it falls no lower than 5e-5: T3 = 0 gives 2e-4 / 3 = 6.7e-5.
    if (T3.v < 1.0e-4) {
        const D1 T9 = 1.0 / (3.0 - 2.0e4 * T3);
        T3 = (2.0e-4 - T3) * T9;
    }
    // Kept apart from Vth because it multiplies the drain voltage, on which the stored terms must
    // not depend. channel applies the product.
    b.dibl = T3 * p.theta0vb0;
    const double Lpe_Vb = std::sqrt(1.0 + p.lpeb / Leff);
    // The threshold at zero drain bias. Multiplying by type turns a PMOS threshold of -0.7 into
    // +0.7, since the whole evaluation runs in NMOS polarity.
    b.Vth = m.type * in.vth0 + (p.k1ox * sqrtPhis1 - p.k1 * p.sqrtPhi) * Lpe_Vb - in.k2ox * Vbseff1 - Delt_vth -
            T2w + (p.k3 + p.k3b * Vbseff1) * Vth_NarrowW + T1t;
    // Depletion capacitance per area, permittivity over depletion width; it feeds the slope factor
    // n in channel.
    b.tmp1 = epssub / Xdep;
    b.nstar = Vtm / 1.60219e-19 * (m.coxe + b.tmp1.v + p.cit);
    b.Vbseff = Vbseff1;
    b.sqrtPhis = sqrtPhis1;
    b.Theta0 = Theta0_1;
    // 6. The bulk charge factor's body-bias parts.
    {
        // T1 is how fast the threshold falls as Vbseff rises, from the square-root, k2 and
        // narrow-width terms of Vth. A term with body bias added to those parts of Vth belongs
        // here too.
        const D1 T1 = 0.5 * p.k1ox * Lpe_Vb / sqrtPhis1 + in.k2ox - p.k3b * Vth_NarrowW;
        const D1 T5 = Leff / (Leff + 2.0 * ad::sqrt(p.xj * Xdep));
        const D1 T2 = p.a0 * T5 + p.b0 / (p.weff + p.b1);
        D1 A0 = 1.0 + T1 * T2;
        // Stored before the limit below, because channel first subtracts Aslope * Vgsteff and then
        // applies the limit to the difference. Storing the limited A0 would limit it twice.
        // Abulk0, the factor at zero gate drive, does take the limited value.
        b.A0 = A0;
        b.Aslope = T1 * (p.ags * p.a0) * T5 * T5 * T5;
        // At 0.1 both forms give 0.1 with slope 1; for very negative A0 the fraction settles at
        // 0.05, so the bulk charge factor never reaches zero.
        if (A0.v < 0.1) A0 = (0.2 - A0) / (3.0 - 20.0 * A0);
        const D1 K = p.keta * Vbseff1;
        // 1 / (1 + K) would blow up at K = -1. From -0.9 down a fraction takes over that starts
        // from the same value, 10, with the same slope, -100, and levels off at 20.
        b.keta = K.v >= -0.9 ? 1.0 / (1.0 + K) : (17.0 + 20.0 * K) / (0.8 + K);
        b.Abulk0 = A0 * b.keta;
    }
}

// Inlined into the load, which then holds the result where it is made
// instead of copying fourteen duals out.
[[gnu::always_inline]] inline Channel channel(const Model& m, const SizeDep& p, Inst& in, double T, double Vgs,
                                              double Vds, double Vbs, double toxe, double epssub) {
    // The body-bias terms hang on Vbs alone and the poly-depletion on Vgs
    // alone: they run on one lane and are widened. The body-bias terms are
    // kept from the last evaluation at the same Vbs.
    const D Vd = D::var(Vds, VD);
    const double Vtm = m.vtm, Vtm0 = m.vtm0, Leff = p.leff;
    BodyTerms& b = in.body;
    // Bit patterns are compared instead of values, so 0.0 and -0.0 count as different and a NaN
    // equals itself. The key holds Vbs and T alone: after a change to the model, size or set-up
    // values that body_terms reads, valid has to be cleared, or the old terms are used again.
    const auto vbs_bits = std::bit_cast<std::uint64_t>(Vbs);
    const bool same_T = std::bit_cast<std::uint64_t>(b.T) == std::bit_cast<std::uint64_t>(T);
    if (!b.valid || b.vbs_bits != vbs_bits || !same_T) {
        body_terms(m, p, in, T, Vbs, toxe, epssub, b);
        b.valid = true;
        b.vbs_bits = vbs_bits;
        b.T = T;
    }
    in.thetavth = b.thetavth;
    in.nstar = b.nstar;
    // The one place where the drain voltage lowers the threshold in proportion. From here on Vth
    // has derivatives in both VB and VD.
    const D DIBL_Sft = on_lane(b.dibl, VB) * Vd;
    D Vth = on_lane(b.Vth, VB) - DIBL_Sft;
    const D Vbseff = on_lane(b.Vbseff, VB), sqrtPhis = on_lane(b.sqrtPhis, VB);
    const D Theta0 = on_lane(b.Theta0, VB), tmp1 = on_lane(b.tmp1, VB);
    const LoadConst& k = in.k;
    const D tmp4 =
        over(p.nfactor * tmp1 + (p.cdsc + p.cdscb * Vbseff + p.cdscd * Vd) * Theta0 + p.cit, m.coxe, k.inv_coxe);
    // The limit of dvt2f in body_terms, applied to the subthreshold slope factor: n never falls
    // below 3/8, so nVtm stays a usable divisor.
    const D n = tmp4.v >= -0.5 ? 1.0 + tmp4 : (1.0 + 3.0 * tmp4) / (3.0 + 8.0 * tmp4);
    if (p.dvtp0 > 0.0) {
        // The drain shift of pocket-implanted devices. T3p is longer than Leff, so the logarithm
        // is negative and the threshold goes up; as Vd rises the exponential dies away and, for a
        // positive dvtp1, the rise becomes smaller.
        const D T0 = -p.dvtp1 * Vd;
        const D T2 = T0.v < -EXP_THRESHOLD ? cst(MIN_EXP) : ad::exp(T0);
        const D T3p = Leff + p.dvtp0 * (1.0 + T2);
        const D T4 = (m.tempmod < 2.0 ? Vtm : Vtm0) * ad::ln(Leff / T3p);
        Vth = Vth - n * T4;
    }
    // Kept for the voltage limiting of the next load, which reads in.von before this function runs
    // again.
    in.von = Vth.v;
    // 3. Poly-silicon depletion.
    const double epsgate = m.mtrlmod == 0.0 ? EPSSI : m.epsrgate * EPS0;
    const D Vgs_eff = on_lane(poly_depletion(k.phig, p.ngate, epsgate, k.pd_t1, k.inv_pd_t1, D1::var(Vgs, 0)), VG);
    // 4. Effective gate overdrive.
    const D Vgst = Vgs_eff - Vth;
    const D nVtm = n * Vtm;
    D T10;
    {
        // Numerator of the gate overdrive, nVtm * ln(1 + exp(T2)). It tends to mstar * Vgst well
        // above threshold and to a small positive constant well below. The outer branches are the
        // limits of the same formula, taken before the exponential leaves its range.
        const D T2 = p.mstar * Vgst / nVtm;
        if (T2.v > EXP_THRESHOLD)
            T10 = p.mstar * Vgst;
        else if (T2.v < -EXP_THRESHOLD)
            T10 = nVtm * std::log(1.0 + MIN_EXP);
        else
            T10 = nVtm * ad::ln(1.0 + ad::exp(T2));
    }
    D T9;
    {
        // Denominator of the overdrive. In strong inversion the exponential vanishes, T9 tends to
        // mstar and Vgsteff to Vgst. Well below threshold it dominates, the two n cancel and
        // Vgsteff tends to Vtm * cdep0 / coxe * exp((Vgst - voffcbn) / nVtm), which is the
        // subthreshold slope. The two limits come from load_constants with the exponential already
        // in them.
        const D T2 = (p.voffcbn - (1.0 - p.mstar) * Vgst) / nVtm;
        if (T2.v < -EXP_THRESHOLD)
            T9 = p.mstar + n * k.coxe_min_cdep0;
        else if (T2.v > EXP_THRESHOLD)
            T9 = p.mstar + n * k.coxe_max_cdep0;
        else
            T9 = p.mstar + n * k.coxe_cdep0 * ad::exp(T2);
    }
    const D Vgsteff = T10 / T9;
    in.Vgsteff = Vgsteff.v;
    // 5. Effective width and series resistance.
    D Weff = p.weff - 2.0 * (p.dwg * Vgsteff + p.dwb * (sqrtPhis - p.sqrtPhi));
    // Keeps the width positive when dwg and dwb eat it up. At 2e-8 both forms agree in value and
    // slope; below, the result never goes under 1e-8, and a width of 0 becomes 1.33e-8.
    if (Weff.v < 2.0e-8) Weff = 2.0e-8 * (4.0e-8 - Weff) / (6.0e-8 - 2.0 * Weff);
    // Stays zero for rdsmod 1, where the series resistances are conductances to the outer drain
    // and source nodes instead of part of the channel current. T3r is about twice T2, hence the
    // 0.5: for T2 = 1 it is 1 + sqrt(1.01) = 2.005.
    D Rds;
    if (m.rdsmod != 1.0) {
        const D T0 = 1.0 + p.prwg * Vgsteff;
        const D T2 = 1.0 / T0 + p.prwb * (sqrtPhis - p.sqrtPhi);
        const D T3r = T2 + ad::sqrt(T2 * T2 + 0.01);
        Rds = p.rdswmin + T3r * (p.rds0 * 0.5);
        in.grdsw = Rds.v > 0.0 ? 1.0 / Rds.v : 0.0;
    }
    // 6. Bulk charge factor.
    D Abulk = on_lane(b.A0, VB) - on_lane(b.Aslope, VB) * Vgsteff;
    // The same limit as in body_terms, needed again because the gate term can push the difference
    // below 0.1. in.Abulk is stored before the keta factor goes in.
    if (Abulk.v < 0.1) Abulk = (0.2 - Abulk) / (3.0 - 20.0 * Abulk);
    in.Abulk = Abulk.v;
    Abulk = Abulk * on_lane(b.keta, VB);
    const D Abulk0 = on_lane(b.Abulk0, VB);
    // 7. Mobility.
    D T5m;
    {
        const double T14 = m.mtrlmod != 0.0 ? 2.0 * m.type * (m.phig - m.easub - 0.5 * m.Eg0 + 0.45) : 0.0;
        // A smooth absolute value of Vth, never below 0.01, which keeps the divisor below positive
        // for a threshold of either sign.
        const D T12 = ad::sqrt(Vth * Vth + 0.0001);
        const D T10u = toxe / (Vgsteff + 2.0 * T12);
        const D udterm = p.ud * Vth * Vth * T10u * T10u;
        // The forms differ in where the body bias enters: mobmod 0 adds uc * Vbseff to the linear
        // coefficient, mobmod 1 multiplies the whole field term by 1 + uc * Vbseff, and the other
        // values use a power eu of the field. The power is taken as exp(eu * ln(T0)), so T0 has to
        // be positive.
        if (m.mobmod == 0.0) {
            const D T3u = over(Vgsteff + 2.0 * Vth - T14, toxe, k.inv_toxe);
            T5m = T3u * (p.ua + p.uc * Vbseff + p.ub * T3u) + udterm;
        } else if (m.mobmod == 1.0) {
            const D T3u = over(Vgsteff + 2.0 * Vth - T14, toxe, k.inv_toxe);
            T5m = T3u * (p.ua + p.ub * T3u) * (1.0 + p.uc * Vbseff) + udterm;
        } else {
            const D T0 = (Vgsteff + in.vtfbphi1) / toxe;
            const D T1 = ad::exp(p.eu * ad::ln(T0));
            T5m = T1 * (p.ua + p.uc * Vbseff) + udterm;
        }
    }
    // The mobility divisor may not reach zero. At T5m = -0.8 both forms give 0.2 with slope 1, and
    // the fraction settles at 0.1.
    const D Denomi = T5m.v >= -0.8 ? 1.0 + T5m : (0.6 + T5m) / (7.0 + 10.0 * T5m);
    const D ueff = in.u0temp / Denomi;
    in.ueff = ueff.v;
    // 8. Saturation voltage.
    const D Esat = 2.0 * in.vsattemp / ueff;
    D EsatL = Esat * Leff;
    in.EsatL = EsatL.v;
    D Lambda;
    // Lambda starts at a2 with no gate drive and moves with a1. A positive a1 raises it smoothly
    // towards 1 but not past it, a negative a1 lowers it towards 0 but not below. For a1 > 0 and
    // Vgsteff = 0, T1 is T0 - 0.0001, the root is T0 + 0.0001, their half sum is T0 and Lambda
    // comes out as a2.
    if (p.a1 == 0.0) {
        Lambda = cst(p.a2);
    } else if (p.a1 > 0.0) {
        const double T0 = 1.0 - p.a2;
        const D T1 = T0 - p.a1 * Vgsteff - 0.0001;
        Lambda = p.a2 + T0 - 0.5 * (T1 + ad::sqrt(T1 * T1 + 0.0004 * T0));
    } else {
        const D T1 = p.a2 + p.a1 * Vgsteff - 0.0001;
        Lambda = 0.5 * (T1 + ad::sqrt(T1 * T1 + 0.0004 * p.a2));
    }
    // c / Lambda, kept from the set-up for a Lambda fixed at a2.
    auto over_lambda = [&](double c, const D& fixed) { return p.a1 == 0.0 ? fixed : c / Lambda; };
    const D Vgst2Vtm = Vgsteff + 2.0 * Vtm;
    const D WVCoxRds = Weff * k.vsat_coxe * Rds;
    D Vdsat;
    // With no series resistance and Lambda = 1 the quadratic's leading coefficient T0 is zero, and
    // the general formula would be 0 / 0. This branch is the root of the linear equation that
    // remains.
    if (Rds.v == 0.0 && Lambda.v == 1.0) {
        Vdsat = EsatL * Vgst2Vtm / (Abulk * EsatL + Vgst2Vtm);
    } else {
        const D T9q = Abulk * WVCoxRds;
        const D T7 = Vgst2Vtm * T9q;
        const D T6 = Vgst2Vtm * WVCoxRds;
        // The saturation voltage solves T0/2 * x^2 - T1 * x + T2 = 0, and the smaller root is the
        // physical one.
        const D T0 = 2.0 * Abulk * (T9q - 1.0 + over_lambda(1.0, k.one_over_lambda));
        const D T1 = Vgst2Vtm * (over_lambda(2.0, k.two_over_lambda) - 1.0) + Abulk * EsatL + 3.0 * T7;
        const D T2 = Vgst2Vtm * (EsatL + 2.0 * T6);
        const D T3q = ad::sqrt(T1 * T1 - 2.0 * T0 * T2);
        Vdsat = (T1 - T3q) / T0;
    }
    in.vdsat = Vdsat.v;
    // 9. Effective drain voltage.
    D Vdseff;
    {
        // A smooth minimum of Vd and Vdsat whose corner is set by delta. For negative T1, deep in
        // saturation, the equivalent second form avoids the cancellation in T1 + T2.
        const D T1 = Vdsat - Vd - p.delta;
        const D T2 = ad::sqrt(T1 * T1 + 4.0 * p.delta * Vdsat);
        Vdseff = T1.v >= 0.0 ? Vdsat - 0.5 * (T1 + T2) : Vdsat * (1.0 - 2.0 * p.delta / (T2 - T1));
        // At zero drain bias the formula gives zero only up to rounding, which would leave a stray
        // current. The VD lane is kept on purpose: cdrain is Ids * Vdseff, so at Vds = 0 this
        // slope is what gives the channel its conductance.
        if (Vds == 0.0) {
            Vdseff.v = 0.0;
            Vdseff.d[VG] = 0.0;
            Vdseff.d[VB] = 0.0;
        }
        // Rounding can leave Vdseff a hair above Vds, and diffVds would then be negative in the
        // output-resistance terms. Only the value is cut; the derivatives stay.
        if (Vdseff.v > Vds) Vdseff.v = Vds;
    }
    in.Vdseff = Vdseff.v;
    const D diffVds = Vd - Vdseff;
    // 10. Velocity overshoot.
    if (m.given.lambda && m.lambda > 0.0) {
        // Overshoot raises the saturation field once the drain voltage passes Vdseff. At diffVds =
        // 0, T6 and T7 are 1 and the factor T10o is exactly 1. As T7 goes to 0 it tends to 1 + T2.
        const D T2 = p.lambda / (Leff * ueff);
        const D T5 = 1.0 / (Esat * p.litl);
        const D T6 = 1.0 + diffVds * T5;
        const D T7 = 2.0 / (T6 * T6 + 1.0);
        D T10o = 1.0 + T2 * (1.0 - T7);
        // Where there is no overshoot the factor's derivatives are dropped along with its effect.
        if (T10o.v == 1.0) T10o = cst(1.0);
        EsatL = EsatL * T10o;
        in.EsatL = EsatL.v;
    }
    // 11. Drain current.
    D Vasat;
    {
        // The Early voltage at the onset of saturation. Without series resistance and with Lambda
        // = 1 it reduces to EsatL + Vdsat.
        const D tmp4v = 1.0 - 0.5 * Abulk * Vdsat / Vgst2Vtm;
        const D T9v = WVCoxRds * Vgsteff;
        const D T0 = EsatL + Vdsat + 2.0 * T9v * tmp4v;
        const D T1 = over_lambda(2.0, k.two_over_lambda) - 1.0 + WVCoxRds * Abulk;
        Vasat = T0 / T1;
    }
    // The inversion charge sits a distance Tcen below the oxide, and the distance shrinks with
    // gate drive. Coxeff is the oxide capacitance in series with that layer, permittivity over
    // Tcen.
    const D Tox0 = over(Vgsteff + in.vtfbphi2, k.tox0, k.inv_tox0);
    const D Tcen = k.ados / (1.0 + ad::exp(k.bdos * ad::ln(Tox0)));
    const D Coxeff = k.epssub_coxp / (epssub + m.coxp * Tcen);
    const D beta = over(ueff * Coxeff * Weff, Leff, k.inv_leff);
    const D AbovVgst2Vtm = Abulk / Vgst2Vtm;
    in.AbovVgst2Vtm = AbovVgst2Vtm.v;
    // A conductance and not yet a current: the factor Vdseff comes in at cdrain. Dividing by 1 +
    // gche * Rds puts the series resistance in.
    const D gche = beta * Vgsteff * (1.0 - 0.5 * Vdseff * AbovVgst2Vtm) / (1.0 + Vdseff / EsatL);
    const D Idl = gche / (1.0 + gche * Rds);
    const D FP = p.fprout <= 0.0 ? cst(1.0) : 1.0 / (1.0 + p.fprout * std::sqrt(Leff) / Vgst2Vtm);
    D PvagTerm;
    {
        const D T9v = p.pvag * Vgsteff / EsatL;
        // Limits 1 + T9v from below. At -0.9 both forms give 0.1 with slope 1, and for very
        // negative T9v the fraction tends to 0.05.
        PvagTerm = T9v.v > -0.9 ? 1.0 + T9v : (0.8 + T9v) / (17.0 + 20.0 * T9v);
    }
    D Cclm, VACLM;
    // With channel length modulation off, or at a drain excess too small to divide by, both terms
    // are set huge so that the logarithm over Cclm below drops out. inv_clm is infinite for pclm =
    // 0, and this test keeps it unread.
    if (p.pclm > MIN_EXP && diffVds.v > 1.0e-10) {
        Cclm = over(FP * PvagTerm * (1.0 + Rds * Idl) * (Leff + Vdsat / Esat), k.clm, k.inv_clm);
        VACLM = Cclm * diffVds;
    } else {
        Cclm = VACLM = cst(MAX_EXP);
    }
    D VADIBL;
    // Each output-resistance effect appears as 1 + diffVds / VA, so MAX_EXP in place of an absent
    // effect's voltage turns its factor into 1.
    if (p.thetaRout > MIN_EXP) {
        const D T8 = Abulk * Vdsat;
        VADIBL = over(Vgst2Vtm - Vgst2Vtm * T8 / (Vgst2Vtm + T8), p.thetaRout, k.inv_thetaRout);
        const D T7 = p.pdiblcb * Vbseff;
        // The same guard against a zero divisor as for keta in body_terms: the two forms meet at
        // 10 for T7 = -0.9.
        VADIBL = T7.v >= -0.9 ? VADIBL / (1.0 + T7) : VADIBL * ((17.0 + 20.0 * T7) / (0.8 + T7));
        VADIBL = VADIBL * PvagTerm;
    } else {
        VADIBL = cst(MAX_EXP);
    }
    D VADITS = cst(MAX_EXP);
    if (p.pdits > MIN_EXP) {
        const D T1 = p.pditsd * Vd.v > EXP_THRESHOLD ? cst(MAX_EXP) : ad::exp(p.pditsd * Vd);
        VADITS = over(1.0 + (1.0 + m.pditsl * Leff) * T1, p.pdits, k.inv_pdits) * FP;
    }
    D VASCBE;
    // pscbe_lim is the drain excess at which the exponent reaches EXP_THRESHOLD. At or below it
    // the voltage is held at pscbe_max, which also covers diffVds = 0.
    if (p.pscbe2 > 0.0) {
        if (diffVds.v > k.pscbe_lim)
            VASCBE = over(Leff * ad::exp(k.pscbe1_litl / diffVds), p.pscbe2, k.inv_pscbe2);
        else
            VASCBE = cst(k.pscbe_max);
    } else {
        VASCBE = cst(MAX_EXP);
    }
    const D Va = Vasat + VACLM;
    const D DITS = p.pdits > MIN_EXP ? 1.0 + diffVds / VADITS : 1.0 + over_const(diffVds, 1.0 / MAX_EXP);
    // The output-resistance factors multiply the current one after the other. Substrate current is
    // taken from Idsa, before the last factor with VASCBE is applied.
    const D Idsa = Idl * (1.0 + diffVds / VADIBL) * DITS * (1.0 + ad::ln(Va / Vasat) / Cclm);
    // Substrate current.
    D Isub;
    {
        // isub_on is false when the alpha coefficients sum to nothing or beta0 is not positive;
        // Isub then keeps its default zero and so do its derivatives. Under beta0_lim the
        // exponential is replaced by MIN_EXP, which avoids dividing by a drain excess of zero.
        if (k.isub_on) {
            const double T2 = k.isub_t2;
            const D T1 = diffVds.v > k.beta0_lim ? T2 * diffVds * ad::exp(-p.beta0 / diffVds)
                                                             : T2 * MIN_EXP * diffVds;
            Isub = T1 * Idsa * Vdseff;
        }
    }
    in.csub = Isub.v;
    in.gbgs = Isub.d[VG];
    in.gbds = Isub.d[VD];
    in.gbbs = Isub.d[VB];
    const D Ids = Idsa * (1.0 + diffVds / VASCBE);
    D cdrain = Ids * Vdseff;
    if (m.given.vtl && m.vtl > 0.0) {
        // vs is the carrier velocity the current implies. Above the limit vtl * tfactor the
        // current is divided by (1 + T1^6)^(1/6): at T1 = 1 it is cut to 0.89 of its value, and
        // well below 1 it hardly changes.
        const D vs = cdrain / (Vgsteff * Coxeff * Weff);
        const D T1 = vs / (p.vtl * p.tfactor);
        if (T1.v > 0.0) {
            const D T2 = 1.0 + T1 * T1 * T1 * T1 * T1 * T1;
            cdrain = cdrain * ad::exp(-ad::ln(T2) / 6.0);
        }
    }
    in.gm = cdrain.d[VG];
    in.gds = cdrain.d[VD];
    in.gmbs = cdrain.d[VB];
    // Floored at 1e-9 so that it never reaches zero.
    in.IdovVds = Ids.v < 1.0e-9 ? 1.0e-9 : Ids.v;
    // 12. Gate-resistance conductances.
    if (in.rgatemod > 1.0 || in.trnqsmod != 0.0 || in.acnqsmod != 0.0) {
        // The channel's reflected conductance seen from the gate. nf is multiplied in here, so
        // gcrg and its derivatives are missing from the finger scaling in load on purpose and must
        // not be added there.
        D g = p.xrcrg1 * (p.xrcrg2 * Vtm * beta + Ids);
        if (in.nf != 1.0) g *= in.nf;
        double gg = g.d[VG], gd = g.d[VD], gb = g.d[VB];
        double gv = g.v;
        // With rgatemod 2 the electrode resistance and the channel part share one branch. The
        // result is the series combination a * g / (a + g), whose slope by g is a^2 / (a + g)^2,
        // the factor f.
        if (in.rgatemod == 2.0) {
            const double f = in.grgeltd * in.grgeltd / ((in.grgeltd + gv) * (in.grgeltd + gv));
            gv = in.grgeltd * gv / (in.grgeltd + gv);
            gg *= f, gd *= f, gb *= f;
        }
        in.gcrg = gv;
        in.gcrgg = gg;
        in.gcrgd = gd;
        in.gcrgb = gb;
        in.gcrgs = -(gg + gd + gb);
    }
    return {cdrain, Isub, Vgs_eff, Vbseff, Vgsteff, Vdseff, Vth, Coxeff, Abulk0, beta, Ids, n, Vgst, sqrtPhis};
}

// The bias-dependent series resistance of one side as a conductance, with
// its derivatives in the gate and bulk voltages against that side.
struct SeriesG {
    double g = 0.0, gg = 0.0, gb = 0.0;
};
// vge is a smooth maximum of 0 and vg - vfbsd, so the resistance falls with gate drive only above
// the flat band. G is the fixed conductance in series with Rs: for G = 0.01 and Rs = 100 the total
// is 0.01 / (1 + 1) = 0.005. The derivatives follow from dg = -g^2 * dRs.
SeriesG series_g(double vg, double vb, double vfbsd, double prwg, double prwb, double rmin, double r0,
                 double G) {
    using D2 = ad::Dual<2>;
    const D2 T0 = D2::var(vg, 0) - vfbsd;
    const D2 vge = 0.5 * (T0 + ad::sqrt(T0 * T0 + 1.0e-4));
    const D2 T2 = 1.0 / (1.0 + prwg * vge) - prwb * D2::var(vb, 1);
    const D2 T3 = T2 + ad::sqrt(T2 * T2 + 0.01);
    const D2 Rs = rmin + T3 * (r0 * 0.5);
    SeriesG s;
    s.g = G / (1.0 + G * Rs.v);
    s.gg = -s.g * s.g * Rs.d[0];
    s.gb = -s.g * s.g * Rs.d[1];
    return s;
}

struct Junction {
    // Current c and conductance g of a bulk junction. Both already include the gmin branch, so
    // callers must not add it again.
    double c = 0.0, g = 0.0;
};

// exp(a), with the call saved at a junction without bias (exp(+-0) is
// exactly 1): a body tied to its source sits there.
double exp_or_one(double a) { return a == 0.0 ? 1.0 : std::exp(a); }

// Inlined, as is junction_charge: a call would pass its dozen values on
// the stack twice a load.
[[gnu::always_inline]] inline Junction diode(const Model& m, double v, double Isat, double Nvtm, double xjbv,
                                             double bv, double XExpBV, double vjmFwd, double vjmRev, double IVjmFwd,
                                             double IVjmRev, double slpFwd, double slpRev, double gmin) {
    Junction j;
    // A junction without saturation current is left as gmin alone, which still gives the matrix a
    // conductance there.
    if (Isat <= 0.0) {
        j.g = gmin;
        j.c = gmin * v;
        return j;
    }
    // Exponential forward current plus breakdown, with no linear extension at either end. XExpBV
    // offsets the breakdown term T1, so the current passes through zero at v = 0 when it equals
    // xjbv * exp(-bv / Nvtm).
    if (m.diomod == 0.0) {
        const double evb = exp_or_one(v / Nvtm);
        const double T1 = xjbv * std::exp(-(bv + v) / Nvtm);
        j.g = Isat * (evb + T1) / Nvtm + gmin;
        j.c = Isat * (evb + XExpBV - T1 - 1.0) + gmin * v;
    } else if (m.diomod == 1.0) {
        // No breakdown here. Beyond vjmFwd the curve goes on as a straight line with the slope
        // IVjmFwd / Nvtm, so a large trial voltage cannot overflow the exponential. Isat is taken
        // off IVjmFwd, unlike in the diomod 2 branch.
        const double T2 = v / Nvtm;
        if (T2 < -EXP_THRESHOLD) {
            j.g = gmin;
            j.c = Isat * (MIN_EXP - 1.0) + gmin * v;
        } else if (v <= vjmFwd) {
            const double e = exp_or_one(T2);
            j.g = Isat * e / Nvtm + gmin;
            j.c = Isat * (e - 1.0) + gmin * v;
        } else {
            const double T0 = IVjmFwd / Nvtm;
            j.g = T0 + gmin;
            j.c = IVjmFwd - Isat + T0 * (v - vjmFwd) + gmin * v;
        }
    } else {
        double evb, devb;
        if (v / Nvtm < -EXP_THRESHOLD) {
            evb = MIN_EXP, devb = 0.0;
        } else {
            evb = exp_or_one(v / Nvtm), devb = evb / Nvtm;
        }
        // With diomod 2 both ends are made linear. Below vjmRev the breakdown current is the line
        // IVjmRev + slpRev * (v - vjmRev), multiplied by exp(v / Nvtm) - 1, hence the product rule
        // in j.g. Above vjmFwd a line of slope slpFwd continues the forward current.
        if (v < vjmRev) {
            const double T1 = evb - 1.0;
            const double T2 = IVjmRev + slpRev * (v - vjmRev);
            j.g = devb * T2 + T1 * slpRev + gmin;
            j.c = T1 * T2 + gmin * v;
        } else if (v <= vjmFwd) {
            const double T1 = (bv + v) / Nvtm;
            double T2, T3;
            if (T1 > EXP_THRESHOLD) {
                T2 = MIN_EXP, T3 = 0.0;
            } else {
                T2 = std::exp(-T1), T3 = -T2 / Nvtm;
            }
            j.g = Isat * (devb - xjbv * T3) + gmin;
            j.c = Isat * (evb + XExpBV - 1.0 - xjbv * T2) + gmin * v;
        } else {
            j.g = slpFwd + gmin;
            j.c = IVjmFwd + slpFwd * (v - vjmFwd) + gmin * v;
        }
    }
    return j;
}

// Trap-assisted tunnelling of one junction component: (T, dT/dv).
VD2 tat(double Vts, double v, double Nvtm) {
    // The exponent is -v / Nvtm * Vts / (Vts - v), which has a pole at v = Vts. From v = 0.999 Vts
    // on, the factor Vts / (Vts - v) is held at 1000. The exponent falls as v rises, and d is
    // given with the sign turned: load adds it to the conductance while it subtracts T - 1 from
    // the current.
    if (Vts - v < Vts * 1e-3) {
        const VD2 e = dexp2(-v / Nvtm * 1000.0);
        return {e.v, e.d * 1000.0 / Nvtm};
    }
    const double T9 = 1.0 / (Vts - v);
    const VD2 e = dexp2(-v / Nvtm * Vts * T9);
    return {e.v, e.d * Vts / Nvtm * (T9 + v * T9 * T9)};
}


// The intrinsic charges of the mode frame as functions of its gate, drain
// and bulk voltages.
struct Charges {
    // The source charge is not kept: it is minus the sum of these three, which is how load gets
    // qsrc.
    D qg, qb, qd;
};

// The C-V gate overdrive: the smooth form, or the DC form's with the C-V
// parameters when cvchargemod asks for it. This and vdseff_cv are inlined:
// a call hands its duals over through memory.
[[gnu::always_inline]] inline D vgsteff_cv(const Model& m, const SizeDep& p, const Channel& ch) {
    const double Vtm = m.vtm;
    const D& n = ch.n;
    const D& Vgst = ch.Vgst;
    // voffcv shifts and noff widens the transition of this form. Its three branches are one
    // softplus function and its two limits, as in step 4 of channel.
    if (m.cvchargemod == 0.0) {
        const D T0 = Vtm * p.noff * n;
        const D VgstNVt = (Vgst - p.voffcv) / T0;
        if (VgstNVt.v > EXP_THRESHOLD) return Vgst - p.voffcv;
        if (VgstNVt.v < -EXP_THRESHOLD) return T0 * std::log(1.0 + MIN_EXP);
        return T0 * ad::ln(1.0 + ad::exp(VgstNVt));
    }
    const D T0 = n * Vtm;
    const D T2 = p.mstarcv * Vgst / T0;
    D T10;
    if (T2.v > EXP_THRESHOLD)
        T10 = p.mstarcv * Vgst;
    else if (T2.v < -EXP_THRESHOLD)
        T10 = n * Vtm * std::log(1.0 + MIN_EXP);
    else
        T10 = n * Vtm * ad::ln(1.0 + ad::exp(T2));
    const D T2p = (p.voffcbncv - (1.0 - p.mstarcv) * Vgst) / T0;
    D E;
    if (T2p.v < -EXP_THRESHOLD)
        E = cst(MIN_EXP);
    else if (T2p.v > EXP_THRESHOLD)
        E = cst(MAX_EXP);
    else
        E = ad::exp(T2p);
    // The same numerator and denominator as Vgsteff in channel, with mstarcv and voffcbncv. It
    // divides by cdep0 on the spot instead of using the constants kept in in.k.
    const D T9 = p.mstarcv + n * m.coxe * E / p.cdep0;
    return T10 / T9;
}

// VdseffCV of the charge models, with its smoothing constants.
[[gnu::always_inline]] inline D vdseff_cv(const D& VdsatCV, const D& Vd) {
    // The smooth minimum of step 9 in channel with a fixed corner of 0.02; the 0.08 is 4 * 0.02.
    // At Vd = 0 the derivatives are cleared together with the value, whereas the channel keeps its
    // drain slope there.
    const D V4 = VdsatCV - Vd - 0.02;
    const D T1 = ad::sqrt(V4 * V4 + 0.08 * VdsatCV);
    D r = V4.v >= 0.0 ? VdsatCV - 0.5 * (V4 + T1) : VdsatCV * (1.0 - 0.04 / (T1 - V4));
    if (Vd.v == 0.0) r = cst(0.0);
    return r;
}

// Charges for all fingers, as CoxWL includes nf, so load does not scale them again. capmod 0 is
// piecewise by region, capmod 1 is smooth, and other values add the charge thickness. In each,
// xpart splits the channel charge at saturation: above 0.5 the drain gets none, below 0.5 it gets
// 40 percent, and exactly 0.5 splits it evenly.
Charges intrinsic(const Model& m, const SizeDep& p, const Inst& in, const Channel& ch, double Vds, double Vbs,
                  double epssub) {
    Charges q;
    const D Vd = D::var(Vds, VD);
    const LoadConst& k = in.k;
    const double CoxWL = k.CoxWL;
    const D& Vgs_eff = ch.Vgs_eff;
    const double xpart = m.xpart;
    if (m.capmod == 0.0) {
        // The body derivative of VbseffCV is taken as 1 here.
        D VbseffCV = D::var(ch.Vbseff.v < 0.0 ? Vbs : ch.Vbseff.v, VB);
        const double Vfb = p.vfbcv;
        const D Vth = Vfb + p.phi + p.k1ox * ch.sqrtPhis;
        const D Vgst = Vgs_eff - Vth;
        const D Arg1 = Vgs_eff - VbseffCV - Vfb;
        // Accumulation: the gate charge is that of a plain capacitor, mirrored in the bulk, and
        // there is no channel charge.
        if (Arg1.v <= 0.0) {
            q.qg = CoxWL * Arg1;
            q.qb = -q.qg;
            q.qd = cst(0.0);
        } else if (Vgst.v <= 0.0) {
            // Depletion: the bulk charge follows a square root. At Arg1 = 0, T2 equals T1 and the
            // charge is zero, so it joins the accumulation branch without a step.
            const double T1 = 0.5 * p.k1ox;
            const D T2 = ad::sqrt(T1 * T1 + Arg1);
            q.qg = CoxWL * p.k1ox * (T2 - T1);
            q.qb = -q.qg;
            q.qd = cst(0.0);
        } else {
            const D AbulkCV = ch.Abulk0 * p.abulkCVfactor;
            const D Vdsat = Vgst / AbulkCV;
            if (Vdsat.v <= Vds) {
                q.qg = CoxWL * (Vgs_eff - Vfb - p.phi - Vdsat / 3.0);
                // The whole channel charge in saturation, two thirds of CoxWL * Vgst and negative.
                // Of it the drain holds nothing, 0.4 or 0.5 depending on xpart, and the bulk
                // closes the balance with the gate.
                const D T2 = -2.0 / 3.0 * CoxWL * Vgst;
                q.qb = -(q.qg + T2);
                q.qd = xpart > 0.5 ? cst(0.0) : (xpart < 0.5 ? 0.4 * T2 : 0.5 * T2);
            } else {
                const D Alphaz = Vgst / Vdsat;
                // Positive in this branch, since Vds is below Vdsat here, so the divisions by T1
                // hold. The channel charge is -2 * T4 * (T1 + T3), which at Vds = 0 comes to
                // -CoxWL * Vgst.
                const D T1 = 2.0 * Vdsat - Vd;
                const D T2 = Vd / (3.0 * T1);
                const D T3 = T2 * Vd;
                const D T4 = 0.25 * CoxWL * Alphaz;
                q.qg = CoxWL * (Vgs_eff - Vfb - p.phi - 0.5 * (Vd - T3));
                if (xpart > 0.5) {
                    q.qd = T4 * (2.0 * Vd - T1 - 3.0 * T3);
                    q.qb = -(q.qg + q.qd + T4 * (T3 - T1 - 2.0 * Vd));
                } else if (xpart < 0.5) {
                    const D T6 = 8.0 * Vdsat * Vdsat - 6.0 * Vdsat * Vd + 1.2 * Vd * Vd;
                    q.qd = T4 * (Vd - T1 - (T2 / T1) * T6);
                    q.qb = -(q.qg - 2.0 * T4 * (T1 + T3));
                } else {
                    q.qd = -T4 * (T1 + T3);
                    q.qb = -(q.qg + 2.0 * q.qd);
                }
            }
        }
        return q;
    }
    const D& VbseffCV = ch.Vbseff;
    const D VgsteffCV = vgsteff_cv(m, p, ch);
    const double Vfb = in.vfbzb;
    // Vfbeff is a smooth minimum of the flat-band voltage and the gate-to-bulk voltage: it stays
    // at Vfb above flat band and follows the gate in accumulation. The sign in T0f goes with the
    // sign of Vfb, so the root's argument cannot be negative.
    const D V3 = Vfb - Vgs_eff + VbseffCV - 0.02;
    const D T0f = Vfb <= 0.0 ? ad::sqrt(V3 * V3 - 0.08 * Vfb) : ad::sqrt(V3 * V3 + 0.08 * Vfb);
    const D Vfbeff = Vfb - 0.5 * (V3 + T0f);
    auto qsub = [&](const D& CoxW) {
        const double T0 = 0.5 * p.k1ox;
        const D T3 = Vgs_eff - Vfbeff - VbseffCV - VgsteffCV;
        D T1;
        // The bulk charge grows with the square root of T3. For negative T3 a line of slope 1 /
        // k1ox takes over, which matches the root in value and slope at T3 = 0. A k1ox of zero
        // means no bulk charge and has to be handled before the division.
        if (p.k1ox == 0.0)
            T1 = cst(0.0);
        else if (T3.v < 0.0)
            T1 = T0 + T3 / p.k1ox;
        else
            T1 = ad::sqrt(T0 * T0 + T3);
        return CoxW * p.k1ox * (T1 - T0);
    };
    if (m.capmod == 1.0) {
        const D Qac0 = CoxWL * (Vfbeff - Vfb);
        const D Qsub0 = qsub(cst(CoxWL));
        const D AbulkCV = ch.Abulk0 * p.abulkCVfactor;
        const D VdsatCV = VgsteffCV / AbulkCV;
        const D VdseffCV = vdseff_cv(VdsatCV, Vd);
        const D T0 = AbulkCV * VdseffCV;
        // The 1e-20 keeps T1 from being zero when there is no overdrive, since VdseffCV is divided
        // by it.
        const D T1 = 12.0 * (VgsteffCV - 0.5 * T0 + 1e-20);
        const D T2 = VdseffCV / T1;
        const D T3 = T0 * T2;
        q.qg = CoxWL * (VgsteffCV - 0.5 * VdseffCV + T3);
        q.qb = CoxWL * (1.0 - AbulkCV) * (0.5 * VdseffCV - T3);
        D qs;
        // The three splits of the inversion charge. At zero drain voltage T0 is 0 and each gives
        // the source half of it, -0.5 * CoxWL * VgsteffCV, so the choice matters only with drain
        // bias.
        if (xpart > 0.5) {
            qs = -CoxWL * (0.5 * VgsteffCV + 0.25 * T0 - T0 * T0 / (2.0 * T1));
        } else if (xpart < 0.5) {
            const D T1p = T1 / 12.0;
            qs = -(CoxWL / (2.0 * T1p * T1p)) *
                 (VgsteffCV * (2.0 * T0 * T0 / 3.0 + VgsteffCV * (VgsteffCV - 4.0 * T0 / 3.0)) -
                  2.0 * T0 * T0 * T0 / 15.0);
        } else {
            qs = -0.5 * (q.qg + q.qb);
        }
        q.qg = q.qg + Qac0 + Qsub0;
        q.qb = q.qb - (Qac0 + Qsub0);
        q.qd = -(q.qg + q.qb + qs);
        return q;
    }
    // capmod 2: the charge-thickness model.
    D Tcen;
    {
        // The centroid depth for accumulation and depletion, starting from ldeb at flat band and
        // scaled by an exponential of the gate-to-bulk voltage. The exponential is held at its
        // limits outside the threshold range.
        const D tmp = over(Vgs_eff - VbseffCV - Vfb, k.Tox, k.inv_Tox) * p.acde;
        if (tmp.v > -EXP_THRESHOLD && tmp.v < EXP_THRESHOLD)
            Tcen = p.ldeb * ad::exp(tmp);
        else
            Tcen = cst(p.ldeb * (tmp.v <= -EXP_THRESHOLD ? MIN_EXP : MAX_EXP));
        // A smooth upper limit: Tcen may not exceed ldeb, and LINK, a thousandth of toxp, sets how
        // sharp the corner is.
        const double LINK = 1.0e-3 * m.toxp;
        const D V3c = p.ldeb - Tcen - LINK;
        const D V4 = ad::sqrt(V3c * V3c + 4.0 * LINK * p.ldeb);
        Tcen = p.ldeb - 0.5 * (V3c + V4);
    }
    D Ccen = epssub / Tcen;
    D Coxeff = m.coxp * Ccen / (m.coxp + Ccen);
    D CoxWLcen = over(CoxWL * Coxeff, m.coxe, k.inv_coxe);
    // Qac0 and Qsub0 need the centroid just worked out. The block further down overwrites CoxWLcen
    // with the inversion layer's, so these two lines have to stay ahead of it.
    const D Qac0 = CoxWLcen * (Vfbeff - Vfb);
    const D Qsub0 = qsub(CoxWLcen);
    // The test on k1ox here has to match the one behind k.inv_denomi in load_constants, since the
    // two are parts of one expression for DeltaPhi.
    const double T0d = p.k1ox <= 0.0 ? 0.5 * p.sqrtPhi : p.k1ox * p.sqrtPhi;
    const D T1d = 2.0 * T0d + VgsteffCV;
    const D DeltaPhi = m.vtm * ad::ln(1.0 + over_const(T1d * VgsteffCV, k.inv_denomi));
    // The overdrive less the extra surface potential, kept positive by a smooth maximum with 0.001
    // as its corner.
    const D T0v = VgsteffCV - DeltaPhi - 0.001;
    const D VgDP = 0.5 * (T0v + ad::sqrt(T0v * T0v + 0.004 * VgsteffCV));
    {
        const D T0 = over(VgsteffCV + in.vtfbphi2, k.Tox2, k.inv_Tox2);
        const D tmp = ad::exp(k.bdos * ad::ln(T0));
        Tcen = k.ados / (1.0 + tmp);
        Ccen = epssub / Tcen;
        Coxeff = m.coxp * Ccen / (m.coxp + Ccen);
        CoxWLcen = over(CoxWL * Coxeff, m.coxe, k.inv_coxe);
    }
    const D AbulkCV = ch.Abulk0 * p.abulkCVfactor;
    const D VdsatCV = VgDP / AbulkCV;
    const D VdseffCV = vdseff_cv(VdsatCV, Vd);
    const D T0 = AbulkCV * VdseffCV;
    const D T2 = 12.0 * (VgDP - 0.5 * T0 + 1e-20);
    q.qg = CoxWLcen * (VgDP - T0 * (0.5 - T0 / T2));
    q.qb = CoxWLcen * (1.0 - AbulkCV) * (0.5 * VdseffCV - T0 * VdseffCV / T2);
    D qs;
    if (xpart > 0.5) {
        qs = -CoxWLcen * (0.5 * VgDP + 0.25 * T0 - T0 * T0 / (2.0 * T2));
    } else if (xpart < 0.5) {
        const D T2p = T2 / 12.0;
        qs = -(CoxWLcen / (2.0 * T2p * T2p)) *
             (VgDP * (2.0 * T0 * T0 / 3.0 + VgDP * (VgDP - 4.0 * T0 / 3.0)) - 2.0 * T0 * T0 * T0 / 15.0);
    } else {
        // Here q.qg is still the inversion charge alone, so half of it goes to the source. That is
        // why the source share is taken before the gate total is put together below.
        qs = -0.5 * q.qg;
    }
    // The gate mirrors the accumulation, depletion and bulk parts as well. It must be updated
    // before q.qb, whose old value it uses.
    q.qg = q.qg + Qac0 + Qsub0 - q.qb;
    q.qb = q.qb - (Qac0 + Qsub0);
    q.qd = -(q.qg + q.qb + qs);
    return q;
}

// A junction's depletion charge and capacitance at v.
struct JctQ {
    double q = 0.0, c = 0.0;
};
// Three parts are added: area, sidewall and gate sidewall. In reverse bias each has the charge pb
// * c0 * (1 - (1 - v/pb)^(1 - m)) / (1 - m). In forward bias a quadratic with the same value and
// slope of capacitance at v = 0 replaces it, because the power law has a pole at v = pb. At v = 0
// the charge is zero and the capacitances simply add.
[[gnu::always_inline]] inline JctQ junction_charge(double v, double cz, double czsw, double czswg, double phib,
                                                   double phisw, double phiswg, double mj, double mjsw, double mjswg) {
    JctQ r;
    if (v == 0.0) {
        r.c = cz + czsw + czswg;
    } else if (v < 0.0) {
        // The gate sidewall takes the sidewall's potential and grading
        // unless the card sets its own: its power is then the same.
        double last_pb = std::nan(""), last_mg = 0.0, last_sarg = 0.0;
        auto part = [&](double c0, double pb, double mg) {
            if (!(c0 > 0.0)) return;
            const double arg = 1.0 - v / pb;
            // last_pb starts as NaN, which equals nothing, so the first part always works out its
            // power.
            if (!(pb == last_pb && mg == last_mg)) {
                last_pb = pb, last_mg = mg;
                // For a grading of 0.5, the default of the area part, a square root replaces the
                // logarithm and the exponential.
                last_sarg = mg == 0.5 ? 1.0 / std::sqrt(arg) : std::exp(-mg * std::log(arg));
            }
            const double sarg = last_sarg;
            r.q += pb * c0 * (1.0 - arg * sarg) / (1.0 - mg);
            r.c += c0 * sarg;
        };
        part(cz, phib, mj);
        part(czsw, phisw, mjsw);
        part(czswg, phiswg, mjswg);
    } else {
        const double T0 = cz + czsw + czswg;
        const double T1 = v * (cz * mj / phib + czsw * mjsw / phisw + czswg * mjswg / phiswg);
        r.q = v * (T0 + 0.5 * T1);
        r.c = T0 + T1;
    }
    return r;
}

// An overlap capacitance and charge at the gate-to-side voltage v.
void overlap(const Model& m, double cgxo, double cgxl, double ckappa, double weffCV, double v, double& c,
             double& q) {
    if (m.capmod == 0.0) {
        c = cgxo;
        q = cgxo * v;
        return;
    }
    // T2 is a smooth minimum of v + 0.02 and 0 and stays negative, so T4 is at least 1 for a
    // positive ckappa. With the gate well on, T2 vanishes and the capacitance is cgxo + T3; with
    // the gate off T4 grows and it falls back towards cgxo. c is the exact derivative of q, so a
    // change to one has to be made in the other.
    const double T0 = v + 0.02, T1 = std::sqrt(T0 * T0 + 0.08), T2 = 0.5 * (T0 - T1);
    const double T3 = weffCV * cgxl, T4 = std::sqrt(1.0 - 4.0 * T2 / ckappa);
    c = cgxo + T3 - T3 * (1.0 - 1.0 / T4) * (0.5 - 0.5 * T0 / T1);
    q = (cgxo + T3) * v - T3 * (T2 + 0.5 * ckappa * (T4 - 1.0));
}

// The capacitances behind the capacitance conductances: the intrinsic
// ones of the mode frame, the junctions and the overlaps.
struct Caps {
    // The first letter after c names the charge and the second the voltage it is differentiated
    // by: cdgb is the drain charge by the gate voltage. Bulk derivatives are not kept, since each
    // row adds up to zero with the bulk included.
    double cggb = 0, cgdb = 0, cgsb = 0, cbgb = 0, cbdb = 0, cbsb = 0, cdgb = 0, cddb = 0, cdsb = 0;
    double capbd = 0, capbs = 0, cgdo = 0, cgso = 0, cgbo = 0;
};

// The list fills Caps by position, so its order has to follow the order of the members.
Caps caps_of(const Inst& in, double cgbo) {
    return {in.cggb, in.cgdb, in.cgsb, in.cbgb, in.cbdb, in.cbsb, in.cdgb, in.cddb, in.cdsb,
            in.capbd, in.capbs, in.cgdo, in.cgso, cgbo};
}

// The capacitance conductances (capacitances times w) of the mode frame
// turned to the device frame.
struct GC {
    // Named in the same way, row first: dgb is the drain row and the gate column. The gm terms
    // belong to the middle gate node of rgatemod 3. dbdb and sbsb are the couplings to the body
    // network's drain and source nodes and are negative.
    double ggb = 0, gdb = 0, gsb = 0, gbb = 0, dgb = 0, ddb = 0, dsb = 0, dbb = 0, sgb = 0, sdb = 0, ssb = 0,
           sbb = 0, bgb = 0, bdb = 0, bsb = 0, bbb = 0, dbdb = 0, sbsb = 0;
    double gmgmb = 0, gmdb = 0, gmsb = 0, gmbb = 0, dgmb = 0, sgmb = 0, bgmb = 0;
};

// w is the integrator's leading coefficient in a transient, omega in an AC analysis, and 1 when
// the values in c are already conductances. In reverse mode the mode frame's drain is the device's
// source, so the d and s columns change places and the intrinsic drain row goes to the source.
// Overlap and junction capacitances are in the device frame already and do not swap.
GC gc_terms(const Inst& in, const Caps& c, double w) {
    GC g;
    const bool fwd = in.mode > 0.0, rbody = in.rbodymod != 0.0;
    const double cgdo = c.cgdo, cgso = c.cgso, cgbo = c.cgbo;
    const double cggb = c.cggb, cgdb = c.cgdb, cgsb = c.cgsb, cbgb = c.cbgb, cbdb = c.cbdb, cbsb = c.cbsb;
    const double cdgb = c.cdgb, cddb = c.cddb, cdsb = c.cdsb, capbd = c.capbd, capbs = c.capbs;
    // With rgatemod 3 the overlaps hang on the middle gate node, and the inner gate keeps the
    // intrinsic charge only. Otherwise both sit on the inner gate and are added together.
    if (in.rgatemod == 3.0) {
        g.gmgmb = (cgdo + cgso + cgbo) * w;
        g.gmdb = -cgdo * w, g.gmsb = -cgso * w, g.gmbb = -cgbo * w;
        g.dgmb = g.gmdb, g.sgmb = g.gmsb, g.bgmb = g.gmbb;
        g.ggb = cggb * w;
        g.bgb = cbgb * w;
        if (fwd) {
            g.gdb = cgdb * w, g.gsb = cgsb * w;
            g.dgb = cdgb * w, g.sgb = -(cggb + cbgb + cdgb) * w;
        } else {
            g.gdb = cgsb * w, g.gsb = cgdb * w;
            g.dgb = -(cggb + cbgb + cdgb) * w, g.sgb = cdgb * w;
        }
    } else {
        g.ggb = (cggb + cgdo + cgso + cgbo) * w;
        g.bgb = (cbgb - cgbo) * w;
        if (fwd) {
            g.gdb = (cgdb - cgdo) * w, g.gsb = (cgsb - cgso) * w;
            g.dgb = (cdgb - cgdo) * w, g.sgb = -(cggb + cbgb + cdgb + cgso) * w;
        } else {
            g.gdb = (cgsb - cgdo) * w, g.gsb = (cgdb - cgso) * w;
            g.dgb = -(cggb + cbgb + cdgb + cgdo) * w, g.sgb = (cdgb - cgso) * w;
        }
    }
    g.gbb = -(g.ggb + g.gdb + g.gsb);
    if (fwd) {
        g.ddb = (cddb + capbd + cgdo) * w, g.dsb = cdsb * w;
        g.sdb = -(cgdb + cbdb + cddb) * w, g.ssb = (capbs + cgso - (cgsb + cbsb + cdsb)) * w;
        // Without a body network the junction capacitances end on the bulk node, and the bulk
        // column closes the row. With one they end on nodes of their own: their terms leave the
        // bulk column and go to dbdb and sbsb.
        if (!rbody) {
            g.dbb = -(g.dgb + g.ddb + g.dsb + g.dgmb);
            g.sbb = -(g.sgb + g.sdb + g.ssb + g.sgmb);
            g.bdb = (cbdb - capbd) * w, g.bsb = (cbsb - capbs) * w;
        } else {
            g.dbb = -(cddb + cdgb + cdsb) * w;
            // g.ssb includes the source junction's capacitance, which couples to the body network
            // node and not to the bulk. Adding capbs * w takes it back out of the bulk column.
            g.sbb = -(g.sgb + g.sdb + g.ssb + g.sgmb) + capbs * w;
            g.bdb = cbdb * w, g.bsb = cbsb * w;
            g.dbdb = -capbd * w, g.sbsb = -capbs * w;
        }
    } else {
        g.ddb = (capbd + cgdo - (cgsb + cbsb + cdsb)) * w, g.dsb = -(cgdb + cbdb + cddb) * w;
        g.sdb = cdsb * w, g.ssb = (cddb + capbs + cgso) * w;
        if (!rbody) {
            g.dbb = -(g.dgb + g.ddb + g.dsb + g.dgmb);
            g.sbb = -(g.sgb + g.sdb + g.ssb + g.sgmb);
            g.bdb = (cbsb - capbd) * w, g.bsb = (cbdb - capbs) * w;
        } else {
            g.dbb = -(g.dgb + g.ddb + g.dsb + g.dgmb) + capbd * w;
            g.sbb = -(cddb + cdgb + cdsb) * w;
            g.bdb = cbsb * w, g.bsb = cbdb * w;
            g.dbdb = -capbd * w, g.sbsb = -capbs * w;
        }
    }
    g.bbb = -(g.bdb + g.bgb + g.bsb + g.bgmb);
    return g;
}

void stamp_gc(const Inst& in, const GC& g, std::array<double, kEntries>& M) {
    M[E_gPgP] += g.ggb;
    M[E_gPdP] += g.gdb;
    M[E_gPsP] += g.gsb;
    M[E_gPbP] += g.gbb;
    if (in.rgatemod == 3.0) {
        M[E_gMgM] += g.gmgmb;
        M[E_gMdP] += g.gmdb;
        M[E_gMsP] += g.gmsb;
        M[E_gMbP] += g.gmbb;
        M[E_dPgM] += g.dgmb;
        M[E_sPgM] += g.sgmb;
        M[E_bPgM] += g.bgmb;
    }
    M[E_dPdP] += g.ddb;
    M[E_dPgP] += g.dgb;
    M[E_dPsP] += g.dsb;
    M[E_dPbP] += g.dbb;
    M[E_sPdP] += g.sdb;
    M[E_sPgP] += g.sgb;
    M[E_sPsP] += g.ssb;
    M[E_sPbP] += g.sbb;
    M[E_bPdP] += g.bdb;
    M[E_bPgP] += g.bgb;
    M[E_bPsP] += g.bsb;
    M[E_bPbP] += g.bbb;
    if (in.rbodymod != 0.0) {
        M[E_dPdb] += g.dbdb;
        M[E_sPsb] += g.sbsb;
        M[E_dbdP] += g.dbdb;
        // dbdb is negative, so the subtraction puts a positive capacitance term on the diagonal.
        // The source side is done alike.
        M[E_dbdb] -= g.dbdb;
        M[E_sbsP] += g.sbsb;
        M[E_sbsb] -= g.sbsb;
    }
}

// The three-region smoothing of the tunnelling currents' voltage factor.
D vaux(const D& x, const D& T0) {
    // T0 * ln(1 + exp(x / T0)): close to x when x is large, close to zero when it is very
    // negative, and 0.69 * T0 at x = 0.
    const D VxNVt = x / T0;
    if (VxNVt.v > EXP_THRESHOLD) return x;
    if (VxNVt.v < -EXP_THRESHOLD) return T0 * std::log(1.0 + MIN_EXP);
    return T0 * ad::ln(1.0 + ad::exp(VxNVt));
}

// Flat beyond both thresholds, with no derivative there, unlike dexp2 above.
D exp_limited(const D& x) {
    if (x.v > EXP_THRESHOLD) return cst(MAX_EXP);
    if (x.v < -EXP_THRESHOLD) return cst(MIN_EXP);
    return ad::exp(x);
}

// Gate tunnelling: gate-to-channel (split to source and drain), the
// source and drain edges, and gate-to-body, stored with their derivatives.
void gate_tunnelling(const Model& m, const SizeDep& p, Inst& in, const Channel& ch, double toxe, double vgs,
                     double vgd) {
    const double Vt = m.tempmod < 2.0 ? m.vtm : m.vtm0;
    const double Vfb = in.vfbzb;
    const D& Vgs_eff = ch.Vgs_eff;
    const D& Vbseff = ch.Vbseff;
    const D V3 = Vfb - Vgs_eff + Vbseff - 0.02;
    const D T0f = Vfb <= 0.0 ? ad::sqrt(V3 * V3 - 4.0 * 0.02 * Vfb) : ad::sqrt(V3 * V3 + 4.0 * 0.02 * Vfb);
    const D Vfbeff = Vfb - 0.5 * (V3 + T0f);
    // The oxide voltage in accumulation. It cannot be negative except by rounding, and the test
    // then clears its derivatives too.
    D Voxacc = Vfb - Vfbeff;
    if (Voxacc.v < 0.0) Voxacc = cst(0.0);
    D Voxdepinv;
    if (p.k1ox != 0.0) {
        // The oxide voltage in depletion and inversion, with the same flat-band smoothing as the
        // charge model. With k1ox = 0 only the overdrive added below remains.
        const D T3 = Vgs_eff - Vfbeff - Vbseff - ch.Vgsteff;
        Voxdepinv = T3.v < 0.0 ? -T3 : p.k1ox * (ad::sqrt(0.25 * p.k1ox * p.k1ox + T3) - 0.5 * p.k1ox);
    }
    Voxdepinv = Voxdepinv + ch.Vgsteff;
    if (m.igcmod != 0.0) {
        const double T0 = Vt * p.nigc;
        // igcmod 1 refers the tunnelling to the constant vth0, other nonzero values to the
        // bias-dependent threshold. The drain and bulk derivatives of Vaux come in only through
        // the latter.
        const D ref = m.igcmod == 1.0 ? cst(m.type * in.vth0) : ch.Vth;
        const D Vaux = vaux(Vgs_eff - ref, cst(T0));
        const D T6 = exp_limited(p.Bechvb *
                                 (p.aigc + (p.aigc * p.cigc - p.bigc) * Voxdepinv - p.bigc * p.cigc * Voxdepinv * Voxdepinv));
        const D Igc = p.Aechvb * Vgs_eff * Vaux * T6;
        D Pigcd;
        if (m.given.pigcd) {
            Pigcd = cst(p.pigcd);
        } else {
            // The tiny offset keeps the division finite when the overdrive has vanished.
            const D T12 = ch.Vgsteff + 1e-20;
            const D T13 = p.Bechvb * toxe / (T12 * T12);
            Pigcd = T13 * (1.0 - 0.5 * ch.Vdseff / T12);
        }
        const D T7 = -Pigcd * ch.Vdseff;
        // The current splits towards source and drain by T7 = -Pigcd * Vdseff. The constants 1e-4
        // and 2e-4 settle the 0 / 0 at Vdseff = 0: each share becomes 1e-4 / 2e-4, one half.
        const D T8 = T7 * T7 + 2.0e-4;
        const D T9 = exp_limited(T7);
        const D Igcs = Igc * (T9 - 1.0 + 1.0e-4 - T7) / T8;
        const D Igcd = Igc * (T7 * T9 - T9 + 1.0 + 1.0e-4) / T8;
        in.Igcs = Igcs.v, in.gIgcsg = Igcs.d[VG], in.gIgcsd = Igcs.d[VD], in.gIgcsb = Igcs.d[VB];
        in.Igcd = Igcd.v, in.gIgcdg = Igcd.d[VG], in.gIgcdd = Igcd.d[VD], in.gIgcdb = Igcd.d[VB];
        // An edge current depends only on the voltage between the gate and its own side, so one
        // lane is enough and the side's derivative is minus the gate's. ve is a smooth absolute
        // value of the voltage from flat band, never below 0.01.
        auto edge = [&](double v, double A, double a, double b, double c, double& I, double& g) {
            const D vv = D::var(v, VG);
            const D T0e = vv - (p.vfbsd + p.vfbsdoff);
            const D ve = ad::sqrt(T0e * T0e + 1.0e-4);
            const D r = A * vv * ve * exp_limited(p.BechvbEdge * (a + (a * c - b) * ve - b * c * ve * ve));
            I = r.v;
            g = r.d[VG];
        };
        edge(vgs, p.AechvbEdgeS, p.aigs, p.bigs, p.cigs, in.Igs, in.gIgsg);
        in.gIgss = -in.gIgsg;
        edge(vgd, p.AechvbEdgeD, p.aigd, p.bigd, p.cigd, in.Igd, in.gIgdg);
        in.gIgdd = -in.gIgdg;
    } else {
        // This function also runs for igbmod alone. The results live in Inst, so the channel part
        // has to be cleared and not just skipped.
        in.Igcs = in.gIgcsg = in.gIgcsd = in.gIgcsb = 0.0;
        in.Igcd = in.gIgcdg = in.gIgcdd = in.gIgcdb = 0.0;
        in.Igs = in.gIgsg = in.gIgss = in.Igd = in.gIgdg = in.gIgdd = 0.0;
    }
    if (m.igbmod != 0.0) {
        const D Vgb = Vgs_eff - Vbseff;
        // Igb has two parts with a shared prefactor: acc is active below flat band, inv once the
        // oxide voltage passes eigbinv. T12 is negative, so both exponentials fall off as the
        // oxide gets thicker.
        const double T11 = 4.97232e-7 * p.weff * p.leff * p.ToxRatio, T12 = -7.45669e11 * toxe;
        const D acc = vaux(-Vgs_eff + Vbseff + Vfb, cst(Vt * p.nigbacc));
        const D Igbacc = T11 * Vgb * acc *
                         exp_limited(T12 * (p.aigbacc + (p.aigbacc * p.cigbacc - p.bigbacc) * Voxacc -
                                            p.bigbacc * p.cigbacc * Voxacc * Voxacc));
        const D inv = vaux(Voxdepinv - p.eigbinv, cst(Vt * p.nigbinv));
        const D Igbinv = 0.75610 * T11 * Vgb * inv *
                         exp_limited(1.31724 * T12 *
                                     (p.aigbinv + (p.aigbinv * p.cigbinv - p.bigbinv) * Voxdepinv -
                                      p.bigbinv * p.cigbinv * Voxdepinv * Voxdepinv));
        in.Igb = Igbinv.v + Igbacc.v;
        in.gIgbg = Igbinv.d[VG] + Igbacc.d[VG];
        // Nothing in the accumulation part depends on the drain voltage, so its VD lane would add
        // only zero.
        in.gIgbd = Igbinv.d[VD];
        in.gIgbb = Igbinv.d[VB] + Igbacc.d[VB];
    } else {
        in.Igb = in.gIgbg = in.gIgbd = in.gIgbb = 0.0;
    }
}

// The channel's transconductances gm, gmbs and gds of the mode frame
// stamped between the internal drain and source.
void stamp_channel(const Inst& in, double gm, double gmbs, double gds, std::array<double, kEntries>& M) {
    // In reverse mode the channel is controlled from the drain side, so gm and gmbs change sign
    // and their sum moves from the source column to the drain column. In both modes each row adds
    // up to zero, and the source row is the drain row negated.
    double Gm = gm, Gmbs = gmbs, FwdSum = gm + gmbs, RevSum = 0.0;
    if (in.mode < 0.0) Gm = -gm, Gmbs = -gmbs, FwdSum = 0.0, RevSum = gm + gmbs;
    M[E_dPdP] += gds + RevSum;
    M[E_dPgP] += Gm;
    M[E_dPsP] -= gds + FwdSum;
    M[E_dPbP] += Gmbs;
    M[E_sPdP] -= gds + RevSum;
    M[E_sPgP] -= Gm;
    M[E_sPsP] += gds + FwdSum;
    M[E_sPbP] -= Gmbs;
}

}  // namespace

// Builds the small-signal matrix from the last load: re starts as a copy of dc and im takes the
// capacitances times omega. That load must have evaluated the charges, since the capacitances are
// read from in.
void acload(const Inst& in, double cgbo, const std::array<double, kEntries>& dc, double omega,
            std::array<double, kEntries>& re, std::array<double, kEntries>& im) {
    re = dc;
    im.fill(0.0);
    if (in.trnqsmod != 0.0) {
        // The transient charge node has no part in the small-signal
        // solution; a unit diagonal keeps the matrix regular.
        for (std::size_t i : {E_qbP, E_qdP, E_qsP, E_qgP, E_dPq, E_sPq, E_gPq}) re[i] = 0.0;
        re[E_qq] = 1.0;
    }
    const Caps c = caps_of(in, cgbo);
    if (in.acnqsmod == 0.0) {
        stamp_gc(in, gc_terms(in, c, omega), im);
        return;
    }
    // The channel charge lags by the time constant taunet: a first-order
    // roll-off of the transconductances and intrinsic capacitances.
    // (Without a reflection conductance taunet is infinite: no channel
    // response at any frequency but zero.)
    const double T0 = omega == 0.0 ? 0.0 : omega * in.taunet;
    // T2 and -T3 are the real and imaginary parts of 1 / (1 + j * T0). At omega * taunet = 1 both
    // have the size 0.5. T0 is set to zero outright at omega = 0, because zero times an infinite
    // taunet would be NaN.
    const double T2 = std::isfinite(T0) ? 1.0 / (1.0 + T0 * T0) : 0.0;
    const double T3 = std::isfinite(T0) ? T0 * T2 : 0.0;
    // re already holds the full static gm, gmbs and gds from dc, so only the change is added: with
    // T2 = 0.5 half of gm is taken off again.
    stamp_channel(in, in.gm * (T2 - 1.0), in.gmbs * (T2 - 1.0), in.gds * (T2 - 1.0), re);
    stamp_channel(in, -in.gm * T3, -in.gmbs * T3, -in.gds * T3, im);
    // The source row of the capacitances, which Caps does not hold: minus the sum of the drain,
    // gate and bulk rows.
    const double Csd = -(c.cddb + c.cgdb + c.cbdb), Csg = -(c.cdgb + c.cggb + c.cbgb),
                 Css = -(c.cdsb + c.cgsb + c.cbsb);
    // The in-phase part: capacitances scaled by T2 (the body's unscaled).
    Caps r = c;
    r.cddb = c.cddb * T2, r.cdgb = c.cdgb * T2, r.cdsb = c.cdsb * T2;
    // The gate row is worked out again so that gate, drain, source and bulk still add up to zero
    // after the drain and source rows were scaled and the bulk row was not. Scaling the gate row
    // on its own would break charge conservation.
    r.cgdb = -(r.cddb + Csd * T2 + c.cbdb);
    r.cggb = -(r.cdgb + Csg * T2 + c.cbgb);
    r.cgsb = -(r.cdsb + Css * T2 + c.cbsb);
    stamp_gc(in, gc_terms(in, r, omega), im);
    // The quadrature part: susceptances times T3 turned into conductances,
    // without the body, junctions or overlaps.
    const double w3 = T3 * omega;
    // Multiplying j * omega * C by -j * T3 gives a real omega * C * T3, which is why this part
    // goes into re. omega is already in w3, so gc_terms is called with 1, and the bulk, junction
    // and overlap members stay at zero.
    Caps q;
    q.cddb = c.cddb * w3, q.cdgb = c.cdgb * w3, q.cdsb = c.cdsb * w3;
    q.cgdb = -(q.cddb + Csd * w3);
    q.cggb = -(q.cdgb + Csg * w3);
    q.cgsb = -(q.cdsb + Css * w3);
    stamp_gc(in, gc_terms(in, q, 1.0), re);
}

// Works out once what load would otherwise repeat at each bias. It reads set-up and temperature
// results from m, p and in, so it has to run after them and again whenever they change.
// Reciprocals of switched-off parameters such as pclm, pdits or pscbe2 can come out infinite here;
// channel tests the parameter before it uses them.
void load_constants(const Model& m, const SizeDep& p, Inst& in) {
    LoadConst& k = in.k;
    k.Nvtms = m.vtm * m.njs;
    k.Nvtmd = m.vtm * m.njd;
    k.Isats = in.Aseff * m.SjctTempSatCurDensity + in.Pseff * m.SjctSidewallTempSatCurDensity +
              p.weffCJ * in.nf * m.SjctGateSidewallTempSatCurDensity;
    // A source with neither area nor perimeter gets this small fixed current in place of the sum,
    // the gate-edge part included. The drain is handled the same way.
    if (in.Aseff <= 0.0 && in.Pseff <= 0.0) k.Isats = 1.0e-14;
    k.Isatd = in.Adeff * m.DjctTempSatCurDensity + in.Pdeff * m.DjctSidewallTempSatCurDensity +
              p.weffCJ * in.nf * m.DjctGateSidewallTempSatCurDensity;
    if (in.Adeff <= 0.0 && in.Pdeff <= 0.0) k.Isatd = 1.0e-14;
    const double nfw = p.weffCJ * in.nf;
    // Area, sidewall and gate sidewall, in the order junction_charge takes them.
    k.czs = {m.SunitAreaTempJctCap * in.Aseff, m.SunitLengthSidewallTempJctCap * in.Pseff,
             m.SunitLengthGateSidewallTempJctCap * nfw};
    k.czd = {m.DunitAreaTempJctCap * in.Adeff, m.DunitLengthSidewallTempJctCap * in.Pdeff,
             m.DunitLengthGateSidewallTempJctCap * nfw};
    const bool mtrl = m.mtrlmod != 0.0;
    k.toxe = mtrl ? m.eot : m.toxe;
    k.epssub = mtrl ? EPS0 * m.epsrsub : EPSSI;
    const double epsgate = mtrl ? m.epsrgate * EPS0 : EPSSI;
    // The gate voltage above which the gate itself starts to deplete. Despite the name it is not
    // the card's phig.
    k.phig = in.vfb + p.phi;
    // The factor 1e6 turns ngate from per cubic centimetre to per cubic metre.
    k.pd_t1 = 1.0e6 * 1.6021918e-19 * epsgate * p.ngate / (m.coxe * m.coxe);
    k.inv_pd_t1 = 1.0 / k.pd_t1;
    k.inv_toxe = 1.0 / k.toxe;
    k.inv_coxe = 1.0 / m.coxe;
    k.inv_leff = 1.0 / p.leff;
    k.coxe_cdep0 = m.coxe / p.cdep0;
    // MIN_EXP and MAX_EXP are multiplied in here, so channel takes these as the limits of
    // coxe_cdep0 times its exponential.
    k.coxe_min_cdep0 = m.coxe * MIN_EXP / p.cdep0;
    k.coxe_max_cdep0 = m.coxe * MAX_EXP / p.cdep0;
    k.vsat_coxe = in.vsattemp * m.coxe;
    k.clm = p.pclm * p.litl;
    k.inv_clm = 1.0 / k.clm;
    k.inv_thetaRout = 1.0 / p.thetaRout;
    k.inv_pdits = 1.0 / p.pdits;
    k.pscbe1_litl = p.pscbe1 * p.litl;
    // Drain excess at which pscbe1 * litl / diffVds equals EXP_THRESHOLD. beta0_lim below is the
    // same kind of bound for the substrate current.
    k.pscbe_lim = p.pscbe1 * p.litl / EXP_THRESHOLD;
    k.pscbe_max = MAX_EXP * p.leff / p.pscbe2;
    k.inv_pscbe2 = 1.0 / p.pscbe2;
    const double tmp = p.alpha0 + p.alpha1 * p.leff;
    // With the default alpha0 and alpha1 of 0, tmp is 0 and the substrate current is never
    // evaluated.
    k.isub_on = !(tmp <= 0.0 || p.beta0 <= 0.0);
    k.tat_s = in.SjctTempRevSatCur != 0.0 || in.SswTempRevSatCur != 0.0 || in.SswgTempRevSatCur != 0.0;
    k.tat_d = in.DjctTempRevSatCur != 0.0 || in.DswTempRevSatCur != 0.0 || in.DswgTempRevSatCur != 0.0;
    k.isub_t2 = tmp / p.leff;
    k.beta0_lim = p.beta0 / EXP_THRESHOLD;
    k.tox0 = 2.0e8 * m.toxp;
    k.inv_tox0 = 1.0 / k.tox0;
    k.ados = m.ados * 1.9e-9;
    k.bdos = 0.7 * m.bdos;
    k.epssub_coxp = k.epssub * m.coxp;
    k.CoxWL = m.coxe * p.weffCV * p.leffCV * in.nf;
    k.Tox = 1.0e8 * m.toxp;
    k.inv_Tox = 1.0 / k.Tox;
    k.Tox2 = 2.0 * k.Tox;
    k.inv_Tox2 = 1.0 / k.Tox2;
    // Used in channel only when a1 is 0, where Lambda is the constant a2.
    k.one_over_lambda = 1.0 / ad::Dual<3>::cst(p.a2);
    k.two_over_lambda = 2.0 / ad::Dual<3>::cst(p.a2);
    // Follows the test on k1ox in the capmod 2 part of intrinsic; the two have to change together.
    k.inv_denomi = 1.0 / (p.k1ox <= 0.0 ? 0.25 * p.moin * m.vtm : p.moin * m.vtm * p.k1ox * p.k1ox);
}

// One Newton evaluation. It adds to M and R, so the caller clears them or lets devices accumulate.
// The return value is false when a written matrix entry or a right-hand side value is not finite;
// by then M, R, the states and in have already been changed. A need for another iteration is
// reported through ctx.noncon and not through the result.
bool load(const Model& m, const SizeDep& p, Inst& in, LoadCtx& ctx, std::array<double, kEntries>& M,
          std::array<double, kLocals>& R) {
    const double type = m.type;
    const double gmin = ctx.params.gmin;
    const double T = ctx.params.temp + 273.15;
    // Until the new voltages are stored further down, these slots hold the voltages of the last
    // evaluation, after limiting. Steps 2 and 3 depend on that.
    double* s0 = ctx.states[0].data() + in.states;
    const auto& nd = in.node;
    const bool rbody = in.rbodymod != 0.0;
    const double rgate = in.rgatemod;

    // 2. Voltages.
    double vds, vgs, vbs, vges, vgms, vdbs, vsbs, vses, vdes, qdef = 0.0;
    bool limited = true;
    double cdhat = 0, cbhat = 0, cgshat = 0, cgdhat = 0, cgbhat = 0, cseshat = 0, cdedhat = 0;
    double Igstot = 0, Igdtot = 0, Igbtot = 0, Isestot = 0, Idedtot = 0;
    double vbd, vgd, vdbd;
    const bool junction_start = ctx.mode == ctx::InitMode::FromScratch;
    if (junction_start) {
        if (in.off != 0.0) {
            vds = vgs = vbs = vges = vgms = vdbs = vsbs = vdes = vses = 0.0;
        } else {
            vds = type * in.icVDS;
            vgs = vges = vgms = type * in.icVGS;
            vbs = vdbs = vsbs = type * in.icVBS;
            // The outer drain and source start 0.01 V outside the inner ones, on the side the
            // current comes from, so the series resistances begin with some voltage across them.
            if (vds > 0.0)
                vdes = vds + 0.01, vses = -0.01;
            else if (vds < 0.0)
                vdes = vds - 0.01, vses = 0.01;
            else
                vdes = vses = 0.0;
            // With no initial bias given, the device starts 0.1 V above its threshold with 0.1 V
            // on the drain: vth0 = 0.7 gives vgs = 0.8. Starting from all zeros would leave it off
            // with hardly any conductance to guide the first step.
            if (vds == 0.0 && vgs == 0.0 && vbs == 0.0 && !ctx.use_ic) {
                vds = 0.1;
                vdes = 0.11;
                vses = -0.01;
                vgs = vges = vgms = type * in.vth0 + 0.1;
                vbs = vdbs = vsbs = 0.0;
            }
        }
        vbd = vbs - vds;
        vgd = vgs - vds;
        vdbd = vdbs - vds;
    } else {
        const auto x = ctx.x;
        // Voltages are taken against the inner source and multiplied by type, so a PMOS is
        // evaluated as an NMOS from here on; the signs are put back when the right-hand side is
        // formed.
        const double xs = x[nd[LSP]];
        vds = type * (x[nd[LDP]] - xs);
        vgs = type * (x[nd[LGP]] - xs);
        vbs = type * (x[nd[LBP]] - xs);
        vges = type * (x[nd[LG]] - xs);
        vgms = type * (x[nd[LGM]] - xs);
        vdbs = type * (x[nd[LDB]] - xs);
        vsbs = type * (x[nd[LSB]] - xs);
        vses = type * (x[nd[LS]] - xs);
        vdes = type * (x[nd[LD]] - xs);
        qdef = type * x[nd[LQ]];
        vbd = vbs - vds;
        vgd = vgs - vds;
        double vged = vges - vds, vgmd = vgms - vds;
        vdbd = vdbs - vds;
        const double vded = vdes - vds;
        // The old gate-to-drain voltages are not stored and are rebuilt from those against the
        // source.
        const double vgdo = s0[S_vgs] - s0[S_vds], vgedo = s0[S_vges] - s0[S_vds], vgmdo = s0[S_vgms] - s0[S_vds];
        const double vdedo = s0[S_vdes] - s0[S_vds];
        const double delvbs = vbs - s0[S_vbs], delvbd = vbd - s0[S_vbd], delvgs = vgs - s0[S_vgs];
        const double delvds = vds - s0[S_vds], delvgd = vgd - vgdo, delvdbd = vdbd - s0[S_vdbd];
        const double delvsbs = vsbs - s0[S_vsbs], delvses = vses - s0[S_vses], delvded = vded - vdedo;
        const double delvbd_jct = rbody ? delvdbd : delvbd, delvbs_jct = rbody ? delvsbs : delvbs;
        if (in.mode >= 0.0) {
            // The hat values extrapolate the last evaluation's currents to the new voltages
            // through the last conductances. They must be formed here, before limiting changes the
            // voltages and before the steps below overwrite in.
            cdhat = in.cd + in.csub - in.cbd + in.Igidl - in.gbd * delvbd_jct +
                    (in.gmbs + in.gbbs + in.ggidlb) * delvbs + (in.gm + in.gbgs + in.ggidlg) * delvgs +
                    (in.gds + in.gbds + in.ggidld) * delvds;
            cbhat = in.cbs + in.cbd - in.Igidl - in.Igisl - in.csub + in.gbd * delvbd_jct + in.gbs * delvbs_jct -
                    (in.gbbs + in.ggidlb) * delvbs - (in.gbgs + in.ggidlg) * delvgs -
                    (in.gbds + in.ggidld - in.ggisls) * delvds - in.ggislg * delvgd - in.ggislb * delvbd;
            Igstot = in.Igs + in.Igcs;
            cgshat = Igstot + (in.gIgsg + in.gIgcsg) * delvgs + in.gIgcsd * delvds + in.gIgcsb * delvbs;
            Igdtot = in.Igd + in.Igcd;
            cgdhat = Igdtot + in.gIgdg * delvgd + in.gIgcdg * delvgs + in.gIgcdd * delvds + in.gIgcdb * delvbs;
            Igbtot = in.Igb;
            cgbhat = in.Igb + in.gIgbg * delvgs + in.gIgbd * delvds + in.gIgbb * delvbs;
        } else {
            // In reverse mode gm and gmbs act on vgd and vbd, and vds enters with the opposite
            // sign, because the stored derivatives belong to the mode frame.
            cdhat = in.cd + in.cbd - in.Igidl + in.gbd * delvbd_jct + in.gmbs * delvbd + in.gm * delvgd -
                    (in.gds + in.ggidls) * delvds - in.ggidlg * delvgs - in.ggidlb * delvbs;
            cbhat = in.cbs + in.cbd - in.Igidl - in.Igisl - in.csub + in.gbs * delvbs_jct + in.gbd * delvbd_jct -
                    (in.gbbs + in.ggislb) * delvbd - (in.gbgs + in.ggislg) * delvgd +
                    (in.gbds + in.ggisld - in.ggidls) * delvds - in.ggidlg * delvgs - in.ggidlb * delvbs;
            Igstot = in.Igs + in.Igcd;
            cgshat = Igstot + in.gIgsg * delvgs + in.gIgcdg * delvgd - in.gIgcdd * delvds + in.gIgcdb * delvbd;
            Igdtot = in.Igd + in.Igcs;
            cgdhat = Igdtot + (in.gIgdg + in.gIgcsg) * delvgd - in.gIgcsd * delvds + in.gIgcsb * delvbd;
            Igbtot = in.Igb;
            cgbhat = in.Igb + in.gIgbg * delvgd - in.gIgbd * delvds + in.gIgbb * delvbd;
        }
        // The currents through the bias-dependent series resistances, which are zero for rdsmod 0
        // as the conductances are.
        Isestot = in.gstot * s0[S_vses];
        cseshat = Isestot + in.gstot * delvses + in.gstotd * delvds + in.gstotg * delvgs + in.gstotb * delvbs;
        Idedtot = in.gdtot * vdedo;
        cdedhat = Idedtot + in.gdtot * delvded + in.gdtotd * delvds + in.gdtotg * delvgs + in.gdtotb * delvbs;

        // 3. Limiting.
        const double von = in.von;
        if (s0[S_vds] >= 0.0) {
            // The gate voltage is limited against the side that acted as the source at the last
            // evaluation. vgd is held while vds is worked out anew, then vds is limited and vgd
            // follows from both. The order matters, as each step takes the result of the one
            // before.
            vgs = junction::fetlim(vgs, s0[S_vgs], von);
            vds = vgs - vgd;
            vds = junction::limvds(vds, s0[S_vds]);
            vgd = vgs - vds;
            if (rgate == 3.0) {
                vges = junction::fetlim(vges, s0[S_vges], von);
                vgms = junction::fetlim(vgms, s0[S_vgms], von);
            } else if (rgate == 1.0 || rgate == 2.0) {
                vges = junction::fetlim(vges, s0[S_vges], von);
            }
            if (m.rdsmod != 0.0) {
                vdes = junction::limvds(vdes, s0[S_vdes]);
                // The outer source normally lies at or below the inner one, so it is limited with
                // its sign turned, like the drain in the mirrored case below.
                vses = -junction::limvds(-vses, -s0[S_vses]);
            }
        } else {
            vgd = junction::fetlim(vgd, vgdo, von);
            vds = vgs - vgd;
            vds = -junction::limvds(-vds, -s0[S_vds]);
            vgs = vgd + vds;
            if (rgate == 3.0) {
                vged = junction::fetlim(vged, vgedo, von);
                vgmd = junction::fetlim(vgmd, vgmdo, von);
                vges = vged + vds;
                vgms = vgmd + vds;
            } else if (rgate == 1.0 || rgate == 2.0) {
                vged = junction::fetlim(vged, vgedo, von);
                vges = vged + vds;
            }
            if (m.rdsmod != 0.0) {
                vdes = -junction::limvds(-vdes, -s0[S_vdes]);
                vses = junction::limvds(vses, s0[S_vses]);
            }
        }
        // Only the bulk junction at the lower end of the channel is limited, since it is the one
        // that can become strongly forward biased. The other voltage follows through vds.
        if (vds >= 0.0) {
            const auto l = junction::pnjlim(vbs, s0[S_vbs], VT_LIMIT, m.vcrit);
            vbs = l.v;
            limited = l.limited;
            vbd = vbs - vds;
            if (rbody) {
                const auto l1 = junction::pnjlim(vdbs, s0[S_vdbs], VT_LIMIT, m.vcrit);
                vdbs = l1.v;
                vdbd = vdbs - vds;
                const auto l2 = junction::pnjlim(vsbs, s0[S_vsbs], VT_LIMIT, m.vcrit);
                vsbs = l2.v;
                // With a body network the junctions sit on its nodes, so the flag comes from those
                // two voltages alone and replaces the one set by vbs.
                limited = l1.limited || l2.limited;
            }
        } else {
            const auto l = junction::pnjlim(vbd, s0[S_vbd], VT_LIMIT, m.vcrit);
            vbd = l.v;
            limited = l.limited;
            vbs = vbd + vds;
            if (rbody) {
                const auto l1 = junction::pnjlim(vdbd, s0[S_vdbd], VT_LIMIT, m.vcrit);
                vdbd = l1.v;
                vdbs = vdbd + vds;
                // The source body node is limited on its voltage against the drain and then
                // referred back to the source.
                const auto l2 = junction::pnjlim(vsbs - vds, s0[S_vsbs] - s0[S_vds], VT_LIMIT, m.vcrit);
                vsbs = l2.v + vds;
                limited = l1.limited || l2.limited;
            }
        }
    }
    // 4. Derived voltages.
    vbd = vbs - vds;
    vgd = vgs - vds;
    const double vgb = vgs - vbs;
    vdbd = vdbs - vds;
    // The voltage across each junction. With a body network it is measured from the network node
    // to the inner source or drain, otherwise from the bulk.
    const double vbs_jct = rbody ? vsbs : vbs;
    const double vbd_jct = rbody ? vdbd : vbd;

    // 5. Junction diodes.
    {
        const double Nvtms = in.k.Nvtms, Nvtmd = in.k.Nvtmd, Isats = in.k.Isats, Isatd = in.k.Isatd;
        const Junction js = diode(m, vbs_jct, Isats, Nvtms, m.xjbvs, m.bvs, in.XExpBVS, in.vjsmFwd, in.vjsmRev,
                                  in.IVjsmFwd, in.IVjsmRev, in.SslpFwd, in.SslpRev, gmin);
        const Junction jd = diode(m, vbd_jct, Isatd, Nvtmd, m.xjbvd, m.bvd, in.XExpBVD, in.vjdmFwd, in.vjdmRev,
                                  in.IVjdmFwd, in.IVjdmRev, in.DslpFwd, in.DslpRev, gmin);
        in.cbs = js.c, in.gbs = js.g, in.cbd = jd.c, in.gbd = jd.g;
        // 6. Trap-assisted tunnelling.
        // Without tunnelling saturation currents (the usual card) the six
        // exponentials would only be multiplied by zero.
        if (in.k.tat_s) {
            const VD2 t1 = tat(m.vtss, vbs_jct, m.vtm0 * m.njtsstemp);
            const VD2 t3 = tat(m.vtssws, vbs_jct, m.vtm0 * m.njtsswstemp);
            const VD2 t5 = tat(m.vtsswgs, vbs_jct, m.vtm0 * m.njtsswgstemp);
            in.gbs += in.SjctTempRevSatCur * t1.d + in.SswTempRevSatCur * t3.d + in.SswgTempRevSatCur * t5.d;
            // In reverse bias T is above 1, so this takes current off and adds to the leakage. tat
            // hands the slope over with its sign turned, hence the plus on the conductance.
            in.cbs -= in.SjctTempRevSatCur * (t1.v - 1.0) + in.SswTempRevSatCur * (t3.v - 1.0) +
                      in.SswgTempRevSatCur * (t5.v - 1.0);
        }
        if (in.k.tat_d) {
            const VD2 t2 = tat(m.vtsd, vbd_jct, m.vtm0 * m.njtsdtemp);
            const VD2 t4 = tat(m.vtsswd, vbd_jct, m.vtm0 * m.njtsswdtemp);
            const VD2 t6 = tat(m.vtsswgd, vbd_jct, m.vtm0 * m.njtsswgdtemp);
            in.gbd += in.DjctTempRevSatCur * t2.d + in.DswTempRevSatCur * t4.d + in.DswgTempRevSatCur * t6.d;
            in.cbd -= in.DjctTempRevSatCur * (t2.v - 1.0) + in.DswTempRevSatCur * (t4.v - 1.0) +
                      in.DswgTempRevSatCur * (t6.v - 1.0);
        }
    }

    // 7. Orientation.
    double Vds, Vgs, Vbs;
    if (vds >= 0.0) {
        in.mode = 1.0;
        Vds = vds, Vgs = vgs, Vbs = vbs;
    } else {
        // Drain and source trade places, and the gate and bulk voltages are taken against the
        // device's drain. vds = 0 counts as forward.
        in.mode = -1.0;
        Vds = -vds, Vgs = vgd, Vbs = vbd;
    }
    const bool mtrl = m.mtrlmod != 0.0;
    const double epsrox = mtrl ? 3.9 : m.epsrox;
    const double toxe = mtrl ? m.eot : m.toxe;
    const double epssub = mtrl ? EPS0 * m.epsrsub : EPSSI;
    (void)epsrox;

    // 8. Channel current.
    const Channel ch = channel(m, p, in, T, Vgs, Vds, Vbs, toxe, epssub);
    {
        // The channel's gate voltage is vgs or vgd by the mode: its
        // poly-depletion serves that side.
        const double epsgate = mtrl ? m.epsrgate * EPS0 : EPSSI;
        // Step 9 needs the effective gate voltage on both sides, but channel worked out only the
        // one of its own source end. The other is evaluated here.
        if (in.mode > 0.0) {
            in.vgs_eff = ch.Vgs_eff.v, in.dvgs_eff_dvg = ch.Vgs_eff.d[VG];
            in.vgd_eff = poly_depletion_value(p, in, epsgate, vgd, in.dvgd_eff_dvg);
        } else {
            in.vgs_eff = poly_depletion_value(p, in, epsgate, vgs, in.dvgs_eff_dvg);
            in.vgd_eff = ch.Vgs_eff.v, in.dvgd_eff_dvg = ch.Vgs_eff.d[VG];
        }
    }
    if (m.rdsmod != 0.0) {
        // The current through each resistance is its conductance times the
        // voltage across it, so the bias derivatives carry that voltage.
        const SeriesG sg = series_g(vgs, vbs, p.vfbsd, p.prwg, p.prwb, p.rswmin, p.rs0, in.sourceConductance);
        in.gstot = sg.g, in.gstotg = vses * sg.gg, in.gstotb = vses * sg.gb, in.gstotd = 0.0;
        in.gstots = -(in.gstotg + in.gstotb);
        const SeriesG dg = series_g(vgd, vbd, p.vfbsd, p.prwg, p.prwb, p.rdwmin, p.rd0, in.drainConductance);
        // vses and vded are the voltages across the two resistances, from the outer to the inner
        // node.
        const double vded = vdes - vds;
        in.gdtot = dg.g, in.gdtotg = vded * dg.gg, in.gdtotb = vded * dg.gb, in.gdtots = 0.0;
        in.gdtotd = -(in.gdtotg + in.gdtotb);
    } else {
        in.gstot = in.gstotd = in.gstotg = in.gstots = in.gstotb = 0.0;
        in.gdtot = in.gdtotd = in.gdtotg = in.gdtots = in.gdtotb = 0.0;
    }

    // 9. Gate-induced drain and source leakage.
    {
        // The 3 is 11.7 / 3.9, the permittivity ratio of silicon to oxide; with mtrlmod it is
        // taken from the card.
        const double T0 = mtrl ? m.epsrsub * toxe / m.epsrox : 3.0 * toxe;
        auto leak = [&](double vdiff, double vgeff, double dvgeff, double e, double a, double b, double cc,
                        double vbx, double& I, double& gd, double& gg, double& gb) {
            // The field at the overlap. Leakage flows only when the voltage exceeds the gate's by
            // more than e, which is why the outputs are cleared first and the function returns for
            // T1 <= 0.
            double T1 = (vdiff - vgeff - e + (mtrl ? p.vfbsd : 0.0)) / T0;
            I = gd = gg = gb = 0.0;
            if (a <= 0.0 || b <= 0.0 || T1 <= 0.0 || cc <= 0.0 || vbx > 0.0) return;
            const double T2 = b / T1;
            // For T2 of 100 and more the exponential is held at exp(-100), which is the constant
            // below, and the current is then linear in T1.
            if (T2 < 100.0) {
                I = a * p.weffCJ * T1 * std::exp(-T2);
                const double T3 = I * (1.0 + T2) / T1;
                gd = T3 / T0;
                gg = -T3 * dvgeff / T0;
            } else {
                I = a * p.weffCJ * 3.720075976e-44;
                gd = I / T0;
                gg = -I * dvgeff / T0;
                I *= T1;
            }
            const double T4 = vbx * vbx, T5 = -vbx * T4, T6 = cc + T5, T7 = T5 / T6;
            const double T8 = 3.0 * cc * T4 / (T6 * T6);
            gd = gd * T7 + I * T8;
            gg = gg * T7;
            gb = -I * T8;
            I = I * T7;
        };
        leak(vds, in.vgs_eff, in.dvgs_eff_dvg, p.egidl, p.agidl, p.bgidl, p.cgidl, vbd, in.Igidl, in.ggidld,
             in.ggidlg, in.ggidlb);
        // The source side is the same function with the drain and source exchanged, so the gd it
        // returns is the derivative by the source voltage.
        leak(-vds, in.vgd_eff, in.dvgd_eff_dvg, p.egisl, p.agisl, p.bgisl, p.cgisl, vbs, in.Igisl, in.ggisls,
             in.ggislg, in.ggislb);
    }
    // 10. Gate tunnelling.
    if (m.igcmod != 0.0 || m.igbmod != 0.0) gate_tunnelling(m, p, in, ch, toxe, vgs, vgd);

    // 11. Fingers and sums.
    double cdrain = ch.cdrain.v;
    if (in.nf != 1.0) {
        // The values so far are for one finger. Junction currents are not in the list, because nf
        // entered them through the saturation currents, and gcrg was scaled in channel. A new
        // per-finger quantity has to be added here.
        const double nf = in.nf;
        cdrain *= nf;
        for (double* v : {&in.gds, &in.gm, &in.gmbs, &in.IdovVds, &in.gbbs, &in.gbgs, &in.gbds, &in.csub,
                          &in.Igidl, &in.ggidld, &in.ggidlg, &in.ggidlb, &in.Igisl, &in.ggisls, &in.ggislg,
                          &in.ggislb, &in.Igcs, &in.gIgcsg, &in.gIgcsd, &in.gIgcsb, &in.Igcd, &in.gIgcdg,
                          &in.gIgcdd, &in.gIgcdb, &in.Igs, &in.gIgsg, &in.gIgss, &in.Igd, &in.gIgdg, &in.gIgdd,
                          &in.Igb, &in.gIgbg, &in.gIgbd, &in.gIgbb})
            *v *= nf;
    }
    // Each remaining derivative closes its row to zero. These sums have to come after the scaling
    // by nf, since they are not in the list above.
    in.ggidls = -(in.ggidld + in.ggidlg + in.ggidlb);
    in.ggisld = -(in.ggisls + in.ggislg + in.ggislb);
    in.gIgbs = -(in.gIgbg + in.gIgbd + in.gIgbb);
    in.gIgcss = -(in.gIgcsg + in.gIgcsd + in.gIgcsb);
    in.gIgcds = -(in.gIgcdg + in.gIgcdd + in.gIgcdb);
    in.cd = cdrain;

    // 12. Inversion charge for the channel thermal noise.
    if (m.tnoimod == 0.0) {
        // The smoothing of vdseff_cv again, in plain numbers, as no derivatives are wanted. The
        // charge includes nf through the width.
        constexpr double DELTA_4 = 0.02;
        const double Abulk = ch.Abulk0.v * p.abulkCVfactor, Vgsteff = ch.Vgsteff.v;
        const double Vdsat = Vgsteff / Abulk;
        double T0 = Vdsat - Vds - DELTA_4;
        double T1 = std::sqrt(T0 * T0 + 4.0 * DELTA_4 * Vdsat);
        double Vdseff = T0 >= 0.0 ? Vdsat - 0.5 * (T0 + T1) : Vdsat * (1.0 - 2.0 * DELTA_4 / (T1 - T0));
        if (Vds == 0.0) Vdseff = 0.0;
        T0 = Abulk * Vdseff;
        T1 = 12.0 * (Vgsteff - 0.5 * T0 + 1e-20);
        const double T3 = T0 * Vdseff / T1;
        in.qinv = ch.Coxeff.v * p.weffCV * in.nf * p.leffCV * (Vgsteff - 0.5 * T0 + Abulk * T3);
    }

    // Convergence test.
    if (junction_start || limited) {
        // A start from scratch has no earlier evaluation to compare with, and limited voltages are
        // not the ones the solver asked for, so both call for another iteration.
        ++ctx.noncon;
    } else {
        // Each predicted current is compared with the one just evaluated. Agreement within reltol
        // and abstol means the linear model held over the step. The terms mirror those of cdhat
        // and cbhat and must be changed with them.
        const double Idtot = in.mode >= 0.0 ? in.cd + in.csub + in.Igidl - in.cbd : in.cd + in.cbd - in.Igidl;
        const double Ibtot = in.cbs + in.cbd - in.Igidl - in.Igisl - in.csub;
        const double reltol = ctx.params.reltol, abstol = ctx.params.abstol;
        auto off = [&](double a, double b) {
            return std::fabs(a - b) >= reltol * std::max(std::fabs(a), std::fabs(b)) + abstol;
        };
        if (off(cdhat, Idtot) || off(cseshat, Isestot) || off(cdedhat, Idedtot) || off(cgshat, Igstot) ||
            off(cgdhat, Igdtot) || off(cgbhat, Igbtot) ||
            std::fabs(cbhat - Ibtot) > reltol * std::max(std::fabs(cbhat), std::fabs(Ibtot)) + abstol)
            ++ctx.noncon;
    }

    // State voltages.
    s0[S_vds] = vds, s0[S_vgs] = vgs, s0[S_vbs] = vbs, s0[S_vbd] = vbd, s0[S_vges] = vges, s0[S_vgms] = vgms;
    s0[S_vdbs] = vdbs, s0[S_vdbd] = vdbd, s0[S_vsbs] = vsbs, s0[S_vses] = vses, s0[S_vdes] = vdes;
    s0[S_qdef] = qdef;

    // Intrinsic charges and capacitances of the mode frame.
    double cggb = 0, cgdb = 0, cgsb = 0, cbgb = 0, cbdb = 0, cbsb = 0, cdgb = 0, cddb = 0, cdsb = 0;
    double qgate = 0, qbulk = 0, qdrn = 0, qsrc = 0;
    // The non-quasi-static channel charge reads them in DC too.
    const bool charges_read = !ctx.params.charges_unread || in.trnqsmod != 0.0 || in.acnqsmod != 0.0;
    // A negative xpart turns the intrinsic charges off: they and their capacitances stay at zero.
    if (m.xpart >= 0.0 && charges_read) {
        const Charges q = intrinsic(m, p, in, ch, Vds, Vbs, epssub);
        auto caps = [](const D& x, double& cg, double& cd, double& cs) {
            cg = x.d[VG];
            cd = x.d[VD];
            cs = -(x.d[VG] + x.d[VD] + x.d[VB]);
        };
        caps(q.qg, cggb, cgdb, cgsb);
        caps(q.qb, cbgb, cbdb, cbsb);
        caps(q.qd, cdgb, cddb, cdsb);
        qgate = q.qg.v, qbulk = q.qb.v, qdrn = q.qd.v;
        // Charge is conserved by construction, since the source takes what balances the other
        // three.
        qsrc = -(qgate + qbulk + qdrn);
    }
    // The channel charge of the non-quasi-static models and its relaxation
    // conductance (the gate-resistance reflection over the oxide charge).
    const bool trnqs = in.trnqsmod != 0.0;
    const double CoxWL = m.coxe * p.weffCV * in.nf * p.leffCV;
    double qcheq = 0.0;
    if (trnqs || in.acnqsmod != 0.0) {
        // The inverse of the channel's relaxation time. in.gcrg is up to date here because channel
        // works it out under the same switches.
        const double T1 = in.gcrg / CoxWL;
        if (m.xpart >= 0.0) {
            qcheq = -(qbulk + qgate);
            in.qchqs = qcheq;
            in.cqgb = -(cggb + cbgb), in.cqdb = -(cgdb + cbdb), in.cqsb = -(cgsb + cbsb);
            in.cqbb = -(in.cqgb + in.cqdb + in.cqsb);
            // Becomes infinite when gcrg is zero; acload checks for that.
            if (in.acnqsmod != 0.0) in.taunet = 1.0 / T1;
        } else {
            in.cqgb = in.cqdb = in.cqsb = in.cqbb = 0.0;
        }
        // Without intrinsic charge the deficit still relaxes (a charge node
        // without a diagonal would leave the matrix singular), and the slot
        // holds zero so that its integrated current is not an earlier one.
        in.gtau = T1 * 1e-9;
        s0[S_qcheq] = qcheq;
        if (trnqs) ctx.integrate(in.states + S_qcheq);
    }
    // Junction charges.
    double capbs = 0.0, capbd = 0.0;
    if (charges_read) {
        const auto& cs = in.k.czs;
        const auto& cd = in.k.czd;
        const JctQ js = junction_charge(vbs_jct, cs[0], cs[1], cs[2], m.PhiBS, m.PhiBSWS, m.PhiBSWGS, m.mjs,
                                        m.mjsws, m.mjswgs);
        const JctQ jd = junction_charge(vbd_jct, cd[0], cd[1], cd[2], m.PhiBD, m.PhiBSWD, m.PhiBSWGD, m.mjd,
                                        m.mjswd, m.mjswgd);
        s0[S_qbs] = js.q, capbs = js.c;
        s0[S_qbd] = jd.q, capbd = jd.c;
    }
    // Overlap capacitances and charges.
    double cgdo, qgdo, cgso, qgso;
    {
        // With rgatemod 3 the overlaps are charged from the middle gate node, so its voltage
        // decides.
        const double vgdx = rgate == 3.0 ? vgms - vds : vgd, vgsx = rgate == 3.0 ? vgms : vgs;
        overlap(m, p.cgdo, p.cgdl, p.ckappad, p.weffCV, vgdx, cgdo, qgdo);
        overlap(m, p.cgso, p.cgsl, p.ckappas, p.weffCV, vgsx, cgso, qgso);
        if (in.nf != 1.0) cgdo *= in.nf, qgdo *= in.nf, cgso *= in.nf, qgso *= in.nf;
        in.cgdo = cgdo, in.cgso = cgso;
    }
    const double cgbo = p.cgbo;
    // Turns a capacitance into the conductance of the integration step. It is zero without an
    // integrator, when load has no use for the products.
    const double ag0 = ctx.integ ? ctx.integ->c0 : 0.0;

    // Capacitance conductances.
    in.cggb = cggb, in.cgdb = cgdb, in.cgsb = cgsb, in.cbgb = cbgb, in.cbdb = cbdb, in.cbsb = cbsb;
    in.cdgb = cdgb, in.cddb = cddb, in.cdsb = cdsb, in.capbd = capbd, in.capbs = capbs;
    double qgmid = 0;
    const double vgmb = vgms - vbs;
    const bool fwd = in.mode > 0.0;
    Caps cg = caps_of(in, cgbo);
    double dxpart = fwd ? 0.4 : 0.6, sxpart = 1.0 - dxpart;
    // The drain share's derivatives (device frame) and the relaxation
    // conductance's, with the NQS charge node.
    double ddxd = 0, ddxg = 0, ddxs = 0, ddxb = 0, dsxd = 0, dsxg = 0, dsxs = 0, dsxb = 0;
    double ggtg = 0, ggtd = 0, ggts = 0, ggtb = 0, gqdef = 0, gcqgb = 0, gcqdb = 0, gcqsb = 0, gcqbb = 0;
    // Overlap charge joins the terminal charges. qdrn belongs to the mode frame, so in reverse
    // mode it is the device's source charge. The opposite end is then found as the balance of all
    // the others.
    if (!trnqs) {
        if (fwd)
            qdrn -= qgdo;
        else
            qsrc = qdrn - qgso;
        if (rgate == 3.0) {
            const double qgmb = cgbo * vgmb;
            qgmid = qgdo + qgso + qgmb;
            qbulk -= qgmb;
            if (fwd)
                qsrc = -(qgate + qgmid + qbulk + qdrn);
            else
                qdrn = -(qgate + qgmid + qbulk + qsrc);
        } else {
            const double qgb = cgbo * vgb;
            qgate += qgdo + qgso + qgb;
            qbulk -= qgb;
            if (fwd)
                qsrc = -(qgate + qbulk + qdrn);
            else
                qdrn = -(qgate + qbulk + qsrc);
        }
    } else {
        // The intrinsic charge reaches the terminals through the charge
        // node; only the overlaps and junctions stay here.
        const double T0 = qdef * 1e-9 / CoxWL;
        // Derivatives of the relaxation current gtau * qdef, with gcrg's drain and source
        // derivatives exchanged in reverse mode.
        in.gtg = T0 * in.gcrgg, in.gtb = T0 * in.gcrgb;
        in.gtd = T0 * (fwd ? in.gcrgd : in.gcrgs);
        in.gts = T0 * (fwd ? in.gcrgs : in.gcrgd);
        ggtg = in.gtg, ggtd = in.gtd, ggts = in.gts, ggtb = in.gtb;
        // The charge node's voltage counts units of 1e-9 coulomb, which brings the unknown to a
        // size like the other node voltages. The same factor appears in gtau and in S_qcdump.
        gqdef = 1e-9 * ag0;
        gcqgb = in.cqgb * ag0, gcqbb = in.cqbb * ag0;
        gcqdb = (fwd ? in.cqdb : in.cqsb) * ag0;
        gcqsb = (fwd ? in.cqsb : in.cqdb) * ag0;
        // With almost no channel charge, the equivalent of 1e-5 V or less on the oxide, the
        // quotient qdrn / qcheq is mostly rounding noise. The fixed split chosen by xpart is used
        // instead and has no derivatives.
        if (std::fabs(qcheq) <= 1e-5 * CoxWL) {
            const double share = m.xpart < 0.5 ? 0.4 : (m.xpart > 0.5 ? 0.0 : 0.5);
            dxpart = fwd ? share : 1.0 - share;
            sxpart = 1.0 - dxpart;
        } else {
            // The share of the charge's own end (drain in forward mode, source
            // in reverse) and its slopes by that end, the gate and the other
            // end; the other end takes the rest.
            const double x = qdrn / qcheq;
            // Coo + Cxo is the derivative of the whole channel charge by the charge's own end, so
            // d_own and the lines after it are the quotient rule applied to qdrn / qcheq.
            const double Coo = cddb, Cxo = -(cgdb + cddb + cbdb), Cog = cdgb, Cxg = -(cggb + cdgb + cbgb);
            const double Cot = cdsb, Cxt = -(cgsb + cdsb + cbsb);
            const double d_own = (Coo - x * (Coo + Cxo)) / qcheq;
            const double d_gate = (Cog - x * (Cog + Cxg)) / qcheq;
            const double d_other = (Cot - x * (Cot + Cxt)) / qcheq;
            const double d_body = -(d_own + d_gate + d_other);
            if (fwd) {
                dxpart = x, ddxd = d_own, ddxg = d_gate, ddxs = d_other, ddxb = d_body;
                sxpart = 1.0 - dxpart;
                dsxd = -ddxd, dsxg = -ddxg, dsxs = -ddxs;
                dsxb = -(dsxd + dsxg + dsxs);
            } else {
                sxpart = x, dsxs = d_own, dsxg = d_gate, dsxd = d_other, dsxb = d_body;
                dxpart = 1.0 - sxpart;
                ddxd = -dsxd, ddxg = -dsxg, ddxs = -dsxs;
                ddxb = -(ddxd + ddxg + ddxs);
            }
        }
        if (rgate == 3.0) {
            const double qgmb = cgbo * vgmb;
            qgmid = qgdo + qgso + qgmb;
            qgate = 0.0;
            qbulk = -qgmb;
            qdrn = -qgdo;
            qsrc = -(qgmid + qbulk + qdrn);
        } else {
            const double qgb = cgbo * vgb;
            qgate = qgdo + qgso + qgb;
            qbulk = -qgb;
            qdrn = -qgdo;
            qsrc = -(qgate + qbulk + qdrn);
        }
        // Only overlaps and junctions are left for gc_terms, because the intrinsic charge is
        // stamped through the charge node. Leaving these in would count it twice.
        cg.cggb = cg.cgdb = cg.cgsb = cg.cbgb = cg.cbdb = cg.cbsb = cg.cdgb = cg.cddb = cg.cdsb = 0.0;
        s0[S_qcdump] = qdef * 1e-9;
        ctx.integrate(in.states + S_qcdump);
    }
    const GC g = gc_terms(in, cg, ag0);

    // Charge states and their integration.
    s0[S_qg] = qgate;
    // The drain junction's charge sits on the bulk side, so the drain loses what the bulk, or the
    // network node, gains. The stored terminal charges thus still add up to zero.
    s0[S_qd] = qdrn - s0[S_qbd];
    s0[S_qs] = qsrc - s0[S_qbs];
    if (rgate == 3.0) s0[S_qgmid] = qgmid;
    s0[S_qb] = rbody ? qbulk : qbulk + s0[S_qbd] + s0[S_qbs];
    ctx.integrate(in.states + S_qb);
    ctx.integrate(in.states + S_qg);
    ctx.integrate(in.states + S_qd);
    if (rgate == 3.0) ctx.integrate(in.states + S_qgmid);
    if (rbody) {
        ctx.integrate(in.states + S_qbs);
        ctx.integrate(in.states + S_qbd);
    }
    double ceqqg = 0, ceqqd = 0, ceqqb = 0, ceqqgmid = 0, ceqqjs = 0, ceqqjd = 0, cqdef = 0, cqcheq = 0;
    // For a companion model the right-hand side takes the charge current less the conductances
    // times the present voltages. Voltages are written against the bulk, and vbd and vbs are
    // already negated, which explains the plus signs.
    if (ctx.integ) {
        ceqqg = s0[S_cqg] - g.ggb * vgb + g.gdb * vbd + g.gsb * vbs;
        // dbdb is minus the junction's term. It takes the junction out of the vbd product and puts
        // it on the junction's own voltage; without a body network it is zero.
        ceqqd = s0[S_cqd] - g.dgb * vgb - g.dgmb * vgmb + (g.ddb + g.dbdb) * vbd - g.dbdb * vbd_jct + g.dsb * vbs;
        ceqqb = s0[S_cqb] - g.bgb * vgb - g.bgmb * vgmb + g.bdb * vbd + g.bsb * vbs;
        if (rgate == 3.0) ceqqgmid = s0[S_cqgmid] + g.gmdb * vbd + g.gmsb * vbs - g.gmgmb * vgmb;
        if (rbody) {
            ceqqjs = s0[S_cqbs] + g.sbsb * vbs_jct;
            ceqqjd = s0[S_cqbd] + g.dbdb * vbd_jct;
        }
        if (trnqs) {
            // The linear part of the relaxation current, taken out of the gate, drain and
            // charge-node rows alike. The term with T1 accounts for the drain share changing with
            // bias.
            const double T0 = ggtg * vgb - ggtd * vbd - ggts * vbs;
            ceqqg += T0;
            const double T1 = qdef * in.gtau;
            ceqqd -= dxpart * T0 + T1 * (ddxg * vgb - ddxd * vbd - ddxs * vbs);
            cqdef = s0[S_cqcdump] - gqdef * qdef;
            cqcheq = s0[S_cqcheq] - (gcqgb * vgb - gcqdb * vbd - gcqsb * vbs) + T0;
        }
    } else {
        // Without integration the charge currents are zero and must not be left over from an
        // earlier analysis. gtau is kept for trnqsmod, as the charge node has no other diagonal in
        // DC.
        for (std::size_t k : {S_cqb, S_cqg, S_cqd, S_cqgmid, S_cqbs, S_cqbd, S_cqcheq, S_cqcdump}) s0[k] = 0.0;
        if (!trnqs) in.gtau = 0.0;
        ggtg = ggtd = ggts = ggtb = 0.0;
        dxpart = fwd ? 0.4 : 0.6, sxpart = 1.0 - dxpart;
        ddxd = ddxg = ddxs = ddxb = dsxd = dsxg = dsxs = dsxb = 0.0;
    }
    in.dxpart = dxpart;
    in.qdef = qdef;

    // Current vector.
    double Gm, Gmbs, FwdSum, RevSum, ceqdrn, ceqbd, ceqbs;
    double gbbdp, gbbsp, gbdpg, gbdpdp, gbdpb, gbdpsp, gbspg, gbspdp, gbspb, gbspsp;
    double gcrgd = 0, gcrgg = 0, gcrgs = 0, gcrgb = 0, ceqgcrg = 0, gcrg = 0;
    double gIstotg = 0, gIstotd = 0, gIstots = 0, gIstotb = 0, Istoteq = 0;
    double gIdtotg = 0, gIdtotd = 0, gIdtots = 0, gIdtotb = 0, Idtoteq = 0;
    double gIbtotg = 0, gIbtotd = 0, gIbtots = 0, gIbtotb = 0, Ibtoteq = 0;
    if (in.mode >= 0.0) {
        Gm = in.gm, Gmbs = in.gmbs, FwdSum = Gm + Gmbs, RevSum = 0.0;
        // Each ceq is the current less its conductances times the voltages, so that matrix and
        // right-hand side together reproduce the current at this bias.
        ceqdrn = type * (in.cd - in.gds * vds - Gm * vgs - Gmbs * vbs);
        ceqbd = type * (in.csub + in.Igidl - (in.gbds + in.ggidld) * vds - (in.gbgs + in.ggidlg) * vgs -
                        (in.gbbs + in.ggidlb) * vbs);
        ceqbs = type * (in.Igisl + in.ggisls * vds - in.ggislg * vgd - in.ggislb * vbd);
        gbbdp = -in.gbds, gbbsp = in.gbds + in.gbgs + in.gbbs;
        // The substrate current leaves the drain in forward mode and the source in reverse mode,
        // so the gbdp terms are filled here and the gbsp terms in the other branch.
        gbdpg = in.gbgs, gbdpdp = in.gbds, gbdpb = in.gbbs, gbdpsp = -(gbdpg + gbdpdp + gbdpb);
        gbspg = gbspdp = gbspb = gbspsp = 0.0;
        if (m.igcmod != 0.0) {
            gIstotg = in.gIgsg + in.gIgcsg, gIstotd = in.gIgcsd, gIstots = in.gIgss + in.gIgcss, gIstotb = in.gIgcsb;
            Istoteq = type * (in.Igs + in.Igcs - gIstotg * vgs - in.gIgcsd * vds - in.gIgcsb * vbs);
            gIdtotg = in.gIgdg + in.gIgcdg, gIdtotd = in.gIgdd + in.gIgcdd, gIdtots = in.gIgcds, gIdtotb = in.gIgcdb;
            Idtoteq = type * (in.Igd + in.Igcd - in.gIgdg * vgd - in.gIgcdg * vgs - in.gIgcdd * vds -
                              in.gIgcdb * vbs);
        }
        if (m.igbmod != 0.0) {
            gIbtotg = in.gIgbg, gIbtotd = in.gIgbd, gIbtots = in.gIgbs, gIbtotb = in.gIgbb;
            Ibtoteq = type * (in.Igb - in.gIgbg * vgs - in.gIgbd * vds - in.gIgbb * vbs);
        }
        if (rgate > 1.0) {
            const double T0 = rgate == 2.0 ? vges - vgs : vgms - vgs;
            gcrgd = in.gcrgd * T0, gcrgg = in.gcrgg * T0, gcrgs = in.gcrgs * T0, gcrgb = in.gcrgb * T0;
            // Has to be formed before gcrg is taken off gcrgg: the main conductance cancels
            // between matrix and voltages, and only the derivatives of gcrg leave a remainder.
            ceqgcrg = -(gcrgd * vds + gcrgg * vgs + gcrgb * vbs);
            gcrg = in.gcrg;
            gcrgg -= gcrg;
        }
    } else {
        // Signs are turned so that the device's drain and source rows can use one set of formulas.
        // RevSum becomes gm + gmbs and goes to the drain column.
        Gm = -in.gm, Gmbs = -in.gmbs, FwdSum = 0.0, RevSum = -(Gm + Gmbs);
        ceqdrn = -type * (in.cd + in.gds * vds + Gm * vgd + Gmbs * vbd);
        ceqbs = type * (in.csub + in.Igisl + (in.gbds + in.ggisls) * vds - (in.gbgs + in.ggislg) * vgd -
                        (in.gbbs + in.ggislb) * vbd);
        ceqbd = type * (in.Igidl - in.ggidld * vds - in.ggidlg * vgs - in.ggidlb * vbs);
        gbbsp = -in.gbds, gbbdp = in.gbds + in.gbgs + in.gbbs;
        gbdpg = gbdpsp = gbdpb = gbdpdp = 0.0;
        gbspg = in.gbgs, gbspsp = in.gbds, gbspb = in.gbbs, gbspdp = -(gbspg + gbspsp + gbspb);
        if (m.igcmod != 0.0) {
            gIstotg = in.gIgsg + in.gIgcdg, gIstotd = in.gIgcds, gIstots = in.gIgss + in.gIgcdd, gIstotb = in.gIgcdb;
            Istoteq = type * (in.Igs + in.Igcd - in.gIgsg * vgs - in.gIgcdg * vgd + in.gIgcdd * vds -
                              in.gIgcdb * vbd);
            gIdtotg = in.gIgdg + in.gIgcsg, gIdtotd = in.gIgdd + in.gIgcss, gIdtots = in.gIgcsd, gIdtotb = in.gIgcsb;
            Idtoteq = type * (in.Igd + in.Igcs - (in.gIgdg + in.gIgcsg) * vgd + in.gIgcsd * vds - in.gIgcsb * vbd);
        }
        if (m.igbmod != 0.0) {
            gIbtotg = in.gIgbg, gIbtotd = in.gIgbs, gIbtots = in.gIgbd, gIbtotb = in.gIgbb;
            Ibtoteq = type * (in.Igb - in.gIgbg * vgd + in.gIgbd * vds - in.gIgbb * vbd);
        }
        if (rgate > 1.0) {
            const double T0 = rgate == 2.0 ? vges - vgs : vgms - vgs;
            // Drain and source derivatives of gcrg are exchanged, because channel worked them out
            // in the mode frame.
            gcrgd = in.gcrgs * T0, gcrgg = in.gcrgg * T0, gcrgs = in.gcrgd * T0, gcrgb = in.gcrgb * T0;
            ceqgcrg = -(gcrgg * vgd - gcrgs * vds + gcrgb * vbd);
            gcrg = in.gcrg;
            gcrgg -= gcrg;
        }
    }
    const double gIgtotg = gIstotg + gIdtotg + gIbtotg, gIgtotd = gIstotd + gIdtotd + gIbtotd;
    const double gIgtots = gIstots + gIdtots + gIbtots, gIgtotb = gIstotb + gIdtotb + gIbtotb;
    const double Igtoteq = Istoteq + Idtoteq + Ibtoteq;
    double ceqgstot = 0, ceqgdtot = 0;
    double gstot = 0, gstotd = 0, gstotg = 0, gstots = 0, gstotb = 0;
    double gdtot = 0, gdtotd = 0, gdtotg = 0, gdtots = 0, gdtotb = 0;
    if (m.rdsmod == 1.0) {
        ceqgstot = type * (in.gstotd * vds + in.gstotg * vgs + in.gstotb * vbs);
        ceqgdtot = -type * (in.gdtotd * vds + in.gdtotg * vgs + in.gdtotb * vbs);
        // The resistance's own conductance is folded into gstots and gdtotd, the entries of the
        // inner nodes.
        gstot = in.gstot, gstotd = in.gstotd, gstotg = in.gstotg, gstots = in.gstots - gstot, gstotb = in.gstotb;
        gdtot = in.gdtot, gdtotd = in.gdtotd - gdtot, gdtotg = in.gdtotg, gdtots = in.gdtots, gdtotb = in.gdtotb;
    }
    double ceqjs = in.cbs - in.gbs * vbs_jct, ceqjd = in.cbd - in.gbd * vbd_jct;
    // Only these terms still have NMOS polarity. ceqdrn, ceqbd, ceqbs, the tunnelling and the
    // series resistance terms were multiplied by type where they were formed. Conductances need no
    // change, since both voltage and current change sign.
    if (type <= 0.0) {
        ceqjs = -ceqjs, ceqjd = -ceqjd, ceqqg = -ceqqg, ceqqd = -ceqqd, ceqqb = -ceqqb, ceqgcrg = -ceqgcrg;
        ceqqjs = -ceqqjs, ceqqjd = -ceqqjd, ceqqgmid = -ceqqgmid, cqdef = -cqdef, cqcheq = -cqcheq;
    }

    // Right-hand side.
    R[LDP] += ceqjd - ceqbd + ceqgdtot - ceqdrn - ceqqd + Idtoteq;
    R[LGP] -= ceqqg - ceqgcrg + Igtoteq;
    if (rgate == 2.0) R[LG] -= ceqgcrg;
    if (rgate == 3.0) R[LGM] -= ceqqgmid + ceqgcrg;
    // Without a body network the junction currents return through the bulk row; with one they go
    // to the network's nodes. In both cases the inner source takes what is left, so the rows add
    // up to zero and no current is lost.
    if (!rbody) {
        R[LBP] += ceqbd + ceqbs - ceqjd - ceqjs - ceqqb + Ibtoteq;
        R[LSP] += ceqdrn - ceqbs + ceqjs + ceqqg + ceqqb + ceqqd + ceqqgmid - ceqgstot + Istoteq;
    } else {
        R[LDB] -= ceqjd + ceqqjd;
        R[LBP] += ceqbd + ceqbs - ceqqb + Ibtoteq;
        R[LSB] -= ceqjs + ceqqjs;
        R[LSP] += ceqdrn - ceqbs + ceqjs + ceqqd + ceqqg + ceqqb + ceqqjd + ceqqjs + ceqqgmid - ceqgstot + Istoteq;
    }
    if (m.rdsmod != 0.0) {
        R[LD] -= ceqgdtot;
        R[LS] += ceqgstot;
    }
    if (trnqs) R[LQ] += cqcheq - cqdef;

    // Matrix.
    const double gjbd = rbody ? 0.0 : in.gbd, gjbs = rbody ? 0.0 : in.gbs;
    // The fixed resistances are stamped here for rdsmod 0 only. With rdsmod 1 they are already in
    // gstot and gdtot through series_g, and a second stamp would count them twice.
    const double gdpr = m.rdsmod == 0.0 ? in.drainConductance : 0.0;
    const double gspr = m.rdsmod == 0.0 ? in.sourceConductance : 0.0;
    const double geltd = in.grgeltd;
    // rgatemod 1 puts the electrode resistance between the outer and inner gate. Mode 2 has a
    // single branch whose gcrg already includes the electrode. Mode 3 keeps them apart, with the
    // electrode up to the middle node and the channel part from there to the inner gate.
    if (rgate == 1.0) {
        M[E_gg] += geltd;
        M[E_gPg] -= geltd;
        M[E_ggP] -= geltd;
        M[E_gPgP] += geltd;
    } else if (rgate == 2.0 || rgate == 3.0) {
        if (rgate == 2.0) {
            M[E_gg] += gcrg;
            M[E_ggP] += gcrgg;
            M[E_gdP] += gcrgd;
            M[E_gsP] += gcrgs;
            M[E_gbP] += gcrgb;
            M[E_gPg] -= gcrg;
        } else {
            M[E_gg] += geltd;
            M[E_ggM] -= geltd;
            M[E_gMg] -= geltd;
            M[E_gMgM] += geltd + gcrg;
            M[E_gMdP] += gcrgd;
            M[E_gMgP] += gcrgg;
            M[E_gMsP] += gcrgs;
            M[E_gMbP] += gcrgb;
            M[E_gPgM] -= gcrg;
        }
        M[E_gPgP] -= gcrgg;
        M[E_gPdP] -= gcrgd;
        M[E_gPsP] -= gcrgs;
        M[E_gPbP] -= gcrgb;
    }
    M[E_gPgP] += gIgtotg;
    M[E_gPdP] += gIgtotd;
    M[E_gPsP] += gIgtots;
    M[E_gPbP] += gIgtotb;
    if (m.rdsmod != 0.0) {
        M[E_dgP] += gdtotg;
        M[E_dsP] += gdtots;
        M[E_dbP] += gdtotb;
        M[E_sdP] += gstotd;
        M[E_sgP] += gstotg;
        M[E_sbP] += gstotb;
    }
    // gdtotd carries minus the series conductance, so subtracting it adds to the diagonal. The
    // junction conductance is here with or without a body network; only the column of its other
    // end changes.
    M[E_dPdP] += gdpr + in.gds + in.gbd - gdtotd + RevSum + gbdpdp - gIdtotd + in.ggidld;
    M[E_dPd] -= gdpr + gdtot;
    M[E_dPgP] += Gm - gdtotg + gbdpg - gIdtotg + in.ggidlg;
    M[E_dPsP] -= in.gds + gdtots + FwdSum - gbdpsp + gIdtots + in.ggidlg + in.ggidld + in.ggidlb;
    M[E_dPbP] -= gjbd + gdtotb - Gmbs - gbdpb + gIdtotb;
    M[E_dPbP] += in.ggidlb;
    M[E_ddP] -= gdpr - gdtotd;
    M[E_dd] += gdpr + gdtot;
    M[E_sPdP] -= in.gds + gstotd + RevSum - gbspdp + gIstotd + in.ggisls + in.ggislg + in.ggislb;
    M[E_sPgP] += -Gm - gstotg + gbspg - gIstotg + in.ggislg;
    M[E_sPsP] += gspr + in.gds + in.gbs - gstots + FwdSum + gbspsp - gIstots + in.ggisls;
    M[E_sPs] -= gspr + gstot;
    M[E_sPbP] -= gjbs + gstotb + Gmbs - gbspb + gIstotb;
    M[E_sPbP] += in.ggislb;
    M[E_ssP] -= gspr - gstots;
    M[E_ss] += gspr + gstot;
    M[E_bPdP] += -gjbd + gbbdp - gIbtotd - in.ggidld + in.ggislg + in.ggisls + in.ggislb;
    M[E_bPgP] += -in.gbgs - gIbtotg - in.ggidlg - in.ggislg;
    M[E_bPsP] += -gjbs + gbbsp - gIbtots + in.ggidlg + in.ggidld + in.ggidlb - in.ggisls;
    M[E_bPbP] += gjbd + gjbs - in.gbbs - gIbtotb - in.ggidlb - in.ggislb;
    if (rbody) {
        // The junctions end on the network nodes, and five resistors tie these to the inner bulk
        // and to the outer body node. Each resistor is stamped on two diagonals and two
        // off-diagonals, so every one of its rows adds up to zero.
        M[E_dPdb] -= in.gbd;
        M[E_sPsb] -= in.gbs;
        M[E_dbdP] -= in.gbd;
        M[E_dbdb] += in.gbd + in.grbpd + in.grbdb;
        M[E_dbbP] -= in.grbpd;
        M[E_dbb] -= in.grbdb;
        M[E_bPdb] -= in.grbpd;
        M[E_bPb] -= in.grbpb;
        M[E_bPsb] -= in.grbps;
        M[E_bPbP] += in.grbpd + in.grbps + in.grbpb;
        M[E_sbsP] -= in.gbs;
        M[E_sbbP] -= in.grbps;
        M[E_sbb] -= in.grbsb;
        M[E_sbsb] += in.gbs + in.grbps + in.grbsb;
        M[E_bdb] -= in.grbdb;
        M[E_bbP] -= in.grbpb;
        M[E_bsb] -= in.grbsb;
        M[E_bb] += in.grbsb + in.grbdb + in.grbpb;
    }
    if (ctx.integ) stamp_gc(in, g, M);
    if (trnqs) {
        // The drain receives the share dxpart of gtau * qdef, so its derivatives have two parts:
        // the share's slope times the current, and the share times the slopes of gtau.
        const double gtau = in.gtau, T1 = qdef * gtau;
        M[E_gPgP] -= ggtg;
        M[E_gPdP] -= ggtd;
        M[E_gPsP] -= ggts;
        M[E_gPbP] -= ggtb;
        M[E_dPdP] += T1 * ddxd + dxpart * ggtd;
        M[E_dPgP] += T1 * ddxg + dxpart * ggtg;
        M[E_dPsP] += T1 * ddxs + dxpart * ggts;
        M[E_dPbP] += T1 * ddxb + dxpart * ggtb;
        M[E_sPdP] += T1 * dsxd + sxpart * ggtd;
        M[E_sPgP] += T1 * dsxg + sxpart * ggtg;
        M[E_sPsP] += T1 * dsxs + sxpart * ggts;
        M[E_sPbP] += T1 * dsxb + sxpart * ggtb;
        // In DC gqdef is zero and gtau alone keeps this diagonal from vanishing.
        M[E_qq] += gqdef + gtau;
        M[E_qgP] += ggtg - gcqgb;
        M[E_qdP] += ggtd - gcqdb;
        M[E_qsP] += ggts - gcqsb;
        M[E_qbP] += ggtb - gcqbb;
        // The shares of drain and source add up to 1, so what they receive from the charge node
        // leaves through the gate.
        M[E_dPq] += dxpart * gtau;
        M[E_sPq] += sxpart * gtau;
        M[E_gPq] -= gtau;
    }

    // v - v is 0 for a finite v and NaN otherwise: sums of those test them
    // all without a branch per value, two apart so that they run side by
    // side. Only the entries the device's switches write are read.
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    auto test = [&](const double* v, std::size_t n) {
        std::size_t i = 0;
        for (; i + 2 <= n; i += 2) {
            sum[0] += v[i] - v[i];
            sum[1] += v[i + 1] - v[i + 1];
        }
        if (i < n) sum[2] += v[i] - v[i];
    };
    // Entries outside the ranges are not tested, so a switch that makes load write further entries
    // also has to be known to written_entries.
    written_entries(m, in, [&](std::size_t begin, std::size_t end) { test(M.data() + begin, end - begin); });
    // With an even count R is covered by the pairwise loop and needs no odd last step.
    static_assert(kLocals % 2 == 0);
    test(R.data(), kLocals);
    // A NaN in any sum makes the comparison false. This relies on strict floating-point rules: an
    // option that assumes finite values would let v - v be folded to 0 and the test would pass
    // every time.
    return sum[0] + sum[1] + sum[2] + sum[3] == 0.0;
}

}  // namespace ostrel_sim::devices::bsim4
