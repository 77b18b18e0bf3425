// The common frame of the semiconductor device groups (diode, Gummel-Poon,
// and later JFET, MESFET, VBIC, Mextram): card and element parameter access,
// the junction helpers under short names, and the group operations that are
// the same for every kernel-based family (truncation over the kernels'
// charges, output naming, summing terminal currents of merged slots).
#pragma once

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_device_api/junction.hpp"
#include "ostrel_device_api/kernel.hpp"
#include "ostrel_device_api/param_table.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::semi {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// A card value, its family's synonyms included (see `card_value`), or
// nothing (also without a card).
inline std::optional<double> card_get(const Model* model, std::span<const ParamSpec> table, std::string_view name) {
    return card_value(model, table, name);
}

inline double vt(double t) { return junction::vt(t); }
inline double vcrit(double nvt, double is) { return junction::vcrit(nvt, is); }
inline double is_temp(double is, double n, double eg, double xti, double t, double tnom) {
    return junction::is_temp(is, n, eg, xti, t, tnom);
}
inline std::pair<double, double> junction_temp(double vj, double cj, double m, double tnom,
                                               double t) {
    auto r = junction::junction_temp(vj, cj, m, tnom, t);
    return {r.vj, r.cj};
}
inline std::pair<double, double> depletion(double v, double cj0, double vj, double m, double fc) {
    auto r = junction::depletion(v, cj0, vj, m, fc);
    return {r.q, r.c};
}

// The operations that every kernel-based family shares. A device record
// exposes its stamping kernel as the member `kernel`.

// The smallest step the charges of the devices allow: NaN answers are
// ignored, +infinity when nothing limits.
template <typename Range>
double kernels_trunc(const Range& devices, const TruncCtx& ctx) {
    double h = kInf;
    for (const auto& d : devices) {
        double k = d.kernel.trunc(ctx);
        if (k < h) {
            h = k;
        }
    }
    return h;
}

// G + jwC of every device, captured at the last DC load.
template <typename Range>
void kernels_load_ac(const Range& devices, AcCtx& ctx) {
    for (const auto& d : devices) {
        d.kernel.load_ac(ctx);
    }
}

// One device's kernel load; a device that limited a control or failed the
// kernel's convergence test raises the non-convergence count once.
template <std::size_t N, typename Currents, typename Charges>
void kernel_load(kernel::Kernel<N>& k, LoadCtx& ctx, const std::array<double, N>& raw,
                 const std::array<double, N>& used, const Currents& currents, const Charges& charges,
                 bool check, bool limited) {
    bool ok = k.load(ctx, raw, used, currents, charges, check);
    if (limited || !ok) {
        ++ctx.noncon;
    }
}

// Output names: the current label and the device name in parentheses.
inline void push_currents(std::vector<OutVar>& out, std::initializer_list<std::string_view> labels,
                          std::string_view name) {
    for (std::string_view l : labels) {
        std::string s(l);
        s += '(';
        s += ctx::dev_display(name);
        s += ')';
        out.push_back(OutVar{std::move(s), ostrel_wave::VarKind::DeviceCurrent});
    }
}

}  // namespace ostrel_sim::devices::semi
