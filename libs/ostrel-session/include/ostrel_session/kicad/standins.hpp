// Generic replacement models ("stand-ins") for parts without a usable SPICE
// model: which kind fits a part, and the element and model lines that
// replace it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_session/kicad/bundle.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_session::kicad::standins {

// The kinds, in their fixed order.
inline const std::vector<std::string> KINDS{"led", "ldo", "opamp", "ferrite", "remove", "stub"};

// Declared here and defined in one source file, unlike the inline KINDS, so a static initialiser
// elsewhere must not count on these being filled yet.
extern const std::vector<std::string_view> VIN_NAMES, VOUT_NAMES, GND_NAMES, OPAMP_MARK_NAMES, NONINV_NAMES,
    INV_NAMES, VPLUS_NAMES, VMINUS_NAMES, ADJ_NAMES, ANODE_NAMES, CATHODE_NAMES;

std::optional<std::string> classify(const BundlePart& part);
std::string lib_and_value(const BundlePart& part);
std::string ref_prefix(std::string_view ref);
// The result is a pointer to a pin, not a copy, so it must not outlive the pins it came from.
const BundlePin* pin_named(const std::vector<BundlePin>& pins, const std::vector<std::string_view>& names);

struct LedColour {
    std::string label;
    double vf = 2.0;
    // False by default while `vf` starts at 2.0, so `vf` alone can't tell a default from a real
    // match.
    bool found = false;
};
LedColour led_vf(std::string_view lib_and_value_text);
std::optional<std::pair<double, double>> bead_rating(std::string_view value);
std::optional<double> regulator_vout(std::string_view text);

struct ReplacementModel {
    std::vector<std::string> elements;
    std::vector<std::string> models;
    std::string note;
    std::string kind;
};

using NodeOf = std::function<std::string(const BundlePin&)>;
// `kind` is plain text, so the compiler can't catch a misspelt one; `node` supplies the node name
// for a pin.
ostrel::Expected<ReplacementModel, std::string> build(std::string_view kind, const BundlePart& part,
                                                       const NodeOf& node);
std::string elem(char letter, std::string_view ref, std::string_view suffix);
// Pairs compare by number first and by text only on a tie: 2 sorts before 10, whereas as text "10"
// precedes "2".
std::pair<std::uint64_t, std::string> pin_num_key(std::string_view number);

}  // namespace ostrel_session::kicad::standins
