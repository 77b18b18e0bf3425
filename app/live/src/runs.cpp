// Agent-started runs in the window: jobs of the job keeper whose work waits
// for the window's answer, and the summaries made of that answer.
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "ostrel_live/live.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_wave/meas/values.hpp"

namespace ostrel_mcp::live {

namespace {

// Starts a simulation in the window as a job and turns its outcome into a run summary. start_run
// refuses what cannot be run, then hands the job keeper a work function that sends "run" and
// blocks until the answer comes, while a second thread polls progress at this interval. The
// summary is the one the frontend keeps under the answer's run id, or else is built from the
// answer by summary_from_app, or by failed_summary when the request itself failed. job_info
// separately overlays the window's current progress on a running job.
constexpr std::chrono::milliseconds PROGRESS_POLL{50};

std::optional<std::uint64_t> count_member(const Json& v, std::string_view key) {
    return backend::count_arg(v, key);
}

std::optional<std::string> text_member(const Json& v, std::string_view key) { return backend::str_arg(v, key); }

}  // namespace

// Also the base for summary_from_app, which passes any status, successful ones included, and then
// removes the error parts that do not apply.
sess::RunSummary failed_summary(const std::string& path, sess::RunStatus status, const std::string& message) {
    sess::RunSummary s;
    s.input = fs::path(path);
    s.status = status;
    s.error = message;
    sess::diag::Diagnostic d;
    d.severity = sess::diag::Severity::Error;
    d.code = "run";
    d.message = message;
    s.diagnostics.push_back(std::move(d));
    s.precision = "single";
    return s;
}

sess::RunSummary summary_from_app(const std::string& path, const Json& answer) {
    sess::RunStatus status = sess::RunStatus::Failed;
    bool named = false;
    if (const Json* st = member(answer, "status"))
        if (auto parsed = sess::run_status_from_json(*st)) {
            status = *parsed;
            named = true;
        }
    // A recognised status wins over "ok": "cancelled" with ok true stays Cancelled. With neither a
    // known status nor ok true, the run counts as Failed.
    if (!named && backend::bool_arg(answer, "ok") == true) status = sess::RunStatus::Ok;
    std::string message = text_member(answer, "error").value_or("");
    sess::RunSummary s = failed_summary(path, status, message);
    // failed_summary filled in an error and a diagnostic even for an empty message; without this a
    // successful run would carry both.
    if (message.empty()) {
        s.error.reset();
        s.diagnostics.clear();
    }
    if (const Json* diags = member(answer, "diagnostics"); diags && diags->is_array()) {
        std::vector<sess::diag::Diagnostic> list;
        bool ok = true;
        for (const Json& d : *diags) {
            auto r = sess::diag::diagnostic_from_json(d);
            if (!r) {
                ok = false;
                break;
            }
            list.push_back(std::move(*r));
        }
        // All or nothing: one unreadable entry drops the whole list and keeps the diagnostic made
        // from "error". A readable list replaces that diagnostic, even when it is empty.
        if (ok) s.diagnostics = std::move(list);
    }
    s.analysis = text_member(answer, "analysis");
    // A missing or unusable count becomes 0, so "steps" of -1 is read as 0.
    s.steps = count_member(answer, "steps").value_or(0);
    s.points = count_member(answer, "points").value_or(0);
    if (const Json* ms = member(answer, "elapsedMs"); ms && ms->is_number()) s.timing.total_ms = ms->get<double>();
    if (auto p = text_member(answer, "rawPath")) s.files.raw = fs::path(*p);
    if (auto p = text_member(answer, "opRawPath")) s.files.op_raw = fs::path(*p);
    if (auto p = text_member(answer, "logPath")) s.files.log = fs::path(*p);
    if (const Json* ms = member(answer, "measurements"); ms && ms->is_array()) {
        std::vector<ostrel_wave::meas::MeasValue> list;
        bool ok = true;
        for (const Json& m : *ms) {
            auto r = ostrel_wave::meas::meas_value_from_json(nlohmann::json(m));
            if (!r) {
                ok = false;
                break;
            }
            list.push_back(std::move(*r));
        }
        // As with the diagnostics, one bad entry leaves out every measurement rather than giving a
        // partial list.
        if (ok) s.measurements = std::move(list);
    }
    return s;
}

sess::JobInfo job_info(Frontend& frontend, sess::JobInfo job) {
    // Progress is looked up by path, not by job, so a finished job must keep its own recorded
    // values instead of taking those of a later run on the same path.
    if (job.state == sess::JobState::Running)
        if (auto p = frontend.progress(ostrel::encoding::to_valid_utf8(job.path.native()))) {
            job.progress = p->fraction;
            job.x = p->x;
            job.step = p->step;
            job.steps = p->steps;
            job.paused = p->paused;
            job.x_end = p->x_end;
        }
    return job;
}

ostrel::Expected<std::uint64_t, std::string> LiveBackend::start_run(sess::DocId id) {
    auto key = key_of(id);
    if (!key) return ostrel::unexpected(std::string("document is not open in the app"));
    auto si = session().info(id);
    if (!si) return ostrel::unexpected(si.error().message());
    if (si->kind == sess::FileKind::Results) return ostrel::unexpected(std::string("cannot simulate a results file"));
    // The window's own path is preferred, since the same string is later the key for asking its
    // progress.
    const FeDoc* d = fe_doc(id);
    std::string path = d && d->path ? *d->path : ostrel::encoding::to_valid_utf8(si->path.native());
    if (auto running = jobs_->latest(id))
        if (auto j = jobs_->info(*running); j && j->state == sess::JobState::Running)
            return ostrel::unexpected("document " + std::to_string(id) + " is already simulating (job " +
                                      std::to_string(*running) + ")");
    // Catches a run that the job keeper does not know of, such as one started in the window
    // itself.
    if (frontend_->progress(path)) return ostrel::unexpected(path + " is already simulating");

    sess::JobRequest request;
    request.doc = id;
    request.path = fs::path(path);
    request.hand_over = false;
    sess::JobKeeper::Hooks hooks;
    // The hooks hold the subscribers themselves, not this backend, so they do not reach through it
    // when a job starts or ends.
    hooks.started = [subs = subscribers_](sess::JobId job, sess::DocId doc) {
        sess::emit(*subs, sess::Event{sess::event::JobStarted{job, doc}});
    };
    hooks.finished = [subs = subscribers_](sess::JobId job, sess::DocId doc, sess::RunStatus status) {
        sess::emit(*subs, sess::Event{sess::event::JobFinished{job, doc, status}});
    };
    // The run is the window's; the job waits for its answer.
    auto work = [key = *key, path, frontend = frontend_](const sess::RunControl& control) {
        Json params = Json::object();
        params["key"] = key;
        // The job keeps the progress the window's run reached, as a run of
        // its own would: a stopped run is told at the fraction it came to.
        // The watcher is stopped and joined however the request ends.
        std::jthread watcher([&](std::stop_token stop) {
            std::mutex mu;
            std::condition_variable_any tick;
            std::unique_lock lock(mu);
            while (!stop.stop_requested()) {
                if (auto p = frontend->progress(path); p && control.progress && *control.progress)
                    (*control.progress)(p->fraction, p->x);
                // Nothing notifies this condition variable and the predicate is always false, so
                // the wait ends only at the poll interval or, at once, on a stop request.
                tick.wait_for(lock, stop, PROGRESS_POLL, [] { return false; });
            }
        });
        auto answer = frontend->request("run", std::move(params), RUN_LIMIT);
        // Joining before the outcome is built means no progress report can come after it. If the
        // request throws, the jthread destructor does the same.
        watcher.request_stop();
        watcher.join();
        sess::RunOutput out;
        if (!answer) {
            // Invalid marks a run the window gave no answer for, as distinct from Failed, which an
            // answer can report.
            out.summary = failed_summary(path, sess::RunStatus::Invalid, answer.error());
        } else if (auto run = count_member(*answer, "runId"); auto kept = run ? frontend->run_summary(*run) : std::nullopt) {
            // The engine's own summary of exactly this run, named by its id.
            out.summary = std::move(*kept);
        } else {
            // Reached when the answer has no run id or its summary is no longer kept: with only
            // run 7 kept, an answer naming run 8 is read for its own status and error.
            out.summary = summary_from_app(path, *answer);
        }
        return out;
    };
    return jobs_->start(std::move(request), std::move(work), std::move(hooks));
}

}  // namespace ostrel_mcp::live
