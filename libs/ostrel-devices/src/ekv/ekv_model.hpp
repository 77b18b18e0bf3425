// The EKV MOSFET of one element: its card values, its temperature
// constants and the equations of one operating point, all in n-channel form
// (the group applies the polarity). The channel is charge based: one
// pinch-off voltage, forward and reverse normalised currents through an
// interpolation function, velocity saturation, channel-length modulation,
// mobility reduction, impact ionisation and a gate charge whose derivatives
// give three intrinsic capacitances.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "ostrel_device_api/ad.hpp"
#include "ostrel_device_api/devices.hpp"
#include "ekv/ekv_params.hpp"

namespace ostrel_sim::devices::ekv {

using D3 = ad::Dual<3>;

// Dual lanes of the intrinsic model: gate, source and drain, bulk-referred.
enum Lane : std::size_t { LG = 0, LS = 1, LD = 2 };

inline constexpr double EPS_SI = 1.0359431399069999e-10;  // F/m
inline constexpr double BOLTZMANN = 1.3806504e-23;        // J/K

// The default interpolation F(v) = q (1 + q), q near the root of
// 2q + ln q = v; and the simple one, ln(1 + exp(v/2))^2.
D3 interp(const D3& v);
D3 interp_simple(const D3& v);

// What the intrinsic model gives at one orientation.
struct Intrinsic {
    D3 id;   // channel current, oriented drain to source
    D3 iib;  // impact ionisation current, oriented drain into bulk
    // Gate capacitances to the terminals seeded in lanes LD and LS, and to
    // the bulk.
    double cgd = 0.0, cgs = 0.0, cgb = 0.0;
};

struct Junction {
    double i = 0.0;
    double g = 0.0;
};
struct JCharge {
    double q = 0.0;
    double c = 0.0;
};

// One instance: card, element values and temperature constants.
struct Dev {
    Params p;
    std::string name;
    double polarity = 1.0;
    double w = 0.0, l = 0.0, ad = 0.0, as = 0.0, pd = 0.0, ps = 0.0, m = 1.0;
    double ic_vds = 0.0, ic_vgs = 0.0, ic_vbs = 0.0;
    std::optional<double> temp;  // the element's own temperature, degC
    bool off = false;

    double vt = 0.0, vto_t = 0.0, kp_t = 0.0, ucrit_t = 0.0, ibb_t = 0.0, phi_t = 0.0;
    double is_factor = 1.0, pb_t = 0.0, pbsw_t = 0.0, capfactor_bottom = 1.0, capfactor_side = 1.0;

    // Temperatures in kelvin.
    void set_temp(double t, double tnom_circuit);

    double weff() const { return w + p.dw; }
    double leff() const { return l + p.dl; }

    // At oriented voltages vg, vs, vd (vs <= vd) whose lanes the caller
    // seeded.
    Intrinsic intrinsic(const D3& vg, const D3& vs, const D3& vd) const;
    // Drain and source junction saturation currents, without the multiplier.
    std::pair<double, double> sat_currents() const;
    Junction junction(double v, double isat, double gmin) const;
    // Bottom and sidewall capacitances before temperature.
    JCharge jcharge(double v, double cb0, double cs0) const;
    // Bottom capacitances of the drain and source junctions; a card's 0
    // counts as not given.
    double cb_drain() const { return p.cbd != 0.0 ? p.cbd : ad * p.cj; }
    double cb_source() const { return p.cbs != 0.0 ? p.cbs : as * p.cj; }
};

}  // namespace ostrel_sim::devices::ekv
