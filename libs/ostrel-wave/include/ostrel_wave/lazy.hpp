// Column-by-column reading of large binary .raw files.
//
// open() maps the file, parses the header and reads only the axis to find
// the runs; every other column is read from the mapping when asked for.
// The object never changes after open(), so any number of threads may read
// columns at once. ASCII and operating-point files are refused: they are
// small, and read_raw() reads them whole.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_support/expected.hpp"
#include "ostrel_wave/dataset.hpp"
#include "ostrel_wave/raw.hpp"

namespace ostrel_wave {

struct LazyError {
    enum class Kind : std::uint8_t { Raw, Unsupported };
    Kind kind = Kind::Raw;
    RawError raw;       // Kind::Raw
    std::string text;   // Kind::Unsupported: one of the fixed texts

    std::string message() const { return kind == Kind::Raw ? raw.message() : text; }
};

class LazyRaw {
public:
    // log_text, when given, is the run's .log; its .step lines name the
    // runs' step parameters when their count matches.
    static ostrel::Expected<LazyRaw, LazyError> open(const std::string& path,
                                                     std::optional<std::string_view> log_text = std::nullopt);

    LazyRaw(LazyRaw&&) noexcept;
    LazyRaw& operator=(LazyRaw&&) noexcept;
    ~LazyRaw();

    // Index 0 gives the corrected axis; complex files give real parts. The
    // index must be below variables().size().
    std::vector<double> column(std::size_t var) const;
    // Real and imaginary parts; for complex files.
    std::pair<std::vector<double>, std::vector<double>> column_complex(std::size_t var) const;
    // The stored values, without the time correction of the axis.
    std::vector<double> read_real(std::size_t var) const;
    // Points [from, to) of read_real into out; to <= points().
    void read_real(std::size_t var, std::size_t from, std::size_t to, double* out) const;

    // Whether the file stores the values of var as singles (the axis and
    // complex data never are).
    bool stores_single(std::size_t var) const;

    const RawHeader& header() const;
    const std::vector<std::string>& warnings() const;
    const std::vector<Variable>& variables() const;
    const std::vector<std::pair<std::string, std::string>>& meta() const;
    AnalysisKind analysis() const;
    bool is_complex() const;
    bool is_fastaccess() const;
    std::size_t points() const;
    const std::vector<double>& axis() const;
    // (first point, end point) of each run, end exclusive.
    const std::vector<std::pair<std::size_t, std::size_t>>& runs() const;
    const std::vector<StepParams>& steps() const;

private:
    struct State;
    explicit LazyRaw(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

// Chosen columns of a binary .raw file read with positioned reads, for
// opening large results without reading their samples.
//
// open() reads the header and, only for a stepped file, one pass over the
// axis to find where the runs start. The reads then take chosen columns of
// a range of points in large blocks and decode nothing else. The values
// are those read_raw() gives for the same file: the same run split, the
// time axis corrected the same way (never in complex data). Files that
// read_raw() reads with adjustments are refused like LazyRaw refuses them
// (their data must be exactly the header's point count of records, give or
// take trailing bytes read_raw() also ignores); callers read those whole.
//
// The file stays open while the object lives, so a file replaced by a
// rename meanwhile is still read as it was; one cut short or rewritten in
// place makes the reads fail with RawError::Io instead of giving other
// data. Read-only after open(): any number of threads may read at once.
class RawColumns {
public:
    static ostrel::Expected<RawColumns, LazyError> open(const std::string& path);
    // With the points of each run known (as the writer of the file knows
    // them), in place of finding the runs from the axis, which reads the
    // whole file; they must add up to the header's count.
    static ostrel::Expected<RawColumns, LazyError> open(const std::string& path,
                                                        std::optional<std::span<const std::size_t>> run_points);

    RawColumns(RawColumns&&) noexcept;
    RawColumns& operator=(RawColumns&&) noexcept;
    ~RawColumns();

    const RawHeader& header() const;
    const std::vector<Variable>& variables() const;
    AnalysisKind analysis() const;
    bool is_complex() const;
    std::size_t points() const;
    // (first point, end point) of each run, end exclusive; one empty run
    // for a file without points.
    const std::vector<std::pair<std::size_t, std::size_t>>& runs() const;

    // Columns vars (each below variables().size()) of the points [from, to),
    // one list per entry of vars; from <= to <= points(). read_real is for
    // real files, read_complex for complex ones.
    ostrel::Expected<std::vector<std::vector<double>>, RawError> read_real(const std::vector<std::size_t>& vars,
                                                                           std::size_t from, std::size_t to) const;
    ostrel::Expected<std::vector<std::vector<Complex>>, RawError> read_complex(const std::vector<std::size_t>& vars,
                                                                               std::size_t from, std::size_t to) const;
    // read_real into lists kept from an earlier read: a run read in pieces
    // of one size allocates once.
    ostrel::Expected<void, RawError> read_real(const std::vector<std::size_t>& vars, std::size_t from, std::size_t to,
                                               std::vector<std::vector<double>>& out) const;

private:
    struct State;
    explicit RawColumns(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

}  // namespace ostrel_wave
