// The .osw results store: the simulator's own waveform file, written while a
// simulation runs and readable at any moment.
//
// Layout (little-endian): a 32-byte header ("OSTWAVE\0", version 1, complex
// flag, variable count, a word that is 1 while a live writer still owns the
// store and 0 once it is complete, metadata length), the metadata JSON padded
// to 8 bytes, then records back to back, each a 32-byte record header (tag,
// run, point count, payload length rounded up to 8) and its payload:
//   "RUN!"  opens a run; payload: JSON array of [name, value] step params
//   "CHNK"  points of the open run; payload: per variable its min and max,
//           then per variable its values (column after column)
//   "DIGI"  the open run's digital traces as a JSON array
//   "META"  metadata that replaces the header's (same JSON, plus "digital":
//           the digital traces of every run in run order), written when a
//           live store is finished with its final title and metadata
// There is no trailer: the file only grows by whole records, so a reader
// takes every complete record and stops in front of a cut one.
//
// Lifecycle of a writer: create() publishes the header and metadata under
// the path (written to a temporary name first and renamed, so an older store
// a reader still maps stays intact) marked as being written; begin_run() and
// push() add data, points wait in a buffer until a chunk is full, a run
// begins or flush(); finish() writes the last chunk, marks the store
// complete and closes. A store whose writer never finished (a killed run)
// stays marked as being written.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_support/expected.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_wave/dataset.hpp"

namespace ostrel_wave {

struct StoreError {
    enum class Kind : std::uint8_t { Io, NotStore, Version, Meta, Width, NoRun, Stopped };
    Kind kind = Kind::Io;
    std::string text;           // Io: the OS error text; Meta: the reason
    std::uint32_t version = 0;  // Version
    std::size_t expected = 0;   // Width
    std::size_t got = 0;        // Width

    static StoreError io(std::string os_text) { return {Kind::Io, std::move(os_text)}; }
    std::string message() const;
};

struct StoreMeta {
    std::string title;
    AnalysisKind analysis = AnalysisKind::Transient;
    std::vector<Variable> variables;
    std::vector<std::pair<std::string, std::string>> meta;
};

namespace detail {
// One value's share of a run's fingerprint: its bits mixed with its place
// (lane: variable, or for a complex value its real or imaginary part).
// Shares are summed, so chunks may be taken in any order. Both steps are
// one-to-one, so any single changed value changes the sum; one multiply
// keeps it cheap beside the copying it rides along with.
inline std::uint64_t value_print(double x, std::uint64_t lane, std::uint64_t point) {
    std::uint64_t z = std::bit_cast<std::uint64_t>(x) ^ (lane * 0x9E3779B97F4A7C15ull + point * 0xC2B2AE3D27D4EB4Full);
    z *= 0xBF58476D1CE4E5B9ull;
    return z ^ (z >> 31);
}
}  // namespace detail

// The shape of the stream into a live store of `variables` variables,
// decided here only. chunk_points: 256, or fewer for a wide store, whose
// chunk then holds about 4 MB of values (1 MB in a complex store), and at
// least 8 points (16 in a complex store); blocks cut on these chunks take a
// bounded number of bytes on their way to the file, however many signals a
// run has, and are cut alike in every run of a design. windows_take_turns:
// a real run's blocks are short and many (chunks under 256 points), so the
// engine fills one window while the other is written; a narrower run's few
// long blocks keep one window.
struct StreamShape {
    std::size_t chunk_points = 1;
    bool windows_take_turns = false;
};
StreamShape stream_shape(std::size_t variables, bool complex);

// Points turned into a store's chunk records ahead of their writing, on
// another thread than the writer's (see StoreWriter::encode_columns).
struct StoreChunks {
    std::string bytes;                  // the payloads, back to back
    std::vector<std::uint32_t> counts;  // points per chunk
    std::vector<std::uint64_t> prints;  // each chunk's share of the run's fingerprint
    std::uint64_t first = 0;            // the place in its run of the first point
    std::size_t columns = 0;
    std::size_t chunk_points = 0;       // the most points a chunk holds
    bool complex = false;               // laid out for a complex store
};

class StoreWriter {
public:
    static ostrel::Expected<StoreWriter, StoreError> create(
        const std::string& path, std::string title, AnalysisKind analysis,
        std::span<const Variable> variables, bool complex,
        std::vector<std::pair<std::string, std::string>> meta);
    StoreWriter(StoreWriter&&) noexcept;
    StoreWriter& operator=(StoreWriter&&) noexcept;
    // Hands buffered bytes to the OS; points not yet chunked are lost.
    ~StoreWriter();

    // Points per chunk from the next pushed point on; 0 counts as 1.
    void set_chunk_points(std::size_t n);
    // Ends the open run (its buffered points become its last chunk).
    ostrel::Expected<void, StoreError> begin_run(const std::vector<std::pair<std::string, double>>& params);
    // One point, one value per variable; opens run 0 when none is open.
    ostrel::Expected<void, StoreError> push(std::span<const double> values);
    ostrel::Expected<void, StoreError> push_complex(std::span<const Complex> values);
    // Points [from, to) of ready-made real columns, straight into chunks.
    ostrel::Expected<void, StoreError> write_columns(const std::vector<std::vector<double>>& columns,
                                                     std::size_t from, std::size_t to);
    // The same for n points of each column, from where its first one is:
    // what a caller passes on when the vectors holding them may change
    // meanwhile (beyond those points).
    ostrel::Expected<void, StoreError> write_columns(std::span<const double* const> columns, std::size_t n);
    // The chunks write_columns(columns, n) would write when the open run
    // holds `first` points, into out (its room is reused). Reads only what
    // the writer was created with, so it may run on another thread while
    // this writer writes.
    void encode_columns(std::span<const double* const> columns, std::size_t n, std::uint64_t first,
                        StoreChunks& out) const;
    // The same for a store of this form that set_chunk_points(chunk_points),
    // without a writer: a producer makes them on its own thread.
    static void encode_columns(std::span<const double* const> columns, std::size_t n, std::uint64_t first,
                               std::size_t chunk_points, bool complex, StoreChunks& out);
    // Whether write_chunks takes them now: the open run holds out.first
    // points and no pushed points wait.
    bool takes(const StoreChunks& chunks) const;
    // Writes encoded chunks exactly as write_columns would have.
    ostrel::Expected<void, StoreError> write_chunks(const StoreChunks& chunks);
    ostrel::Expected<void, StoreError> write_digital(const std::vector<DigitalTrace>& traces);
    ostrel::Expected<void, StoreError> flush();
    // The chunks written so far into the file, for readers; the points of a
    // chunk not yet full wait for it (a flush at a time the clock chose
    // would cut the chunk there, and two runs would differ).
    ostrel::Expected<void, StoreError> publish();
    // Consumes the writer whatever the outcome.
    ostrel::Expected<void, StoreError> finish() &&;
    // finish() that first gives the store its final title and metadata and
    // the digital traces of its runs (by run index), so that a live store
    // becomes the final one in place. The variables are those it was
    // created with (has_variables), written again with the metadata.
    ostrel::Expected<void, StoreError> finish_as(
        const std::string& title, std::span<const Variable> variables,
        const std::vector<std::pair<std::string, std::string>>& meta,
        const std::vector<std::vector<DigitalTrace>>& digital) &&;

    // True when every point pushed is in the store and the store holds
    // exactly this data set's variables, runs, step parameters and values
    // (title, metadata and digital traces aside). Told from what the writer
    // wrote, without reading the store back.
    bool holds(const Dataset& ds) const;
    // The same for a data set whose first prints.size() runs kept only their
    // axis: prints[i] is values_print() of run i as it was. Reads on at most
    // `threads` threads (0: as many as the cores).
    bool holds(const Dataset& ds, std::span<const std::uint64_t> prints, std::size_t threads = 0) const;
    // Whether these are the variables the writer was created with, told by
    // their fingerprint: the writer keeps no copy of them.
    bool has_variables(std::span<const Variable> variables) const;
    static std::uint64_t variables_print(std::span<const Variable> variables);
    // The runs in the store so far as runs whose values went as they were
    // written: step parameters, length and axis ends, and the fingerprint
    // of their values (Run::streamed_print), with an empty column per
    // variable. A data set of them stands for the store without its values
    // in memory, and holds() says yes to it.
    std::vector<Run> written_runs() const;
    // The fingerprint holds() compares a run's values by; none when the run
    // has not exactly `variables` columns of equal length.
    static std::optional<std::uint64_t> values_print(const Run& run, std::size_t variables);
    // The share in that fingerprint of variable `var`'s values at places
    // [first, first + values.size()) of a real run: shares add up, so a
    // producer that lets the values go as they come sums them on the way.
    // Inline: a wide run takes it for every few values of every signal.
    static std::uint64_t print_share(std::span<const double> values, std::size_t var, std::uint64_t first = 0) {
        std::uint64_t sum = 0;
        for (std::size_t k = 0; k < values.size(); ++k) sum += detail::value_print(values[k], var, first + k);
        return sum;
    }
    // The share of one point of a complex run: its value per variable.
    static std::uint64_t print_share(std::span<const Complex> row, std::uint64_t point);

    // Points not yet turned into a chunk. A chunk whose write fails is never
    // lost: it stays here as points, or, when part of it already reached the
    // file, as bytes in the output buffer; flush() retries either way.
    std::size_t pending() const;

    struct State;  // opaque; defined with the implementation

private:
    friend ostrel::Expected<ostrel::fs::PublishedFile, StoreError> write_dataset_unpublished(
        const std::string& path, const Dataset& ds, const std::atomic<bool>* stop);
    explicit StoreWriter(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

// Writes a whole dataset under a temporary name and renames it onto path
// once complete; on failure the old file at path is left untouched.
ostrel::Expected<void, StoreError> write_dataset(const std::string& path, const Dataset& ds);
// The same under the temporary name only, not renamed. A set stop flag ends
// the writing between runs with a Stopped error, the temporary removed.
ostrel::Expected<ostrel::fs::PublishedFile, StoreError> write_dataset_unpublished(
    const std::string& path, const Dataset& ds, const std::atomic<bool>* stop = nullptr);

struct ChunkRef {
    std::uint64_t offset = 0;  // file offset of the payload
    std::uint64_t points = 0;
    std::uint64_t start = 0;   // index within the run of the first point
};

struct RunInfo {
    std::vector<std::pair<std::string, double>> params;
    std::vector<ChunkRef> chunks;
    std::vector<DigitalTrace> digital;
    std::uint64_t points = 0;
};

// A store mapped as it was when opened; records appended later are seen by
// opening it again. Read operations take a run index below runs().size()
// and a variable index below the variable count.
class StoreReader {
public:
    static ostrel::Expected<StoreReader, StoreError> open(const std::string& path);
    StoreReader(StoreReader&&) noexcept;
    StoreReader& operator=(StoreReader&&) noexcept;
    ~StoreReader();

    const std::string& path() const;
    const StoreMeta& meta() const;
    const std::vector<RunInfo>& runs() const;
    bool is_complex() const;
    // Its writer has not finished it: the run is going on, or was killed.
    bool being_written() const;
    // Why the records stop before the end of the file (a record cut short,
    // or one that does not fit the store), when they do: what follows is
    // not read.
    std::optional<std::string> stopped_early() const;
    // True when the store holds exactly this data set's variables, runs,
    // step parameters and values (title, metadata and digital traces aside).
    bool holds(const Dataset& ds) const;

    // Values of points [from, to) that exist (real parts in a complex store).
    std::vector<double> read_range(std::size_t run, std::size_t var, std::uint64_t from, std::uint64_t to) const;
    std::vector<double> read_column(std::size_t run, std::size_t var) const;
    // Points [from, from + count) written straight into re[0..) and, when im
    // is given, their imaginary parts into im[0..) (0 in a real store), with
    // no buffer of its own. Returns how many points exist there; the places
    // past them are left untouched.
    std::size_t read_into(std::size_t run, std::size_t var, std::uint64_t from, std::size_t count, double* re,
                          double* im = nullptr) const;
    // read_into, and then the file's pages it read are no longer mapped in:
    // a pass over long columns a stretch at a time keeps none of them in
    // memory.
    std::size_t read_into_released(std::size_t run, std::size_t var, std::uint64_t from, std::size_t count,
                                   double* re) const;
    // Points [from, from + count) appended to out as little-endian binary64,
    // their real parts or (imaginary set) their imaginary parts, copied from
    // the file without an intermediate buffer. Returns how many points exist
    // there; nothing is appended for the others.
    std::size_t append_le(std::size_t run, std::size_t var, std::uint64_t from, std::size_t count, std::string& out,
                          bool imaginary = false) const;
    // Imaginary parts 0 in a real store.
    std::vector<Complex> read_column_complex(std::size_t run, std::size_t var) const;
    Dataset to_dataset() const;

private:
    struct State;
    explicit StoreReader(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

}  // namespace ostrel_wave
