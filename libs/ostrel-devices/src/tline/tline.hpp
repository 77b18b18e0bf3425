// Lossless transmission lines (letter T), by the method of characteristics.
//
// Each line imposes, with currents entering the line at each port's positive
// node,
//   v1(t) - Z0 i1(t) = v2(t - Td) + Z0 i2(t - Td)
//   v2(t) - Z0 i2(t) = v1(t - Td) + Z0 i1(t - Td)
// which at DC (and for Td = 0) is a direct connection. In a transient the
// right-hand sides come from a history of accepted port samples,
// interpolated one delay back; AC stamps the exact two-port. The history is
// trimmed to about two delays on every accepted point and travels in the
// engine's state file.
#pragma once

#include <string_view>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ostrel_device_api/line_ports.hpp"
#include "ostrel_device_api/param_table.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::tline {

// (t, v1, i1, v2, i2) of one accepted point.
using PortSample = std::array<double, 5>;
using PortValues = std::array<double, 4>;

struct TLine {
    std::optional<double> lower_at_accept;
    std::optional<PortValues> ic;
    std::string name;
    std::vector<PortSample> history;
    std::size_t n1 = 0, n2 = 0, n3 = 0, n4 = 0;
    double z0 = 0.0;
    double td = 0.0;
    LinePorts ports;
    double cached_t = 0.0;
    PortValues delayed_values{};
    bool uic = false;

    PortSample sample(double t, Solution x) const;
    // Time of the last history sample at or before x; -inf when none.
    double lower_point(double x) const;
    // Port values at time x, interpolated from the history (non-empty).
    PortValues delayed(double x) const;
    void accept(Solution x, double t);
};

class TLineGroup final : public DeviceGroup, public TransientGroup, public StateFileGroup {
public:
    Status add(const Element& el);
    const std::vector<TLine>& lines() const { return lines_; }

    std::string_view kind() const override { return "T"; }
    std::size_t len() const override { return lines_.size(); }
    Status alloc_unknowns(ctx::UnknownAlloc& u) override;
    Status alloc_matrix(ctx::MatrixAlloc& m) override;
    void load(ctx::LoadCtx& ctx) override;
    void load_ac(ctx::AcCtx& ctx) override;
    void init_uic(Solution x, ctx::States& states) override;
    void accept(Solution x, ctx::States& states, double t) override;
    std::pair<double, double> time_hints() override;
    void outputs(std::vector<ctx::OutVar>& out) const override;
    void eval_outputs(Solution x, const ctx::States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    std::vector<double> save_extra() const override;
    void load_extra(std::span<const double> data) override;

private:
    std::vector<TLine> lines_;
};

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
struct TLineLine {
    double z0, td, nl, f, ic1, ic2, ic3, ic4;
};
inline constexpr BoundParam<TLineLine> TLINE_LINE[] = {
    {{"zo", "z0", kUnset, "Ohm", "characteristic impedance (required)"}, &TLineLine::z0},
    {{"td", "", kUnset, "s", "delay (default nl/f)"}, &TLineLine::td},
    {{"nl", "", 0.25, "", "electrical length in wavelengths at f"}, &TLineLine::nl},
    {{"f", "", 1e9, "Hz", "frequency of nl"}, &TLineLine::f},
    {{"ic1", "ic", kUnset, "V", "initial voltage of port 1"}, &TLineLine::ic1},
    {{"ic2", "", kUnset, "A", "initial current of port 1"}, &TLineLine::ic2},
    {{"ic3", "", kUnset, "V", "initial voltage of port 2"}, &TLineLine::ic3},
    {{"ic4", "", kUnset, "A", "initial current of port 2"}, &TLineLine::ic4},
};

}  // namespace ostrel_sim::devices::tline
