// Inductors wound on a magnetic core with hysteresis (L elements with Hc=,
// Bs=, Br= and the core's geometry).
//
// The winding current sets the field through Ampere's law (with the air
// gap), the field sets the flux density through a hysteretic B-H model and
// the flux linkage is turns x area x flux density. The model's major loop
// is two shifted saturation curves with the initial magnetisation curve
// midway; every change of the field's direction starts a new branch from
// the last committed point. The magnetisation history is committed only at
// accepted time points, so Newton iterations and rejected steps never
// disturb it.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_device_api/param_table.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::chan {

inline constexpr double MU0 = 1.2566370614359173e-6;

// The element's core and winding values as the group reads them, bound from
// the rows below.
struct ChanCard {
    double hc, bs, br, a, lm, n, lg, rpar, rser, cpar;
};

inline constexpr BoundParam<ChanCard> CHAN_ROWS[] = {
    {{"hc", "", kUnset, "A/m", "coercive force", 0.0, kNoLimit}, &ChanCard::hc},
    {{"bs", "", kUnset, "T", "saturation flux density", 0.0, kNoLimit}, &ChanCard::bs},
    {{"br", "", kUnset, "T", "remanent flux density", 0.0, kNoLimit}, &ChanCard::br},
    {{"a", "", kUnset, "m^2", "cross-sectional area of the core", kNoLow, kNoLimit}, &ChanCard::a},
    {{"lm", "", kUnset, "m", "magnetic path length of the core, without the gap", kNoLow, kNoLimit}, &ChanCard::lm},
    {{"n", "", kUnset, "", "number of turns", kNoLow, kNoLimit}, &ChanCard::n},
    {{"lg", "", 0.0, "m", "length of the air gap", 0.0, kNoLimit}, &ChanCard::lg},
    {{"rpar", "", kUnset, "ohm", "parallel resistance (none when absent or 0)", kNoLow, kNoLimit}, &ChanCard::rpar},
    {{"rser", "", 0.0, "ohm", "series resistance", kNoLow, kNoLimit}, &ChanCard::rser},
    {{"cpar", "", 0.0, "F", "parallel capacitance", kNoLow, kNoLimit}, &ChanCard::cpar},
};
inline constexpr auto CHAN_PARAMS = param_specs(CHAN_ROWS);

// A flux density with its slope in the field.
struct Bh {
    double b = 0.0;
    double db = 0.0;
};

// The curve the flux density follows between two changes of direction.
struct Branch {
    enum class Kind : std::uint8_t { Initial, Shifted, Minor };
    Kind kind = Kind::Initial;
    // Shifted: gap; Minor: bd, scale, offset, h_end.
    double gap_or_bd = 0.0, scale = 1.0, offset = 0.0, h_end = 0.0;
    bool operator==(const Branch&) const = default;
};

struct CoreState {
    Branch branch;
    double h = 0.0;
    double b = 0.0;
    std::int8_t dir = 0;
    bool operator==(const CoreState&) const = default;
};

struct Core {
    double hc = 0.0, bs = 0.0, br = 0.0;

    double k() const { return hc * (bs / br - 1.0); }
    Bh curve(double u, double h) const;
    Bh upper(double h) const { return curve(h + hc, h); }
    Bh lower(double h) const { return curve(h - hc, h); }
    Bh init(double h) const;
    Bh ubm(double h) const;
    Bh lbm(double h) const;
    double half_width(double h) const { return (upper(h).b - lower(h).b) / 2.0; }
    // The field at or above 0 where the loop's half width is t.
    double tip(double t) const;
    Bh on_branch(const Branch& br, int dir, double h) const;
    Branch reverse(const CoreState& s, double h) const;
    // (B and slope, trial state) at field h from the committed state.
    std::pair<Bh, CoreState> eval(const CoreState& s, double h) const;
};

struct Geometry {
    Core core;
    double a = 0.0, lm = 0.0, lg = 0.0, n = 0.0;

    struct Flux {
        double flux = 0.0;
        double l = 0.0;  // d(flux)/di
        CoreState trial;
    };
    Flux flux(const CoreState& s, double i) const;
};

struct ChanDev {
    std::optional<std::array<double, 3>> lin;       // (flux, inductance, current)
    std::optional<std::array<double, 2>> accepted;  // (current, flux)
    CoreState core_state;
    std::string name;
    std::size_t pos = 0, neg = 0;
    Geometry geometry;
    double rser = 0.0, gpar = 0.0, cpar = 0.0;
    std::size_t branch = 0, state = 0, cpar_state = 0;
    std::array<std::size_t, 5> branch_slots{};
    std::array<std::size_t, 4> gpar_slots{};
    double last_flux = 0.0, last_l = 0.0;
};

// Whether an inductor element describes a hysteretic core.
bool is_chan(const Element& element);

class ChanGroup final : public DeviceGroup, public TransientGroup {
public:
    Status add(const Element& element);

    std::string_view kind() const override { return "L(core)"; }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& cx) override;
    void load_ac(AcCtx& cx) override;
    void init_uic(Solution x, States& states) override;
    void accept(Solution x, States& states, double t) override;
    double trunc(TruncCtx& cx, Solution x, Solution x_prev) override;
    void outputs(std::vector<OutVar>& out) const override;
    void eval_outputs(Solution x, const States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    std::size_t len() const override { return devs.size(); }

    std::vector<ChanDev> devs;
    bool dc = false;
};

}  // namespace ostrel_sim::devices::chan
