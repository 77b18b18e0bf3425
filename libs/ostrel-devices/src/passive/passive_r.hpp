// Linear resistors (element letter R) and the temperature and geometry
// helpers that capacitors and inductors share with them.
//
// A resistor is a conductance between two nodes. Everything that depends on
// parameters, the model card or the temperature is worked out in add and
// again in set_temp; load only adds the stored conductance through four
// slots.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_device_api/param_table.hpp"
#include "ostrel_netlist/circuit.hpp"
#include "ostrel_device_api/ctx.hpp"
#include "ostrel_device_api/devices.hpp"
#include "ostrel_device_api/error.hpp"
#include "ostrel_device_api/narrow.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_sim::devices::passive {

using ostrel_netlist::circuit::Element;
using ostrel_netlist::circuit::Model;

// tc1 ... tcN of an element ("tc" stands for tc1 when tc1 is absent), gaps
// filled with 0; coefficients above tc16 are ignored.
std::vector<double> instance_tcs(const Element& el);
// 1 + c1*dt + c2*dt^2 + ...
double poly_tc(const std::vector<double>& c, double dt);
// Drawn length and width less the model's reductions: dlr and dw (per end
// and per side) where the card gives them, else narrow.
std::pair<double, double> effective_lw(double narrow, std::optional<double> dlr, std::optional<double> dw,
                                       double l, double w);

struct Flicker {
    double kf = 0, af = 2, ef = 1, geom = 1;
};

struct Resistor {
    // What only some resistors have, held apart: a large circuit has many
    // resistors, most of them with none of it.
    struct Tempco {
        std::vector<double> tcs;
        double tce = 0;
        double model_tc1 = 0, model_tc2 = 0, model_tce = 0;
        std::optional<double> tnom;
        std::optional<double> temp;
    };

    std::string name;
    // Nodes (32 bits in every element) and slots (ctx::narrow_slots) in 32
    // bits: a large circuit has many resistors.
    std::uint32_t pos = 0, neg = 0;
    double r = 0;  // at the nominal temperature
    std::unique_ptr<Tempco> tempco;  // none: the circuit's temperature and no coefficients
    double m = 1;
    double g = 0;  // at the present temperature
    std::unique_ptr<Flicker> flicker;
    bool noiseless = false;
    std::array<std::uint32_t, 4> slots{};  // (p,p) (n,n) (p,n) (n,p)

    void update(double temp_c, double tnom_default);
    // Its own temperature, else the circuit's.
    double temp_or(double temp_c) const { return tempco && tempco->temp ? *tempco->temp : temp_c; }
};

class ResistorGroup final : public DeviceGroup, public NoiseGroup {
public:
    Status add(const Element& el, const Model* model, const ctx::SimParams& env);

    std::string_view kind() const override { return "R"; }
    void reserve(std::size_t devices) override { items_.reserve(devices); }
    std::size_t len() const override { return items_.size(); }
    Status alloc_matrix(ctx::MatrixAlloc& m) override;
    void load(ctx::LoadCtx& c) override;
    void load_ac(ctx::AcCtx& c) override;
    void noise(const ctx::NoiseCtx& c, std::vector<ctx::NoiseSrc>& out) override;
    void outputs(std::vector<ctx::OutVar>& out) const override;
    void eval_outputs(Solution x, const ctx::States& states, std::vector<double>& out) override;
    void eval_outputs_ac(std::span<const std::complex<double>> x, double omega,
                         std::vector<std::complex<double>>& out) override;
    Status set_temp(const ctx::SimParams& env, double temp) override;
    bool stamps_constant() const override { return true; }
    bool outputs_ac_concurrent() const override { return true; }

    const std::vector<Resistor>& items() const { return items_; }

private:
    std::vector<Resistor> items_;
};

}  // namespace ostrel_sim::devices::passive
