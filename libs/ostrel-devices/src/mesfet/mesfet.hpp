// The MESFET device group (Statz model). Lifecycle:
//  1. add once per Z element of type NMF or PMF: reads the card, builds the
//     record and its stamping kernel (five terminal slots, four controls,
//     two charge branches); the thermal voltage is taken at the nominal
//     temperature, so circuit temperature changes leave the device alone.
//  2. alloc_unknowns creates the nodes behind the drain and source
//     resistances and reserves the kernel's 8 state slots per device;
//     alloc_matrix the kernel slots.
//  3. load limits vgs and vgd, evaluates the channel, the gate junctions and
//     the gate charge split into its two branches, and hands them to the
//     kernel; AC and noise use what the last DC load kept.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jfet/fet_layout.hpp"
#include "mesfet/mesfet_params.hpp"
#include "ostrel_device_api/devices.hpp"

namespace ostrel_sim::devices::mesfet {

using namespace fet;  // the JFET's layout

// One evaluation at the (limited) controls, n-type orientation, before the
// gate charge is split.
struct MesfetEval {
    std::array<D, NTERM> currents{};
    double gm = 0.0;
    double id = 0.0;
};

struct Mesfet {
    std::string name;
    kernel::Kernel<NCTL> kernel;
    double area_m = 1.0;
    double m = 1.0;
    double polarity = 1.0;
    MesfetCard card;
    double vt = 0.0;
    double vcrit = 0.0;
    // Kept from the last load for noise.
    double gm = 0.0;
    double id = 0.0;
    bool off = false;

    void update_temp(double tnom_c);
    // vds >= 0.
    D channel(const D& vgs, const D& vds) const;
    D gate_charge(const D& vgs, const D& vgd) const;
    MesfetEval eval(const std::array<double, NCTL>& ctl, double gmin) const;
    // The branch charges (gate-source, gate-drain) of the total gate charge,
    // split against a reference point so that each is path independent.
    std::array<D, NCHG> split_charge(const D& vgs, const D& vgd, double vgs_ref, double vgd_ref,
                                     double qgs_ref, double qgd_ref) const;
    std::size_t node(Term t) const { return kernel.node(t); }
};

class MesfetGroup final : public DeviceGroup, public TransientGroup, public NoiseGroup {
public:
    std::vector<Mesfet> mesfets;

    Status add(const Element& element, const Model* model, const SimParams& params);

    std::string_view kind() const override { return "Z"; }
    Status alloc_unknowns(UnknownAlloc& u) override;
    Status alloc_matrix(MatrixAlloc& m) override;
    void load(LoadCtx& ctx) override;
    void load_ac(AcCtx& ctx) override;
    void noise(const NoiseCtx& ctx, std::vector<NoiseSrc>& out) override;
    double trunc(TruncCtx& ctx, Solution x, Solution x_prev) override;
    void outputs(std::vector<OutVar>& out) const override;
    void eval_outputs(Solution x, const States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    Status set_temp(const SimParams& env, double temp) override;
    std::size_t len() const override { return mesfets.size(); }
};

}  // namespace ostrel_sim::devices::mesfet
