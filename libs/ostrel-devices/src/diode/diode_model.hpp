// The junction diode as a pure model: the card, the three variants
// (standard junction, ideal piecewise-linear, level-2 tunnelling), the
// temperature update and the current, conductance and charge of one
// junction. The device group (diode.hpp) builds on it; the distributed RC
// line reuses the same records for its junctions.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "diode/diode_params.hpp"
#include "ostrel_netlist/circuit.hpp"

namespace ostrel_sim::devices::diode {

using Model = ostrel_netlist::circuit::Model;

inline constexpr double kInf = std::numeric_limits<double>::infinity();

struct Ideal {
    double gon = 1000.0;
    double goff = 0.0;
    double grev = 1000.0;
    double vfwd = 0.0;
    double vrev = kInf;
    double ilimit = kInf;
    double revilimit = kInf;
    double epsilon = 0.0;
    double revepsilon = 0.0;
};

struct Level2 {
    double area_factor = 1.0;
    double jf = 1e-10;
    double jr = 1e-10;
    double ef_tox = 1e10 * 1e-8;
    double er_tox = 1e10 * 1e-8;
    double tox = 1e-8;
    double cox = 0.0;

    // Tunnelling current and conductance at v for an instance of size scale.
    std::pair<double, double> iv(double v, double scale) const;
};

struct DiodeModelParams {
    // The working values, as from_model takes them from the card.
    double is = 0.0, n = 0.0, rs = 0.0, tt = 0.0, cjo = 0.0, vj = 0.0, m = 0.0, fc = 0.0, eg = 0.0, xti = 0.0;
    double bv = 0.0, ibv = 0.0, nbv = 0.0, ibvl = 0.0, nbvl = 0.0, tikf = 0.0, isr = 0.0, nr = 0.0, ikf = 0.0;
    double tnom = 300.15;  // kelvin
    double trs1 = 0.0, trs2 = 0.0, tbv1 = 0.0, tbv2 = 0.0, kf = 0.0, af = 0.0, vp = 0.0;
    std::optional<Ideal> ideal;
    std::optional<Level2> level2;

    // gmin and tnom_c (degrees C) come from the build context.
    static DiodeModelParams from_model(const Model* model, double gmin, double tnom_c);
    DiodeModelParams sidewall(const Model* model) const;
};

// Ideal diode current and conductance at v (no gmin).
std::pair<double, double> ideal_iv(const Ideal& p, double v, double scale);
// +1 forward, -1 reverse breakdown, 0 between.
double ideal_region(const Ideal& p, double v);

struct Diode {
    std::optional<std::size_t> main;
    std::string name;
    std::size_t anode = 0;
    std::size_t cathode = 0;
    std::size_t internal = 0;
    double scale = 1.0;
    double series = 1.0;
    double vp_tt = 0.0;
    std::size_t rs_branch = 0;
    std::size_t q_branch = 0;
    // (anode, rs), (internal, rs), (rs, anode), (rs, internal), (rs, rs),
    // (q, q), (q, internal), (q, cathode), (internal, q), (cathode, q)
    std::array<std::size_t, 10> rec_slots{};
    double gpar = 0.0;
    std::optional<double> temp_abs;
    std::optional<double> temp_rel;
    bool off = false;
    DiodeModelParams params;

    double is_t = 0.0;
    double isr_t = 0.0;
    double nvt = 0.0;
    double nrvt = 0.0;
    double nbvvt = 0.0;
    double vcrit = 0.0;
    double cj0_t = 0.0;
    double vj_t = 0.0;
    double bv_t = kInf;
    double ibv_t = 0.0;
    double ibvl_t = 0.0;
    double nbvlvt = 0.0;
    double ikf_t = kInf;
    double gs = 0.0;

    std::size_t state = 0;
    // (internal, internal), (cathode, cathode), (internal, cathode), (cathode, internal)
    std::array<std::size_t, 4> jslots{};
    // (anode, anode), (internal, internal), (anode, internal), (internal, anode)
    std::array<std::size_t, 4> sslots{};
    double cap = 0.0;
    double gtot = 0.0;

    void update_temp(double circuit_temp);
    // Current and conductance of one junction at v; gmin only for the
    // standard variant.
    std::pair<double, double> dc(double v, double gmin) const;
    // Charge and capacitance at v, given the dc result (i, g) at v.
    std::pair<double, double> charge(double v, double i, double g, double gmin) const;

    bool is_ideal() const { return params.ideal.has_value(); }
    bool is_level2() const { return params.level2.has_value(); }
};

// The forward voltage at which an ideal diode with a smoothed knee would
// carry the predicted current; v_new unless the step overshoots it.
double ideal_limit(const Diode& d, double v_new, double v_old, double i_old, double g_old);

}  // namespace ostrel_sim::devices::diode
