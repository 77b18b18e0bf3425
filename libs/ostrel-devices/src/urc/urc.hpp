// Uniform distributed RC lines (letter U), as a ladder of lumps.
//
// The lumps grow geometrically (ratio K) from both ends toward the middle,
// so the short lumps sit where the line's response changes fastest. Each
// lump is a resistor on the N1 side and one on the N2 side with a
// capacitance to Ncom at its nodes; a card with a distributed saturation
// current (isperl) puts junction diodes there instead, run by a private
// diode group. Local node numbers: 0 = N1, 1 = N2, 2 = Ncom, then the
// internal nodes H1, L1, H2, L2, ..., Hn (Hn the middle of the line).
#pragma once

#include <string_view>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ostrel_device_api/param_table.hpp"
#include "diode/diode.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::urc {

// The card as the line reads it, bound from the rows below.
struct UrcCard {
    double k, fmax, rperl, cperl, isperl, rsperl;
};

inline constexpr BoundParam<UrcCard> URC_ROWS[] = {
    {{"k", "", 1.5, "", "ratio of successive lump sizes, above 1", kNoLow, kNoLimit}, &UrcCard::k},
    {{"fmax", "", 1e9, "Hz", "highest frequency the lumps must follow", kNoLow, kNoLimit}, &UrcCard::fmax},
    {{"rperl", "", 1000.0, "ohm/m", "resistance per length", kNoLow, kNoLimit}, &UrcCard::rperl},
    {{"cperl", "", 1e-12, "F/m", "capacitance per length", kNoLow, kNoLimit}, &UrcCard::cperl},
    {{"isperl", "", 0.0, "A/m", "diode saturation current per length (0: capacitors, no diodes)", kNoLow, kNoLimit},
     &UrcCard::isperl},
    {{"rsperl", "", 0.0, "ohm/m", "diode series resistance per length", kNoLow, kNoLimit}, &UrcCard::rsperl},
};
inline constexpr auto URC_PARAMS = param_specs(URC_ROWS);

// More lumps than this is a netlist fault, not a finer line.
inline constexpr std::size_t MAX_LUMPS = 10000;

struct Part {
    std::string name;
    std::size_t a = 0, b = 0;  // local node numbers
    double value = 0.0;        // ohms or farads
    std::array<std::size_t, 4> slots{};
    std::size_t state = 0;  // capacitors: charge, then its current
    bool is_cap = false;
};

struct Urc {
    std::string name;
    std::vector<std::size_t> nodes;
    std::vector<Part> parts;
    std::optional<diode::DiodeGroup> diodes;
    std::size_t internal = 0;
};

class UrcGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup {
public:
    Status add(const Element& el, const Model* model, const SimParams& env);
    const std::vector<Urc>& lines() const { return lines_; }

    std::string_view kind() const override { return "U"; }
    std::size_t len() const override { return lines_.size(); }
    Status alloc_unknowns(ctx::UnknownAlloc& u) override;
    Status alloc_matrix(ctx::MatrixAlloc& m) override;
    void load(ctx::LoadCtx& ctx) override;
    void load_ac(ctx::AcCtx& ctx) override;
    void noise(const ctx::NoiseCtx& ctx, std::vector<ctx::NoiseSrc>& out) override;
    void init_uic(Solution x, ctx::States& states) override;
    void accept(Solution x, ctx::States& states, double t) override;
    bool take_event() override;
    double trunc(ctx::TruncCtx& ctx, Solution x, Solution x_prev) override;
    Status set_temp(const SimParams& env, double temp) override;
    void outputs(std::vector<ctx::OutVar>& out) const override;
    void eval_outputs(Solution x, const ctx::States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;

private:
    std::vector<Urc> lines_;
};

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
struct UrcLine {
    double l, n;
};
inline constexpr BoundParam<UrcLine> URC_LINE[] = {
    {{"l", "len length", kUnset, "m", "line length (required, positive)"}, &UrcLine::l},
    {{"n", "lumps", kUnset, "", "lumped sections (default from fmax and k)"}, &UrcLine::n},
};

}  // namespace ostrel_sim::devices::urc
