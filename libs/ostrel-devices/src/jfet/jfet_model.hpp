// The junction FET as a pure model: the card, the temperature update and
// the currents and charges of one device at given junction voltages, in
// n-channel orientation. The device group (jfet.hpp) limits the controls,
// applies the polarity and stamps through the kernel.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>

#include "ostrel_device_api/ad.hpp"
#include "ostrel_device_api/junction.hpp"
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
    // Products the load would otherwise form at every evaluation: the
    // emission coefficients times vt, and the conductances of the series
    // resistances (0 without one).
    double nvt = 0.0;
    double nrvt = 0.0;
    double gd = 0.0;
    double gs = 0.0;
};

// One evaluation at the (limited) controls, n-channel orientation, on
// duals over all four controls (JfetEval) or over vgs and vgd alone
// (JfetEvalOf<Dual<2>>, whose lanes are those of the four-lane form bit for
// bit: the resistor drops enter only the resistor currents, whose slopes
// are their conductances).
template <typename T>
struct JfetEvalOf {
    std::array<T, NTERM> currents{};  // into each terminal
    std::array<T, NCHG> charges{};
    double gm = 0.0;
    double id = 0.0;    // channel current, negative in reverse mode
    double vgst = 0.0;  // of the mode
    double vds = 0.0;   // of the mode (not negative)
    double igs = 0.0;
    double igd = 0.0;
};
using JfetEval = JfetEvalOf<D>;
using D2 = ad::Dual<2>;

// What a load reads comes first, the card's fields it reads at its head.
struct JfetCore {
    double polarity = 1.0;
    double m = 1.0;
    bool off = false;
    TempValues t;
    JfetCard card;
    std::string name;
    std::optional<double> inst_temp;
    std::optional<double> t_abs;
    double dtemp = 0.0;
    double area_m = 1.0;

    static JfetCore from_element(const Element& e, const Model* model, double tnom_c);
    void update_temp(double circuit_temp_c);

    template <typename T>
    T gate_diode(const T& v, double gmin) const;
    // vds >= 0.
    template <typename T>
    T channel(const T& vgs, const T& vds) const;
    // Writes every field of ev. Without Rd (Rs) the device has no drain
    // (source) resistance: its drop and current are +0 in every lane and
    // are left out, which leaves every other current as it was.
    template <typename T, bool Rd = true, bool Rs = true>
    void eval_into(JfetEvalOf<T>& ev, const std::array<double, NCTL>& ctl, double gmin) const;
    JfetEval eval(const std::array<double, NCTL>& ctl, double gmin) const {
        JfetEval ev;
        eval_into(ev, ctl, gmin);
        return ev;
    }
    // The conductances of the series resistances (0 without one).
    double gd() const { return t.gd; }
    double gs() const { return t.gs; }
};

// Inline, so that the load takes the evaluation in without a call.
template <typename T>
[[gnu::always_inline]] inline T JfetCore::gate_diode(const T& v, double gmin) const {
    const double nvt = t.nvt;
    const double arg = v.v / nvt;
    const double e = std::exp(std::min(arg, 700.0));
    T i = ad::chain(v, t.is * (e - 1.0), arg > 700.0 ? 0.0 : t.is * e / nvt);
    i += gmin * m * v;
    if (t.isr > 0.0) {
        const double nrvt = t.nrvt;
        const double a2 = v.v / nrvt;
        const double e2 = std::exp(std::min(a2, 700.0));
        const T rec = ad::chain(v, t.isr * (e2 - 1.0), a2 > 700.0 ? 0.0 : t.isr * e2 / nrvt);
        const T u = 1.0 - v / t.pb;
        i += rec * ad::powf(u * u + 0.005, card.mj / 2.0);
    }
    return i;
}

template <typename T>
[[gnu::always_inline]] inline T JfetCore::channel(const T& vgs, const T& vds) const {
    const T vgst = vgs - t.vto;
    if (vgst.v <= 0.0) return T{};
    const double b = card.b, mc = card.mc;
    const T r = t.beta * (1.0 + card.lambda * vds);
    if (vgst.v >= vds.v) return r * vds * (vgst * (2.0 * b + 3.0 * mc * (vgst - vds)) + vds * (mc * vds - b));
    return r * vgst * vgst * (b + mc * vgst);
}

template <typename T, bool Rd, bool Rs>
[[gnu::always_inline]] inline void JfetCore::eval_into(JfetEvalOf<T>& ev, const std::array<double, NCTL>& ctl,
                                                       double gmin) const {
    const T vgs = T::var(ctl[VGS], VGS), vgd = T::var(ctl[VGD], VGD);
    const T vds = vgs - vgd;
    const T igs = gate_diode(vgs, gmin), igd = gate_diode(vgd, gmin);
    const bool normal = vds.v >= 0.0;
    const T mvds = normal ? vds : -vds;
    const T gate = normal ? vgs : vgd;
    const T c = channel(gate, mvds);
    const T ich = normal ? c : -c;
    const T vgst = gate - t.vto;

    T iion{};
    if (card.alpha != 0.0) {
        const T x = mvds - vgst;
        if (x.v > 0.0) iion = c * card.alpha * x * ad::exp(-card.vk / x);
    }

    // The pin's current through the resistance on control k, and the
    // internal terminal's less the junction current ij; -0 - ij is -ij bit
    // for bit, so a missing resistance drops out.
    const auto series = [&](auto on, double g, std::size_t k, const T& ij, T& pin) -> T {
        if constexpr (!decltype(on)::value) {
            pin = T{};
            return -ij;
        } else {
            pin = g * T::var(ctl[k], k);
            return -pin - ij;
        }
    };
    const T di = series(std::bool_constant<Rd>{}, gd(), VRD, igd, ev.currents[DRAIN]);
    const T si = series(std::bool_constant<Rs>{}, gs(), VRS, igs, ev.currents[SOURCE]);
    ev.currents[GATE] = igs + igd - iion;
    ev.currents[DRAIN_I] = di + ich;
    ev.currents[SOURCE_I] = si - ich;
    (normal ? ev.currents[DRAIN_I] : ev.currents[SOURCE_I]) += iion;

    ev.charges[0] = junction::depletion_d(vgs, t.cgs, t.pb, card.mj, card.fc);
    ev.charges[1] = junction::depletion_d(vgd, t.cgd, t.pb, card.mj, card.fc);

    ev.gm = c.d[VGS] + c.d[VGD];
    ev.id = ich.v;
    ev.vgst = vgst.v;
    ev.vds = mvds.v;
    ev.igs = igs.v;
    ev.igd = igd.v;
}

}  // namespace ostrel_sim::devices::jfet
