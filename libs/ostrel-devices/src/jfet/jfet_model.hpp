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
