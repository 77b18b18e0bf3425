// Setting up a HiSIM-HV device once its records are filled from the card
// and the element: defaults and consistency rules, the size-dependent
// values and the MKS conversions (once), then the temperature preparation
// (again at every change of temperature).
#pragma once

#include <optional>
#include <string>

#include "hisimhv/hisimhv_defs.hpp"

namespace ostrel_sim::devices::hisimhv {

void setup_model(Model& m);
void setup_binning(const Model& m, const Inst& in, Binning& b, HereMks& h);
void setup_mks(Model& m, ModelMks& k);

void temp_model(Model& m);
// `t` in kelvin. A geometry with no channel left fails with the text
// "HiSIM_HV parameter error"; what was computed before stays written.
std::optional<std::string> temp_inst(const Model& m, const ModelMks& k, Inst& in, Binning& b,
                                     const HereMks& h, double t);
// The temperature-dependent part alone, at the device temperature `t`
// (kelvin); `t0` is the temperature without self-heating's rise.
void temp_at(const Model& m, const ModelMks& k, Inst& in, Binning& b, double t, double t0);

}  // namespace ostrel_sim::devices::hisimhv
