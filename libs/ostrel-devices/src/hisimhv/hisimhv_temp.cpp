/*
 * Turns the binned and converted parameters into the values a device needs at its temperature.
 * temp_inst first derives what depends on geometry alone (effective sizes, doping, resistance
 * factors) and then calls temp_at, which reads those results and adds the temperature dependence.
 * A self-heated device stops before that call, and temp_at is left to the load. Both need
 * setup_binning and setup_mks to have run, since they read the binned record, the converted record
 * and ktnom.
 */
#include <algorithm>
#include <cmath>

#include "hisimhv/hisimhv_setup.hpp"
#include "hisimhv/hisimhv_util.hpp"

namespace ostrel_sim::devices::hisimhv {

namespace {

constexpr double Q = 1.6021918e-19;
constexpr double KB = 1.3806226e-23;
constexpr double ESI = 1.034943e-10;
constexpr double EPS0 = 8.8541878e-12;

const char* const kParamError = "HiSIM_HV parameter error";

}  // namespace

void temp_model(Model& m) {
    m.vcrit = 0.7302681040314963;
    // qme2 must be non-zero because its square is the divisor below; with the flag at 0, qme12 is
    // not written.
    m.flg_qme = ((m.qme1 != 0.0 || m.qme3 != 0.0) && m.qme2 != 0.0) ? 1.0 : 0.0;
    if (m.flg_qme == 1.0) m.qme12 = m.qme1 / (m.qme2 * m.qme2);
}

// The temperature-dependent quantities at the device temperature t; under
// self-heating t0 is the temperature without the rise, which the thermal
// resistance, the power ratio and, as cotemp says, the saturation velocity,
// ninvd and the series and drift resistances keep following.
void temp_at(const Model& m, const ModelMks& k, Inst& in, Binning& b, double t, double t0) {
    const double tn = m.ktnom;
    in.ttemp = t;
    const double dt = t - tn, dt2 = t * t - tn * tn, r = t / tn;
    const double a1 = t0 - tn, a2 = t0 * t0 - tn * tn;
    // The pairs d (vmax, ninvd), e (series resistance) and f (drift resistance) choose between the
    // heated and unheated temperature. With tn and t0 at 300.15 and t at 320.15, d1, e1 and f1 are
    // 0, 20, 0 for cotemp 0; 0, 0, 0 for cotemp 1; 20, 20, 20 for cotemp 2; and 0, 20, 20 for
    // cotemp 3.
    const double d1 = m.cotemp == 2.0 ? dt : a1, d2 = m.cotemp == 2.0 ? dt2 : a2;
    const double e1 = m.cotemp == 1.0 ? a1 : dt, e2 = m.cotemp == 1.0 ? a2 : dt2;
    const bool f_t0 = m.cotemp == 0.0 || m.cotemp == 1.0;
    const double f1 = f_t0 ? a1 : dt, f2 = f_t0 ? a2 : dt2;

    in.eg = in.egtnom - b.bgtmp1 * dt - b.bgtmp2 * dt2;
    in.sqrt_eg = sqrt(in.eg);
    {
        // This second gap starts from egtnom and ignores bgtmp1 and bgtmp2; it moves with
        // temperature only through igtemp2 and igtemp3.
        const double egp = in.egtnom + m.egig + m.igtemp2 * (1.0 / t - 1.0 / tn) +
                           m.igtemp3 * (1.0 / (t * t) - 1.0 / (tn * tn));
        in.egp12 = sqrt(egp);
        in.egp32 = egp * sqrt(egp);
    }
    in.beta = Q / (KB * t);
    in.beta_inv = 1.0 / in.beta;
    in.beta2 = in.beta * in.beta;
    in.betatnom = Q / (KB * tn);
    // At t equal to tn the exponent cancels and nin is 1.04e16.
    in.nin = 1.04e16 * pow(r, 1.5) * exp(0.5 * in.egtnom * in.betatnom - 0.5 * in.eg * in.beta);
    // An inverse mobility, so it rises with temperature for a positive muetmp: r 1.1 and muetmp
    // 1.7 give a factor of about 1.18.
    in.mphn0 = pow(r, b.muetmp) / in.mueph;
    in.mphn1 = in.mphn0 * m.mueph0;
    in.ptovr = in.ptovr0 / in.beta;
    {
        // This t0 hides the parameter inside the block: it is a plain divisor, 2.3 at r 1. The
        // unheated temperature enters only through d1 and d2.
        const double t0 = 1.8 + 0.4 * r + 0.1 * r * r - b.vtmp * (1.0 - r);
        in.vmax_t = in.vover_fac * b.vmax / t0 * (1.0 + m.vmaxt1 * d1 + m.vmaxt2 * d2);
    }
    in.ninvd_t = in.ninvd0 * (1.0 + m.ninvdt1 * d1 + m.ninvdt2 * d2);
    b.rth = in.rth_fac * (b.rth0 + m.rthtemp1 * a1 + m.rthtemp2 * a2);
    // Bounds the ratio below by 0 and above by 1, with a smoothing width of 0.05 at both ends.
    in.pratio = Fn_SU(Fn_SL(b.powrat + m.prattemp1 * a1 + m.prattemp2 * a2, 0.0, 0.05).y, 1.0, 0.05).y;
    // The constant is 2 * ESI / Q; the one in cnst0 below is 2 * Q * ESI. Both must follow if Q or
    // ESI is changed.
    in.wdpl = sqrt(1291908996.1638799 / in.nsub);
    in.wdplp = sqrt(1291908996.1638799 / b.nsubp);
    in.pb2 = 2.0 / in.beta * log(in.nsub / in.nin);
    in.cnst0 = sqrt(3.3163543761348e-29 * in.nsub / in.beta);
    in.cnst1 = (in.nin / in.nsub) * (in.nin / in.nsub);
    // A zero nover would make c zero and the division below invalid, so the overlap values are
    // then left as they were.
    if (b.nover != 0.0) {
        in.cnst0over = in.cnst0 * sqrt(b.nover / in.nsub);
        const double c = in.cnst0over * m.tox / in.cecox;
        in.ps0ldinib = (b.nover / in.nin) * (b.nover / in.nin) / (c * c);
    }
    if (b.novers != 0.0) {
        in.cnst0overs = in.cnst0 * sqrt(b.novers / in.nsub);
        const double c = in.cnst0overs * m.tox / in.cecox;
        in.ps0ldinibs = (b.novers / in.nin) * (b.novers / in.nin) / (c * c);
    }

    // Series resistances of drain and source.
    auto series = [&](double r0, double l1, double l2) {
        // temp_inst sets rds_fac only when rd or rs is positive, so a zero resistance must leave
        // here before reading it.
        if (!(r0 > 0.0)) return 0.0;
        const double r1 = (l1 * b.rdslp1 * 1e6 + b.rdict1) * in.rds_fac * (l2 * m.rdslp2 * 1e6 + m.rdict2);
        const double rt = r0 + k.rdtemp1 * e1 + k.rdtemp2 * e2;
        // The floor of 0.5 % of r0 keeps negative temperature coefficients from driving the
        // resistance to zero or below.
        return Fn_SL(r1 * rt, 0.005 * r0, 0.01 * r0).y;
    };
    in.rd0 = series(b.rd, in.ldrift1, in.ldrift2);
    in.rs0 = series(b.rs, in.ldrift1s, in.ldrift2s);

    // Drift resistances of the drain and source sides.
    auto drift = [&](double lo, double l1, double l2) {
        const double av = (l1 * b.rdslp1 * 1e6 + b.rdict1) * in.rdvd_fac * (l2 * m.rdslp2 * 1e6 + m.rdict2);
        // The overlap factor falls linearly from 1 + rdov11 at no overlap to 1 at an overlap of
        // rdov12 micrometres, and y1 and y2 hold it in that range. With rdov11 0.5, rdov12 1 and
        // an overlap of 0.5 um it is 1.25; rdov13 0.8 then adds 0.1, so y3 is about 1.35 * av. The
        // 1e-50 avoids dividing by a zero rdov12.
        const double c = -m.rdov11 / (m.rdov12 + 1e-50);
        const double y1 = Fn_SL(av * (1.0 + m.rdov11 + c * lo * 1e6), av, 0.01).y;
        const double y2 = Fn_SU(y1, av * (1.0 + m.rdov11), 5e-5).y;
        const double y3 = Fn_SL(av * (1.0 - b.rdov13) * lo * 1e6 + y2, 0.0, 5e-5).y;
        return Fn_SL(y3 * (b.rdvd + k.rdvdtemp1 * f1 + k.rdvdtemp2 * f2), 0.005 * b.rdvd, 0.01 * b.rdvd).y;
    };
    if (b.rdvd > 0.0) {
        in.rdvd_d = drift(in.loverld, in.ldrift1, in.ldrift2);
        in.rdvd_s = drift(in.lovers, in.ldrift1s, in.ldrift2s);
    } else {
        in.rdvd_d = in.rdvd_s = 0.0;
    }

    // Junctions.
    {
        // Both g and lr vanish at the nominal temperature, where the current densities equal js0
        // and js0sw.
        const double g = in.egtnom * in.betatnom - in.eg * in.beta;
        const double lr = log(r);
        const double js = b.js0 * exp((g + m.xti * lr) / b.nj);
        const double js2 = b.js0 * exp((g + m.xti2 * lr) / b.nj);
        const double jssw = b.js0sw * exp((g + m.xti * lr) / m.njsw);
        const double jssw2 = b.js0sw * exp((g + m.xti2 * lr) / m.njsw);
        in.isbd = in.ad * js + in.pd * jssw;
        in.isbd2 = in.ad * js2 + in.pd * jssw2;
        in.isbs = in.as * js + in.ps * jssw;
        in.isbs2 = in.as * js2 + in.ps * jssw2;
        const double nv = b.nj / in.beta;
        // The voltage at which the ideal junction current reaches vdiffj * r * r, found by
        // inverting the exponential law. The 1e-50 keeps the quotient finite for a junction with
        // no area and no perimeter.
        in.vbdt = nv * log(b.vdiffj * r * r / (in.isbd + 1e-50) + 1.0);
        in.vbst = nv * log(b.vdiffj * r * r / (in.isbs + 1e-50) + 1.0);
        in.exptemp = exp((r - 1.0) * m.ctemp);
        in.jd_nvtm_inv = 1.0 / nv;
        in.jd_expcd = exp(in.vbdt / nv);
        in.jd_expcs = exp(in.vbst / nv);
    }
    in.costi0 = in.costi00 * sqrt(in.beta_inv);
    in.costi0_p2 = in.costi0 * in.costi0;
    in.costi1 = in.nin * in.nin * in.nsti_p2;
}

std::optional<std::string> temp_inst(const Model& m, const ModelMks& k, Inst& in, Binning& b, const HereMks& h,
                                     double t) {
    using std::exp;
    using std::log;
    using std::pow;
    using std::sqrt;
    const double tn = m.ktnom;

    // Each run starts from the binned values the adjustments below change.
    b.nsubc = b.pristine.nsubc;
    b.nsubp = b.pristine.nsubp;
    b.mueph1 = b.pristine.mueph1;

    // 1. Geometry and basic constants.
    in.lgate = in.l + m.xl;
    const double wgate = in.w / in.nf + m.xw;
    const double lg = in.lgate * 1e6;
    const double wg = wgate * 1e6;
    in.wg = wg;
    // With eg0 1.1785 and tnom 27 degC this is 1.1785 - 300.15 * 1.20265e-4, about 1.1424.
    in.egtnom = b.eg0 - tn * (9.025e-5 + 1e-7 * tn);
    in.cecox = m.kappa * EPS0;
    in.msc = m.scp22;
    in.flg_pgd = b.pgd1 != 0.0 ? 1.0 : 0.0;
    in.clmmod = 1.0 + pow(lg, m.clm5) * m.clm6;

    // 2. Stress and mobility.
    const double a0 = 2.0 / (1.0 / (m.saref + 0.5 * in.l) + 1.0 / (m.sbref + 0.5 * in.l));
    // An effective distance to the isolation edge, averaged over the fingers; 0 means the layout
    // data is incomplete and switches the stress factors off. One finger with sa, sb and l all
    // 1e-6 gives 1.5e-6, the same as a0 at the default saref and sbref, so the factors become 1.
    double a = 0.0;
    if (in.sa > 0.0 && in.sb > 0.0 && (in.nf == 1.0 || (in.nf > 1.0 && in.sd > 0.0))) {
        double s = 0.0;
        int i = 0;
        do {
            const double off = i * (in.sd + in.l);
            s += 1.0 / (in.sa + 0.5 * in.l + off) + 1.0 / (in.sb + 0.5 * in.l + off);
            ++i;
        } while (i < in.nf);
        a = 2.0 * in.nf / s;
    }
    double npext = b.npext;
    // nsubc is replaced last because the three lines before it need its old value. Going from 1e23
    // to 2e23 with mphdfm -0.3 scales mueph1 by 1 - 0.3 * ln 2, about 0.79.
    if (m.codfm == 1.0 && in.given.nsubcdfm) {
        b.mueph1 *= 1.0 + m.mphdfm * (log(h.nsubcdfm) - log(b.nsubc));
        b.nsubp += h.nsubcdfm - b.nsubc;
        npext += h.nsubcdfm - b.nsubc;
        b.nsubc = h.nsubcdfm;
    }
    // Sizes are in micrometres here, so at 1 um each correction is 1 plus its coefficient whatever
    // the exponent.
    in.mueph = b.mueph1 * (1.0 + m.muephw / pow(wg, m.muepwp)) * (1.0 + m.muephl / pow(lg, m.mueplp)) *
               (1.0 + m.muephs / pow(lg * wg, m.muepsp));
    if (a > 0.0) {
        const double tt = 1.0 / (1.0 + b.muesti2);
        in.mueph *= (1.0 + tt * pow(b.muesti1 / a, b.muesti3)) / (1.0 + tt * pow(b.muesti1 / a0, b.muesti3));
    }
    in.muesr = m.muesr0 * (1.0 + m.muesrl / pow(lg, m.mueslp)) * (1.0 + m.muesrw / pow(wg, m.mueswp));
    in.ninvd0 = m.ninvd * (1.0 + m.ninvdw / pow(wg, m.ninvdwp));
    {
        const double p = pow(lg, m.ndeplp);
        in.ndep_o_esi = b.ndep * p / (p + m.ndepl) / ESI;
        in.ninv_o_esi = b.ninv / ESI;
    }

    // 3. Effective length and width.
    const double dl = k.ll / pow(in.lgate + m.lld, m.lln);
    in.leff = in.lgate - (m.xld + dl) - (m.xldld + dl);
    // The negated test also catches NaN. With the default xld and xldld a gate of 1e-6 leaves
    // -3e-8 and fails, while 2e-6 leaves 0.97e-6.
    if (!(in.leff > 0.0)) return kParamError;
    in.lgatesm = in.lgate + m.wl1 / pow(lg * wg, m.wl1p);
    in.dvthsm = b.wl2 / pow(lg * wg, m.wl2p);
    in.wsti = b.wsti * (1.0 + m.wstil / pow(in.lgatesm * 1e6, m.wstilp)) * (1.0 + m.wstiw / pow(wg, m.wstiwp));
    const double dw = k.wl / pow(wgate + m.wld, m.wln);
    in.weff = wgate - 2.0 * (m.xwd + dw);
    in.weff_ld = wgate - 2.0 * (m.xwdld + dw);
    in.weff_cv = wgate - 2.0 * (m.xwdc + dw);
    if (!(in.weff > 0.0)) return kParamError;
    in.weff_nf = in.weff * in.nf;
    in.weffcv_nf = in.weff_cv * in.nf;

    // 4. Substrate doping.
    double np = b.nsubp * (1.0 + m.nsubp0 / pow(wg, m.nsubwp));
    if (a > 0.0) {
        const double tt = 1.0 / (1.0 + b.nsubpsti2);
        np *= (1.0 + tt * pow(b.nsubpsti1 / a, b.nsubpsti3)) / (1.0 + tt * pow(b.nsubpsti1 / a0, b.nsubpsti3));
    }
    b.nsubc *= 1.0 + m.nsubcw / pow(wg, m.nsubcwp);
    const double nc = b.nsubc;
    // The mean doping along the gate. With lgate 1e-6, lp 0.2e-6, nc 1e23 and np 2e23 it is
    // 1.2e23. Both branches give np where lgate equals lp, and a zero lp never reaches the
    // division by lp for a positive gate length.
    const double n = in.lgate > m.lp ? (nc * (in.lgate - m.lp) + np * m.lp) / in.lgate
                                     : np + (np - nc) * (m.lp - in.lgate) / m.lp;
    // Limited by the smaller of lpext and what is left of half the gate; the default lpext of
    // 1e-50 makes the npext term vanish.
    const double e = std::max(0.0, 1.0 / (1.0 / (0.5 * in.lgate - m.lp) + 1.0 / m.lpext));
    in.nsub = n + (npext - nc) * e / in.lgate;
    in.qnsub = Q * in.nsub;
    in.qnsub_esi = Q * in.nsub * ESI;
    in.qnsub_esi2 = 2.0 * Q * in.nsub * ESI;
    // Non-zero only when the two pockets overlap. At lgate equal to 2 * lp the logarithm's
    // argument is exactly 1, so the term starts from 0 without a jump.
    in.ptovr0 = 2.0 * m.lp >= in.lgate ? log((2.0 * np - (np - nc) * in.lgate / m.lp - nc) / nc) : 0.0;
    in.costi00 = sqrt(3.2043836e-19 * b.nsti * ESI);
    in.nsti_p2 = 1.0 / (b.nsti * b.nsti);
    in.vover_fac = (1.0 + b.vover / pow(lg, m.voverp)) * (1.0 + m.vovers / pow(lg * wg, m.voversp));
    // The factor is 2 * KB * 300 / Q, so pb20 and pb2c refer to 300 K whatever tnom is.
    in.pb20 = 0.051702525384001115 * log(in.nsub / 1.04e16);
    in.pb2c = 0.051702525384001115 * log(nc / 1.04e16);
    in.pgdl = b.pgd1 * pow(1.0 + 1.0 / lg, m.pgd4);

    // 5. Resistances and other size terms.
    if (in.corg == 1.0) {
        const double rg =
            (in.weff / (3.0 * in.ngcon) + in.xgw) * m.rshg / ((in.lgate - in.xgl) * in.ngcon * in.nf);
        // Below a milliohm the conductance is capped at 1000 per device, which also covers a zero
        // rshg.
        in.grg = rg > 0.001 ? in.m / rg : 1000.0 * in.m;
    }
    in.rd_sheet = m.rsh > 0.0 ? m.rsh * in.nrd : 0.0;
    in.rs_sheet = m.rsh > 0.0 ? m.rsh * in.nrs : 0.0;
    if (b.rd > 0.0 || b.rs > 0.0) {
        const double x = in.w * 1e6 * lg;
        in.rds_fac = 1.0 + m.rds / pow(x, m.rdsp);
        if (b.rdvd != 0.0) in.rdvd_fac = (1.0 + m.rdvds / pow(x, m.rdvdsp)) * exp(-m.rdvdl * pow(lg, m.rdvdlp));
    }
    if (b.rd23 != 0.0) {
        const double u =
            b.rd23 * (1.0 + m.rd23s / pow(in.w * 1e6 * lg, m.rd23sp)) * exp(-m.rd23l * pow(lg, m.rd23lp));
        // A smooth form of max(u, 0) that stays positive: u 0 gives 1e-8.
        in.rd23_eff = 0.5 * (u + sqrt(u * u + 4e-16));
    } else {
        in.rd23_eff = 0.0;
    }
    if (in.corbnet == 1.0) {
        // A resistance under a milliohm, zero included, becomes 1000 instead of a division by
        // zero.
        auto g = [&](double r) { return r < 0.001 ? 1000.0 : 1.0 / r + m.gbmin; };
        in.grbpb = in.m * g(in.rbpb);
        in.grbpd = in.m * g(in.rbpd);
        in.grbps = in.m * g(in.rbps);
    }
    {
        // The clamp keeps ddlt between 1 and 1 + ddltmax for a positive ddltmax; the defaults give
        // u 10 and ddlt 1 + 10/11, about 1.91.
        const double u = std::max(0.0, m.ddltslp * lg + m.ddltict);
        in.ddlt = 1.0 + m.ddltmax * u / (m.ddltmax + u);
    }
    {
        // From here to sub2 the sizes are in metres, not micrometres, which is why the
        // coefficients come from the converted record k.
        const double v = pow(in.weff, m.svgswp);
        in.svgs = b.svgs * (1.0 + k.svgsl / pow(in.lgate, m.svgslp)) * v / (k.svgsw + v);
    }
    in.slg = k.slg * (1.0 + k.slgl / pow(in.lgate, m.slglp));
    in.svbs = b.svbs * (1.0 + k.svbsl / pow(in.lgate, m.svbslp));
    in.sub1 = b.sub1 * (1.0 + k.sub1l / pow(in.lgate, m.sub1lp));
    in.sub2 = b.sub2 * (1.0 + k.sub2l / in.lgate);
    in.cfrng = 2.1983327444149834e-11 * in.weff_nf * log(1.0 + m.tpoly / m.tox);
    in.cqyb0 = in.weff_nf * 1e6 * m.xqy1 / pow(lg, m.xqy2);
    {
        const double wm = in.weff_nf * in.m;
        b.cth = k.cth0 * wm;
        in.rth_fac = (1.0 + m.rth0w / pow(in.w * 1e6, m.rth0wp)) / (pow(in.nf, m.rth0nf) * wm);
        // Set here as well as in temp_at, because the self-heating return below skips that call.
        b.rth = b.rth0 * in.rth_fac;
    }

    // 6. Temperature-dependent quantities; with self-heating the load
    // computes them at the device's own temperature.
    if (b.rth0 != 0.0 && in.temp_node != 0) return std::nullopt;
    // Only this path adds dtemp; the early return above leaves it out.
    if (in.given.dtemp) t += in.dtemp;
    // Passing t twice means no self-heating rise, so cotemp makes no difference here.
    temp_at(m, k, in, b, t, t);
    return std::nullopt;
}

}  // namespace ostrel_sim::devices::hisimhv
