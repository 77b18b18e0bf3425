// The junction FET as a pure model: the card, the temperature update and
// the currents and charges of one device at given junction voltages, in
// n-channel orientation. The device group (jfet.hpp) limits the controls,
// applies the polarity and stamps through the kernel.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "ostrel_device_api/ad.hpp"
#include "jfet/fet_layout.hpp"
#include "jfet/jfet_params.hpp"
#include "ostrel_netlist/circuit.hpp"

namespace ostrel_sim::devices::jfet {

using Model = ostrel_netlist::circuit::Model;
using Element = ostrel_netlist::circuit::Element;

using namespace fet;  // the layout it shares with the MESFET

struct JfetCard {
    double vto = param_default(JFET_PARAMS, "vt0");
    double beta = param_default(JFET_PARAMS, "beta");
    double lambda = param_default(JFET_PARAMS, "lambda");
    double rd = param_default(JFET_PARAMS, "rd");
    double rs = param_default(JFET_PARAMS, "rs");
    double cgs = param_default(JFET_PARAMS, "cgs");
    double cgd = param_default(JFET_PARAMS, "cgd");
    double pb = param_default(JFET_PARAMS, "pb");
    double mj = param_default(JFET_PARAMS, "m");  // grading, not the multiplier
    double is = param_default(JFET_PARAMS, "is");
    double n = param_default(JFET_PARAMS, "n");
    double b = param_default(JFET_PARAMS, "b");
    double fc = param_default(JFET_PARAMS, "fc");
    double isr = param_default(JFET_PARAMS, "isr");
    double nr = param_default(JFET_PARAMS, "nr");
    double alpha = param_default(JFET_PARAMS, "alpha");
    double vk = param_default(JFET_PARAMS, "vk");
    double xti = param_default(JFET_PARAMS, "xti");
    double vtotc = param_default(JFET_PARAMS, "vtotc");
    double betatce = param_default(JFET_PARAMS, "betatce");
    double tnom = 300.15;  // kelvin
    double kf = param_default(JFET_PARAMS, "kf");
    double af = param_default(JFET_PARAMS, "af");
    double gdsnoi = param_default(JFET_PARAMS, "gdsnoi");
    int nlev = 0;
    // The doping-tail coefficient (1 - b)/(pb - vto); 0 where it has no
    // value (pb = vto), so the channel current stays finite.
    double mc = 0.0;
    bool mc_guarded = false;  // b != 1 with pb = vto: the tail term is dropped

    static JfetCard from_model(const Model* model, double tnom_c);
};

struct TempValues {
    double vt = 0.0;
    double vto = 0.0;
    double beta = 0.0;
    double is = 0.0;
    double isr = 0.0;
    double pb = 0.0;
    double cgs = 0.0;
    double cgd = 0.0;
    double vcrit = 0.0;
};

// One evaluation at the (limited) controls, n-channel orientation.
struct JfetEval {
    std::array<D, NTERM> currents{};  // into each terminal
    std::array<D, NCHG> charges{};
    double gm = 0.0;
    double id = 0.0;    // channel current, negative in reverse mode
    double vgst = 0.0;  // of the mode
    double vds = 0.0;   // of the mode (not negative)
    double igs = 0.0;
    double igd = 0.0;
};

struct JfetCore {
    std::string name;
    double polarity = 1.0;
    JfetCard card;
    std::optional<double> inst_temp;
    std::optional<double> t_abs;
    double dtemp = 0.0;
    double area_m = 1.0;
    double m = 1.0;
    bool off = false;
    TempValues t;

    static JfetCore from_element(const Element& e, const Model* model, double tnom_c);
    void update_temp(double circuit_temp_c);

    D gate_diode(const D& v, double gmin) const;
    // vds >= 0.
    D channel(const D& vgs, const D& vds) const;
    JfetEval eval(const std::array<double, NCTL>& ctl, double gmin) const;
};

}  // namespace ostrel_sim::devices::jfet
