// The two models' equations, written once on dual numbers whose lanes are
// the drain-source, bulk-source and gate-source voltages: the conductances
// and capacitances are the exact derivatives of the currents and charges.
#include <cmath>

#include "bsim12/bsim12_model.hpp"
#include "ostrel_device_api/ad.hpp"

namespace ostrel_sim::devices::bsim12 {

namespace {

using D = ad::Dual<3>;
// Index of each input voltage in the derivative array of a D. Both eval functions seed the lanes
// through it and put_charges reads them back through it, so the three must agree.
enum Lane : std::size_t { LDS = 0, LBS = 1, LGS = 2 };

D cst(double c) {
    return D::cst(c);
}

// A floor on the value alone: the derivatives stay those of the unfloored
// expression, which keeps the Jacobian informative where the floor acts.
D floor_value(D x, double lo) {
    // The negated comparison also catches a NaN value, which becomes lo; a plain x.v < lo would
    // let it pass.
    if (!(x.v >= lo)) x.v = lo;
    return x;
}

// A NaN comes out as 0 as well, because its comparison with 0 is false.
double positive_or_zero(double v) {
    return v > 0.0 ? v : 0.0;
}

// Terminal charges in bulk-referred capacitances: by the gate, drain and
// source voltages with the bulk fixed.
void put_charges(EvalOut& o, const D& qg, const D& qb, const D& qd) {
    // Raising the source alone lowers vgs, vds and vbs together, so its derivative is minus the
    // sum of the three lanes. Lanes of 1 (vds), 2 (vbs) and 3 (vgs) give cg 3, cd 1 and cs -6; the
    // bulk's share, 2, is not stored because it follows from the four summing to zero.
    auto caps = [](const D& q, double& cg, double& cd, double& cs) {
        cg = q.d[LGS];
        cd = q.d[LDS];
        cs = -(q.d[LGS] + q.d[LDS] + q.d[LBS]);
    };
    o.qg = qg.v;
    o.qb = qb.v;
    o.qd = qd.v;
    caps(qg, o.cggb, o.cgdb, o.cgsb);
    caps(qb, o.cbgb, o.cbdb, o.cbsb);
    caps(qd, o.cdgb, o.cddb, o.cdsb);
}

}  // namespace

// Works out the threshold, then the drain current as a strong-inversion part plus a subthreshold
// part, and last the charges, which use a threshold of their own. Since each step runs on duals,
// changing a formula changes its conductance or capacitance with it.
EvalOut B1::eval(double vds_in, double vbs_in, double vgs_in) const {
    const D Vds = D::var(vds_in, LDS), Vbs = D::var(vbs_in, LBS), Vgs = D::var(vgs_in, LGS);
    EvalOut o;

    D Ugs = ugs + ugs_b * Vbs;
    // Replacing the dual by a constant drops its derivatives too, unlike floor_value: while the
    // coefficient is held at zero, the bulk voltage has no effect through it.
    if (Ugs.v <= 0.0) Ugs = cst(0.0);
    D Uds = uds + uds_b * Vbs + uds_d * (Vds - vdd);
    if (Uds.v <= 0.0)
        Uds = cst(0.0);
    else
        Uds = Uds / (l * 1e6 - dl);
    D Eta = eta + x2e * Vbs + x3e * (Vds - vdd);
    if (Eta.v <= 0.0)
        Eta = cst(0.0);
    else if (Eta.v > 1.0)
        Eta = cst(1.0);
    // A bulk above the source holds Vpb at phi with zero derivatives, so the square root never
    // sees a negative number. With phi 0.7, a Vbs of -2 gives 2.7 and a Vbs of 0.3 gives 0.7. The
    // floor of 0.1 on phi in make keeps the division by SqrtVpb finite.
    const D Vpb = Vbs.v < 0.0 ? phi - Vbs : cst(phi);
    const D SqrtVpb = ad::sqrt(Vpb);
    const D Von = vfb + phi + k1 * SqrtVpb - k2 * Vpb - Eta * Vds;
    const D VgsVth = Vgs - Von;
    o.von = Von.v;
    const D G = 1.0 - 1.0 / (1.744 + 0.8364 * Vpb);
    const D A = ad::maxf(1.0 + 0.5 * k1 * G / SqrtVpb, 1.0);

    D ids = cst(0.0);
    if (!(VgsVth.v < 0.0)) {
        const D Arg = ad::maxf(1.0 + Ugs * VgsVth, 1.0);
        const D BetaVdd = beta_vdd + beta_vdd_b * Vbs;
        const double dBetaVdd = std::max(beta_vdd_d, 0.0);
        D Beta0;
        if (Vds.v > vdd) {
            Beta0 = BetaVdd + dBetaVdd * (Vds - vdd);
        } else {
            // Quadratic in Vds between the fits at 0 and at vdd, with the
            // slope of the linear branch at vdd.
            const D BetaVds0 = beta_zero + beta_zero_b * Vbs;
            // With BetaVds0 1, BetaVdd 3, dBetaVdd 0 and vdd 5, C1 is -0.08 and C2 is 0.8. Beta0
            // is then 1 at Vds 0 and (-0.4 + 0.8) * 5 + 1 = 3 at Vds 5, where its slope is 0.
            const D C1 = (-BetaVdd + BetaVds0 + dBetaVdd * vdd) / (vdd * vdd);
            const D C2 = 2.0 * (BetaVdd - BetaVds0) / vdd - dBetaVdd;
            Beta0 = (C1 * Vds + C2) * Vds + BetaVds0;
        }
        const D Beta = Beta0 / Arg;
        const D Vc = ad::maxf(Uds * VgsVth / A, 0.0);
        const D Term1 = ad::sqrt(1.0 + 2.0 * Vc);
        const D K = 0.5 * (1.0 + Vc + Term1);
        const D VdsSat = ad::maxf(VgsVth / (A * ad::sqrt(K)), 0.0);
        o.vdsat = VdsSat.v;
        // The two formulas meet at VdsSat, so the current has no step there; a change to K or
        // VdsSat has to keep that. With Uds 0 and A 1, K is 1, and a drive of 2 gives VdsSat 2 and
        // a current of 2 * Beta from either side.
        if (Vds.v < VdsSat.v) {
            const D Argl1 = ad::maxf(1.0 + Uds * Vds, 1.0);
            ids = Beta * (VgsVth - 0.5 * A * Vds) * Vds / Argl1;
        } else {
            ids = 0.5 * Beta * VgsVth * VgsVth / (A * K);
        }
    }
    if (!(n0 >= 200.0)) {
        // Subthreshold current, joined to the strong-inversion current
        // through a limit of 4.5 Vt^2 beta.
        const D N = ad::maxf(n0 + nb * Vbs + nd * Vds, 0.5);
        const D Wds = 1.0 - ad::exp(-Vds / kVt);
        const D Wgs = ad::exp(VgsVth / (N * kVt));
        const double Warg2 = 0.004047190837333774 * beta_zero;
        const double Ilimit = 0.003010481394461165 * beta_zero;
        const D Iexp = Warg2 * Wgs * Wds;
        // The product over the sum follows the smaller of the two: far below threshold it is close
        // to Iexp, at Iexp equal to Ilimit it is half of Ilimit, and it never exceeds Ilimit. Wds
        // makes this part vanish at Vds 0.
        ids += Ilimit * Iexp / (Ilimit + Iexp);
    }
    o.ids = positive_or_zero(ids.v);
    o.gds = positive_or_zero(ids.d[LDS]);
    o.gmbs = positive_or_zero(ids.d[LBS]);
    o.gm = positive_or_zero(ids.d[LGS]);

    // Charges: a threshold of their own, without k2 and the drain term.
    const double WLCox = cox * (l - 1e-6 * dl) * (w - 1e-6 * dw) * 1e4;
    const double Phi = std::max(0.1, phi);
    const D Vth0 = vfb + Phi + k1 * SqrtVpb;
    const D VgbVfb = Vgs - Vbs - vfb;
    const bool part_0_100 = std::trunc(xpart) != 0.0;
    D qg, qb, qd;
    if (VgbVfb.v < 0.0) {
        qg = WLCox * VgbVfb;
        qb = -qg;
    } else if (Vgs.v < Vth0.v) {
        // Meets both neighbours. At VgbVfb 0, S is 1 and the charge 0. At Vgs equal to Vth0, with
        // Vbs not above 0, S is 1 + 2 * SqrtVpb / k1 and qg is WLCox * k1 * SqrtVpb, which is
        // where the inversion branch starts.
        const D S = ad::sqrt(1.0 + 4.0 * VgbVfb / (k1 * k1));
        qg = 0.5 * WLCox * k1 * k1 * (S - 1.0);
        qb = -qg;
    } else {
        // From here Vth is the gate drive above Vth0, not a threshold.
        const D Vth = Vgs - Vth0;
        const D Arg1 = A * Vds;
        const D Arg3 = Vds - Arg1;
        if (Vds.v < std::max(Vth.v / A.v, 0.0)) {
            const D Arg2 = Vth - 0.5 * Arg1;
            const D Ent = ad::maxf(Arg2, 1e-8);
            const D Vcom = Vth * Vth / 6.0 - 0.125 * Arg1 * Vth + 0.025 * Arg1 * Arg1;
            // When the drive is almost zero the ratios would divide by almost nothing, so they
            // take their values at the edge of saturation. With Arg1 equal to Vth, Arg2 is Vth /
            // 2, so Arg1 / Arg2 is 2, and Vcom over Arg2 squared is (1/6 - 0.125 + 0.025) / 0.25 =
            // 4/15.
            const bool open = Ent.v > 1e-8;
            const D Argl5 = open ? Arg1 / Ent : cst(2.0);
            const D Argl6 = open ? Vcom / (Ent * Ent) : cst(4.0 / 15.0);
            const D Argl7 = Argl5 / 12.0;
            qg = WLCox * (Vgs - vfb - Phi - 0.5 * Vds + Vds * Argl7);
            qb = WLCox * (-Vth0 + vfb + Phi + 0.5 * Arg3 - Arg3 * Argl7);
            if (part_0_100)
                qd = -WLCox * (0.5 * Vth - 0.75 * Arg1 + 0.125 * Arg1 * Argl5);
            else
                qd = -WLCox * (0.5 * (Vth - Arg1) + Arg1 * Argl6);
        } else {
            const D Args1 = 1.0 / (3.0 * A);
            qg = WLCox * (Vgs - vfb - Phi - Vth * Args1);
            qb = WLCox * (vfb + Phi - Vth0 + (1.0 - A) * Vth * Args1);
            if (!part_0_100) qd = -(4.0 / 15.0) * WLCox * Vth;
        }
    }
    put_charges(o, qg, qb, qd);
    return o;
}

EvalOut B2::eval(double vds_in, double vbs_in, double vgs_in) const {
    const D Vbs = ad::maxf(D::var(vbs_in, LBS), vbb2);
    const D Vgs = ad::minf(D::var(vgs_in, LGS), vgg2);
    const D Vds = ad::minf(D::var(vds_in, LDS), vdd2);
    EvalOut o;

    D Vpb, SqrtVpb;
    // A forward bulk bias uses fractions that match the reverse formulas in value and slope at Vbs
    // 0 and stay positive after it. With phi 0.75 and Vbs 0.25, Vpb is 0.5625 / 1 = 0.5625.
    if (Vbs.v <= 0.0) {
        Vpb = phi - Vbs;
        SqrtVpb = ad::sqrt(Vpb);
    } else {
        Vpb = phi * phi / (phi + Vbs);
        SqrtVpb = phi_sqrt_phi / (phi + 0.5 * Vbs);
    }
    const D Eta = eta0 + etab * Vbs;
    const D Vth = vfb + phi + k1 * SqrtVpb - k2 * Vpb - Eta * Vds;
    o.von = Vth.v;
    const D Vgst = Vgs - Vth;
    const D G = 1.0 - 1.0 / (1.744 + 0.8364 * Vpb);
    const D Ab = 1.0 + 0.5 * G * k1 / SqrtVpb;
    const D Ai = 1.0 / Ab;

    // Effective gate drive: the strong-inversion drive above vghigh, an
    // exponential below vglow, a cubic joining the two in value and slope.
    D Vge, Exp0, Exp1, nVtm;
    const bool sub = !(Vgst.v >= vghigh || n0 == 0.0) && Vgst.v <= vglow;
    if (Vgst.v >= vghigh || n0 == 0.0) {
        Vge = Vgst;
    } else {
        Exp1 = ad::exp(floor_value(-Vds / vtm, -30.0));
        const D HalfVof = 0.5 * (vof0 + vofb * Vbs + vofd * Vds);
        const D n = n0 + nb / SqrtVpb + nd * Vds;
        nVtm = vtm * n;
        const D Q = 0.5 / nVtm;
        // At Vds 0 the difference is 0, where the derivative of the square root taken below is
        // infinite; the floor keeps it finite.
        const D T1 = floor_value(1.0 - Exp1, 1e-18);
        if (sub) {
            Exp0 = ad::exp(HalfVof + floor_value(Vgst * Q, -30.0));
            Vge = ad::sqrt(2.0 * Ab * T1) * vtm * Exp0;
        } else {
            const D E0 = ad::exp(HalfVof + floor_value(vglow * Q, -30.0));
            // The low-end value without the floor, its slope from the floor.
            D root = ad::sqrt(2.0 * Ab * T1);
            root.v = std::sqrt(2.0 * Ab.v * (1.0 - Exp1.v));
            const D V0 = root * vtm * E0;
            const D S0 = Q * V0;
            // Hermite form of the cubic through (vglow, V0, S0) and
            // (vghigh, vghigh, 1).
            const double h = vghigh - vglow;
            // t runs from 0 at vglow to 1 at vghigh. With -0.15 and 0.2, h is 0.35 and a Vgst of
            // 0.025 gives t 0.5, so Vge is 0.5 * V0 + 0.04375 * S0 + 0.05625.
            const D t = (Vgst - vglow) / h;
            const D t2 = t * t, t3 = t2 * t;
            const D h00 = 2.0 * t3 - 3.0 * t2 + 1.0, h10 = t3 - 2.0 * t2 + t;
            const D h01 = -2.0 * t3 + 3.0 * t2, h11 = t3 - t2;
            Vge = h00 * V0 + h10 * h * S0 + h01 * vghigh + h11 * h;
        }
    }

    D ids = cst(0.0);
    D Vdsat = cst(0.0);
    const D Ua = ua0 + uab * Vbs, Ub = ub0 + ubb * Vbs, U1 = u10 + u1b * Vbs;
    if (Vge.v > 0.0) {
        const D Den = floor_value((Ub * Vge + Ua) * Vge + 1.0, 0.2);
        const D R = 1.0 / Den;
        const D Vc = Vge * U1 * Ai * R;
        const D W = ad::sqrt(2.0 * Vc + 1.0);
        const D K = 0.5 * (Vc + 1.0 + W);
        Vdsat = floor_value(Vge * Ai / ad::sqrt(K), 1e-18);
        o.vdsat = Vdsat.v;
        const D Mu2 = mu20 + mu2b * Vbs + mu2g * Vgs;
        const D x = ad::minf(Vds * Mu2 / Vdsat, 30.0);
        const D th = ad::tanh(x);
        const D Beta3 = beta30 + beta3b * Vbs + beta3g * Vgs;
        const D Beta4 = beta40 + beta4b * Vbs + beta4g * Vgs;
        // Beta1 is the gap that the tanh term fills: at Vds 0 Beta is beta0 + beta0b * Vbs, and at
        // Vds equal to vdd with th at 1 it is betas0 + betasb * Vbs.
        const D Beta1 = betasb * Vbs + betas0 - ((Beta3 - vdd * Beta4) * vdd + beta0b * Vbs + beta0);
        const D Beta = (Beta3 - Vds * Beta4) * Vds + th * Beta1 + beta0b * Vbs + beta0;
        if (Vgst.v > vglow) {
            if (Vds.v <= Vdsat.v) {
                const D r = Vds / Vdsat - 1.0;
                const D Fvds = 1.0 - u1d * r * r;
                const D Den2 = floor_value(Den + Vds * U1 * Fvds, 0.5);
                ids = Beta / Den2 * Vds * (Vge - 0.5 * Ab * Vds);
            } else {
                ids = 0.5 * Beta * R * Ai * Vge * Vge / K;
            }
        } else {
            // This is the saturation formula with R and K taken as 1 and the exponential Vge put
            // in: half of Ai times 2 * Ab * (1 - Exp1) * vtm^2 * Exp0^2 leaves no body factor.
            ids = (1.0 - Exp1) * (vtm * vtm) * Beta * Exp0 * Exp0;
        }
        if (Vds.v > Vdsat.v && !(ai0 == 0.0)) {
            const D s = ad::minf((bi0 + bib * Vbs) / (Vds - Vdsat), 30.0);
            ids = ids * ((ai0 + aib * Vbs) * ad::exp(-s) + 1.0);
        }
    }
    o.ids = ids.v > 1e-50 ? ids.v : 1e-50;
    o.gds = ids.d[LDS] > 1e-20 ? ids.d[LDS] : 1e-20;
    o.gm = ids.d[LGS];
    o.gmbs = ids.d[LBS];

    // Charges, unless the partition flag turns them off.
    const double part = std::trunc(xpart);
    // An xpart of 1.9 truncates to 1 and goes on; 2 or more, or NaN, returns here with the charges
    // and capacitances at 0.
    if (!(part <= 1.0)) return o;
    D Vbx;
    if (Vbs.v < 0.0)
        Vbx = Vbs;
    else
        Vbx = phi - Vpb;
    const D Vgb = Vgs - Vbx - vfb;
    D qg, qb, qd;
    if (Vgb.v <= 0.0) {
        qg = cox_wl * Vgb;
        qb = -qg;
    } else if (Vgst.v <= 0.0) {
        // r goes from near 0 at flat band, where qg joins the branch above, to 1 at Vgst 0, where
        // qg is a third of cox_wl * Vgb, the same as Qb0 below.
        const D r = Vgb / (Vgb - Vgst);
        qg = cox_wl * Vgb * (1.0 - r + r * r / 3.0);
        qb = -qg;
    } else {
        D Vdsq;
        // Vdsat was built from the smoothed Vge, which differs from Vgst below vghigh, so the
        // charges work out a saturation voltage from Vgst itself.
        if (Vgst.v < vghigh) {
            const D Nq = 1.0 / floor_value((Ub * Vgst + Ua) * Vgst + 1.0, 0.2);
            const D Vq = Vgst * U1 * Ai * Nq;
            const D Kq = 0.5 * (Vq + 1.0 + ad::sqrt(2.0 * Vq + 1.0));
            Vdsq = Vgst * Ai / ad::sqrt(Kq);
        } else {
            Vdsq = Vdsat;
        }
        const D Qb0 = (Vgb - Vgst) * cox_wl3;
        qb = -Qb0;
        if (Vds.v >= Vdsq.v) {
            qg = Vgst * cox_wl23 + Qb0;
            qd = -0.4 * cox_wl23 * Vgst;
        } else {
            // bt is 1 at Vds 0, where Pq equals Vgst and qd is -1.5 * cox_wl3 * Vgst, half the
            // channel charge. It is 0 at Vdsq, where qd is -0.8 * cox_wl3 * Vgst, equal to the
            // saturation value above.
            const D bt = 1.0 - Vds / Vdsq;
            const D Pq = Vgst * bt;
            const D Qq = Vgst / (Vgst + Pq);
            const D Rq = Pq / (Vgst + Pq);
            qg = (Vgst + Pq - Pq * Qq) * cox_wl23 + Qb0;
            qd = -cox_wl3 * ((Pq - Vgst) * 0.2 * Qq * Rq + Pq * Rq + 0.8 * Vgst + 0.2 * Pq);
        }
    }
    put_charges(o, qg, qb, qd);
    return o;
}

}  // namespace ostrel_sim::devices::bsim12
