// The time function of an independent voltage or current source. The V and I
// source groups own one Waveform per source and ask it for the value when
// they stamp, for the next breakpoint (a corner the transient analysis must
// land on) and for a step hint (the largest step that keeps a smooth source
// well sampled). A Waveform never changes after it is built; copies of a
// wave-file waveform share its samples.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_device_api/expr.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_sim {

// A source that cannot be built; the caller prefixes the source name.
struct WaveError {
    std::string text;
    const std::string& message() const { return text; }
    bool operator==(const WaveError&) const = default;
};

struct Waveform {
    struct Const {
        double value = 0.0;
    };
    struct Pulse {
        double v1 = 0, v2 = 0, tdelay = 0, trise = 0, tfall = 0, ton = 0, tperiod = 0;
        std::optional<double> ncycles;
        bool halfsine = false;
    };
    struct Sine {
        double voffset = 0, vamp = 0, freq = 0, td = 0, theta = 0, phi = 0;  // phi in degrees
        std::optional<double> ncycles;
    };
    struct Exp {
        double v1 = 0, v2 = 0, td1 = 0, tau1 = 0, td2 = 0, tau2 = 0;
    };
    struct Sffm {
        double voff = 0, vamp = 0, fcar = 0, mdi = 0, fsig = 0;
    };
    struct Pwl {
        std::vector<std::pair<double, double>> points;  // (time, value), times non-decreasing
    };
    struct Expr {
        CompiledExpr expr;  // reads only time and constants
    };
    struct WaveFile {
        std::shared_ptr<const std::vector<double>> samples;
        double dt = 0.0;  // 1 / sample rate
    };

    std::variant<Const, Pulse, Sine, Exp, Sffm, Pwl, Expr, WaveFile> v;

    // Normalises a pulse's edges and period and sorts PWL times; fails only
    // on a value expression that does not compile.
    static ostrel::Expected<Waveform, WaveError> from_spec(const ostrel_netlist::circuit::SourceSpec& spec);

    double value(double t) const;
    // The next corner strictly after t, or +infinity.
    double next_breakpoint(double t) const;
    // The largest step advised near t, or +infinity.
    double step_hint(double t) const;

    // The value outside a transient.
    double dc_value() const { return value(0.0); }
    // For a source whose gate opened d ago: a pulse still waiting for its
    // delay answers the delay itself, anything else its next breakpoint.
    double next_breakpoint_triggered(double d) const;
    // The shortest time feature (edge, period, sample interval), or
    // +infinity when the waveform has none.
    double min_feature() const;
    // Pulse and wave-file corners are soft: the transient treats them as
    // corners rather than hard breakpoints.
    bool soft_corners() const;
    // Fills an exponential's second delay and time constants left at 0,
    // with d standing for the transient's resolution.
    void resolve_tran(double d);
};

}  // namespace ostrel_sim
