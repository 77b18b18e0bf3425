// The one in-memory form of simulation results.
//
// A Dataset is a plain value: its producer (the engine's result collector, a
// .raw reader, the results-store reader) fills the lists directly and hands
// it over whole; everyone else reads it, copies it or drops it. Copies are
// deep and share nothing. Samples are stored column by column, so a whole
// signal is one contiguous array.
//
// Shape rules the model expects but does not check: one column per
// variable, all columns of a run equally long (but those a streamed run let
// go, see Run::streamed_print), all runs of one Dataset using
// the same column form (real or complex). Column 0 is the abscissa where the
// analysis has one; in a complex run its real parts are the abscissa.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_support/boxed.hpp"

namespace ostrel_wave {

// Declaration order is part of the format: JSON names and .raw type words
// follow the tables in VarKind::raw_type_name and the JSON helpers.
enum class VarKind : std::uint8_t {
    Time,
    Frequency,
    Voltage,
    DeviceCurrent,
    Current,
    Other,
    SubcktCurrent,
    Param,
    Temperature,
    Gain,
    Impedance,
    Admittance,
    SParam,
    HParam,
};

// The .raw type word ("time", "device_current", "conductance" for
// Admittance, "unknown" for Other, ...).
std::string_view raw_type_name(VarKind kind);
// Case-insensitive on ASCII letters, no trimming; anything unknown is Other.
VarKind var_kind_from_raw_type_name(std::string_view word);
// The enumeration value's own name ("DeviceCurrent"), used in JSON.
std::string_view var_kind_name(VarKind kind);
// The unit a value of the kind is in ("s", "Hz", "V", "A", "°C"); empty
// where it has none.
std::string_view unit_of(VarKind kind);

// Two abscissas in the unit of an axis of the kind: "30ms..40ms", "0..20ms".
std::string axis_span_text(VarKind axis, double lo, double hi);
// How a window [wlo, whi] meets the data [dlo, dhi] (each ascending), as
// measurements and reads of results say it: the part of the window that
// holds data, or why none does ("the window 30ms..40ms lies outside the
// data (0..20ms)"), and when only part does, "the window 10ms..40ms reaches
// past the data (0..20ms)". The ends are matched to a part in 1e12 of the
// data's span.
struct WindowFit {
    double lo = 0, hi = 0;
    std::optional<std::string> outside;
    std::optional<std::string> past;
};
// An end left out is the data's own, and the window is then named by the
// other alone ("the window from 1s").
WindowFit fit_window(VarKind axis, std::optional<double> wlo, std::optional<double> whi, double dlo, double dhi);
// Why the point x is no place in the data [dlo, dhi]: "50ms lies outside
// the data (0..5ms)"; none when it is one.
std::optional<std::string> point_outside(VarKind axis, double x, double dlo, double dhi);

enum class AnalysisKind : std::uint8_t {
    Operating,
    Transient,
    Ac,
    DcSweep,
    Noise,
    TransferFunction,
};

// Plot name as written in .raw headers ("Transient Analysis", ...).
std::string_view plotname(AnalysisKind kind);
// Keyword measurements use for the analysis ("TRAN", "AC", ...).
std::string_view meas_keyword(AnalysisKind kind);
// Recognises a plot name by its prefix after trimming and ASCII folding;
// "Frequency Response Analysis" reads as Ac.
std::optional<AnalysisKind> analysis_from_plotname(std::string_view text);
std::string_view analysis_kind_name(AnalysisKind kind);

struct Variable {
    std::string name;  // exactly as shown to users, e.g. "V(out)"
    VarKind kind = VarKind::Other;

    // Byte-for-byte name and same kind; vector<Variable> equality follows.
    friend bool operator==(const Variable&, const Variable&) = default;
};

// One of four logic states; the numeric values are the on-disk codes.
enum class Logic : std::uint8_t { Zero = 0, One = 1, X = 2, Z = 3 };

// 0.0, 1.0, 0.5, 0.5: the level a digital state is drawn at.
double as_f64(Logic l);

// Up to 64 bits of 4-state logic in two planes. Bit i is (aval_i, bval_i):
// (0,0) = 0, (1,0) = 1, (1,1) = x, (0,1) = z. Bits at and above a signal's
// width are 0 in both planes.
struct LogicWord {
    std::uint64_t aval = 0;
    std::uint64_t bval = 0;

    // Item i of bits becomes bit i; items after the 64th are ignored.
    static LogicWord from_bits(const std::vector<Logic>& bits);
    // Bits 64 and up read as Zero.
    Logic bit(std::uint32_t i) const;
    // The binary value of the low width bits, or none when one of them is
    // x or z.
    std::optional<std::uint64_t> value(std::uint32_t width) const;
    // One digit ("0", "1", "x", "z") per bit, most significant first; bits
    // 64 and above print as "0".
    std::string to_string_width(std::uint32_t width) const;

    friend bool operator==(const LogicWord&, const LogicWord&) = default;
};

struct DigitalTrace {
    std::string name;
    std::uint32_t width = 1;
    // Display names of the bits, most significant first.
    std::vector<std::string> bits;
    // Value from that time on; times ascending.
    std::vector<std::pair<double, LogicWord>> changes;

    // The word in force at time t; none before the first change, without
    // changes, or for a NaN t.
    std::optional<LogicWord> value_at(double t) const;

    friend bool operator==(const DigitalTrace&, const DigitalTrace&) = default;
};

using Complex = std::complex<double>;

// Sample values of one run, column k belonging to variable k. Index
// arguments must lie inside the columns (callers take them from var_index
// or count below len()); they are checked only by assertions.
struct Columns {
    struct Real {
        std::vector<std::vector<double>> cols;
    };
    struct Complex {
        std::vector<std::vector<std::complex<double>>> cols;
    };
    std::variant<Real, Complex> data;

    Columns() = default;
    Columns(Real r) : data(std::move(r)) {}
    Columns(Complex c) : data(std::move(c)) {}

    bool is_complex() const { return data.index() == 1; }
    std::size_t column_count() const;
    // Length of column 0; 0 without columns.
    std::size_t len() const;
    bool is_empty() const { return len() == 0; }
    // Value of a variable at a point; imaginary part 0 in a real run.
    std::complex<double> get(std::size_t var, std::size_t point) const;
    // Copies of one column: real parts, or values with imaginary part 0.
    std::vector<double> real(std::size_t var) const;
    std::vector<std::complex<double>> complex(std::size_t var) const;

    // Direct access for producers and fast readers; null for the other form.
    std::vector<std::vector<double>>* real_cols();
    const std::vector<std::vector<double>>* real_cols() const;
    std::vector<std::vector<std::complex<double>>>* complex_cols();
    const std::vector<std::vector<std::complex<double>>>* complex_cols() const;
};

struct Run {
    std::vector<std::pair<std::string, double>> params;  // empty when unstepped
    Columns columns;
    std::vector<DigitalTrace> digital;
    // Set when the run's values went to a stream as they came and only the
    // columns its producer was asked to hold stayed (the axis among them,
    // unless nothing was held; the others are empty): the fingerprint of
    // all its values as the stream got them (StoreWriter::values_print).
    std::optional<std::uint64_t> streamed_print;
    // With streamed_print, when the axis went too: the run's length and the
    // ends of its axis.
    struct GoneAxis {
        std::size_t points = 0;
        double first = 0, last = 0;
    };
    ostrel::Boxed<GoneAxis> gone_axis;

    std::size_t len() const { return gone_axis ? gone_axis->points : columns.len(); }
    bool is_empty() const { return len() == 0; }
    // Copy of column 0 (real parts); empty without columns.
    std::vector<double> axis() const;
};

struct Dataset {
    std::string title;
    AnalysisKind analysis = AnalysisKind::Transient;
    std::vector<Variable> variables;
    std::vector<Run> runs;
    // Free-form (key, value) pairs; keys may repeat, lookups take the first.
    std::vector<std::pair<std::string, std::string>> meta;

    // Looks a variable up: by name ignoring ASCII case, then through an
    // "Alias" metadata entry, then with letter-plus-§ instance prefixes
    // removed from the query.
    std::optional<std::size_t> var_index(std::string_view name) const;
    // The alias recorded for a variable name (exact case); a view into meta.
    std::optional<std::string_view> alias_of(std::string_view var_name) const;
    // Every alias by its variable name, as alias_of gives it: for asking
    // about many variables (views into meta).
    std::unordered_map<std::string_view, std::string_view> aliases() const;
    // First entry whose key equals key ignoring ASCII case; a view into meta.
    std::optional<std::string_view> meta_get(std::string_view key) const;
    // Replaces the first matching entry's value (its key keeps its spelling)
    // or appends the pair.
    void meta_set(std::string_view key, std::string_view value);

    bool is_stepped() const;
    std::size_t total_points() const;
    bool is_complex() const;
};

// Looks names up in one data set as Dataset::var_index does, each in time
// independent of the number of variables: for resolving many names at once
// (a query of every signal of a file with a hundred thousand).
class VarFinder {
public:
    explicit VarFinder(const Dataset& ds);
    std::optional<std::size_t> find(std::string_view name) const;

private:
    // ASCII-lowered names to the first variable of that name.
    std::unordered_map<std::string, std::size_t> names_;
    // Lowered aliases, by their first "Alias" entry, to the variable that
    // entry names exactly (none when it names no variable).
    std::unordered_map<std::string, std::optional<std::size_t>> aliases_;
};

// Drops every "letter§" instance prefix standing at the start of a name or
// right after "(", "," or ":": "I(R§Load)" gives "I(Load)".
std::string strip_section_signs(std::string_view name);

}  // namespace ostrel_wave
