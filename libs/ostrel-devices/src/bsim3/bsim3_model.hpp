// The BSIM3v3 model record, its instance record and the per-size record,
// with the set-up, the temperature and size update and the parameter check.
// Each instance owns a copy of all three: the temperature update writes
// into its model copy, and the check may correct values in it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bsim3/bsim3_params.hpp"
#include "ostrel_device_api/bsim_common.hpp"

namespace ostrel_sim::devices::bsim3 {

struct Model {
    double type = 1.0;
    BSIM_MODEL_FIELDS(BSIM3_CARD)

    struct Given {
        bool type = false;
        BSIM_GIVEN_FLAGS(BSIM3_CARD)
    } given;

    // Derived at set-up and by each temperature pass.
    double tnom = 0.0;  // kelvin
    double cox = 0.0, vtm = 0.0, vcrit = 0.0, factor1 = 0.0;
    double js_temp = 0.0, jsw_temp = 0.0, cj_temp = 0.0, cjsw_temp = 0.0, cjswg_temp = 0.0;
    double pb_temp = 0.0, pbsw_temp = 0.0, pbswg_temp = 0.0;

    // The declared defaults.
    Model();
    // Stores a card parameter under any of its names (lower case); false
    // for a name the card does not take.
    bool set(std::string_view name, double value);
};

inline constexpr bsim_common::CardRow<Model> BSIM3_ROWS[] = {BSIM_CARD_ROWS(BSIM3_CARD)};
inline constexpr auto BSIM3_PARAMS =
    bsim_common::card_column(BSIM3_ROWS, &bsim_common::CardRow<Model>::spec);
inline constexpr auto BSIM3_BINDS =
    bsim_common::card_column(BSIM3_ROWS, &bsim_common::CardRow<Model>::bind);

// One junction's depletion parts (bottom, sidewall, gate edge) at the
// temperature, in the terms its charge takes: the parts with a zero-bias
// capacitance in order, each saying what it works out anew and what it
// reuses from the part before, and the sums of the zero and forward bias
// forms.
struct JunctionParts {
    struct Part {
        double cz = 0.0, pb = 0.0, mg = 0.0, pb_cz = 0.0, one_minus_mg = 0.0;
        // A new potential (1 - v / pb), grading power, and log of it.
        bool new_arg = false, new_pow = false, new_log = false;
    };
    std::array<Part, 3> parts{};
    int count = 0;
    double cz_sum = 0.0, cz_mg_pb_sum = 0.0;
};

// The per-size, per-temperature values of one instance.
struct SizeDep {
    double width = 0.0, length = 0.0;
    BSIM_BINNED_FIELDS(BSIM3_CARD)
    double vbi = 0.0, vbsc = 0.0, phi = 0.0, litl = 0.0, rds0 = 0.0;
    double dw = 0.0, dl = 0.0, leff = 0.0, weff = 0.0, dwc = 0.0, dlc = 0.0, leffcv = 0.0, weffcv = 0.0;
    double abulk_cv_factor = 0.0, cgso = 0.0, cgdo = 0.0, cgbo = 0.0, tconst = 0.0, u0temp = 0.0,
           vsattemp = 0.0;
    double sqrt_phi = 0.0, phis3 = 0.0, xdep0 = 0.0, sqrt_xdep0 = 0.0, theta0vb0 = 0.0, theta_rout = 0.0;
    double cdep0 = 0.0, vfbzb = 0.0, ldeb = 0.0, k1ox = 0.0, k2ox = 0.0;
    // Threshold and bulk-charge terms of the geometry alone, kept out of
    // every evaluation.
    double vth_base = 0.0, vth_nlx = 0.0, k3_width = 0.0, kt1_len = 0.0, b0_width = 0.0;
    // What the load would otherwise work out from the card, the geometry
    // and the temperature on every call, in the load's own expressions
    // (load_constants): the junctions' saturation currents and zero-bias
    // capacitances, the constant factors and the reciprocals the dual
    // numbers' divisions by a constant take.
    double nvtm = 0.0, is_s = 0.0, is_d = 0.0;
    JunctionParts jct_s, jct_d;
    double dvt0_v0 = 0.0, dvt0w_v0 = 0.0, theta_num = 0.0, theta_w_num = 0.0, nfactor_eps = 0.0;
    double inv_cox = 0.0, cdscd_cox = 0.0, inv_sqrt_phi = 0.0, vfb_phi = 0.0, ngate_t1 = 0.0, inv_ngate_t1 = 0.0;
    double vtm_cdep0_cox = 0.0, cox_vtm_cdep0 = 0.0, inv_tox = 0.0, vsattemp_cox = 0.0, inv_leff = 0.0;
    double inv_theta_rout = 0.0, isub_t2 = 0.0, beta0_34 = 0.0, pscbe1_litl = 0.0, pscbe_lim = 0.0,
           pscbe_max = 0.0, inv_pscbe2 = 0.0, coxwl = 0.0;
    // isub_on: the substrate current flows; capmod_known: one of the four
    // charge models, which leaves the inversion charge for the noise.
    bool isub_on = false, capmod_known = false;
    // capmod 2 and 3.
    double vfbzb_4d = 0.0, tox8 = 0.0, inv_tox8 = 0.0, inv_2tox8 = 0.0, link4_ldeb = 0.0, cm3_t0 = 0.0,
           cm3_denomi = 0.0, inv_cm3_denomi = 0.0;
};

// The instance parameters and the series and junction values the
// temperature pass derives from them.
struct Inst {
    double l = 5e-6, w = 5e-6, ad = 0.0, as = 0.0, pd = 0.0, ps = 0.0, nrd = 1.0, nrs = 1.0;
    double source_conductance = 0.0, drain_conductance = 0.0;
    double vjsm = 0.0, is_evjsm = 0.0, vjdm = 0.0, is_evjdm = 0.0;
    double cgso = 0.0, cgdo = 0.0;
};


// Completes a card: defaults for what it did not give, tnom in kelvin
// (tnom_k when not given), cox.
void setup_model(Model& m, double tnom_k);

// Appends the check's lines to `msgs`; true when one of them is fatal.
bool check(Model& m, const Inst& in, SizeDep& p, std::vector<std::string>& msgs);

// Prepares one instance at temp_k: the model's temperature quantities, the
// sizes, binning, the check and the derived values. An error text when the
// sizes leave no channel or the check finds a fatal problem.
std::variant<SizeDep, std::string> temp(Model& m, Inst& in, std::vector<std::string>& msgs, double temp_k);

// Fills the load's constants of p (the card's and the instance's set up at
// the temperature).
void load_constants(const Model& m, const Inst& in, SizeDep& p);

}  // namespace ostrel_sim::devices::bsim3
