// The records of one BSIM4 device: the model card after setup, the
// instance with its per-device quantities and the values its last
// evaluation stored, and the size-dependent (binned, temperature-adjusted)
// set. Every device owns its own copy of each; nothing is shared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "bsim4/bsim4_lists.hpp"
#include "ostrel_device_api/ad.hpp"
#include "ostrel_device_api/bsim_common.hpp"
#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::bsim4 {

// The element-line values read outside the instance list: the multiplier
// and the initial conditions, each under its own name or the SPICE3 one.
struct Bsim4Line {
    double m, icvds, icvgs, icvbs;
};
inline constexpr BoundParam<Bsim4Line> BSIM4_LINE[] = {
    {{"m", "", 1.0, "", "parallel multiplier"}, &Bsim4Line::m},
    {{"icvds", "ic1", kUnset, "V", "initial drain-source voltage"}, &Bsim4Line::icvds},
    {{"icvgs", "ic2", kUnset, "V", "initial gate-source voltage"}, &Bsim4Line::icvgs},
    {{"icvbs", "ic3", kUnset, "V", "initial bulk-source voltage"}, &Bsim4Line::icvbs},
};

struct Model {
    double type = 0.0;  // +1 n-channel, -1 p-channel
    BSIM_MODEL_FIELDS(B4_CARD)

    struct Given {
        bool type = false;
        BSIM_GIVEN_FLAGS(B4_CARD)
    } given;

    // Derived by the setup and the temperature pass.
    double coxe = 0.0, coxp = 0.0, vcrit = 0.0, factor1 = 0.0, vtm0 = 0.0, vtm = 0.0, Eg0 = 0.0;
    double PhiBS = 0.0, PhiBSWS = 0.0, PhiBSWGS = 0.0, PhiBD = 0.0, PhiBSWD = 0.0, PhiBSWGD = 0.0;
    double SjctTempSatCurDensity = 0.0, SjctSidewallTempSatCurDensity = 0.0,
           SjctGateSidewallTempSatCurDensity = 0.0, DjctTempSatCurDensity = 0.0,
           DjctSidewallTempSatCurDensity = 0.0, DjctGateSidewallTempSatCurDensity = 0.0;
    double SunitAreaTempJctCap = 0.0, DunitAreaTempJctCap = 0.0, SunitLengthSidewallTempJctCap = 0.0,
           DunitLengthSidewallTempJctCap = 0.0, SunitLengthGateSidewallTempJctCap = 0.0,
           DunitLengthGateSidewallTempJctCap = 0.0;
    double njtsstemp = 0.0, njtsswstemp = 0.0, njtsswgstemp = 0.0, njtsdtemp = 0.0, njtsswdtemp = 0.0,
           njtsswgdtemp = 0.0;

    // The declared defaults.
    Model();
    // Stores a card value under any of its exact lower-case names; false,
    // leaving the record as it was, for a name the model does not have.
    bool set(std::string_view name, double value);
};

inline constexpr bsim_common::CardRow<Model> B4_ROWS[] = {BSIM_CARD_ROWS(B4_CARD)};
// The card's names for elaboration and documentation, and how each binds.
inline constexpr auto B4_PARAMS =
    bsim_common::card_column(B4_ROWS, &bsim_common::CardRow<Model>::spec);
inline constexpr auto B4_BINDS =
    bsim_common::card_column(B4_ROWS, &bsim_common::CardRow<Model>::bind);

// The instance line's parameters: X(name, field, truncated).
#define B4_INST(X)                                                                                        \
    X(l, l, 0) X(w, w, 0) X(nf, nf, 0) X(ad, ad, 0) X(as, as_, 0) X(pd, pd, 0) X(ps, ps, 0) X(nrd, nrd, 0) \
    X(nrs, nrs, 0) X(sa, sa, 0) X(sb, sb, 0) X(sd, sd, 0) X(sc, sc, 0) X(sca, sca, 0) X(scb, scb, 0)       \
    X(scc, scc, 0) X(rbdb, rbdb, 0) X(rbsb, rbsb, 0) X(rbpb, rbpb, 0) X(rbps, rbps, 0) X(rbpd, rbpd, 0)    \
    X(delvto, delvto, 0) X(xgw, xgw, 0) X(ngcon, ngcon, 0) X(min, min, 1) X(trnqsmod, trnqsmod, 1)        \
    X(acnqsmod, acnqsmod, 1) X(rbodymod, rbodymod, 1) X(rgatemod, rgatemod, 1) X(geomod, geomod, 1)       \
    X(rgeomod, rgeomod, 1)

// The local nodes of a device, in the order of its node table.
enum Local : std::size_t { LD = 0, LG, LS, LB, LDP, LGP, LGM, LSP, LBP, LDB, LSB, LQ, kLocals };

// The state slots, as offsets from the device's base.
enum Slot : std::size_t {
    S_vbd = 0, S_vbs, S_vgs, S_vds, S_vdbs, S_vdbd, S_vsbs, S_vges, S_vgms, S_vses, S_vdes,
    S_qb, S_cqb, S_qg, S_cqg, S_qd, S_cqd, S_qgmid, S_cqgmid, S_qbs, S_cqbs, S_qbd, S_cqbd,
    S_qcheq, S_cqcheq, S_qcdump, S_cqcdump, S_qdef, S_qs, kStates
};

// The channel terms that hang on the body bias alone, with the bias (bit
// for bit) and temperature they were made at: a body tied to the source
// sees the same bias at every iterate. The temperature pass drops them.
struct BodyTerms {
    bool valid = false;
    std::uint64_t vbs_bits = 0;
    double T = 0.0;
    // Effective body bias, sqrt(phi - Vbseff), the short-channel factor,
    // the threshold before the drain's share, the drain-induced lowering's
    // coefficient, epssub / Xdep; the bulk charge factor at zero overdrive,
    // its slope in the overdrive, the body-bias factor keta brings, and the
    // clamped factor times that one.
    ad::Dual<1> Vbseff, sqrtPhis, Theta0, Vth, dibl, tmp1, A0, Aslope, keta, Abulk0;
    double thetavth = 0.0, nstar = 0.0;
};

// What the load reads that changes only with the temperature pass: the
// products and quotients of parameters it would otherwise form on every
// call, each written as the load wrote it, so that its value is the same.
struct LoadConst {
    // Junctions: thermal voltages, saturation currents and the zero-bias
    // capacitances (bottom, sidewall, gate sidewall) of source and drain.
    double Nvtms = 0.0, Nvtmd = 0.0, Isats = 0.0, Isatd = 0.0;
    std::array<double, 3> czs{}, czd{};
    // Poly depletion: the gate's potential and its charge factor.
    double phig = 0.0, pd_t1 = 0.0, inv_pd_t1 = 0.0;
    double toxe = 0.0, epssub = 0.0, inv_toxe = 0.0, inv_coxe = 0.0, inv_leff = 0.0;
    double coxe_cdep0 = 0.0, coxe_min_cdep0 = 0.0, coxe_max_cdep0 = 0.0, vsat_coxe = 0.0;
    double clm = 0.0, inv_clm = 0.0, inv_thetaRout = 0.0, inv_pdits = 0.0;
    double pscbe1_litl = 0.0, pscbe_lim = 0.0, pscbe_max = 0.0, inv_pscbe2 = 0.0;
    bool isub_on = false;
    // Whether a junction has a tunnelling saturation current: the usual
    // card has none, and then the load tests one flag a side.
    bool tat_s = false, tat_d = false;
    double isub_t2 = 0.0, beta0_lim = 0.0;
    // The centroid's oxide thickness terms of the current and the charges.
    double tox0 = 0.0, inv_tox0 = 0.0, ados = 0.0, bdos = 0.0, epssub_coxp = 0.0;
    double CoxWL = 0.0, Tox = 0.0, inv_Tox = 0.0, Tox2 = 0.0, inv_Tox2 = 0.0;
    // 1 / lambda and 2 / lambda of a lambda fixed at a2 (a1 = 0), and the
    // reciprocal of the charge model's DeltaPhi denominator.
    ad::Dual<3> one_over_lambda, two_over_lambda;
    double inv_denomi = 0.0;
};

struct Inst {
#define B4_FIELD(n, f, t) double f = 0.0;
    B4_INST(B4_FIELD)
#undef B4_FIELD
    double off = 0.0;
    double icVDS = 0.0, icVGS = 0.0, icVBS = 0.0;
    struct Given {
#define B4_FLAG(n, f, t) bool f = false;
        B4_INST(B4_FLAG)
#undef B4_FLAG
        bool icVDS = false, icVGS = false, icVBS = false;
    } given;

    // Nodes (0: ground) in local order, and the first state slot.
    std::array<std::size_t, kLocals> node{};
    std::size_t states = 0;

    // Per-device quantities of the temperature pass.
    double u0temp = 0.0, vsattemp = 0.0, vth0 = 0.0, vfb = 0.0, k2 = 0.0, eta0 = 0.0, vfbzb = 0.0,
           vtfbphi1 = 0.0, vtfbphi2 = 0.0, vbsc = 0.0, k2ox = 0.0, cgso = 0.0, cgdo = 0.0;
    double grbsb = 0.0, grbdb = 0.0, grbpb = 0.0, grbps = 0.0, grbpd = 0.0, grgeltd = 0.0;
    double Pseff = 0.0, Pdeff = 0.0, Aseff = 0.0, Adeff = 0.0, sourceConductance = 0.0, drainConductance = 0.0;
    double vjsmFwd = 0.0, vjsmRev = 0.0, vjdmFwd = 0.0, vjdmRev = 0.0, XExpBVS = 0.0, XExpBVD = 0.0;
    double SslpFwd = 0.0, SslpRev = 0.0, DslpFwd = 0.0, DslpRev = 0.0;
    double IVjsmFwd = 0.0, IVjsmRev = 0.0, IVjdmFwd = 0.0, IVjdmRev = 0.0;
    double SjctTempRevSatCur = 0.0, DjctTempRevSatCur = 0.0, SswTempRevSatCur = 0.0, DswTempRevSatCur = 0.0,
           SswgTempRevSatCur = 0.0, DswgTempRevSatCur = 0.0;

    // What the last evaluation stored.
    double mode = 0.0, von = 0.0;
    double cbs = 0.0, gbs = 0.0, cbd = 0.0, gbd = 0.0;
    double Igidl = 0.0, ggidld = 0.0, ggidlg = 0.0, ggidls = 0.0, ggidlb = 0.0;
    double Igisl = 0.0, ggisls = 0.0, ggislg = 0.0, ggisld = 0.0, ggislb = 0.0;
    double Igcs = 0.0, gIgcsg = 0.0, gIgcsd = 0.0, gIgcss = 0.0, gIgcsb = 0.0;
    double Igcd = 0.0, gIgcdg = 0.0, gIgcdd = 0.0, gIgcds = 0.0, gIgcdb = 0.0;
    double Igs = 0.0, gIgsg = 0.0, gIgss = 0.0, Igd = 0.0, gIgdg = 0.0, gIgdd = 0.0;
    double Igb = 0.0, gIgbg = 0.0, gIgbd = 0.0, gIgbs = 0.0, gIgbb = 0.0;
    double cd = 0.0, qinv = 0.0;
    double thetavth = 0.0, nstar = 0.0, vgs_eff = 0.0, vgd_eff = 0.0, dvgs_eff_dvg = 0.0, dvgd_eff_dvg = 0.0;
    double Vgsteff = 0.0, grdsw = 0.0, Abulk = 0.0, ueff = 0.0, EsatL = 0.0, vdsat = 0.0, Vdseff = 0.0,
           AbovVgst2Vtm = 0.0;
    double csub = 0.0, gbbs = 0.0, gbgs = 0.0, gbds = 0.0, gm = 0.0, gds = 0.0, gmbs = 0.0, IdovVds = 0.0;
    double gcrg = 0.0, gcrgd = 0.0, gcrgg = 0.0, gcrgs = 0.0, gcrgb = 0.0;
    double gstot = 0.0, gstotd = 0.0, gstotg = 0.0, gstots = 0.0, gstotb = 0.0;
    double gdtot = 0.0, gdtotd = 0.0, gdtotg = 0.0, gdtots = 0.0, gdtotb = 0.0;
    double gtau = 0.0, dxpart = 0.0, qdef = 0.0;
    // The non-quasi-static channel: its charge and capacitances, the time
    // constant and the bias derivatives of the relaxation conductance.
    double qchqs = 0.0, cqgb = 0.0, cqdb = 0.0, cqsb = 0.0, cqbb = 0.0, taunet = 0.0;
    double gtg = 0.0, gtd = 0.0, gts = 0.0, gtb = 0.0;
    // Capacitances of the mode frame: intrinsic, junction and overlap.
    double cggb = 0.0, cgdb = 0.0, cgsb = 0.0, cbgb = 0.0, cbdb = 0.0, cbsb = 0.0, cdgb = 0.0, cddb = 0.0,
           cdsb = 0.0, capbd = 0.0, capbs = 0.0;
    BodyTerms body;
    LoadConst k;

    // Stores an element value under its exact lower-case name; false for a
    // name the instance does not have.
    bool set(std::string_view name, double value);
    // Whether set takes the name: the instance parameters an element may carry.
    static bool accepts(std::string_view name);
};

// The size-dependent set: the binned parameters, then the derived values.
#define B4_SIZEDEP_EXTRA(X)                                                                                   \
    X(W) X(L) X(NF) X(vbi) X(phi) X(litl) X(rds0) X(rs0) X(rd0) X(lc) X(tfactor) X(ku0) X(kvth0) X(ku0temp)   \
    X(rho_ref) X(inv_od_ref) X(dw) X(dl) X(leff) X(weff) X(dwc) X(dlc) X(dwj) X(leffCV) X(weffCV) X(weffCJ)   \
    X(abulkCVfactor) X(cgso) X(cgdo) X(cgbo) X(u0temp) X(vsattemp) X(sqrtPhi) X(phis3) X(Xdep0) X(sqrtXdep0) \
    X(theta0vb0) X(thetaRout) X(mstar) X(mstarcv) X(voffcbn) X(voffcbncv) X(rdswmin) X(rdwmin) X(rswmin)      \
    X(vfbsd) X(cdep0) X(ToxRatio) X(Aechvb) X(Bechvb) X(ToxRatioEdge) X(AechvbEdgeS) X(AechvbEdgeD)           \
    X(BechvbEdge) X(ldeb) X(k1ox) X(vfbzbfactor) X(kvth0we) X(k2we) X(ku0we)

struct SizeDep {
#define B4_FIELD(n) double n = 0.0;
    BSIM_BINNED_FIELDS(B4_CARD)
    B4_SIZEDEP_EXTRA(B4_FIELD)
#undef B4_FIELD
};

}  // namespace ostrel_sim::devices::bsim4
