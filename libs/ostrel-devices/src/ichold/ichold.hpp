// The holds that pin node voltages, or differences of node voltages, to the
// values of .ic and .nodeset while an operating point is solved. The engine
// owns exactly one, fills it while it is built (the .ic entries, then the
// nodesets), loads it after every device group and switches the two kinds of
// hold on and off between its operating-point attempts.
//
// A hold is identified by its node pair: a single-node .ic and a difference
// .ic on the same first node are two holds, and a nodeset on a node is
// dropped only when that node already has a single-node hold.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "ostrel_device_api/ctx.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::ichold {

enum class HoldKind : std::uint8_t { Ic, Nodeset };

struct Hold {
    std::size_t a = 0;
    std::size_t b = 0;  // 0 for a single node
    double value = 0;
    std::size_t branch = 0;
    std::array<std::size_t, 5> slots{};  // (a,br) (br,a) (br,br) (b,br) (br,b)
    HoldKind kind = HoldKind::Ic;
};

class IcHoldGroup final : public HoldGroup {
public:
    void add(std::size_t node, double value) override;
    void add_diff(std::size_t a, std::size_t b, double value) override;
    void add_nodeset(std::size_t node, double value) override;
    std::size_t len() const override { return holds_.size(); }
    Status alloc_unknowns(ctx::UnknownAlloc& u) override;
    Status alloc_matrix(ctx::MatrixAlloc& m) override;
    void load(ctx::LoadCtx& ctx) override;
    void load_ac_diag(std::span<std::complex<double>> values) override;
    std::vector<std::pair<std::size_t, double>> ic_values() const override;
    bool has_nodesets() const override;
    void set_ic_on(bool on) override { ic_on_ = on; }
    void set_nodeset_on(bool on) override { nodeset_on_ = on; }
    void set_ideal_ic(bool on) override { ideal_ic_ = on; }
    void set_nodeset_r(double ohms) override { nodeset_r_ = ohms; }

    const std::vector<Hold>& holds() const { return holds_; }

private:
    Hold* find(std::size_t a, std::size_t b);

    std::vector<Hold> holds_;
    double nodeset_r_ = 0.0;
    bool ic_on_ = false;
    bool nodeset_on_ = false;
    bool ideal_ic_ = false;
};

}  // namespace ostrel_sim::devices::ichold
