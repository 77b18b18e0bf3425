// The simulator options of one flat circuit and the table of option names the
// `.options` directive accepts. This header is the one owner of Options; the
// flat circuit carries it and the engine copies it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel_netlist::circuit {

enum class IntegrationMethod : std::uint8_t { Trap = 0, ModTrap = 1, Gear = 2 };

std::string_view debug_string(IntegrationMethod m);  // "Trap", "ModTrap", "Gear"

// The defaults that the simulator's device parameter block shares with the
// options, each written once here; the def* options have no field of their
// own and are read from the text map.
namespace option_defaults {
inline constexpr double abstol = 1e-12;
inline constexpr double reltol = 0.001;
inline constexpr double vntol = 1e-6;
inline constexpr double chgtol = 1e-14;
inline constexpr double trtol = 2.0;
inline constexpr double gmin = 1e-12;
inline constexpr double gfarad = 1e-12;
inline constexpr double temp = 27.0;
inline constexpr double tnom = 27.0;
inline constexpr double defl = 1e-4;
inline constexpr double defw = 1e-4;
inline constexpr double defad = 0.0;
inline constexpr double defas = 0.0;
}  // namespace option_defaults

// Defaults are what a fresh flat circuit holds before any `.options` line.
struct Options {
    std::optional<double> maxstep;
    double abstol = option_defaults::abstol;
    double reltol = option_defaults::reltol;
    double vntol = option_defaults::vntol;
    double chgtol = option_defaults::chgtol;
    double trtol = option_defaults::trtol;
    double gmin = option_defaults::gmin;
    double gshunt = 0.0;
    double cshunt = 0.0;
    double gfarad = option_defaults::gfarad;
    double gfloat = 1e-12;
    double ptrantau = 0.1;
    double ptranmax = 0.0;
    double temp = option_defaults::temp;
    double tnom = option_defaults::tnom;
    double pivrel = 0.001;
    double pivtol = 1e-13;
    // Every option without a field of its own, under its folded name.
    std::map<std::string, std::string> text;
    std::uint32_t itl1 = 100;
    std::uint32_t itl2 = 50;
    std::uint32_t itl4 = 10;
    std::uint32_t gminsteps = 25;
    std::uint32_t srcsteps = 25;
    std::uint32_t numdgt = 6;
    std::uint32_t measdgt = 12;
    bool noopiter = false;
    bool thev_induc = false;
    bool topologycheck = true;
    IntegrationMethod method = IntegrationMethod::Trap;

    bool operator==(const Options&) const = default;
};

enum class OptKind : std::uint8_t { Number, Flag, Text };

struct OptionName {
    std::string_view name;
    OptKind kind;
};

// The 99 accepted option names in alphabetical (byte) order.
extern const std::array<OptionName, 99> OPTION_TABLE;

// The kind of a folded option name; none when the name is not an option.
std::optional<OptKind> option_kind(std::string_view name);

}  // namespace ostrel_netlist::circuit
