// The records of one HiSIM-HV device: the model card after setup, the
// instance with its temperature preparation, the size-dependent (binned)
// values and the quantities converted to MKS units. Every device owns its
// own copy of each; nothing here is shared between devices.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ostrel_device_api/bsim_common.hpp"
#include "ostrel_device_api/param_table.hpp"
#include "hisimhv/hisimhv_lists.hpp"

namespace ostrel_sim::devices::hisimhv {

// The element-line value read outside the instance list.
struct HisimHvLine {
    double m;
};
inline constexpr BoundParam<HisimHvLine> HISIMHV_LINE[] = {
    {{"m", "", 1.0, "", "parallel multiplier"}, &HisimHvLine::m},
};

struct Model {
    double type = 0.0;  // +1 n-channel, -1 p-channel
    BSIM_MODEL_FIELDS(HSMHV_CARD)

    // Whether the card gave each parameter; nmos and pmos mark the type.
    struct Given {
        bool type = false;
        BSIM_GIVEN_FLAGS(HSMHV_CARD)
    } given;

    // Derived by the setup and the temperature preparation.
    double ktnom = 0.0;
    double vcrit = 0.0;
    double flg_qme = 0.0;
    double qme12 = 0.0;

    // The declared defaults.
    Model();
    // Stores a card value under any of its exact lower-case names; false,
    // leaving the record as it was, for a name the model does not read.
    bool set(std::string_view name, double value);
};

inline constexpr bsim_common::CardRow<Model> HSMHV_ROWS[] = {BSIM_CARD_ROWS(HSMHV_CARD)};
// The card's names for elaboration and documentation, and how each binds.
inline constexpr auto HSMHV_PARAMS =
    bsim_common::card_column(HSMHV_ROWS, &bsim_common::CardRow<Model>::spec);
inline constexpr auto HSMHV_BINDS =
    bsim_common::card_column(HSMHV_ROWS, &bsim_common::CardRow<Model>::bind);

// Binned values, converted to MKS units, then the thermal network's.
struct Binning {
    BSIM_BINNED_FIELDS(HSMHV_CARD)
    double rth = 0.0;
    double cth = 0.0;
    // The values of nsubc, nsubp and mueph1 as binned: the temperature
    // preparation adjusts those three in place and starts again from these.
    struct {
        double nsubc = 0.0, nsubp = 0.0, mueph1 = 0.0;
    } pristine;
};

// Card values the equations need in MKS units (unbinned).
struct ModelMks {
    double vmax = 0.0, ll = 0.0, wl = 0.0, svgsl = 0.0, svgsw = 0.0, svbsl = 0.0, slgl = 0.0, sub1l = 0.0,
           slg = 0.0, sub2l = 0.0, subld2 = 0.0, rdtemp1 = 0.0, rdtemp2 = 0.0, rdvdtemp1 = 0.0,
           rdvdtemp2 = 0.0, nsubsub = 0.0, nsubpsti1 = 0.0, muesti1 = 0.0, wfc = 0.0, glksd1 = 0.0,
           glksd2 = 0.0, glksd3 = 0.0, gleak2 = 0.0, gleak4 = 0.0, gleak5 = 0.0, gleak7 = 0.0, glkb2 = 0.0,
           fn2 = 0.0, gidl1 = 0.0, gidl2 = 0.0, nfalp = 0.0, nftrp = 0.0, cit = 0.0, ovslp = 0.0, dly3 = 0.0,
           cth0 = 0.0;
};

// Instance values in MKS units.
struct HereMks {
    double subld2 = 0.0;
    double nsubcdfm = 0.0;
};

struct Inst {
    std::string name;

#define HSMHV_FIELD(n, i) double n = 0.0;
    HSMHV_INST(HSMHV_FIELD)
#undef HSMHV_FIELD
    double off = 0.0;
    double icvbs = 0.0, icvds = 0.0, icvgs = 0.0;
    struct Given {
#define HSMHV_FLAG(n, i) bool n = false;
        HSMHV_INST(HSMHV_FLAG)
#undef HSMHV_FLAG
        bool icvbs = false, icvds = false, icvgs = false;
    } given;

    // Nodes (0: ground or absent) and the state block.
    std::size_t d_node = 0, g_node = 0, s_node = 0, b_node = 0, sub_node = 0, temp_node = 0;
    std::size_t dp_node = 0, sp_node = 0, gp_node = 0, db_node = 0, bp_node = 0, sb_node = 0;
    std::size_t qi_node = 0, qb_node = 0;
    std::size_t state_base = 0;
    std::size_t n_states = 0;

    // Geometry and temperature preparation.
    double lgate = 0.0, wg = 0.0, leff = 0.0, weff = 0.0, weff_ld = 0.0, weff_cv = 0.0, weff_nf = 0.0,
           weffcv_nf = 0.0, lgatesm = 0.0, dvthsm = 0.0, egtnom = 0.0, cecox = 0.0, msc = 0.0, flg_pgd = 0.0,
           pgdl = 0.0, clmmod = 0.0, mueph = 0.0, muesr = 0.0, ndep_o_esi = 0.0, ninv_o_esi = 0.0,
           ninvd0 = 0.0, wsti = 0.0, nsub = 0.0, qnsub = 0.0, qnsub_esi = 0.0, qnsub_esi2 = 0.0, ptovr0 = 0.0,
           costi00 = 0.0, nsti_p2 = 0.0, vover_fac = 0.0, pb20 = 0.0, pb2c = 0.0, grg = 0.0, grbpb = 0.0,
           grbpd = 0.0, grbps = 0.0, rd_sheet = 0.0, rs_sheet = 0.0, rds_fac = 0.0, rdvd_fac = 0.0,
           rd23_eff = 0.0, ddlt = 0.0, svgs = 0.0, svbs = 0.0, slg = 0.0, sub1 = 0.0, sub2 = 0.0, cfrng = 0.0,
           cqyb0 = 0.0, rth_fac = 0.0;
    double eg = 0.0, sqrt_eg = 0.0, beta = 0.0, beta_inv = 0.0, beta2 = 0.0, betatnom = 0.0, nin = 0.0,
           egp12 = 0.0, egp32 = 0.0, mphn0 = 0.0, mphn1 = 0.0, ptovr = 0.0, vmax_t = 0.0, ninvd_t = 0.0,
           pratio = 0.0, pb2 = 0.0, cnst0 = 0.0, cnst1 = 0.0, wdpl = 0.0, wdplp = 0.0, cnst0over = 0.0,
           cnst0overs = 0.0, ps0ldinib = 0.0, ps0ldinibs = 0.0, rd0 = 0.0, rs0 = 0.0, rdvd_d = 0.0,
           rdvd_s = 0.0, isbd = 0.0, isbd2 = 0.0, isbs = 0.0, isbs2 = 0.0, vbdt = 0.0, vbst = 0.0,
           exptemp = 0.0, jd_nvtm_inv = 0.0, jd_expcd = 0.0, jd_expcs = 0.0, costi0 = 0.0, costi0_p2 = 0.0,
           costi1 = 0.0;
    double ttemp = 0.0;  // the device temperature, kelvin

    // Stores an instance value under its exact lower-case name; false for a
    // name the instance does not have.
    bool set(std::string_view name, double value);
    // Whether set takes the name: the instance parameters an element may carry.
    static bool accepts(std::string_view name);
};

// Fills every instance parameter the element did not give.
void inst_defaults(Inst& in, const Model& m);

}  // namespace ostrel_sim::devices::hisimhv
