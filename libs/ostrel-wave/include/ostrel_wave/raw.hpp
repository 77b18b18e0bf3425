// The LTspice-compatible .raw waveform file: writer and whole-file reader.
//
// A file is a header of "Key: value" lines ending with "Binary:" or
// "Values:", then the data. Binary files have a UTF-16LE header and
// little-endian IEEE data, row after row (or column after column with the
// "fastaccess" flag); ASCII files have an 8-bit header with CR LF and one
// value per line. One file holds one plot, possibly several .step runs one
// after another. Header fields a Dataset has no field for travel in its
// metadata under the keys header_meta() makes, so a file read and written
// again keeps its header lines.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_support/expected.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_wave {

// The error of the .raw writer and both readers.
struct RawError {
    enum class Kind : std::uint8_t { Io, NoDataMarker, MissingField, BadField, BadAscii, UnknownPlot };
    Kind kind = Kind::Io;
    std::string field;  // Io: the OS error text; MissingField/BadField: the field name
    std::string value;  // BadField: the value; BadAscii: the token; UnknownPlot: the plot name

    static RawError io(std::string os_text) { return {Kind::Io, std::move(os_text), {}}; }
    std::string message() const;
};

struct RawWriteOptions {
    std::optional<std::string> date;     // replaces the Date value
    std::optional<std::string> command;  // replaces the Command value
    bool ascii = false;
    bool fastaccess = false;  // column-major; honoured only for real binary output
    bool nocompression = false;
    std::optional<bool> double_precision;  // absent: the metadata flags decide
};

// The complete file. Runs whose shape breaks the model (missing or short
// columns, a column form other than the first run's) are written as zeros
// or converted so the data always matches "No. Points".
std::string write_raw(const Dataset& ds, const RawWriteOptions& opts);
// The flag words in file order.
std::vector<std::string> raw_flags(const Dataset& ds, const RawWriteOptions& opts);
// Constant ratio but not constant step between the ends' neighbours.
bool is_log_spaced(const std::vector<double>& axis);
// "Thu Jan  1 00:00:00 1970" for 0; seconds already shifted to local time.
std::string ctime(std::int64_t seconds);
// ctime() of now in the system's local time zone.
std::string ctime_now();
// Writes to a temporary file beside path and renames it into place, so a
// reader holding the old file mapped keeps it and a failure leaves it whole.
ostrel::Expected<void, RawError> write_raw_file(const std::string& path, const Dataset& ds,
                                                const RawWriteOptions& opts);
// The same bytes under the temporary name only, not renamed:
// for a caller that replaces several files together (ostrel::fs::FileSet).
ostrel::Expected<ostrel::fs::PublishedFile, RawError> write_raw_unpublished(const std::string& path,
                                                                          const Dataset& ds,
                                                                          const RawWriteOptions& opts);

// Rows of a real binary .raw made ahead of their writing, on any thread
// (see RawStreamWriter::encode_rows).
struct RawRows {
    std::vector<char> bytes;
    std::size_t points = 0;
    std::size_t vars = 0;
    bool dbl = false;
};

// A binary .raw written while its points come, so that the file is mostly
// on disk by the end of a run: rows go to the temporary file behind room
// for a header foretold from a skeleton of the data set (its title,
// variables and metadata, no points; complex when it has a run of complex
// columns, all empty). finish() puts the complete data set's
// header in front when its rows are exactly the ones written and the header
// takes exactly that room; otherwise it fails and the caller writes the file
// whole (write_raw_unpublished), the streamed temporary being removed.
class RawStreamWriter {
public:
    static ostrel::Expected<RawStreamWriter, RawError> create(const std::string& path, const Dataset& skeleton,
                                                              const RawWriteOptions& opts);
    RawStreamWriter(RawStreamWriter&&) noexcept;
    RawStreamWriter& operator=(RawStreamWriter&&) noexcept;
    ~RawStreamWriter();

    // Points [from, to) of one run's columns (one per variable), appended as
    // rows; the first failure is kept for finish().
    void write_rows(const std::vector<std::vector<double>>& columns, std::size_t from, std::size_t to);
    // The same for n points of each column, from where its first one is.
    void write_rows(std::span<const double* const> columns, std::size_t n);
    // n points of real columns as the rows write_rows would append to a
    // file of this precision; needs no writer, so a producer makes them on
    // its own thread.
    static void encode_rows(std::span<const double* const> columns, std::size_t n, bool dbl, RawRows& out);
    // The precision of the rows: whether encode_rows for this file is to be
    // asked for doubles.
    bool double_precision() const;
    // Whether write_encoded takes these rows: they have this file's form.
    bool takes(const RawRows& rows) const;
    // Appends rows made by encode_rows, exactly as write_rows would have.
    void write_encoded(const RawRows& rows);
    // One point of a complex file, a value per variable.
    void write_row(std::span<const Complex> values);
    // The file under its temporary name, not renamed.
    ostrel::Expected<ostrel::fs::PublishedFile, RawError> finish(const Dataset& ds) &&;

    struct State;

private:
    explicit RawStreamWriter(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

enum class RawEncoding : std::uint8_t { Latin1, Utf16Le };

struct RawHeader {
    std::string title;
    std::string date;
    std::string plotname;
    std::vector<std::string> flags;  // lower-cased words
    std::string command;
    std::vector<std::string> backannotations;
    std::vector<std::pair<std::string, std::string>> aliases;  // (variable name, alias)
    std::vector<std::string> var_types;                        // as written
    std::vector<std::pair<std::string, std::string>> extra;    // other keys, as written
    std::optional<std::string> output;
    std::size_t n_vars = 0;  // corrected to the variable lines read
    std::uint64_t n_points = 0;
    double offset = 0.0;
    bool binary = true;
    RawEncoding encoding = RawEncoding::Latin1;
    std::size_t data_offset = 0;

    bool has_flag(std::string_view word) const;
};

struct RawHeaderRead {
    RawHeader header;
    std::vector<Variable> variables;
    std::vector<std::string> warnings;
};

struct RawFile {
    RawHeader header;
    Dataset dataset;
    std::vector<std::size_t> negative_time;  // file-wide point indices
    std::vector<std::string> warnings;
};

enum class RawMarker : std::uint8_t { None, Binary, Values };

ostrel::Expected<RawFile, RawError> read_raw(std::string_view bytes);
ostrel::Expected<RawFile, RawError> read_raw_file(const std::string& path);
ostrel::Expected<RawHeaderRead, RawError> read_header(std::string_view bytes);
RawMarker marker(std::string_view line);
ostrel::Expected<AnalysisKind, RawError> analysis_of(const RawHeader& h, const std::vector<Variable>& vars);
std::vector<std::pair<std::string, std::string>> header_meta(const RawHeader& h,
                                                              const std::vector<Variable>& vars);

using StepParams = std::vector<std::pair<std::string, double>>;
// One list per ".step " line of a simulation log. Values keep their scale
// suffixes: "R=1k" gives 1000.
std::vector<StepParams> parse_log_steps(std::string_view log_text);
// Attaches the steps when there is one per run; returns whether it did.
bool apply_log_steps(Dataset& ds, std::string_view log_text);

}  // namespace ostrel_wave
