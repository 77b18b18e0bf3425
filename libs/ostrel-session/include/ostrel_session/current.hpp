// Whether results answer for the design as it now stands.
//
// The session holds, beside each document, what its results were made of
// (the content hash of the design text a run simulated) and what it knows
// of the design's runs. `results_freshness` turns that into the one record
// every results read carries when its results are not of the design as it
// now stands; `Session::standing` is the only caller that gathers what it
// weighs, so every reader gets the same answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ostrel_session/jobs.hpp"
#include "ostrel_session/run.hpp"

namespace ostrel_session {

// Why results are not of the design as it now stands.
enum class Staleness : std::uint8_t { EditedSince, RunUnderWay, LastRunFailed, StoppedBeforeResult };

struct Freshness {
    Staleness why = Staleness::EditedSince;
    std::optional<JobId> job;  // the run under way
    std::string note;          // what the answer says, for a person or an agent
};

// What the session knows of a design's results and runs.
struct ResultsStand {
    bool have_results = false;
    // The design's text is not the one the results were made of.
    bool edited_since = false;
    // A run of the design under way, by its job when the session has one.
    bool running = false;
    std::optional<JobId> job;
    // How the latest run that ended went, and whether it left results.
    std::optional<RunStatus> last_status;
    bool last_left_results = true;
};

// One record, or none when the results are those of the design as it now
// stands. A run under way says so first (what is read is about to be
// replaced); then a last run that failed or stopped before any result
// (what is read is an earlier run's); then an edit since the run.
std::optional<Freshness> results_freshness(const ResultsStand& s);

// {"current": false, "reason": "edited_since" | "run_under_way" |
// "last_run_failed" | "stopped_before_result", "job": id (a run under way
// with a job), "note": text}.
nlohmann::ordered_json to_json(const Freshness& f);
std::string_view staleness_tag(Staleness s);

// Adds the record as member "freshness" of an answer object.
void mark_freshness(nlohmann::ordered_json& answer, const std::optional<Freshness>& f);

}  // namespace ostrel_session
