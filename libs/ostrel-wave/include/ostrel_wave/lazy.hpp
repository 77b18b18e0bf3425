// Column-by-column reading of large binary .raw files.
//
// open() maps the file, parses the header and reads only the axis to find
// the runs; every other column is read from the mapping when asked for.
// The object never changes after open(), so any number of threads may read
// columns at once. ASCII and operating-point files are refused: they are
// small, and read_raw() reads them whole.
#pragma once

#include <memory>
#include <optional>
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

}  // namespace ostrel_wave
