// The HiSIM-HV leakage and impact-ionisation currents: STI leakage along
// the trench edges, the substrate current of the channel and of the drift
// region with its body effect on the drain current, gate tunnelling
// (channel, overlaps, bulk) and gate-induced drain and source leakage.
// Written on any dual type, so that the load evaluates them directly on its
// terminal voltages (the drift-region term reads the external drain bias).
#pragma once

#include <cmath>

#include "ostrel_device_api/ad.hpp"
#include "hisimhv/hisimhv_defs.hpp"
#include "hisimhv/hisimhv_eval.hpp"
#include "hisimhv/hisimhv_util.hpp"

namespace ostrel_sim::devices::hisimhv::leak {

inline constexpr double EPS = 2.220446049250313e-15;
inline constexpr double C_QE = 1.6021918e-19;

using eval::sz;

// The quantities of the evaluation the leakage reads, in the device frame.
template <class T>
struct In {
    T vdsi, vgsi, vbsi, vdse;
    T vgsz, vdsz, vbsz, vgp, cox_inv;
    T dvth, dppg, dvthsc, dvthlp, t5sc, sqrt_pbsum;
    // The conducting path only:
    T ps0, pds, psdl, qn0, qiu, idd, xi0, xi0p12, xi0p32, xil, xilp12, xilp32;
    T ids, mu, lch, ey;
    bool conducting = false;  // past the accumulation and no-inversion exits
    bool noqi = true;         // no inversion, or zone D1 at the source end
};

template <class T>
struct Out {
    T ids;  // with the STI leakage and the body effect of impact ionisation
    double ids_sti = 0.0;  // with the STI leakage alone, for the flicker noise
    T isub, igate, igs, igd, igb, igidl, igisl;
};

// x xmax / (x^8 + xmax^8)^(1/8), the limit a dual too.
template <class T>
T cp8(const T& x, const T& xmax) {
    const T x2 = x * x, m2 = xmax * xmax;
    const T x8 = (x2 * x2) * (x2 * x2), m8 = (m2 * m2) * (m2 * m2);
    return x * xmax / ad::sqrt(ad::sqrt(ad::sqrt(x8 + m8)));
}

template <class T>
Out<T> currents(const Model& m, const ModelMks& k, const Binning& b, const Inst& in, const HereMks& h, const In<T>& v) {
    using ad::exp;
    using ad::sqrt;
    const double beta = in.beta, beta_inv = in.beta_inv;
    Out<T> r;
    r.ids = v.ids;

    // STI leakage, added to the drain current.
    if (m.coisti != 0.0 && v.conducting) {
        const double lsm = in.lgatesm - m.parl2;
        const T dvthsc_sti = v.t5sc * v.sqrt_pbsum / (lsm * lsm) * (b.scsti1 + b.scsti2 * v.vdsz);
        const T costi3 = in.costi0_p2 * v.cox_inv * v.cox_inv;
        const T costi4 = costi3 * beta / 2.0;
        const T costi5 = 2.0 * beta * costi4;
        const T t10 = beta_inv - costi3 * beta / 4.0 + b.vfbc - b.vthsti - dvthsc_sti + 1e-50;
        const T t1 = v.vgsz - t10 - 0.005;
        const T vgs_s = t10 + 0.5 * (t1 + sqrt(t1 * t1 + 4.0 * Fn_Sgn(t10.v) * t10 * 0.005));
        const T vgssti = v.vgsz - b.vfbc + b.vthsti + dvthsc_sti - m.vdsti * v.vdsi;
        const T x = vgs_s - b.vfbc + b.vthsti + dvthsc_sti - v.vbsz;
        const T t6a = sz(1.0 + (4.0 / costi5) * (beta * x - 1.0), 0.01);
        const T t6 = t6a.v > 0.0 ? sqrt(t6a) : T{};
        const T psasti = vgssti + costi4 * (1.0 - t6);
        const T p = ad::ln(vgssti * vgssti / (in.costi1 * costi3)) / (beta + 2.0 / (vgssti + 1e-50));
        const T t1b = p - psasti - 0.002;
        const T psbsti = p - 0.5 * (t1b + sqrt(t1b * t1b + 0.008 * p));
        const T psab = sz(psasti - psbsti, 0.1);
        const T t0 = in.costi1 * exp(beta * psbsti);
        const T sq1 = sqrt(sz(beta * (psbsti - v.vbsz) - 1.0 + t0, 0.01) + EPS);
        const T sq2 = sqrt(sz(beta * (psbsti - v.vbsz) - 1.0, 0.01) + EPS);
        const T qn0sti = in.costi0 * (sq1 - sq2);
        const T vdssti = cp8(v.vdsi, psab);
        r.ids = r.ids + beta_inv * v.mu * qn0sti * 2.0 * in.nf * in.wsti * (vdssti / psab) / v.lch;
    }

    // The symmetry potential, for the substrate and gate currents.
    T ps0z = v.ps0;
    if (v.conducting) {
        const T a = (v.vdsi - v.pds) / 2.0;
        const Fn1 za = Fn_SymAdd(a.v, m.pzadd0);
        if (!(std::fabs(za.y) < EPS)) ps0z = v.ps0 + ad::chain(a, za.y, za.dy);
    }

    // Substrate current: the channel, then the drift region; its body
    // effect on the drain current.
    T ids_ibpc;
    if (!v.noqi && m.coisub != 0.0) {
        if (b.sub1 > 0.0 && b.vmax > 0.0) {
            const double cox0 = in.cecox / m.tox;
            const double a = in.qnsub_esi / (cox0 * cox0);
            const T t1 = (in.svgs * v.vgp - beta_inv - in.svbs * v.vbsz) * (1.0 + 2.0 * cox0 * cox0 / in.qnsub_esi);
            const T t1s = sz(t1, 1e-3);
            const T sq = t1s.v > 0.0 ? sqrt(t1s + 1e-50) : T::cst(1e-25);
            const T psislsat = in.svgs * v.vgp + a * (1.0 - sq);
            const T t2 = v.vdsz * b.svds + ps0z - psislsat * in.lgate / (in.slg + in.lgate);
            const T vdep = sz(t2, 1e-3) + 1e-50;
            r.isub = in.sub1 * vdep * r.ids * exp(-in.sub2 / vdep);
        }
        if (in.subld1 != 0.0) {
            const double ldrift =
                m.coldrift != 0.0 ? in.ldrift1 + in.ldrift2 : in.ldrift1 + in.ldrift2 + in.loverld;
            const T e = sz(v.vdse + v.ps0 - v.psdl, 1e-6);
            const T vgvt = v.qn0 * v.cox_inv;
            r.isub = r.isub + in.subld1 * r.ids * e * exp(-h.subld2 * ldrift / (e * sqrt(vgvt + 1e-50)));
        }
        if (r.isub.v > 0.0 && b.ibpc1 != 0.0) {
            const T dvbs = b.ibpc1 * (1.0 + b.ibpc2 * v.dvth) * r.isub;
            const T t1 = beta * dvbs / v.xi0, t2 = beta * dvbs / v.xil;
            const T dg3 = in.cnst0 * (v.xilp32 * t2 - v.xi0p32 * t1);
            const T dg4 = in.cnst0 * 0.5 * (v.xi0p12 * t1 - v.xilp12 * t2);
            ids_ibpc = in.weff_nf * beta_inv / v.lch * v.mu * (dg3 + dg4);
        }
    }

    // Gate tunnelling.
    if (m.coiigs != 0.0) {
        const double cox0 = in.cecox / m.tox;
        if (!v.noqi) {
            const T psdlz = ps0z + v.vdsz - EPS;
            const T t1 = (v.vgsz - b.vfbc) + k.gleak4 * (v.dvth - v.dppg) * in.leff - b.gleak3 * psdlz;
            const T e0 = (1.0 + v.ey / k.gleak5) * t1 * t1 / m.tox;
            const T g = (sz(v.vgsz, 1e-3) - m.vzadd0) / 0.1;
            const T f = 1.0 - 1.0 / (1.0 + g * g);
            const T e = f * sz(e0, 1.0);
            const T x = -b.gleak2 * in.egp32 / (e + 1e-50);
            if (!(x.v < -34.0)) {
                const double wl = in.weff_nf * in.leff;
                r.igate = (b.gleak1 / in.egp12) * C_QE * wl * e * e * exp(x) *
                          sqrt((v.qiu + 1e-12 * cox0) / in.cnst0) * b.gleak6 / (b.gleak6 + v.vdsz) * k.gleak7 /
                          (k.gleak7 + wl);
            }
        }
        auto overlap = [&](const T& vg) {
            const T mag = in.weff_nf * b.glksd1 * 1e-6 * vg * vg / (m.tox * m.tox) *
                          exp((k.glksd3 - b.glksd2 * vg) * m.tox);
            return vg.v >= 0.0 ? -1.0 * mag : mag;
        };
        r.igs = overlap(v.vgsi);
        r.igd = overlap(v.vgsi - v.vdsi);
        {
            const T tb = (b.vfbc - (v.vgsi - v.vbsi) + m.glkb3) / m.tox;
            const T ebs = sz(tb, 1.0);
            const T eb = ebs.v > 0.0 ? ebs + 1e-50 : T::cst(1e-50);
            const T x = -b.glkb2 / eb;
            if (!(x.v < -34.0)) r.igb = b.glkb1 * in.weff_nf * in.leff * eb * eb * exp(x);
        }
        {
            const T tf = (v.vgsz - b.fvbs * v.vbsz - v.dvthsc - v.dvthlp + b.fn3) / m.tox;
            const double a = b.fn2 * std::sqrt(in.eg) * in.eg;
            const double p = b.fn1 * C_QE * in.weff_nf * in.lgate / std::sqrt(in.eg);
            T ifn;
            if (a + 2.0 * tf.v >= 0.0) {
                if (tf.v != 0.0) {
                    const T x = -a / tf;
                    // Above 34 the exponential goes on along its tangent: the
                    // factor stays finite as tf approaches 0 from below.
                    T ef;
                    if (x.v > 34.0)
                        ef = std::exp(34.0) * (x - 33.0);
                    else if (!(x.v < -34.0))
                        ef = exp(x);
                    ifn = p * tf * tf * ef;
                }
            } else {
                ifn = T::cst(p * (a * a / 4.0) * 7.38905609893065);
            }
            r.igb = r.igb - ifn;
        }
    }

    // Gate-induced drain and source leakage.
    if (m.cogidl != 0.0) {
        const T t = (1.0 - 100.0 * v.vdsi) * v.vdsi - 1e-5;
        const T vdsl = v.vdsi - 0.5 * (t + sqrt(t * t + 4e-5 * v.vdsi));
        const T s = (v.dvthsc + v.dvthlp) * m.gidl5;
        auto term = [&](const T& e1) {
            const T es = sz(e1, 1.0);
            const T x = -b.gidl2 * in.egp32 / (es + 1e-50);
            if (x.v < -34.0) return T{};
            return (b.gidl1 / in.egp12) * C_QE * in.weff_nf * es * es * exp(x);
        };
        const T vdb = v.vdsi - v.vbsi;
        if (vdb.v > 0.0) {
            const T v3 = vdb * vdb * vdb;
            r.igidl = term(((vdsl + m.gidl4) * m.gidl3 - v.vgsi + s) / m.tox) * v3 / (v3 + 0.5);
        }
        if (v.vbsi.v < 0.0) {
            const T vsb = -1.0 * v.vbsi;
            const T v3 = vsb * vsb * vsb;
            r.igisl = term(((m.gidl4 - vdsl) * m.gidl3 - (v.vgsi - vdsl) + s) / m.tox) * v3 / (v3 + 0.5);
        }
    }
    r.ids_sti = r.ids.v;
    r.ids = r.ids + ids_ibpc;
    return r;
}

}  // namespace ostrel_sim::devices::hisimhv::leak
