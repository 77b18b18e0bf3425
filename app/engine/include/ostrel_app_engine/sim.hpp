// Simulation jobs: one running simulation per design, with progress, stop
// and pause reachable from other threads while "sim_run" waits for its run,
// and the last run summary of every design. The jobs are kept by the
// program's one job keeper, which the live agent bridge shares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_app_engine/args.hpp"
#include "ostrel_session/config.hpp"
#include "ostrel_session/jobs.hpp"
#include "ostrel_session/run.hpp"

namespace ostrel_app_engine::sim {

namespace fs = std::filesystem;

struct ProgressInfo {
    bool running = false;
    std::optional<std::string> path;
    double fraction = 0;
    double x = 0;
    std::optional<double> xEnd;
    std::uint64_t step = 0;
    std::uint64_t steps = 0;
    bool paused = false;
    double elapsedMs = 0;
    std::uint64_t jobs = 0;
};

Json to_json(const ProgressInfo& p);

// The program's job keeper: the desktop's runs are its jobs of no document,
// named by design key.
const std::shared_ptr<ostrel_session::JobKeeper>& keeper();

// The design key: the lexical absolute path (no links resolved).
std::string key(std::string_view path);

ostrel_session::config::SessionConfig session_config(const LibArgs& lib);
// Library fields read from a JSON value; unreadable counts as defaults.
ostrel_session::config::SessionConfig config_for(const Json& value);

std::optional<ostrel_session::RunSummary> last_summary(const fs::path& design);
// The summary of one run by the id its sim_run answer carries (`runId`), while
// it is among the latest kept.
std::optional<ostrel_session::RunSummary> run_summary(std::uint64_t run);
std::optional<ProgressInfo> running(const fs::path& design);
bool stop_path(const fs::path& design);

// Told a running sim_run's progress (its progress record with `runId`), at
// most every PROGRESS_EVENT_MS per run, from the run's thread. The desktop
// turns it into the page's "sim-progress" event.
inline constexpr int PROGRESS_EVENT_MS = 50;
void set_progress_listener(std::function<void(const Json&)> listener);

// The commands.
Result<Json> run(const RunArgs& args);
ProgressInfo progress(const std::optional<std::string>& path);
bool stop(const std::optional<std::string>& path);
bool pause(const std::optional<std::string>& path, bool paused);
std::vector<ProgressInfo> jobs();
// Asks every job still running to stop as "sim_stop" does, the agents' jobs
// too (the program is ending); whether any was still running.
bool stop_all();

Result<Json> live(const LiveArgs& args);
Result<Json> expanded_listing(const ListingArgs& args);
Result<Json> meas_run(const MeasArgs& args);
// How the data set at a results file ended, as the run record beside it
// says: {"end": "complete" | "stopped" | "failed" | "being written" |
// "unknown", "stoppedAt": x of a partial set or null, "lastRun": how a later
// run that left no data set ended, or null, "writing": a run holds the
// design's lock now, "elapsedMs": how long the run of the data set took, or
// null when no record says}.
Json results_state(const std::string& results_file);

// What runs a design; the pipeline unless a test puts something else here.
using Runner = std::function<ostrel_session::RunOutput(
    const fs::path&, const std::optional<std::string>&, const ostrel_session::config::SessionConfig&,
    ostrel_schematic::library::SymbolLibrary&, const ostrel_session::RunOptions&,
    const ostrel_session::RunControl&)>;
void set_runner(Runner runner);

}  // namespace ostrel_app_engine::sim
