// Completing a device's records after the card and the element are stored:
// the defaults of every parameter not given, the settled mode switches, and
// the instance defaults taken from the completed model.
#pragma once

#include "bsim4/bsim4_defs.hpp"

namespace ostrel_sim::devices::bsim4 {

// tnom (kelvin) is used when the card gives none.
void setup_model(Model& m, double tnom);
void setup_inst(const Model& m, Inst& in);

}  // namespace ostrel_sim::devices::bsim4
