// The Mextram 504 bipolar transistor as a pure model: the parameter record,
// the temperature scaling and the evaluation of the eleven terminal currents
// and nine branch charges as dual numbers over the thirteen controlling
// voltages. The device group (mextram.hpp) wires the record to the stamping
// kernel.
//
// Four terminals (collector, base, emitter, substrate) and up to seven
// internal nodes; no thermal node (no self-heating): the device temperature
// is the circuit's plus dta.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "mextram/mextram_params.hpp"
#include "ostrel_device_api/ad.hpp"
#include "ostrel_netlist/circuit.hpp"

namespace ostrel_sim::devices::mextram {

using Model = ostrel_netlist::circuit::Model;
using Element = ostrel_netlist::circuit::Element;

// Terminal slots of the kernel: the pins, then the internal nodes.
enum Term : std::size_t { C = 0, B, E, S, E1, B1, B2, C1, C2, C3, C4, NTERM };
// Controls, in kernel order (first terminal minus second).
enum Ctl : std::size_t {
    VB2C1 = 0, VB2C2, VB2E1, VB1E1, VB1B2, VSC1, VC1C2, VEE1, VBB1, VBE, VBC, VC4C1, VC3C4, NCTL
};
// Charge branches, in kernel order.
enum Chg : std::size_t { QB2E1 = 0, QB1E1, QB2C2, QSC1, QB1B2, QBEO, QBCO, QBC3, QB1C4, NCHG };
// The plain quantities the noise sources are built from (NPN frame).
enum Nq : std::size_t {
    N_IN = 0, N_IB1, N_IB2, N_IZTEB, N_IB1S, N_IB3, N_IEX, N_XIEX, N_ISUB, N_XISUB, N_RB2, N_EB1B2,
    N_IAVL, N_GEM, NNOISE
};

using D = ad::Dual<NCTL>;

// The temperature-scaled quantities; currents, capacitances and
// conductances are for the whole device, resistances too (divided by mult);
// is1_t and iks1_t are per unit.
struct TempScaled {
    double tk, vt, vde_t, vdc_t, vds_t, inv_vde_t, xp_t, re_t, rbc_t, rbv_t, rcc_t, rcv_t, gcc_t, gcblx_t,
        gcbli_t, bf_t, bri_t, is_t, is1_t, ik_t, ibf_t, ibr_t, izeb_t, nzeb_t, vgzeb_t, ver_t, vef_t,
        iss_t, iks_t, iks1_t, taue_t, taub_t, tepi_t, taur_t, bn_t, an, deg_t, ihc_m, scrcv_m, cje_t,
        cjc_t, cjs_t, cbeo_m, cbco_m, two_pe, inv_two_pe, vcrit;
};

// Smooth maximum of x and x0 with width a, in its overflow-free form.
double max_logexp(double x, double x0, double a);

TempScaled tscale(const Params& p, double polarity, double mult, double circuit_temp);

struct MextramEval {
    std::array<D, NTERM> currents{};
    std::array<D, NCHG> charges{};
    std::array<double, NNOISE> noise{};
};

struct MextramCore {
    std::string name;
    double polarity = 1.0;
    double mult = 1.0;  // area x m
    bool off = false;
    Params p{};
    TempScaled t{};

    static MextramCore from_element(const Element& e, const Model* model, double tnom_c);
    void update_temp(double circuit_temp) { t = tscale(p, polarity, mult, circuit_temp); }

    // v: the thirteen controls as the kernel reads them (not yet multiplied
    // by the polarity). Currents and charges come back in the circuit's
    // orientation, the noise quantities in the NPN frame.
    MextramEval eval(const std::array<double, NCTL>& v, double gmin) const;
};

}  // namespace ostrel_sim::devices::mextram
