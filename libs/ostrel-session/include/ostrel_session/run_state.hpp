// How the run that made a data set ended, kept in the data set itself.
//
// Every run that writes results publishes <base>.run after every other file
// of its set: which run it was, what it simulated, how it ended and the
// stamp of each file it put in place. A reader that finds the files it pairs
// (a .raw and its .log) carrying the record's stamps reads one run's set; a
// reader between two renames of a set being published, or beside files of
// another program, finds they do not. The lock of the design's runs tells a
// live writer from one that was killed, whose leftovers the next reader
// removes and names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_support/expected.hpp"
#include "ostrel_support/file_stamp.hpp"

namespace ostrel_session {

namespace fs = std::filesystem;

// Unknown: no record says (files of an older program or made by hand).
enum class RunEnd : unsigned char { Complete, Stopped, Failed, BeingWritten, Unknown };
std::string_view run_end_name(RunEnd end);  // "complete", "stopped", ...

struct RunRecord {
    std::string run_id;
    // ostrel::fs::content_hash of the design text the run simulated (the
    // text it was given, or its file's bytes), and of the netlist made of it.
    std::uint64_t design_hash = 0;
    std::uint64_t netlist_hash = 0;
    RunEnd end = RunEnd::Unknown;  // Complete, Stopped or Failed
    // Of a partial set: "by the user", "by its time limit", "by a failure",
    // and the last x reached when known.
    std::string stopped_by;
    std::optional<double> stopped_at;
    // The run was stopped after solving its operating point, before
    // writing it.
    bool op_not_written = false;
    // Seconds the run took, the figure its .log gives as "Total elapsed
    // time"; none in records of older programs.
    std::optional<double> elapsed;
    // The files it put in place ("raw", "op.raw", "osw", "db", "log"), as
    // published.
    std::map<std::string, ostrel::fs::FileStamp> files;
};

// What <base>.run holds: the run whose data set is in place, and a later
// run that left none (it failed, or was stopped before any result) and may
// have replaced the .log only.
struct RunFile {
    std::optional<RunRecord> data;
    std::optional<RunRecord> last_run;
};

fs::path run_record_path(const fs::path& base);
// None when there is no record; a record there that cannot be read (too
// large, not JSON, of another format) is refused in words naming it and
// what to do.
ostrel::Expected<std::optional<RunFile>, std::string> read_run_file(const fs::path& base);
// Published under a temporary name; the reason when it cannot be written.
std::optional<std::string> write_run_file(const fs::path& base, const RunFile& file);
// A name for a run no other run has.
std::string new_run_id();

// A partial set's own words, "the run was stopped by the user at 0.716782",
// as its log's last line reads back.
std::string stopped_words(const RunRecord& r);

struct DataSetState {
    // Of the data set the file asked about holds; BeingWritten while a live
    // run writes that file, Unknown when no record names it.
    RunEnd end = RunEnd::Unknown;
    // A record names the file: `data` is of the run that wrote it, and
    // `end` says how that run ended.
    bool named() const {
        return data && (end == RunEnd::Complete || end == RunEnd::Stopped || end == RunEnd::Failed);
    }
    bool writing = false;  // a live process holds the design's run lock now
    std::optional<RunRecord> data;
    std::optional<RunRecord> last_run;
    // The file asked about and the .log in place are of one run's set
    // (or no record claims either).
    bool paired = true;
    // The .log in place was written by `last_run`, not by the run of the data.
    bool log_of_last_run = false;
    // Why the data are not whole, as readers say it: "partial: the run was
    // stopped by the user at 0.716782", "being written: a run is writing
    // these results now". None for a complete set.
    std::optional<std::string> note;
    // What a killed run left and this call removed or put back, in words.
    std::vector<std::string> recovered;
    // The record beside the file is there but cannot be read (read_run_file's
    // words): the state is then as if there were none.
    std::optional<std::string> record_problem;
    // A killed run's leftovers are there, not looked into (asked without
    // `recover`).
    bool leftovers = false;
    // The stamps seen of the file asked about and of the .log.
    std::optional<ostrel::fs::FileStamp> file_stamp, log_stamp;
};

// The one answer to "what is this data set's end state, and is a run
// writing it now?" for a results file (<base>.raw, <base>.osw or
// <base>.op.raw). With `recover`, and no live run holding the lock, a killed
// run's leftovers go first: the results store it set aside comes back, its
// temporaries and its lock file are removed, each said in `recovered`.
DataSetState data_set_state(const fs::path& results_file, bool recover = true);

// The leftovers of a killed run of `base`, removed or put back, said in
// words; the caller holds the design's run lock (taken from `left_by`, the
// killed holder, when it knows it).
std::vector<std::string> recover_abandoned_run(const fs::path& base, std::optional<long> left_by);

// <base> of a results file: /d/rc for /d/rc.raw, /d/rc.op.raw, /d/rc.osw.
fs::path results_base(const fs::path& results_file);

}  // namespace ostrel_session
