// The simulator options of one flat circuit and the table of the options
// the `.options` directive accepts. This header is the one owner of Options; the
// flat circuit carries it and the engine copies it.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel_netlist::circuit {

// Ties the fields of an options object to a constant table of accepted names, so that a number or
// count field takes its starting value from a table row. The references run in a circle: field
// initializers call option_default, which searches OPTION_ROWS, and some of its rows hold pointers
// to those same fields. The order of declarations breaks the circle: option_default is declared
// ahead of Options, the table follows the complete struct, and the lookups are defined last. The
// bool, enum and optional fields stand outside this scheme and state their starting values by
// hand.
enum class IntegrationMethod : std::uint8_t { Trap = 0, ModTrap = 1, Gear = 2 };

std::string_view debug_string(IntegrationMethod m);  // "Trap", "ModTrap", "Gear"

// The default of an option by its folded name, from its row below (NaN
// when it has none of its own).
constexpr double option_default(std::string_view name);

// Defaults are what a fresh flat circuit holds before any `.options` line.
struct Options {
    // Empty means no limit was set. No number can stand in the table because the default depends
    // on the run: by its row it is Tstop/1024, so a stop time of 1.024 ms gives a step of 1 µs.
    std::optional<double> maxstep;
    // The text passed here must be the name of a row that has a numeric default. A misspelt name
    // still compiles and leaves the field NaN, since option_default reports an unknown name that
    // way. The row's member pointer must name this same field, or the default and a value stored
    // through the row would land in different places.
    double abstol = option_default("abstol");
    double reltol = option_default("reltol");
    double vntol = option_default("vntol");
    double chgtol = option_default("chgtol");
    double trtol = option_default("trtol");
    double gmin = option_default("gmin");
    // Zero here and in cshunt means that nothing is added from the nodes to ground.
    double gshunt = option_default("gshunt");
    double cshunt = option_default("cshunt");
    double gfarad = option_default("gfarad");
    double gfloat = option_default("gfloat");
    // Zero has opposite meanings in this pair: ptrantau = 0 turns the pseudo-transient method off,
    // while ptranmax = 0 lets it run without a time limit.
    double ptrantau = option_default("ptrantau");
    double ptranmax = option_default("ptranmax");
    // Both temperatures are in degrees Celsius, so code that needs kelvin has to convert: 27
    // becomes 300.15.
    double temp = option_default("temp");
    double tnom = option_default("tnom");
    double pivrel = option_default("pivrel");
    double pivtol = option_default("pivtol");
    // Lengths are in metres and areas in square metres: the 1e-4 of defl and defw is 100 µm, and
    // defad and defas start at zero area.
    double defl = option_default("defl");
    double defw = option_default("defw");
    double defad = option_default("defad");
    double defas = option_default("defas");
    // Every option without a field of its own, under its folded name.
    std::map<std::string, std::string> text;
    // Counts are kept as doubles in the table and converted here, 100.0 becoming 100. The cast
    // drops any fraction, and for NaN or a negative value of -1 or below its result is undefined,
    // so a count row needs a whole, non-negative default.
    std::uint32_t itl1 = static_cast<std::uint32_t>(option_default("itl1"));
    std::uint32_t itl2 = static_cast<std::uint32_t>(option_default("itl2"));
    std::uint32_t itl4 = static_cast<std::uint32_t>(option_default("itl4"));
    // Zero is a valid count here and for srcsteps: it skips that stepping method.
    std::uint32_t gminsteps = static_cast<std::uint32_t>(option_default("gminsteps"));
    // Two rows, srcsteps and itl6, point at this field, but the starting value is read from the
    // srcsteps row. The 25 in the itl6 row is a second copy and has to be changed with it.
    std::uint32_t srcsteps = static_cast<std::uint32_t>(option_default("srcsteps"));
    // The default sits right at the limit for the .raw file: 6 does not ask for double precision,
    // 7 does.
    std::uint32_t numdgt = static_cast<std::uint32_t>(option_default("numdgt"));
    std::uint32_t measdgt = static_cast<std::uint32_t>(option_default("measdgt"));
    // From here on the defaults are literals, not lookups. They repeat what the rows say (0 for
    // noopiter and thev_induc, 1 for topologycheck, "trap" for method), so a change on one side
    // needs the same change on the other.
    bool noopiter = false;
    bool thev_induc = false;
    bool topologycheck = true;
    IntegrationMethod method = IntegrationMethod::Trap;

    // Compares member by member, the text map included. Text values compare as written, so "1e-3"
    // and "0.001" under one key make two objects differ. A NaN in a number field would make an
    // object unequal even to itself.
    bool operator==(const Options&) const = default;
};

// The kind belongs to the table row and need not match the field's type: thev_induc and
// topologycheck are Number rows, yet bool fields. Text rows have no numeric default and give
// theirs, if they have one, in dflt_text.
enum class OptKind : std::uint8_t { Number, Flag, Text };

// NaN compares unequal to everything, itself included, so test for it with std::isnan; `dflt ==
// kNoDefault` is always false.
inline constexpr double kNoDefault = std::numeric_limits<double>::quiet_NaN();

// One `.options` key: its kind, default, unit and what it does, and where
// `.options` puts its value: a number field (`real`), a count field
// (`count`), else the text map, apart from the few keys with a field of a
// shape of their own (maxstep, method, noopiter, thev_induc, topologycheck).
// The simulator's parameter block reads its defaults from here too.
struct OptionRow {
    // Rows are filled by position, so a member inserted before the last one shifts the values of
    // the rows that reach past it. New members belong at the end, with a default.
    std::string_view name;
    OptKind kind;
    double dflt;                // kNoDefault: none, or worked out (see dflt_text)
    std::string_view dflt_text;  // the default as said to the user when not a number
    std::string_view unit;
    std::string_view what;
    // A pointer to a member, applied to an object as `options.*row.real`. No row sets both this
    // and count; test for null before use, as many rows set neither.
    double Options::*real = nullptr;
    // Rows for count fields must pass nullptr for real first, as gminsteps does, to reach this
    // position.
    std::uint32_t Options::*count = nullptr;
    // The words a text option takes, separated by single spaces; empty when
    // any text will do.
    std::string_view choices = {};
};

// Every accepted option, in alphabetical (byte) order; a flag's default is
// 0 (off).
inline constexpr OptionRow OPTION_ROWS[] = {
    {"abstol", OptKind::Number, 1e-12, "", "A", "absolute current tolerance of Newton convergence (A)", &Options::abstol},
    {"absvar", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"acct", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"accurate", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"acout", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"allow_ambiguous_models", OptKind::Flag, 0.0, "", "", "differing duplicate .model definitions are allowed; the first wins"},
    {"autognd", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"badchr", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"baudrate", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"brief", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"bypass", OptKind::Number, 0.0, "", "", "recorded in the .log"},
    {"captab", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"chgtol", OptKind::Number, 1e-14, "", "C", "charge tolerance of the time-step control (C)", &Options::chgtol},
    {"co", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"cptime", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"cshunt", OptKind::Number, 0.0, "", "F", "capacitance from every node to ground (F)", &Options::cshunt},
    {"cshuntintern", OptKind::Number, kNoDefault, "cshunt", "F", "capacitance to ground on device-internal nodes (F)"},
    {"debugtran", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"defad", OptKind::Number, 0.0, "", "m²", "default MOSFET drain area (m²)", &Options::defad},
    {"defas", OptKind::Number, 0.0, "", "m²", "default MOSFET source area (m²)", &Options::defas},
    {"defl", OptKind::Number, 1e-4, "", "m", "default MOSFET channel length (m)", &Options::defl},
    {"defw", OptKind::Number, 1e-4, "", "m", "default MOSFET channel width (m)", &Options::defw},
    {"delay", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"expand", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"fastaccess", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"flagloads", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"gfarad", OptKind::Number, 1e-12, "", "F", "capacitance added with gmin stepping (F)", &Options::gfarad},
    {"gfloat", OptKind::Number, 1e-12, "", "S", "conductance to ground of nodes without a DC path, when the topology check allows them (S)", &Options::gfloat},
    {"gmax", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"gmin", OptKind::Number, 1e-12, "", "S", "conductance added across every semiconductor junction (S)", &Options::gmin},
    {"gmindc", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"gminsteps", OptKind::Number, 25.0, "", "", "steps of gmin stepping (0 = skip it)", nullptr, &Options::gminsteps},
    {"gshunt", OptKind::Number, 0.0, "", "S", "conductance from every node to ground (S); 0 = none", &Options::gshunt},
    {"ingold", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"itl1", OptKind::Number, 100.0, "", "", "Newton iterations allowed per operating-point attempt", nullptr, &Options::itl1},
    {"itl2", OptKind::Number, 50.0, "", "", "Newton iterations per DC-sweep point", nullptr, &Options::itl2},
    {"itl4", OptKind::Number, 10.0, "", "", "Newton iterations per transient time point before the step is cut", nullptr, &Options::itl4},
    {"itl5", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"itl6", OptKind::Number, 25.0, "", "", "same as srcsteps", nullptr, &Options::srcsteps},
    {"keepopinfo", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"lennam", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"library", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"limpts", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"list", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"logopinfo", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"logparams", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"lvltim", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"maxord", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"maxstep", OptKind::Number, kNoDefault, "Tstop/1024", "s", "largest transient time step (s); `.tran` Tmaxstep overrides it"},
    {"meascplxfmt", OptKind::Text, kNoDefault, "bode", "", "format of complex .meas results: `bode`, `polar` or `cartesian`", nullptr, nullptr, "bode polar cartesian"},
    {"measdgt", OptKind::Number, 12.0, "", "", "significant digits of .meas results in the .log", nullptr, &Options::measdgt},
    {"method", OptKind::Text, kNoDefault, "trap", "", "integration method: `trap` (also `trapezoidal`), `modtrap` (`modified`) or `gear`", nullptr, nullptr, "trap modtrap gear"},
    {"minbreak", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"mindeltagmin", OptKind::Number, 1e-4, "", "", "recorded in the .log"},
    {"newtol", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"no_caret_warning", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"nobias", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"node", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"noecho", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"nomarch", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"nomod", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"noopiter", OptKind::Flag, 0.0, "", "", "skip the direct Newton attempt and go straight to gmin stepping"},
    {"nooutmsg", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"nopage", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"numdgt", OptKind::Number, 6.0, "", "", "digits in results; above 6 the .raw file is written in double precision", nullptr, &Options::numdgt},
    {"oldlimit", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"opts", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"pivot", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"pivrel", OptKind::Number, 0.001, "", "", "relative pivot threshold of the sparse LU", &Options::pivrel},
    {"pivtol", OptKind::Number, 1e-13, "", "", "absolute pivot threshold of the sparse LU", &Options::pivtol},
    {"plotabstol", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"plotreltol", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"plotvntol", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"plotwinsize", OptKind::Number, 300.0, "", "", "0 adds the word `nocompression` to the .raw Flags line; results are never thinned in either case"},
    {"post", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"preorder", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"probe", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"ptranmax", OptKind::Number, 0.0, "", "s", "largest pseudo-transient time (s); 0 = unlimited", &Options::ptranmax},
    {"ptrantau", OptKind::Number, 0.1, "", "s", "time constant of the pseudo-transient operating-point method (s); 0 disables it", &Options::ptrantau},
    {"referencenode", OptKind::Text, kNoDefault, "", "", "read and checked, no effect"},
    {"reject_number_tails", OptKind::Flag, 0.0, "", "", "unit letters after numbers (`10V`) become errors"},
    {"reltol", OptKind::Number, 0.001, "", "", "relative tolerance of voltages and currents", &Options::reltol},
    {"solver", OptKind::Text, kNoDefault, "", "", "read and checked, no effect"},
    {"srcstepmethod", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"srcsteps", OptKind::Number, 25.0, "", "", "steps of source stepping (0 = skip it)", nullptr, &Options::srcsteps},
    {"sstol", OptKind::Number, 0.001, "", "", "relative tolerance of the steady-state detection of `.tran ... steady`"},
    {"stepgmin", OptKind::Flag, 0.0, "", "", "read and checked, no effect"},
    {"ststclocks", OptKind::Number, kNoDefault, "(auto)", "", "clock periods compared by the steady-state detection (at least 2)"},
    {"ststdelay", OptKind::Number, 0.0, "", "s", "time before the steady-state detection starts (s)"},
    {"temp", OptKind::Number, 27.0, "", "°C", "circuit temperature (°C)", &Options::temp},
    {"thev_induc", OptKind::Number, 0.0, "", "", "1: inductors with series resistance are stamped in Thevenin form"},
    {"threads", OptKind::Number, kNoDefault, "all cores", "", "threads used for stepped runs"},
    {"tnom", OptKind::Number, 27.0, "", "°C", "default model measurement temperature (°C)", &Options::tnom},
    {"topologycheck", OptKind::Number, 1.0, "", "", "0: skip the checks for floating nodes and voltage-source loops"},
    {"trapdamp", OptKind::Number, kNoDefault, "", "", "recorded in the .log when above 0.1"},
    {"trtol", OptKind::Number, 2.0, "", "", "truncation-error overestimate factor of the time-step control", &Options::trtol},
    {"trytocompact", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
    {"vntol", OptKind::Number, 1e-6, "", "V", "absolute voltage tolerance (V)", &Options::vntol},
    {"width", OptKind::Number, kNoDefault, "", "", "read and checked, no effect"},
};

// Needs a folded name: the comparison is exact, so "gmin" finds its row and "GMIN" finds none. The
// result points into the constant table and stays valid for the whole program.
constexpr const OptionRow* option_row(std::string_view name) {
    // A linear scan that does not rely on the alphabetical order. If a name stood twice, the first
    // row would win.
    for (const auto& r : OPTION_ROWS)
        if (r.name == name) return &r;
    // Null is the only sign that a name is not an option, so callers must check it before reading
    // the row.
    return nullptr;
}

// Being constexpr, it can also serve in constant expressions, but only below this definition, not
// after the bare declaration above.
constexpr double option_default(std::string_view name) {
    // An unknown name and a known option without a number look alike here: both give NaN. Use
    // option_row to tell them apart. Options with a numeric default but no field are covered too:
    // "sstol" gives 0.001, though a fresh Options holds no such value.
    const OptionRow* r = option_row(name);
    return r ? r->dflt : kNoDefault;
}

// The kind of a folded option name; none when the name is not an option.
std::optional<OptKind> option_kind(std::string_view name);

}  // namespace ostrel_netlist::circuit
