// The first sections of the HiSIM-HV bias evaluation, on dual numbers whose
// lanes are the internal bulk-, drain- and gate-source biases (the device
// temperature joins them with self-heating): conditioning of the biases and the oxide capacitance,
// the threshold shifts and gate drive, and the closed-form surface
// potential of the accumulation zone.
#pragma once

#include "ostrel_device_api/ad.hpp"
#include "hisimhv/hisimhv_defs.hpp"

namespace ostrel_sim::devices::hisimhv::eval {

using D = ad::Dual<3>;

// The smoothing functions on duals: a limit that is a dual carries its own
// derivatives through, as the two-output forms do. Inlined: out of line,
// their few operations cost less than the passing of the duals in memory.
template <class T>
[[gnu::always_inline]] inline T su(const T& x, const T& xmax, double delta) {
    const T t1 = xmax - x - delta;
    const T t2 = ad::sqrt(t1 * t1 + ad::abs(4.0 * xmax * delta));
    return xmax - 0.5 * (t1 + t2);
}
template <class T>
[[gnu::always_inline]] inline T su(const T& x, double xmax, double delta) { return su(x, T::cst(xmax), delta); }
template <class T>
[[gnu::always_inline]] inline T sl(const T& x, const T& xmin, double delta) {
    const T t1 = x - xmin - delta;
    const T t2 = ad::sqrt(t1 * t1 + ad::abs(4.0 * xmin * delta));
    return xmin + 0.5 * (t1 + t2);
}
template <class T>
[[gnu::always_inline]] inline T sl(const T& x, double xmin, double delta) { return sl(x, T::cst(xmin), delta); }
template <class T>
[[gnu::always_inline]] inline T sz(const T& x, double delta) {
    const T y = 0.5 * (x + ad::sqrt(x * x + 4.0 * delta * delta));
    return y.v < 0.0 ? T{} : y;
}

// The depletion terms at a surface potential in the polynomial zones D1
// and D2 (chi below 5): fi and fb of the published forms.
template <class T>
T poly_fi(const T& chi) {
    return chi * chi * chi * (0.29693154855771 + chi * (-0.07053654284009761 + chi * 0.006115288895133179));
}
template <class T>
T poly_fb(const T& chi) {
    return chi * (0.707106781186548 +
                  chi * (-0.117851130197758 +
                         chi * (0.0178800506338833 + chi * (-0.00163730162779191 + chi * 6.36964918866352e-05))));
}

enum Lane : std::size_t { LB = 0, LD = 1, LG = 2 };

// The temperature quantities the sections read, as functions of the device
// temperature (constants without self-heating).
struct TempQ {
    D beta, beta_inv, beta2, pb2, cnst0, cnst1, eg, ptovr;
    // The values temp_inst prepared, without temperature dependence.
    static TempQ of(const Inst& in);
};

// Internal biases as dual variables.
struct Biases {
    D vbsi, vdsi, vgsi;
    static Biases at(double vbs, double vds, double vgs) {
        return {D::var(vbs, LB), D::var(vds, LD), D::var(vgs, LG)};
    }
};

// Body-bias limiter, symmetry offset, channel-length-modulation bound and
// oxide capacitance.
struct Conditioned {
    double vbs_max = 0.0, vbs_bnd = 0.0;
    D vbscl;
    double d2vbscl = 0.0;
    D vzadd, vdsz, vgsz, vbsz;
    double vthq = 0.0;
    D vdsmax, fdl;
    double cox0 = 0.0, cox0_inv = 0.0;
    D cox, cox_inv, fac1, cnstcoxi;
};
Conditioned condition(const Model& m, const Binning& b, const Inst& in, const TempQ& t, const Biases& v);

// Threshold shifts, poly depletion and the gate drive.
struct Threshold {
    D sqrt_qb20, pb20b, pbsum, sqrt_pbsum, t5sc, dvthlp, dvthsc, dvthw, dvth, dppg, vgp;
};
Threshold threshold(const Model& m, const Binning& b, const Inst& in, const TempQ& t, const Biases& v,
                    const Conditioned& c);

// The accumulation zone: vgp below vbscl.
inline bool in_accumulation(const Conditioned& c, const Threshold& th) { return th.vgp.v < c.vbscl.v; }

struct Accumulation {
    D ps0, psl, pds, qbu;
};
Accumulation accumulation(const TempQ& t, const Conditioned& c, const Threshold& th);

// The surface potential at the source end, solved by a damped Newton
// iteration from the analytical guess, and what follows from it.
struct SourceEnd {
    D ps0, chi, fs01, fs02, xi0, xi0p12, xi0p32, qb0, qn0, vgvt;
    double psl_lim = 0.0;
    int flg_zone = 0;  // 1, 2 or 3: zones D1, D2, D3
    D zone_blend;      // in zone D2
    double exp_bvbs = 0.0;
    bool noqi = false;  // the inversion charge is negligible
    int passes = 0;     // Newton updates made
};
SourceEnd source_end(const TempQ& t, const Biases& v, const Conditioned& c, const Threshold& th);

// The saturation voltage, the effective drain voltage and the surface
// potential at the drain end.
struct DrainEnd {
    D vdsat, vdseff, exp_bvbsvds, psl, pds, xil, xilp12, xilp32, fs01, fs02;
    int passes = 0;
};
DrainEnd drain_end(const Inst& in, const TempQ& t, const Biases& v, const Conditioned& c, const Threshold& th,
                   const SourceEnd& s);

// The drift-diffusion current kernel, the channel charges, channel-length
// modulation and the drain share of the inversion charge.
struct Channel {
    D idd, idd1, qbu, qiu, lred, psdl, qdrat;
    double zeta = 0.0;  // the charge ratio of the drain share, for the channel noise
};
Channel channel(const Binning& b, const Inst& in, const TempQ& t, const Biases& v,
                const Conditioned& c, const Threshold& th, const SourceEnd& s, const DrainEnd& de);

// The external biases (outside the series resistances), for the drift
// resistance that the current folds in.
struct External {
    double vdse = 0.0, vgse = 0.0, vbse = 0.0;
};

// Mobility, velocity saturation and the drain current.
struct Current {
    D lch, eeff, mu, ey, ids0, ids;
    double mu_lf = 0.0;  // the low-field mobility, for the noise coefficients
    double rdrift = 0.0;
    double dids_drdrift = 0.0;
    double drdrift_dvdse = 0.0, drdrift_dvgse = 0.0, drdrift_dvbse = 0.0;
};
Current current(const Model& m, const Binning& b, const Inst& in, const TempQ& t, const Biases& v,
                const External& x, const SourceEnd& s, const DrainEnd& de, const Channel& ch);

// One bulk junction diode: its current and conductance (times the
// multiplier, without gmin), at the junction voltage v.
struct JunctionCurrent {
    double i = 0.0, g = 0.0;
};
enum class Side { Drain, Source };
JunctionCurrent junction_current(const Model& m, const Binning& b, const Inst& in, Side side, double v);

// The drain and source series resistances (after the multiplier) as
// functions of the external drain-, gate- and bulk-source biases of the
// circuit's own drain and source; 1e-4 where the switches leave none.
template <std::size_t N>
struct SeriesR {
    ad::Dual<N> rd, rs;
    // The conductances whose thermal noise the resistances carry: 0 unless
    // cothrml asks for it and the resistance is there.
    double gd_noise = 0.0, gs_noise = 0.0;
};
template <std::size_t N>
SeriesR<N> series_resistances(const Model& m, const Binning& b, const Inst& in, ad::Dual<N> vdx, ad::Dual<N> vgx,
                              ad::Dual<N> vbx);

// The channel as the charges see it, from whichever exit the evaluation
// took (accumulation, no inversion, or the conducting path).
struct Surface {
    D ps0, psl, qbu, qiu, qdrat, idd, qn0;
    bool noqi = true;  // no inversion layer, or zone D1 at the source end
};

// The terminal charges of the device frame (times the multiplier): the
// gate, drain and bulk charges on the internal lanes (the source holds
// minus their sum), and the charges between the gate and the external
// drain and source on the lanes LB = vbsi, LD = vdse, LG = vgse. With
// non-quasi-static charges qg, qd and qb hold the overlaps only; qi and qbt
// are the channel's inversion and bulk charges either way.
struct Charges {
    D qg, qd, qb, qdext, qsext, qi, qbt;
};
Charges charges(const Model& m, const ModelMks& mks, const Binning& b, const Inst& in, const Biases& v,
                const Conditioned& c, const Surface& sf, double mode, const D& ext_vdse, const D& ext_vgse,
                const D& ext_vbsi);

// One junction's depletion charge and capacitance (times the multiplier)
// at the junction voltage v and the device temperature in kelvin.
struct JunctionCharge {
    double q = 0.0, cap = 0.0;
};
JunctionCharge junction_charge(const Model& m, const Inst& in, Side side, double v, double ttemp);

}  // namespace ostrel_sim::devices::hisimhv::eval
