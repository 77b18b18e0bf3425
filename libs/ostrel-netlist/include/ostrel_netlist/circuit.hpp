// The flat circuit: what elaboration hands to the engine, one per `.step`
// point. Every subcircuit instance is expanded, every parameter evaluated and
// every directive turned into a typed request; the engine, the analyses and
// the measurements read this record and never see the syntax tree.
//
// All records are plain values that own their parts. Names are case-folded
// unless a field says otherwise. Node index 0 is ground, named "0".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_expr/expr.hpp"
#include "ostrel_support/boxed.hpp"
#include "ostrel_support/rare.hpp"
#include "ostrel_netlist/options.hpp"
#include "ostrel_netlist/source.hpp"

namespace ostrel_netlist::circuit {

using ostrel_expr::Expr;
using source::Span;

enum class ElementKind : std::uint8_t {
    Resistor,
    Capacitor,
    Inductor,
    MutualInductance,
    VoltageSource,
    CurrentSource,
    Vcvs,
    Cccs,
    Vccs,
    Ccvs,
    Behavioral,
    Diode,
    Bjt,
    Jfet,
    Mosfet,
    Mesfet,
    VSwitch,
    ISwitch,
    TLine,
    Ltra,
    Urc,
    Special,
    Fra,
    FraProbe,
    Txl,
    Cpl,
    Machine
};

std::string_view debug_string(ElementKind k);  // the variant name, "VSwitch"

struct AcSpec {
    double mag = 0.0;
    double phase = 0.0;  // degrees
    bool operator==(const AcSpec&) const = default;
};

// The waveform of an independent source; the numbers are already evaluated.
struct SourceSpec {
    struct Dc {
        double value;
        bool operator==(const Dc&) const = default;
    };
    struct Pulse {
        double v1, v2, tdelay, trise, tfall, ton, tperiod;
        std::optional<double> ncycles;
        bool operator==(const Pulse&) const = default;
    };
    struct Sine {
        double voffset, vamp, freq, td, theta, phi;
        std::optional<double> ncycles;
        bool operator==(const Sine&) const = default;
    };
    struct Exp {
        double v1, v2, td1, tau1, td2, tau2;
        bool operator==(const Exp&) const = default;
    };
    struct Sffm {
        double voff, vamp, fcar, mdi, fsig;
        bool operator==(const Sffm&) const = default;
    };
    struct Pwl {
        std::vector<std::pair<double, double>> points;  // (time, value), as written
        bool operator==(const Pwl&) const = default;
    };
    struct Expression {
        Expr expr;
        bool operator==(const Expression&) const = default;
    };

    std::variant<Dc, Pulse, Sine, Exp, Sffm, Pwl, Expression> v;
    bool operator==(const SourceSpec&) const = default;
};

struct Element {
    ElementKind kind = ElementKind::Resistor;
    std::string name;  // flat, folded: x1:r3
    std::vector<std::uint32_t> nodes;
    ostrel::Boxed<std::string> model;
    std::map<std::string, double> params;
    std::map<std::string, Expr> exprs;
    std::vector<std::string> flags;
    // Boxed: only sources and controlled elements have them, and a large
    // circuit's elements are mostly neither.
    ostrel::Boxed<SourceSpec> source;
    ostrel::Boxed<std::string> aux_name;
    std::vector<std::string> texts;
    ostrel::Boxed<AcSpec> ac;
    source::SourceRef origin;  // the line that wrote it
    bool operator==(const Element&) const = default;
};

// What a step point sharing the first's netlist keeps of its elements that
// differ from the first's. Most differ in parameter values alone (a stepped
// resistance): those keep just the values, as a whole element with its name,
// nodes and maps would be most of what such a step holds.
struct ElementChanges {
    struct Value {
        std::uint32_t element;  // its index among the first's elements
        std::uint32_t param;    // its position in that element's `params`
        double value;
        bool operator==(const Value&) const = default;
    };
    std::vector<Value> values;  // in order of element, then parameter
    // The elements that differ in more than parameter values, whole.
    std::vector<std::pair<std::uint32_t, Element>> elements;
    // The number of elements that differ.
    std::size_t size() const;
    bool operator==(const ElementChanges&) const = default;
};

struct Model {
    std::string name;
    std::string kind;
    std::map<std::string, double> params;
    std::map<std::string, std::string> text;
    source::SourceRef origin;  // the line of its .model card
    bool operator==(const Model&) const = default;
};

std::string debug_string(const Model& m);

// A sweep of values; `points` counts values per decade or octave.
struct Sweep {
    struct Lin {
        double start, stop, step;
        bool operator==(const Lin&) const = default;
    };
    struct Dec {
        double start, stop, points;
        bool operator==(const Dec&) const = default;
    };
    struct Oct {
        double start, stop, points;
        bool operator==(const Oct&) const = default;
    };
    struct List {
        std::vector<double> values;
        bool operator==(const List&) const = default;
    };

    std::variant<Lin, Dec, Oct, List> v;
    bool operator==(const Sweep&) const = default;

    // At most this many values come from a range, the stop value included.
    static constexpr std::size_t kMaxValues = 10'000'001;

    // The values in sweep order; at most kMaxValues of them.
    std::vector<double> points() const;
    // The number of values points() gives, without storing them.
    std::size_t count() const;
    // The number of values the range describes before the cap; a double as
    // it may be astronomically large or infinite.
    double described_count() const;
};

std::string debug_string(const Sweep& s);

struct DcSweep {
    std::string source;  // folded source name, or "temp"
    Sweep sweep;
    bool operator==(const DcSweep&) const = default;
};

std::string debug_string(const DcSweep& s);

struct OutputVar {
    struct Voltage {
        std::uint32_t node = 0;
        std::uint32_t reference = 0;  // 0 is ground
        bool operator==(const Voltage&) const = default;
    };
    struct Current {
        std::string device;
        bool operator==(const Current&) const = default;
    };

    std::variant<Voltage, Current> v;
    bool operator==(const OutputVar&) const = default;
};

std::string debug_string(const OutputVar& o);

struct Analysis {
    struct Op {
        bool operator==(const Op&) const = default;
    };
    struct Dc {
        std::vector<DcSweep> sweeps;
        bool operator==(const Dc&) const = default;
    };
    struct Tran {
        double tstep = 0, tstop = 0, tstart = 0;
        std::optional<double> tmaxstep;
        bool uic = false, startup = false, steady = false;
        bool operator==(const Tran&) const = default;
    };
    struct Ac {
        Sweep sweep;
        bool operator==(const Ac&) const = default;
    };
    struct Noise {
        std::pair<std::uint32_t, std::uint32_t> output;
        std::string input_source;
        Sweep sweep;
        bool operator==(const Noise&) const = default;
    };
    struct Tf {
        OutputVar output;
        std::string input_source;
        bool operator==(const Tf&) const = default;
    };
    struct Fra {
        double tstep = 0;
        std::optional<double> tstop;
        double tstart = 0;
        std::optional<double> tmaxstep;
        bool uic = false, startup = false;
        bool operator==(const Fra&) const = default;
    };

    std::variant<Op, Dc, Tran, Ac, Noise, Tf, Fra> v;
    bool operator==(const Analysis&) const = default;
};

std::string debug_string(const Analysis& a);

struct InitialCondition {
    struct Node {
        std::uint32_t node = 0;
        double value = 0;
        bool operator==(const Node&) const = default;
    };
    struct Branch {
        std::string device;
        double value = 0;
        bool operator==(const Branch&) const = default;
    };
    struct Differential {
        std::uint32_t node = 0, reference = 0;
        double value = 0;
        bool operator==(const Differential&) const = default;
    };

    std::variant<Node, Branch, Differential> v;
    bool operator==(const InitialCondition&) const = default;

    template <class T>
    static InitialCondition of(T alt) {
        return InitialCondition{decltype(v)(std::in_place_type<T>, std::move(alt))};
    }
};

struct MeasureSpec {
    std::string name;
    std::optional<std::string> analysis;
    std::string text;
    Span span;
    bool operator==(const MeasureSpec&) const = default;
};

struct FourierSpec {
    std::vector<std::string> traces;
    double freq = 0;
    std::uint32_t harmonics = 9;
    std::optional<double> periods;
    bool operator==(const FourierSpec&) const = default;
};

struct NetSpec {
    std::optional<OutputVar> output;
    std::string input;
    std::optional<double> rin;
    std::optional<double> rout;
    bool operator==(const NetSpec&) const = default;
};

struct WaveSpec {
    std::string file;
    std::uint32_t bits = 16;
    double rate = 0;
    std::vector<std::string> traces;
    bool operator==(const WaveSpec&) const = default;
};

struct StateSave {
    std::optional<double> time;
    std::optional<std::string> file;
    bool operator==(const StateSave&) const = default;
};

struct StateLoad {
    std::optional<std::string> file;
    bool reset = false;
    bool operator==(const StateLoad&) const = default;
};

struct SubcktPin {
    std::string instance;
    std::string pin;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> terminals;  // (element, terminal)
    std::optional<std::string> label;
    std::uint32_t node = 0;
    bool operator==(const SubcktPin&) const = default;
};

// A digital pin: flat net names (one per bus bit) or an analog node index.
struct DigitalPin {
    struct Nets {
        std::vector<std::string> names;
        bool operator==(const Nets&) const = default;
    };
    struct Analog {
        std::uint32_t node;
        bool operator==(const Analog&) const = default;
    };

    std::variant<Nets, Analog> v;
    bool operator==(const DigitalPin&) const = default;
};

struct DigitalInst {
    std::string name;
    std::string kind;
    std::vector<DigitalPin> pins;
    std::map<std::string, double> params;
    std::map<std::string, std::string> text;
    Span span;
    source::SourceRef origin;  // file and line, for messages about the instance
    bool operator==(const DigitalInst&) const = default;
};

struct DigitalModel {
    std::string name;
    std::map<std::string, double> params;
    bool operator==(const DigitalModel&) const = default;
};

struct DigitalNetlist {
    std::vector<DigitalInst> instances;
    std::map<std::string, DigitalModel> models;
    bool operator==(const DigitalNetlist&) const = default;
};

// The parts most steps of a stepped run leave empty (or share with the
// first point) are `Rare`: a pointer wide until they hold something.
struct FlatCircuit {
    std::string title;
    std::vector<std::string> node_names{"0"};
    std::vector<Element> elements;
    ostrel::Rare<std::map<std::string, Model>> models;
    ostrel::Rare<std::vector<Analysis>> analyses;
    ostrel::Rare<Options> options;
    ostrel::Rare<std::vector<InitialCondition>> ics;
    ostrel::Rare<std::vector<std::pair<std::uint32_t, double>>> nodesets;
    ostrel::Rare<std::vector<std::string>> saves;
    ostrel::Rare<std::vector<MeasureSpec>> measures;
    ostrel::Rare<std::vector<FourierSpec>> fouriers;
    std::vector<std::pair<std::string, double>> step_values;
    // The numeric top-level parameters at this point, for the measurements.
    std::vector<std::pair<std::string, double>> params;
    ostrel::Rare<std::vector<std::string>> stepped_sources;
    ostrel::Rare<std::map<std::string, std::string>> display_names;
    ostrel::Rare<std::vector<SubcktPin>> pins;
    ostrel::Rare<std::map<std::string, std::pair<std::uint32_t, std::uint32_t>>> model_origins;
    ostrel::Boxed<NetSpec> net;
    ostrel::Rare<std::vector<NetSpec>> nets;
    ostrel::Rare<std::vector<WaveSpec>> waves;
    ostrel::Rare<std::vector<StateSave>> state_saves;
    ostrel::Boxed<StateLoad> state_load;
    ostrel::Rare<DigitalNetlist> digital;
    double temp = 27.0;
};

using NamedValues = std::vector<std::pair<std::string, double>>;

// A later step point that keeps only what differs from the first point of
// its plan: its values, the elements that differ (by index) and, where
// they differ from the first's, its settings. Its node names, elements,
// models, initial conditions, nodesets, names, pins and digital part are
// the first's. It is not a circuit: only `whole(point, first)` makes one.
class SharedPoint {
public:
    const NamedValues& step_values() const { return own_.step_values; }
    const NamedValues& params() const { return own_.params; }
    double temp() const { return own_.temp; }
    const ElementChanges& changes() const { return changes_; }
    // Whether its title, analyses, outputs (saves, measurements, Fourier
    // and .net/.wave/state requests), stepped sources and text options are
    // the first's.
    bool settings_shared() const { return settings_shared_; }

private:
    friend class StepPlan;
    friend std::variant<FlatCircuit, SharedPoint> share_with_first(FlatCircuit step,
                                                                   const FlatCircuit& first);
    friend FlatCircuit whole(const SharedPoint& step, const FlatCircuit& first);

    // What it has of its own: its values, its own settings unless shared,
    // its options when they differ from the first's; no netlist.
    FlatCircuit own_;
    ElementChanges changes_;
    bool settings_shared_ = false;
    // Set once the plan let its netlist go: it stands for no circuit then.
    bool gone_ = false;
};

// `step`, a later point of the plan whose first point is `first`, as a
// shared point when nothing but its elements differs from the first's
// netlist (then its settings go too when they are the first's); else the
// circuit as it is. A stepped run of a small circuit then holds per step
// little more than its values.
std::variant<FlatCircuit, SharedPoint> share_with_first(FlatCircuit step, const FlatCircuit& first);

// The full circuit of a shared point.
FlatCircuit whole(const SharedPoint& step, const FlatCircuit& first);

// The circuits of a run's step points, in step order: the first whole, each
// later one whole or shared with the first. What every point has (its step
// values, parameters, temperature, analyses) is asked of the plan; a point's
// circuit is there only where it is held whole.
class StepPlan {
public:
    using Point = std::variant<FlatCircuit, SharedPoint>;

    StepPlan() = default;
    StepPlan(std::vector<FlatCircuit> whole_points);
    // The first point is held whole.
    explicit StepPlan(std::vector<Point> points);

    std::size_t size() const { return points_.size(); }
    bool empty() const { return points_.empty(); }
    const FlatCircuit& front() const { return std::get<FlatCircuit>(points_.front()); }
    FlatCircuit& front() { return std::get<FlatCircuit>(points_.front()); }

    const NamedValues& step_values(std::size_t i) const { return kept(i).step_values; }
    NamedValues& step_values(std::size_t i) { return kept(i).step_values; }
    const NamedValues& params(std::size_t i) const { return kept(i).params; }
    double temp(std::size_t i) const { return kept(i).temp; }
    // Its analyses: its own, or the first's where it shares them.
    const std::vector<Analysis>& analyses(std::size_t i) const;
    // Its own saves, for a writer to fill; null where it shares the first's.
    ostrel::Rare<std::vector<std::string>>* own_saves(std::size_t i);
    // The circuit with the names of its netlist (nodes, elements, models):
    // its own, or the first's where it shares the first's netlist; none
    // (an empty one) once let go.
    const FlatCircuit& netlist_of(std::size_t i) const;

    // Its circuit where the plan holds it whole (the first point, a later
    // one sharing nothing), else null.
    const FlatCircuit* circuit(std::size_t i) const;
    FlatCircuit* circuit(std::size_t i);
    // The point, where it shares the first's netlist, else null.
    const SharedPoint* shared(std::size_t i) const;

    // Frees the netlist of a later point that has run, keeping its values
    // and settings: it has no circuit after. The first stays whole.
    void let_netlist_go(std::size_t i);
    // Adds a point held whole.
    void push_back(FlatCircuit c) { points_.emplace_back(std::move(c)); }
    // Keeps the first n points.
    void truncate(std::size_t n);

private:
    // The circuit holding point i's values.
    const FlatCircuit& kept(std::size_t i) const;
    FlatCircuit& kept(std::size_t i) {
        return const_cast<FlatCircuit&>(std::as_const(*this).kept(i));
    }
    bool settings_first(std::size_t i) const;

    std::vector<Point> points_;
};

// R§Load -> Load: a letter and "§" in front of a name that does not start
// with that letter. Anything else is returned unchanged.
std::string_view strip_section_sign(std::string_view name);

// The number an option without a field of its own holds (by its folded
// name): its value when set to a plain decimal number (NaN among them),
// else its row's default (NaN when it has none).
double option_number(const FlatCircuit& c, std::string_view name);

}  // namespace ostrel_netlist::circuit
