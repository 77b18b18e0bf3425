// A small capacitor from every node to ground, sized by cshunt for the
// circuit's own nodes and cshuntintern for nodes that device groups create;
// the inner nodes of current probes get none. The engine appends this group
// after all others so that it sees every node.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "ostrel_device_api/ctx.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::shunt {

struct ShuntCap {
    std::size_t node = 0;
    double c = 0;
    std::size_t state = 0;
    std::array<std::size_t, 4> slots{};  // only (node,node) is a real slot
};

class ShuntGroup final : public DeviceGroup, public TransientGroup {
public:
    // first_probe_node: first index past the circuit's own nodes;
    // first_internal_node: first index past the probes' inner nodes.
    ShuntGroup(double cshunt, double cshuntintern, std::size_t first_probe_node, std::size_t first_internal_node);
    bool active() const { return cshunt_ > 0.0 || cshuntintern_ > 0.0; }

    std::string_view kind() const override { return "cshunt"; }
    std::size_t len() const override { return active() ? 1 : 0; }
    Status alloc_unknowns(ctx::UnknownAlloc& u) override;
    Status alloc_matrix(ctx::MatrixAlloc& m) override;
    void load(ctx::LoadCtx& c) override;
    void load_ac(ctx::AcCtx& c) override;
    void init_uic(Solution x, ctx::States& states) override;
    double trunc(ctx::TruncCtx& c, Solution x, Solution x_prev) override;

    const std::vector<ShuntCap>& prims() const { return prims_; }

private:
    std::vector<ShuntCap> prims_;
    double cshunt_;
    double cshuntintern_;
    std::size_t first_probe_node_;
    std::size_t first_internal_node_;
};

}  // namespace ostrel_sim::devices::shunt
