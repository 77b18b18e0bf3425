// The BSIM3v3 model record, its instance record and the per-size record,
// with the set-up, the temperature and size update and the parameter check.
// Each instance owns a copy of all three: the temperature update writes
// into its model copy, and the check may correct values in it.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrel_sim::devices::bsim3 {

// Parameters with length, width and cross binning coefficients (l, w, p
// prefixes), in card order.
#define BSIM3_BINNED(X)                                                                                          \
    X(cdsc) X(cdscb) X(cdscd) X(cit) X(nfactor) X(xj) X(vsat) X(at) X(a0) X(ags) X(a1) X(a2) X(keta) X(nsub)   \
    X(nch) X(ngate) X(gamma1) X(gamma2) X(vbx) X(vbm) X(xt) X(k1) X(kt1) X(kt1l) X(kt2) X(k2) X(k3) X(k3b)     \
    X(w0) X(nlx) X(dvt0) X(dvt1) X(dvt2) X(dvt0w) X(dvt1w) X(dvt2w) X(drout) X(dsub) X(vth0) X(ua) X(ua1)     \
    X(ub) X(ub1) X(uc) X(uc1) X(u0) X(ute) X(voff) X(delta) X(rdsw) X(prwg) X(prwb) X(prt) X(eta0) X(etab)   \
    X(pclm) X(pdiblc1) X(pdiblc2) X(pdiblcb) X(pscbe1) X(pscbe2) X(pvag) X(wr) X(dwg) X(dwb) X(b0) X(b1)     \
    X(alpha0) X(alpha1) X(beta0) X(vfb) X(elm) X(cgsl) X(cgdl) X(ckappa) X(cf) X(vfbcv) X(clc) X(cle)        \
    X(noff) X(voffcv) X(acde) X(moin)

// Parameters without binning.
#define BSIM3_PLAIN(X)                                                                                          \
    X(tox) X(toxm) X(ijth) X(dwc) X(dlc) X(tcj) X(tcjsw) X(tcjswg) X(tpb) X(tpbsw) X(tpbswg) X(tnom) X(cgso)   \
    X(cgdo) X(cgbo) X(xpart) X(rsh) X(js) X(jsw) X(pb) X(mj) X(mjsw) X(mjswg) X(pbsw) X(pbswg) X(cj) X(cjsw)  \
    X(cjswg) X(nj) X(xti) X(lint) X(ll) X(llc) X(lln) X(lw) X(lwc) X(lwn) X(lwl) X(lwlc) X(lmin) X(lmax)     \
    X(wint) X(wl) X(wlc) X(wln) X(ww) X(wwc) X(wwn) X(wwl) X(wwlc) X(wmin) X(wmax) X(noia) X(noib) X(noic)    \
    X(em) X(ef) X(af) X(kf) X(lintnoi) X(xl) X(xw)

// Switches, stored truncated toward zero.
#define BSIM3_SWITCHES(X) X(mobmod) X(capmod) X(noimod) X(acnqsmod) X(binunit) X(paramchk)

#define BSIM3_FIELD(n) double n = 0.0;
#define BSIM3_LWP_FIELD(n) double l##n = 0.0, w##n = 0.0, p##n = 0.0;
#define BSIM3_FLAG(n) bool n = false;
#define BSIM3_LWP_FLAG(n) bool l##n = false, w##n = false, p##n = false;

struct Model {
    double type = 1.0;
    BSIM3_SWITCHES(BSIM3_FIELD)
    BSIM3_PLAIN(BSIM3_FIELD)
    BSIM3_BINNED(BSIM3_FIELD)
    BSIM3_BINNED(BSIM3_LWP_FIELD)

    struct Given {
        bool type = false, version = false;
        BSIM3_SWITCHES(BSIM3_FLAG)
        BSIM3_PLAIN(BSIM3_FLAG)
        BSIM3_BINNED(BSIM3_FLAG)
        BSIM3_BINNED(BSIM3_LWP_FLAG)
    } given;

    // Derived at set-up and by each temperature pass.
    double cox = 0.0, vtm = 0.0, vcrit = 0.0, factor1 = 0.0;
    double js_temp = 0.0, jsw_temp = 0.0, cj_temp = 0.0, cjsw_temp = 0.0, cjswg_temp = 0.0;
    double pb_temp = 0.0, pbsw_temp = 0.0, pbswg_temp = 0.0;

    // Stores a card parameter by its lower-case name; false for a name the
    // model does not know.
    bool set(std::string_view name, double value);
};

// The per-size, per-temperature values of one instance.
struct SizeDep {
    double width = 0.0, length = 0.0;
    BSIM3_BINNED(BSIM3_FIELD)
    double vbi = 0.0, vbsc = 0.0, phi = 0.0, litl = 0.0, rds0 = 0.0;
    double dw = 0.0, dl = 0.0, leff = 0.0, weff = 0.0, dwc = 0.0, dlc = 0.0, leffcv = 0.0, weffcv = 0.0;
    double abulk_cv_factor = 0.0, cgso = 0.0, cgdo = 0.0, cgbo = 0.0, tconst = 0.0, u0temp = 0.0,
           vsattemp = 0.0;
    double sqrt_phi = 0.0, phis3 = 0.0, xdep0 = 0.0, sqrt_xdep0 = 0.0, theta0vb0 = 0.0, theta_rout = 0.0;
    double cdep0 = 0.0, vfbzb = 0.0, ldeb = 0.0, k1ox = 0.0, k2ox = 0.0;
    // Threshold and bulk-charge terms of the geometry alone, kept out of
    // every evaluation.
    double vth_base = 0.0, vth_nlx = 0.0, k3_width = 0.0, kt1_len = 0.0, b0_width = 0.0;
};

// The instance parameters and the series and junction values the
// temperature pass derives from them.
struct Inst {
    double l = 5e-6, w = 5e-6, ad = 0.0, as = 0.0, pd = 0.0, ps = 0.0, nrd = 1.0, nrs = 1.0;
    double source_conductance = 0.0, drain_conductance = 0.0;
    double vjsm = 0.0, is_evjsm = 0.0, vjdm = 0.0, is_evjdm = 0.0;
    double cgso = 0.0, cgdo = 0.0;
};

#undef BSIM3_FIELD
#undef BSIM3_LWP_FIELD
#undef BSIM3_FLAG
#undef BSIM3_LWP_FLAG

// Completes a card: defaults for what it did not give, tnom in kelvin
// (tnom_k when not given), cox.
void setup_model(Model& m, double tnom_k);

// Appends the check's lines to `msgs`; true when one of them is fatal.
bool check(Model& m, const Inst& in, SizeDep& p, std::vector<std::string>& msgs);

// Prepares one instance at temp_k: the model's temperature quantities, the
// sizes, binning, the check and the derived values. An error text when the
// sizes leave no channel or the check finds a fatal problem.
std::variant<SizeDep, std::string> temp(Model& m, Inst& in, std::vector<std::string>& msgs, double temp_k);

}  // namespace ostrel_sim::devices::bsim3
