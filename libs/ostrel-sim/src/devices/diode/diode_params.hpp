// The diode's model parameters, one declaration each. Names the card may
// give that the simulation does not use (ratings, package data) are listed
// so that elaboration accepts them, with what they are.
#pragma once

#include <limits>

#include "devices/common/param_table.hpp"

namespace ostrel_sim::devices::diode {

// The default of quantities that act as a ceiling or a threshold, such as bv or ikf: no finite
// value reaches infinity, so a card that leaves them out sets no such limit.
inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();
// Marks a parameter whose value comes from elsewhere when the card leaves it out, as ns from n or
// rrev from ron. NaN compares unequal to everything, itself included, so test for it with
// std::isnan: `ns == kUnset` is false even when ns was not given. Replace it before doing
// arithmetic, because it spreads through every sum and product it enters.
inline constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

// Columns are name, space-separated synonyms, default, unit, description, then optional lower and
// upper limits. A new row needs the same name in elaboration's "diode" list, or the parameter
// table test fails. That test compares synonyms as one string, so their order counts: "cj cj0"
// does not match "cj0 cj". It also wants a description, and a finite default within the limits, as
// fc's 0.5 lies in 0 to 1. Note that fcs marks "not given" with 0 instead of NaN, so by its
// description a card that writes fcs=0 gets fc too.
inline constexpr ParamSpec DIODE_PARAMS[] = {
    {"af", "", 1.0, "", "flicker noise exponent", 0.0},
    {"bv", "vb", kNoLimit, "V", "reverse breakdown voltage"},
    {"cjo", "cj cj0", 0.0, "F", "zero-bias junction capacitance", 0.0},
    {"cjsw", "", 0.0, "F", "sidewall junction capacitance", 0.0},
    {"deg", "", 0.0, "", "degradation rating, not simulated"},
    {"diss", "", 0.0, "W", "power rating, not simulated"},
    {"eg", "", 1.11, "eV", "band gap", 0.0},
    {"epsilon", "", 0.0, "V", "ideal diode: forward knee width", 0.0},
    {"fc", "", 0.5, "", "forward-bias depletion capacitance coefficient", 0.0, 1.0},
    {"fcs", "", 0.0, "", "sidewall forward-bias capacitance coefficient (fc when 0)", 0.0, 1.0},
    {"iave", "", 0.0, "A", "average current rating, not simulated"},
    {"ibv", "", 1e-10, "A", "current at the breakdown voltage"},
    {"ibvl", "", 0.0, "A", "low-level breakdown knee current"},
    {"ikf", "ik", kNoLimit, "A", "high-injection knee current"},
    {"ilimit", "", kNoLimit, "A", "ideal diode: forward current limit"},
    {"ipk", "", 0.0, "A", "peak current rating, not simulated"},
    {"irms", "", 0.0, "A", "rms current rating, not simulated"},
    {"is", "", 1e-14, "A", "saturation current", 0.0},
    {"isr", "", 0.0, "A", "recombination current", 0.0},
    {"isw", "", 0.0, "A", "sidewall saturation current", 0.0},
    {"kf", "", 0.0, "", "flicker noise coefficient", 0.0},
    {"leakage", "", 0.0, "A", "leakage rating, not simulated"},
    {"m", "mj", 0.5, "", "grading coefficient", 0.0},
    {"mfg", "", 0.0, "", "manufacturer, not simulated"},
    {"mjsw", "", 0.33, "", "sidewall grading coefficient", 0.0},
    {"n", "", 1.0, "", "emission coefficient", 0.0},
    {"nbv", "", 1.0, "", "breakdown emission coefficient", 0.0},
    {"nbvl", "", 1.0, "", "low-level breakdown emission coefficient", 0.0},
    {"nr", "", 2.0, "", "recombination emission coefficient", 0.0},
    {"ns", "", kUnset, "", "sidewall emission coefficient (n when not given)", 0.0},
    {"perim", "", 0.0, "m", "default junction perimeter", 0.0},
    {"revepsilon", "", 0.0, "V", "ideal diode: reverse knee width", 0.0},
    {"revilimit", "", kNoLimit, "A", "ideal diode: reverse current limit"},
    {"roff", "", kUnset, "Ohm", "ideal diode: off resistance (1/gmin when not given)"},
    {"ron", "", 0.001, "Ohm", "ideal diode: on resistance"},
    {"rrev", "", kUnset, "Ohm", "ideal diode: breakdown resistance (ron when not given)"},
    {"rs", "", 0.0, "Ohm", "series resistance", 0.0},
    {"rsw", "", 0.0, "Ohm", "sidewall series resistance", 0.0},
    {"t_abs", "", kUnset, "degC", "absolute device temperature"},
    {"t_rel_gobal", "", 0.0, "degC", "temperature offset from the circuit's"},
    {"t_rel_local", "", 0.0, "degC", "temperature offset, not simulated"},
    {"tbv1", "", 0.0, "1/degC", "breakdown voltage temperature coefficient"},
    {"tbv2", "", 0.0, "1/degC^2", "breakdown voltage quadratic temperature coefficient"},
    {"tikf", "", 0.0, "1/degC", "knee current temperature coefficient"},
    {"tnom", "t_measured tref", kUnset, "degC",
     "parameter measurement temperature (the circuit's tnom when not given)"},
    {"trs1", "", 0.0, "1/degC", "series resistance temperature coefficient"},
    {"trs2", "", 0.0, "1/degC^2", "series resistance quadratic temperature coefficient"},
    {"tt", "", 0.0, "s", "transit time", 0.0},
    {"type", "", 0.0, "", "device type text, not simulated"},
    {"vfwd", "", 0.0, "V", "ideal diode: forward threshold"},
    {"vj", "", 1.0, "V", "junction potential", 0.0},
    {"vjsw", "", kUnset, "V", "sidewall junction potential (vj when not given)", 0.0},
    {"vp", "", 0.0, "V", "soft reverse recovery voltage", 0.0},
    {"vpk", "", 0.0, "V", "peak voltage rating, not simulated"},
    {"vrev", "", kNoLimit, "V", "ideal diode: reverse breakdown voltage"},
    {"xti", "", 3.0, "", "saturation current temperature exponent"},
};

}  // namespace ostrel_sim::devices::diode
