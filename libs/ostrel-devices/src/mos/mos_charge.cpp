/*
 * Evaluates the channel charges and gate capacitances of one transistor at given terminal voltages
 * and keeps no state between calls. The channel charges are computed in dual numbers over (vgs,
 * vds, vbs), so each region formula carries its own partial derivatives, and one helper copies
 * values and slopes into the result at every exit. The level 6 capacitances are a plain piecewise
 * table. Regions are picked on values alone, and under reverse bulk bias their formulas meet at
 * the borders.
 */
#include "mos/mos_charge.hpp"

#include <cmath>

#include "ostrel_device_api/ad.hpp"

namespace ostrel_sim::devices::mos::mos_charge {

namespace {

// Derivatives with respect to (vgs, vds, vbs).
using D3 = ad::Dual<3>;
enum : std::size_t { GS = 0, DS = 1, BS = 2 };

void store(QOut& o, const D3& qg, const D3& qd, const D3& qb) {
    o.qg = qg.v;
    o.qd = qd.v;
    o.qb = qb.v;
    o.dqg_dvgs = qg.d[GS];
    o.dqg_dvds = qg.d[DS];
    o.dqg_dvbs = qg.d[BS];
    o.dqd_dvgs = qd.d[GS];
    o.dqd_dvds = qd.d[DS];
    o.dqd_dvbs = qd.d[BS];
    o.dqb_dvgs = qb.d[GS];
    o.dqb_dvds = qb.d[DS];
    o.dqb_dvbs = qb.d[BS];
}

}  // namespace

QOut charges(const QIn& in, double vgs_v, double vds_v, double vbs_v) {
    const double cox = in.cox, w = in.vfbphi, phi = in.phi, k1 = in.k1;
    const D3 vgs = D3::var(vgs_v, GS);
    const D3 vds = D3::var(vds_v, DS);
    const D3 vbs = D3::var(vbs_v, BS);
    const D3 zero = D3::cst(0.0);

    // Effective body voltage. Forward bias counts as zero bias; without the
    // clamp it still carries a unit slope, which only the derivatives see.
    D3 u = vbs;
    if (vbs_v > 0.0) {
        u = zero;
        if (!in.clamp) u.d[BS] = 1.0;
    }
    const D3 s = ad::sqrt(phi - u);
    const D3 vth = k1 * s + w;
    const D3 vgb = vgs - vbs - (w - phi);

    QOut o;
    if (vgb.v <= 0.0) {
        const D3 qg = cox * vgb;
        store(o, qg, zero, -qg);
        return o;
    }
    if (vgs_v <= vth.v) {
        const D3 r = ad::sqrt(k1 * k1 / 4.0 + vgb);
        // Starts from 0 at vgb = 0, where the root is k1/2, and under reverse bias reaches k1 *
        // cox * s at vgs = vth, the value strong inversion begins with.
        const D3 qg = k1 * cox * (r - k1 / 2.0);
        store(o, qg, zero, -qg);
        return o;
    }

    const D3 p = 1.0 / (1.6728 * (phi - u) + 3.488);
    const D3 alpha = 1.0 + (k1 / s) * (0.5 - p);
    const D3 vdsat = (vgs - vth) / alpha;

    D3 qg, qd, qb;
    if (vds_v >= vdsat.v) {
        qg = cox * (vgs - w - vdsat / 3.0);
        qd = zero;
        // The source then holds -(2/3) cox (vgs - vth) and the drain nothing.
        qb = -qg + (2.0 / 3.0) * cox * (vgs - vth);
    } else {
        const D3 o2 = 2.0 * vdsat - vds;
        const D3 sq = vds * vds / (3.0 * o2);
        const D3 w4 = alpha * cox / 4.0;
        qg = cox * (vgs - w - (vds - sq) / 2.0);
        // At vds = 0 drain and source each hold -cox (vgs - vth) / 2; at vds = vdsat sq is vdsat/3
        // and qd is 0, as in saturation.
        qd = w4 * (2.0 * vds - o2 - 3.0 * sq);
        const D3 qs = w4 * (sq - o2 - 2.0 * vds);
        qb = -(qg + qd + qs);
    }

    // Under the clamp a forward-biased bulk fades in over the first 0.1 V
    // above threshold, so the charges stay continuous across vth.
    if (in.clamp && vbs_v > 0.0) {
        const double a = 10.0 * (vgs_v - vth.v);
        if (a < 1.0) {
            const double b = 1.0 - a;
            const double top = k1 / 2.0 + std::sqrt(phi);
            // Beyond (k1/2 + sqrt(phi))^2 of forward bias the root would be
            // imaginary; the shift stays at its value there.
            const double rad = top * top - vbs_v;
            const double root = rad > 0.0 ? std::sqrt(rad) : 0.0;
            // The jump at vth between depletion, which sees the real vbs, and strong inversion,
            // which sees 0. Weighting by b squared ends the fade with zero slope.
            const double dq = k1 * cox * (root - top);
            const double ddq = rad > 0.0 ? -b * b * 0.5 * k1 * cox / root : 0.0;
            qg.v += b * b * dq;
            qb.v -= b * b * dq;
            qg.d[GS] += -20.0 * b * dq;
            qb.d[GS] += 20.0 * b * dq;
            qg.d[BS] += ddq;
            qb.d[BS] -= ddq;
        }
    }
    store(o, qg, qd, qb);
    return o;
}

Meyer qmeyer(double vgs, double vgd, double von, double vdsat, double tphi, double cox_total) {
    Meyer m;
    if (!(cox_total > 0.0)) return m;
    const double cox = cox_total, phi = tphi;
    const double vgst = vgs - von;
    const double vds = vgs - vgd;
    if (vgst <= -phi) {
        m.capgb = cox / 2.0;
    } else if (vgst <= -phi / 2.0) {
        m.capgb = -vgst * cox / (2.0 * phi);
    } else if (vgst <= 0.0) {
        m.capgb = -vgst * cox / (2.0 * phi);
        // Rises from 0 at vgst = -phi/2 to cox/3 at 0, where capgb runs out.
        m.capgs = vgst * cox / (1.5 * phi) + cox / 3.0;
    } else if (vds >= vdsat) {
        m.capgs = cox / 3.0;
    } else {
        const double vddif = 2.0 * vdsat - vds;
        const double vddif1 = vdsat - vds;
        const double d2 = vddif * vddif;
        // At vds = vdsat the pair is cox/3 and 0, as in saturation; at vds = 0 both are cox/4.
        m.capgs = cox * (1.0 - vddif1 * vddif1 / d2) / 3.0;
        m.capgd = cox * (1.0 - vdsat * vdsat / d2) / 3.0;
    }
    return m;
}

Overlap overlap(double cgso, double cgdo, double cgbo, double weff, double leff, double m) {
    return {cgso * weff * m, cgdo * weff * m, cgbo * leff * m};
}

}  // namespace ostrel_sim::devices::mos::mos_charge
