// The parameters an analyser element (@) reads from its line; all are
// instance parameters, the list-valued ones stored as name.0, name.1, ...
#pragma once

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::fra {

inline constexpr ParamSpec FRA_PARAMS[] = {
    {"fstart", "", kUnset, "Hz", "lowest analysed frequency (required)", 0.0, kNoLimit},
    {"fend", "", kUnset, "Hz", "highest analysed frequency (required)", 0.0, kNoLimit},
    {"oct", "", 4.0, "", "analysed frequencies per octave", kNoLow, kNoLimit},
    {"fcoarse", "", kUnset, "Hz", "below it only whole octaves above fstart are analysed", kNoLow, kNoLimit},
    {"flist", "", kUnset, "Hz", "further frequencies to analyse (a list)", kNoLow, kNoLimit},
    {"nmax", "", 1.0, "", "tones injected at once, or frequency/count pairs", kNoLow, kNoLimit},
    {"pp0", "vpp0", 0.001, "V", "peak-to-peak stimulus (A in impedance mode)", kNoLow, kNoLimit},
    {"pp1", "vpp1", kUnset, "V", "peak-to-peak stimulus at f1 and above", kNoLow, kNoLimit},
    {"f0", "", kUnset, "Hz", "frequency up to which pp0 holds", kNoLow, kNoLimit},
    {"f1", "", kUnset, "Hz", "frequency from which pp1 holds", kNoLow, kNoLimit},
    {"pp", "", kUnset, "", "frequency/peak-to-peak pairs of the stimulus", kNoLow, kNoLimit},
    {"acmag", "ac1 ac", 0.0, "", "magnitude as a small-signal source", kNoLow, kNoLimit},
    {"acphase", "ac2", 0.0, "deg", "phase as a small-signal source", kNoLow, kNoLimit},
    {"delay", "", 0.0, "s", "time before the first injection", kNoLow, kNoLimit},
    {"tavgmin", "", 0.0, "s", "least time analysed per frequency", kNoLow, kNoLimit},
    {"tsettle", "", kUnset, "s", "settling time per segment (10/fend unless given)", kNoLow, kNoLimit},
    {"rpar", "", kUnset, "ohm", "resistance across the element (1 mohm, 1 Tohm with zm)", kNoLow, kNoLimit},
    {"enabled", "", 1.0, "", "0 leaves the analyser out", kNoLow, kNoLimit},
};

}  // namespace ostrel_sim::devices::fra
