// The vertical power MOSFET as a pure model: the card, the temperature
// update and the three evaluations of one device (square-law channel,
// gate-drain capacitance curve, body diode), all in n-channel orientation.
// The device group (vdmos.hpp) limits, integrates and stamps.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "vdmos/vdmos_params.hpp"
#include "ostrel_netlist/circuit.hpp"
#include "ostrel_device_api/ctx.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::vdmos {

// cgd at zero gate-drain voltage, as a share of cgdmax - cgdmin: 1/(1 + 2/pi).
inline constexpr double CGD_C0 = 0.6110154703516573;
inline constexpr double CGD_C1 = 0.38898452964834274;  // (2/pi) CGD_C0

struct ChannelEval {
    double ids = 0.0, gm = 0.0, gds = 0.0;
};

// The normalised gate-drain capacitance s (0 to 1) and its integral S from 0.
struct CgdShape {
    double s = 0.0, S = 0.0;
};

struct ExpEval {
    double i = 0.0, g = 0.0;
};

// The smoothing voltage for a normalised subthreshold strength f (V^2).
double subthres_k(double f);
CgdShape cgd_shape(double v, double a);
// I0 exp(v/nv), continued as a straight line once its slope reaches 1e12 S.
ExpEval lim_exp(double v, double i0, double nv);

// The operating values of the last load, per instance.
struct VdmosOp {
    double gm = 0.0, gds = 0.0, gbd = 0.0, cbd = 0.0, cgs_m = 0.0, cgd_m = 0.0;
    double idrain = 0.0, igate = 0.0, isource = 0.0;  // real polarity, into the device
    bool reverse = false;
};

// Positions of the 35 matrix handles.
enum Slot : std::size_t {
    RD = 0, RS = 4, RG = 8, RB = 12, SH = 16, DIO = 20,
    // channel and gate capacitances
    C_DD = 24, C_SS, C_DS, C_SD, C_DG, C_SG, C_GG, C_GS, C_SG2, C_GD, C_DG2,
    NSLOTS
};
inline constexpr std::size_t NSTATES = 14;

struct Vdmos {
    std::string name;
    std::optional<double> temp;   // element temperature, degC
    std::optional<double> vtotc;  // raw card key
    double polarity = 1.0;
    double vto = 0.0, kp = 1.0, lambda = 0.0, theta = 0.0, mtriode = 1.0;
    double ksubthres = 0.0, subthres = 0.0, tksubthres1 = 0.0, tksubthres2 = 0.0;
    double rd = 0.0, rs = 0.0, rg = 0.0, rds = 0.0, rb = 0.0;
    double trd1 = 0.0, trd2 = 0.0, trs1 = 0.0, trs2 = 0.0, trg1 = 0.0, trg2 = 0.0, trb1 = 0.0, trb2 = 0.0;
    double cgs = 0.0, cgdmin = 0.0, cgdmax = 0.0, a = 1.0;
    double cjo = 0.0, is = 1e-14, n = 1.0, vj = 1.0, mj = 0.5, fc = 0.5, tt = 0.0;
    double bv = 0.0, ibv = 1e-10, nbv = 1.0, eg = 1.11, xti = 3.0, bex = -1.5, phi = 0.6;
    bool oneway = false;
    double nlev = 2.0, gdsnoi = 1.0;
    double tnom = 300.15;  // kelvin
    double kf = 0.0, af = 1.0;
    double m = 1.0, m_noise = 1.0, wl_ratio = 1.0, area = 0.0, length = 0.0;
    bool off = false;

    // Temperature values.
    double rd_t = 0.0, rs_t = 0.0, rg_t = 0.0, rb_t = 0.0;
    double vt = 0.0, beta = 0.0, vto_t = 0.0, ks_t = 0.0;
    double is_m = 0.0, vj_t = 1.0, cj_m = 0.0, vcrit = 0.0;

    std::size_t d = 0, g = 0, s = 0;
    std::size_t d_int = 0, s_int = 0, g_int = 0, b_int = 0;
    std::size_t state_base = 0;
    std::array<std::size_t, NSLOTS> h{};
    VdmosOp op;

    // Reads the card (may be null) and the element; no temperature update.
    static Vdmos from_element(const Element& e, const Model* model, const SimParams& params);
    void update_temp(double circuit_temp_c);

    // vds >= 0.
    ChannelEval channel(double vgs, double vds) const;
    double vgst_eff(double vgs) const;
    ExpEval diode(double vbd, double gmin) const;
    // Gate-drain capacitance and charge at vgd, without m.
    double cgd(double vgd) const;
    double qgd(double vgd) const;
};

}  // namespace ostrel_sim::devices::vdmos
