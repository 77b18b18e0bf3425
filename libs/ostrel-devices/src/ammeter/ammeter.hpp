// Zero-volt current probes that the engine inserts between a subcircuit pin's
// outer node and the inner node the instance's elements were moved to; the
// probe's branch current is the current into the pin. A probe on a pin that
// nothing inside touches is inactive: no unknown, output always 0.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_device_api/ctx.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::ammeter {

struct Ammeter {
    std::optional<std::pair<std::size_t, std::size_t>> probe;  // (outer, inner)
    std::string name;
    std::size_t branch = 0;
    std::array<std::size_t, 4> slots{};  // (outer,br) (inner,br) (br,outer) (br,inner)
};

class AmmeterGroup final : public DeviceGroup {
public:
    void add(std::optional<std::pair<std::size_t, std::size_t>> probe, std::string name);

    std::string_view kind() const override { return "Ix"; }
    std::size_t len() const override { return items_.size(); }
    Status alloc_unknowns(ctx::UnknownAlloc& u) override;
    Status alloc_matrix(ctx::MatrixAlloc& m) override;
    void load(ctx::LoadCtx& c) override;
    void load_ac(ctx::AcCtx& c) override;
    void outputs(std::vector<ctx::OutVar>& out) const override;
    void eval_outputs(Solution x, const ctx::States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;

    const std::vector<Ammeter>& items() const { return items_; }

private:
    std::vector<Ammeter> items_;
};

}  // namespace ostrel_sim::devices::ammeter
