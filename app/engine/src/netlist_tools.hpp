// Netlist tools of the netlist and schematic editors: checking a netlist,
// listing a library's subcircuits, finding the file an .include or .lib
// line names, and a schematic written as a subcircuit.
#pragma once

#include <optional>
#include <string_view>

#include "ostrel_app_engine/engine.hpp"

namespace ostrel_app_engine::netlist_tools {

// The command's outcome, or nothing when cmd is not one of these tools.
std::optional<Result<Json>> call(std::string_view cmd, const Json& args);

}  // namespace ostrel_app_engine::netlist_tools
