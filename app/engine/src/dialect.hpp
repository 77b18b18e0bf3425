// The netlist dialect the simulator reads, as data: the card schema of the
// device families (for each element letter and model type the levels and
// the parameter names with their synonyms, units, defaults and meanings)
// and the option rows. The web interface's netlist reference is this
// answer, kept beside its sources; a test keeps the copy current.
#pragma once

#include "ostrel_app_engine/engine.hpp"

namespace ostrel_app_engine::dialect {

Json to_json();

}  // namespace ostrel_app_engine::dialect
