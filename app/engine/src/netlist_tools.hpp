// Netlist tools of the netlist and schematic editors: checking a netlist,
// listing a library's subcircuits, finding the file an .include or .lib
// line names, and a schematic written as a subcircuit.
#pragma once

#include <optional>
#include <string_view>

#include <vector>

#include "ostrel_app_engine/args.hpp"

namespace ostrel_app_engine::netlist_tools {

// The netlist tools, for the engine's command table.
const std::vector<Command>& commands();

}  // namespace ostrel_app_engine::netlist_tools
