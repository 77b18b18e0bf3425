// The one keeper of simulation jobs. A process holds one and shares it: in the
// desktop program the agent session's mirror, the desktop's commands and the
// live agent bridge start, list and stop their jobs in the same keeper, so a
// run started by one is seen by the others. A job is given an id, a
// document, a path and a key; its work reports through the run control the
// keeper hands it, so progress, pause and stop are reachable from any thread
// while it runs. Work runs on a worker thread of its own (start) or on the
// calling thread, which then waits for it (run). A finished job keeps its
// summary for queries, up to a bound, oldest dropped first.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ostrel_session/run.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_session {

namespace fs = std::filesystem;
using DocId = std::uint64_t;
using JobId = std::uint64_t;

enum class JobState : std::uint8_t { Running, Finished };

struct JobInfo {
    JobId id = 0;
    DocId doc = 0;
    fs::path path;
    std::string key;
    JobState state = JobState::Running;
    double progress = 0;
    double x = 0;
    // Time spent running, pauses left out.
    double elapsed_s = 0;
    std::optional<RunSummary> summary;
    std::uint64_t step = 0;
    std::uint64_t steps = 0;
    std::optional<double> x_end;
    bool paused = false;
};

struct JobRequest {
    DocId doc = 0;  // 0: the job belongs to no document
    fs::path path;
    // Two running jobs never share a key (empty: only the document counts).
    std::string key;
    // Whether the finished output waits for take_finished; else only its
    // summary is kept.
    bool hand_over = true;
};

class JobKeeper {
public:
    using Work = std::function<RunOutput(const RunControl&)>;
    // Called from the job's own thread, except `started`.
    struct Hooks {
        std::function<void(JobId, DocId)> started;
        std::function<void(JobId, double fraction, double x)> progress;
        std::function<void(JobId, DocId, RunStatus)> finished;
    };

    // `wait_on_close`: whether closing waits for running work; a keeper whose
    // work cannot be stopped (it waits on another program) lets it finish
    // unseen instead.
    explicit JobKeeper(std::size_t finished_kept = 64, bool wait_on_close = true);
    ~JobKeeper();
    JobKeeper(const JobKeeper&) = delete;
    JobKeeper& operator=(const JobKeeper&) = delete;

    // Refused while a job of the same document ("document 1 is already
    // simulating (job 3)") or key ("<path> is already simulating") runs.
    ostrel::Expected<JobId, std::string> start(JobRequest request, Work work, Hooks hooks = {});
    // Runs on the calling thread; of the hooks only `progress` is called.
    ostrel::Expected<RunOutput, std::string> run(JobRequest request, const Work& work, Hooks hooks = {});

    // Outputs of finished jobs nobody took yet, oldest first.
    std::vector<std::pair<JobId, RunOutput>> take_finished();

    std::optional<JobInfo> info(JobId id) const;
    std::vector<JobInfo> list() const;
    std::optional<JobId> latest(DocId doc) const;
    // The running job of a key.
    std::optional<JobId> running(std::string_view key) const;
    bool cancel(JobId id);
    bool pause(JobId id, bool paused);
    // Stops every running job as cancel() does and waits until each has
    // ended: what it computed written, marked partial, its temporaries and
    // lock gone. The jobs stay known; for a program asked to end (SIGTERM).
    void stop_running();

    // Stops every running job and forgets every job; waits for the work
    // when the keeper does so on close.
    void clear();
    // The same for the jobs of documents only: a session or mirror whose
    // document ids end leaves the document-less jobs of others running.
    void clear_documents();

private:
    struct Record;
    using Clock = std::chrono::steady_clock;

    ostrel::Expected<std::shared_ptr<Record>, std::string> admit(JobRequest request, JobId& id);
    static RunControl control(const std::shared_ptr<Record>& record, JobId id, const Hooks& hooks);
    static RunStatus finish(Record& r, RunOutput& out, bool keep_output);
    static JobInfo info_of(JobId id, Record& r);
    // Finished threads to join, and finished jobs over the bound dropped;
    // under the lock.
    std::vector<std::thread> reap();
    void drop(bool documents_only);

    mutable std::mutex mutex_;
    std::map<JobId, std::shared_ptr<Record>> jobs_;
    std::map<JobId, std::thread> threads_;
    JobId next_ = 1;
    std::size_t finished_kept_;
    bool wait_on_close_;
};

}  // namespace ostrel_session
