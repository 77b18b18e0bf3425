// The analyser elements (@) as devices: a stimulus between in and out with
// rpar across, an ideal voltage source (gain mode) or current source
// (impedance mode, zm). During the transient run of a .fra analysis the
// stimulus is the planned multi-sine; the group also marks the segment
// changes as breakpoints and keeps the steps fine enough for the highest
// tone. Outside that run the transient stimulus is 0; in AC it is `ac`.
#pragma once

#include <complex>
#include <cstddef>
#include <string>
#include <vector>

#include "ostrel_device_api/devices.hpp"
#include "ostrel_devices/fra.hpp"

namespace ostrel_sim::devices::fra {

struct Fra {
    ostrel_sim::fra::FraParams params;
    std::string name;
    std::vector<ostrel_sim::fra::FraSegment> segments;
    std::vector<double> ends;        // each segment's end, for the lookups
    std::vector<double> boundaries;  // every start and end, ascending
    std::size_t node_in = 0, node_out = 0, branch = 0;
    std::size_t slot_in_branch = 0, slot_out_branch = 0, slot_branch_in = 0, slot_branch_out = 0;
    std::size_t slot_in_in = 0, slot_out_out = 0, slot_in_out = 0, slot_out_in = 0;
    double last_current = 0.0;

    double stimulus(double t) const;
};

class FraGroup final : public DeviceGroup, public TransientGroup {
public:
    Status add(const Element& element, const SimParams& params);

    std::string_view kind() const override { return "@"; }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& cx) override;
    void load_ac(AcCtx& cx) override;
    double time_limit(const TimeQuery& q) override { return time_limit_of(*this, q); }
    double next_breakpoint(double t);
    double max_step_at(double t);
    void outputs(std::vector<OutVar>& out) const override;
    void eval_outputs(Solution x, const States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    std::size_t len() const override { return devices.size(); }

    std::vector<Fra> devices;
    bool active = false;
};

}  // namespace ostrel_sim::devices::fra
