// The binary waveform message ("OSWV"): a JSON header describing a result
// set, then its samples as little-endian doubles, column after column, the
// block starting at a multiple of 8 so each column can be viewed in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_app_engine/engine.hpp"
#include "ostrel_wave/dataset.hpp"
#include "ostrel_wave/lazy.hpp"

namespace ostrel_app_engine {

namespace wavebin {

// The message of a complete result set, with what its reader warned of
// ("warnings", only when there are any) and, read from a file, the file's
// stamp as it was read ("stamp", see stamp_json).
std::string encode(const ostrel_wave::Dataset& ds, const std::vector<std::string>& warnings = {},
                   const std::optional<ostrel::fs::FileStamp>& stamp = std::nullopt);
// The message of the store at path carrying, per run, the points after the
// `have` counts the caller holds (missing entries count 0).
Result<std::string> encode_live(const std::string& store_path, const std::vector<std::uint64_t>& have);

// The part of a live message a watcher asked for: only the listed columns
// (the axis always, indices past the last variable left out; the header's
// "columns" names them) and at most max_values samples, taken run by run.
struct LiveSelect {
    std::vector<std::uint64_t> columns;
    std::size_t max_values = 0;  // 0: no limit
};
struct LiveSlice {
    std::string bytes;
    // Per run, the points the receiver holds once it took this message.
    std::vector<std::uint64_t> ends;
    // Points are left out that the store already holds.
    bool more = false;
    // A run is still writing the store (a finished one is an earlier run's).
    bool growing = false;
};
Result<LiveSlice> encode_live(const std::string& store_path, const std::vector<std::uint64_t>& have,
                              const LiveSelect& select);
// A fill: the selected columns only, no axis, up to `until` points per run
// (missing entries 0), for a receiver that holds the axis and its other
// columns that far already; the header says "fill".
Result<LiveSlice> encode_live_fill(const std::string& store_path, const std::vector<std::uint64_t>& have,
                                   const LiveSelect& select, const std::vector<std::uint64_t>& until);

// The lazy header of a file read column by column: the description of the
// whole message with "lazy" true, followed by the axis of every run only.
// Without the axis ("axis" false in the header), the reader asks for it as
// column 0, in pieces like any other. "singles" lists the columns the file
// stores as singles, which their replies carry as singles too. "stamp" is
// the file's as it was read, which column requests send back.
std::string encode_lazy_header(const ostrel_wave::LazyRaw& raw, bool with_axis = true,
                               const std::optional<ostrel::fs::FileStamp>& stamp = std::nullopt);
// One column of every run as bare doubles (little-endian singles for a
// column the header lists in "singles"); for a complex file (var > 0) all
// real parts, then all imaginary parts. "no variable N" past the end.
Result<std::string> encode_column(const ostrel_wave::LazyRaw& raw, std::uint64_t var);
// The points [from, from + count) of that column (runs one after another),
// so a large column crosses to the page in pieces that are each quick to
// take; a piece past the last point fails with "no points N to M".
Result<std::string> encode_column(const ostrel_wave::LazyRaw& raw, std::uint64_t var, std::uint64_t from,
                                  std::uint64_t count);

std::string_view analysis_name(ostrel_wave::AnalysisKind k);
std::string_view kind_name(ostrel_wave::VarKind k);
// The variables as the page reads them: name, kind and, when it has one, the
// unit of their kind (ostrel_wave::unit_of), so the page keeps no table of its own.
Json variables_json(const std::vector<ostrel_wave::Variable>& vars);

}  // namespace wavebin

// A .raw file, with the .step values of its .log attached when it has
// several runs.
Result<ostrel_wave::Dataset> read_waveform(const std::string& path);
// The same, with what the reader noticed in the file (a file cut short, a
// header that does not match its data) added to warnings.
Result<ostrel_wave::Dataset> read_waveform(const std::string& path, std::vector<std::string>& warnings);
// UTF-16LE when the second byte is 0, otherwise UTF-8; bad sequences become
// U+FFFD.
std::string decode_log(std::string_view bytes);
// The results store beside a design.
std::filesystem::path store_path_for(const std::filesystem::path& design);

}  // namespace ostrel_app_engine
