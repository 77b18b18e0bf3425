// Linear controlled sources: E (voltage-controlled voltage), F (current-
// controlled current), G (voltage-controlled current) and H (current-
// controlled voltage). Their stamps are constant entries of the matrix; the
// right-hand side is never touched. F and H find the branch current of their
// controlling element by name once the whole circuit has allocated its
// unknowns, so the controller may come later in the netlist.
#pragma once

#include <string_view>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "ostrel_device_api/ctx.hpp"
#include "ostrel_device_api/param_table.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::controlled {

enum class CtlKind : std::uint8_t { E, F, G, H };

struct Ctl {
    std::string name;
    std::string ctrl;  // controlling element (F, H)
    std::size_t out_pos = 0, out_neg = 0;
    std::size_t ctrl_pos = 0, ctrl_neg = 0;
    std::size_t ctrl_branch = 0;
    double gain = 0;
    std::size_t branch = 0;
    std::array<std::size_t, 6> slots{};
    CtlKind kind = CtlKind::E;
};

class ControlledGroup final : public DeviceGroup {
public:
    Status add(const Element& el);

    std::string_view kind() const override { return "EFGH"; }
    std::size_t len() const override { return items_.size(); }
    Status alloc_unknowns(ctx::UnknownAlloc& u) override;
    Status alloc_matrix(ctx::MatrixAlloc& m) override;
    void load(ctx::LoadCtx& c) override;
    void load_ac(ctx::AcCtx& c) override;
    void outputs(std::vector<ctx::OutVar>& out) const override;
    void eval_outputs(Solution x, const ctx::States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;

    const std::vector<Ctl>& items() const { return items_; }

private:
    // The constant value added to each of a source's slots.
    template <class Add>
    void stamp(Add&& add) const;

    std::vector<Ctl> items_;
};

// The element line's values as the readers take them, one row per instance
// parameter; elaboration warns of a name no row accepts.
struct ControlledLine {
    double gain;
};
inline constexpr BoundParam<ControlledLine> CONTROLLED_LINE[] = {
    {{"gain", "value e f g h transconductance transresistance", kUnset, "", "gain (required)"},
     &ControlledLine::gain},
};

}  // namespace ostrel_sim::devices::controlled
