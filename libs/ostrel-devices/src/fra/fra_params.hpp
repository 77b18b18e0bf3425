// The parameters an analyser element (@) reads from its line; all are
// instance parameters, the list-valued ones stored as name.0, name.1, ...
#pragma once

#include "ostrel_device_api/param_table.hpp"

namespace ostrel_sim::devices::fra {

// The line's values as the analyser reads them, bound from the rows below;
// a list-valued row's name is also the stem of its entries.
struct FraLine {
    // All values are doubles, even the enabled switch, so one bind_all call can fill the struct.
    // flist, nmax and pp hold just the plain form, such as nmax=3; entries such as nmax.0 and
    // nmax.1 are looked up in the element's own parameters and do not pass through these fields.
    double fstart, fend, oct, fcoarse, flist, nmax, pp0, pp1, f0,
        f1, pp, acmag, acphase, delay, tavgmin, tsettle, rpar, enabled;
};

// kUnset marks parameters without a fixed default here. from_element asks whether the line gave
// them, since tsettle falls back to a value derived from fend and rpar to one that depends on the
// zm flag. Renaming the row of flist, nmax or pp also changes the keys its entries are read from,
// because the stem is this name and not an alias.
inline constexpr BoundParam<FraLine> FRA_ROWS[] = {
    {{"fstart", "", kUnset, "Hz", "lowest analysed frequency (required)", 0.0, kNoLimit}, &FraLine::fstart},
    {{"fend", "", kUnset, "Hz", "highest analysed frequency (required)", 0.0, kNoLimit}, &FraLine::fend},
    {{"oct", "", 4.0, "", "analysed frequencies per octave", kNoLow, kNoLimit}, &FraLine::oct},
    {{"fcoarse", "", kUnset, "Hz", "below it only whole octaves above fstart are analysed", kNoLow, kNoLimit},
     &FraLine::fcoarse},
    {{"flist", "", kUnset, "Hz", "further frequencies to analyse (a list)", kNoLow, kNoLimit},
     &FraLine::flist},
    {{"nmax", "", 1.0, "", "tones injected at once, or frequency/count pairs", kNoLow, kNoLimit},
     &FraLine::nmax},
    {{"pp0", "vpp0", 0.001, "V or A", "peak-to-peak stimulus (A in impedance mode)", kNoLow, kNoLimit},
     &FraLine::pp0},
    {{"pp1", "vpp1", kUnset, "V or A", "peak-to-peak stimulus at f1 and above", kNoLow, kNoLimit}, &FraLine::pp1},
    {{"f0", "", kUnset, "Hz", "frequency up to which pp0 holds", kNoLow, kNoLimit}, &FraLine::f0},
    {{"f1", "", kUnset, "Hz", "frequency from which pp1 holds", kNoLow, kNoLimit}, &FraLine::f1},
    {{"pp", "", kUnset, "", "frequency/peak-to-peak pairs of the stimulus", kNoLow, kNoLimit}, &FraLine::pp},
    {{"acmag", "ac1 ac", 0.0, "", "magnitude as a small-signal source", kNoLow, kNoLimit}, &FraLine::acmag},
    {{"acphase", "ac2", 0.0, "deg", "phase as a small-signal source", kNoLow, kNoLimit}, &FraLine::acphase},
    {{"delay", "", 0.0, "s", "time before the first injection", kNoLow, kNoLimit}, &FraLine::delay},
    {{"tavgmin", "", 0.0, "s", "least time analysed per frequency", kNoLow, kNoLimit}, &FraLine::tavgmin},
    {{"tsettle", "", kUnset, "s", "settling time per segment (10/fend unless given)", kNoLow, kNoLimit},
     &FraLine::tsettle},
    {{"rpar", "", kUnset, "Ohm", "resistance across the element (1 mohm, 1 Tohm with zm)", kNoLow, kNoLimit},
     &FraLine::rpar},
    {{"enabled", "", 1.0, "", "0 leaves the analyser out", kNoLow, kNoLimit}, &FraLine::enabled},
};
// Derived from the rows, so a parameter added above gets its spec and its binding from one entry.
inline constexpr auto FRA_PARAMS = param_specs(FRA_ROWS);

}  // namespace ostrel_sim::devices::fra
