// The frequency-response analyser element (@): its parameters, the plan of
// sinusoids it injects during the transient run of a .fra analysis, and
// the evaluation of the recorded node voltages into gain (or impedance)
// against frequency with a stability summary.
//
// The plan is computed twice from the same element, once when the engine
// builds the device and once when the results are evaluated; every step is
// deterministic and depends only on the element, so both agree.
#pragma once

#include <complex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_netlist/circuit.hpp"
#include "ostrel_device_api/error.hpp"
#include "ostrel_support/expected.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_sim::fra {

using Element = ostrel_netlist::circuit::Element;
using FlatCircuit = ostrel_netlist::circuit::FlatCircuit;
using Pair = std::pair<double, double>;

// One time segment of the injection: tones injected together, lowest first.
struct FraSegment {
    std::vector<Pair> tones;  // (frequency, sine amplitude)
    std::vector<double> pp;   // peak-to-peak per tone, as reported
    double start = 0.0, end = 0.0;
    double origin = 0.0;  // time reference of the sines' phase
    double ramp = 0.0;    // fade-in length; first segment only
    double cycles = 1.0;  // base periods analysed

    double base() const { return tones.empty() ? 0.0 : tones.front().first; }
    double top() const { return tones.empty() ? 0.0 : tones.back().first; }
    Pair window() const { return {end - cycles / base(), end}; }
    double raw(double t) const;
    double raw_slope(double t) const;
    // The stimulus: raw times the fade-in window.
    double value(double t) const;
};

struct FraParams {
    bool zm = false;  // impedance mode: a current stimulus
    double fstart = 0.0, fend = 0.0;
    std::vector<Pair> nmax{{0.0, 1.0}};
    std::vector<double> flist;
    std::complex<double> ac{0.0, 0.0};
    double delay = 0.0;
    double oct = 4.0;
    std::optional<double> fcoarse;
    double pp0 = 0.001;
    std::optional<double> pp1, f0, f1;
    std::vector<Pair> pp;
    double tavgmin = 0.0;
    double tsettle = 0.0;
    double rpar = 0.001;
    bool enabled = true;

    static ostrel::Expected<FraParams, SimError> from_element(const Element& element);
    // Analysis frequencies, highest first.
    std::vector<double> frequencies() const;
    double pp_at(double f) const;
    std::size_t nmax_at(double f) const;
    // The injection plan in time order; never empty.
    std::vector<FraSegment> schedule() const;
};

// The phase shift that continues prev into next at time t without a step.
double continuation(const FraSegment& prev, const FraSegment& next, double t);

struct Analyzer {
    FraParams params;
    std::string name;  // as shown
    std::vector<FraSegment> segments;
    std::string in_name, out_name, ref_name;
    std::optional<std::string> int_name;

    // The name without one leading "@".
    std::string suffix() const;
};

struct FraOutput {
    std::string name;  // the analyser's suffix
    ostrel_wave::Dataset data;
};

// The element's name as the netlist shows it.
std::string display(const FlatCircuit& circuit, const Element& element);
// Every @ element of the circuit in order, or the first parameter error.
ostrel::Expected<std::vector<Analyzer>, SimError> analyzers(const FlatCircuit& circuit);
// One response data set per enabled analyser from the transient data set,
// and the note lines for the log.
ostrel::Expected<std::pair<std::vector<FraOutput>, std::vector<std::string>>, SimError> results(
    const FlatCircuit& circuit, const ostrel_wave::Dataset& transient);

// The complex amplitude of the piecewise-linear y at f over [t0, t1].
std::complex<double> phasor(std::span<const double> t, std::span<const double> y, double f, double t0, double t1);
std::complex<double> phasor_ideal(double f, double amplitude, double origin, double t0, double t1);
double mean(std::span<const double> t, std::span<const double> y, double t0, double t1);

struct Margins {
    double phase = 0.0;      // at the unity-gain crossing; +inf when none
    double crossover = 0.0;  // +inf when none
    std::optional<Pair> gain_margin;  // (dB, frequency)
};
Margins margin_values(std::span<const double> f, std::span<const std::complex<double>> gains);
std::string margins(const std::string& name, std::span<const double> f, std::span<const std::complex<double>> gains);
std::string freq_text(double x);

// The file name part of an output, safe to join to the output base: no
// separator, no parent reference and no NUL survives.
std::string file_suffix(const std::string& name);

}  // namespace ostrel_sim::fra
