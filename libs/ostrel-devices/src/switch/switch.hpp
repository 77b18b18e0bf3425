// Voltage-controlled (S) and current-controlled (W) switches.
//
// A switch is a two-terminal conductance between n1 and n2 steered by a
// control value: V(nc+) - V(nc-) for S, the branch current of a named
// element for W. The law (switch_law.hpp) is hard (on or off, with optional
// hysteresis), smooth, or the level-2 arctangent law. A hard switch is a
// small state machine: its state is decided in every Newton iteration, kept
// in a state slot so that a rejected time step rolls it back, remembered
// between DC sweep points (so a sweep up and back traces the hysteresis
// loop), and an S switch cuts transient steps back so that time points land
// on its threshold crossings.
//
// A switch whose current an expression reads, or that has a series
// inductance, carries its current in a branch unknown named
// sense_branch_name(name); otherwise it stamps conductances only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "switch/switch_law.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices {
struct AddArgs;
}

namespace ostrel_sim::devices::switches {

struct Switch {
    std::string name;
    std::string ctrl;  // W: controlling element; S: empty
    Law law;
    std::size_t pos = 0;
    std::size_t neg = 0;
    std::size_t ctrl_pos = 0;
    std::size_t ctrl_neg = 0;
    std::optional<std::size_t> ctrl_branch;  // set for W by alloc_matrix
    double lser = 0.0;
    std::size_t state = 0;
    std::size_t int_node = 0;
    std::size_t branch = 0;
    std::size_t flux_state = 0;
    std::array<std::size_t, 7> branch_slots{};
    std::array<std::size_t, 4> ctrl_slots{};
    std::array<std::size_t, 4> g_slots{};
    std::array<std::size_t, 4> l_slots{};
    double g = 0.0;    // the law's conductance at the last load, before limiting
    double cur = 0.0;  // from n1 through the switch to n2
    double gd = 0.0;
    double gm = 0.0;
    std::optional<double> vref;
    double dc_prev = 0.0;
    double dc_last = 0.0;
    bool dc_pending = false;
    bool on = false;
    bool held_on = false;
    std::uint8_t dc_count = 0;
    bool init_on = false;
    bool noiseless = false;
    bool sensed = false;
    bool is_w = false;

    bool branch_form() const { return sensed || lser > 0.0; }
};

// Label and lookup name of a switch's current branch.
std::string sense_branch_name(std::string_view name);

class SwitchGroup : public DeviceGroup, public TransientGroup, public NoiseGroup, public DcGroup {
public:
    Status add(const Element& element, const Model* model, const SimParams& params, bool sensed);

    std::string_view kind() const override { return "S"; }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& cx) override;
    void load_ac(AcCtx& cx) override;
    void noise(const NoiseCtx& cx, std::vector<NoiseSrc>& out) override;
    double trunc(TruncCtx& cx, Solution x, Solution x_prev) override;
    void accept(Solution x, States& states, double t) override;
    bool take_restart() override;
    void dc_point(std::optional<Solution> x) override;
    bool loads_follow_dc_points() const override { return true; }
    void outputs(std::vector<OutVar>& out) const override;
    void eval_outputs(Solution x, const States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    std::size_t len() const override { return devs.size(); }

    std::vector<Switch> devs;
    std::uint32_t limits = 0;
    bool restart = false;
};

// The engine's add hook: the element, its model, the device environment and
// whether an expression reads the switch's current.
Status add_to_group(DeviceGroup& group, const AddArgs& args);

}  // namespace ostrel_sim::devices::switches
