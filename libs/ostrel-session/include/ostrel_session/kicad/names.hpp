// Net names, ground, supply rails and the small texts every import step
// shares. Pure functions of their inputs.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_session/diag.hpp"
#include "ostrel_session/kicad/bundle.hpp"

namespace ostrel_session::kicad {

std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
// Splits at Unicode white space; no empty words.
std::vector<std::string> split_ws(std::string_view s);
// Trims Unicode white space at both ends.
std::string_view trim_ws(std::string_view s);

// Between double quotes, with quotes, backslashes and control characters
// escaped.
std::string quoted_text(std::string_view s);

// Shortest decimal form that reads back to the same double, never with an
// exponent; whole values without a decimal point.
std::string plain(double x);

// "(", ")" and every white-space character become "_".
std::string spice_net_name(std::string_view name);
// A copy of the bundle with its net names rewritten, and the map from each
// rewritten name to the bundle's own.
std::pair<Bundle, std::map<std::string, std::string>> spice_net_names(const Bundle& b);
// ASCII letters and digits stay; everything else becomes "_".
std::string sanitize(std::string_view s);
std::string last_component(std::string_view name);
bool is_ground_name(std::string_view name);

using PartsLookup = std::map<std::string, const BundlePart*>;
using PortsLookup = std::map<std::string, const BundlePort*>;
using NetsLookup = std::map<std::string, const BundleNet*>;
using GroundSet = std::set<std::string>;

GroundSet ground_set(const std::set<std::string>& net_names, const PortsLookup& ports, const NetsLookup& nets);
const BundlePart* owner(std::string_view element, const PartsLookup& parts);
std::vector<std::string> rewrite_ground(std::vector<std::string> tokens, const GroundSet& ground);
std::string pin_node_name(const BundlePart& part, const BundlePin& pin, const GroundSet& ground);

bool looks_like_supply(std::string_view name);
std::optional<double> rail_voltage_from_name(std::string_view name);
std::optional<double> supply_voltage_from_name(std::string_view name);

diag::Diagnostic note(std::string_view code, std::string message);
diag::Diagnostic warn(std::string_view code, std::string message);

}  // namespace ostrel_session::kicad
