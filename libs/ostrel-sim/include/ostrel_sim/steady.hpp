// Steady-state detection for a transient of a clocked switching circuit.
//
// The transient finds the detector once (`SteadySpec::find`), then feeds
// `SteadyState::point` the detector's current and the clock voltage at the
// start and at every accepted point. The detector integrates the current over
// each clock cycle, fits a line through the cycle averages of a block of
// cycles and declares the steady state when the line, extrapolated a quarter
// block ahead, is within the tolerance of zero; after `clocks` more cycles it
// asks the transient to stop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_netlist/circuit.hpp"

namespace ostrel_sim::steady {

struct SteadySpec {
    std::string name;  // display name of the detector
    std::uint32_t clock_pos = 0;
    std::uint32_t clock_neg = 0;
    double threshold = 0.5;
    double tolerance = 0.0;
    std::uint64_t clocks = 10;
    double delay = 0.0;
    bool linear = false;

    // None when the circuit has no detector with a usable clock.
    static std::optional<SteadySpec> find(const ostrel_netlist::circuit::FlatCircuit& circuit);
};

// An OTA-kind special device that names its clock with "eaclk=".
bool is_detector(const ostrel_netlist::circuit::Element& element);

enum class Answer { None, Declared, Finished };

struct SteadyState {
    struct Previous {
        double t;
        double i;
        bool high;
    };

    std::optional<double> last_edge;
    std::optional<double> detected;
    std::uint64_t cycles_after = 0;
    SteadySpec spec;
    std::vector<std::pair<double, double>> cycles;  // (cycle midpoint, cycle average)
    std::optional<Previous> previous;
    double integral = 0.0;
    double last_check = 0.0;

    explicit SteadyState(SteadySpec s) : spec(std::move(s)) {}

    // t: time, i: detector current, v: clock voltage.
    Answer point(double t, double i, double v);
};

// The least-squares line through the pairs, evaluated at x.
double predict(const std::vector<std::pair<double, double>>& pairs, double x);

// Number text of the steady-state report: plain decimals between 1e-4 and
// 1e16 ("123.0", "0.5"), else an exponent with sign and two digits
// ("1.5e-05", "1e+20").
std::string repr(double x);

}  // namespace ostrel_sim::steady
