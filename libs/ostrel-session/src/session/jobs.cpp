// Simulation jobs: each run goes on a worker thread of its own; progress
// flows back through the job's shared record and as events, and a finished
// run is taken over (joined and installed on its document) the next time
// the session looks at its jobs.
#include <pthread.h>

#include <system_error>

#include "ostrel_session/pipeline.hpp"
#include "ostrel_session/session/session.hpp"

namespace ostrel_session {

namespace lib = ostrel_schematic::library;
using ops::Json;

namespace {

SessionError unknown_job(JobId id) { return SessionError::not_found("job " + std::to_string(id)); }

// The last job_progress event of a job: when, and at which fraction.
struct Throttle {
    std::mutex mutex;
    std::chrono::steady_clock::time_point last;
    double fraction = -1.0;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    if (ns < 0) return 0.0;
    return static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
}

}  // namespace

Session::~Session() {
    // Runs still going are stopped and waited for, so no worker outlives
    // the session that started it.
    for (auto& [id, j] : jobs_) {
        if (!j.handle.joinable()) continue;
        j.cancel->store(true);
        j.pause->store(false);
        j.handle.join();
    }
    // Subscribers waiting for events learn that none will come.
    if (!subscribers_) return;
    std::lock_guard lock(subscribers_->mutex);
    for (auto& ch : subscribers_->channels) {
        std::lock_guard cl(ch->mutex);
        ch->sender_gone = true;
        ch->ready.notify_all();
    }
}

ostrel::Expected<std::pair<fs::path, std::string>, SessionError> Session::run_input(DocId id) const {
    auto d = doc(id);
    if (!d) return ostrel::unexpected(d.error());
    if ((*d)->kind == FileKind::Results)
        return ostrel::unexpected(SessionError::message_only("cannot simulate a results file"));
    auto t = text(id);
    if (!t) return ostrel::unexpected(t.error());
    return std::make_pair((*d)->path, std::move(*t));
}

ostrel::Expected<JobId, SessionError> Session::start_run(DocId id, const RunOptions& options) {
    poll_jobs();
    for (const auto& [jid, j] : jobs_)
        if (j.doc == id && !j.done)
            return ostrel::unexpected(SessionError::message_only(
                "document " + std::to_string(id) + " is already simulating (job " + std::to_string(jid) + ")"));
    auto input = run_input(id);
    if (!input) return ostrel::unexpected(input.error());
    JobId jid = next_job_++;

    auto shared = std::make_shared<JobShared>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto pause = std::make_shared<std::atomic<bool>>(false);
    auto throttle = std::make_shared<Throttle>();
    throttle->last = std::chrono::steady_clock::now();
    auto subs = subscribers_;
    auto library = library_;

    RunControl control;
    control.cancel = cancel;
    control.pause = pause;
    control.progress = std::make_shared<std::function<void(double, double)>>(
        [shared, throttle, subs, jid](double fraction, double x) {
            {
                std::lock_guard lock(shared->mutex);
                shared->progress = fraction;
                shared->x = x;
            }
            std::lock_guard lock(throttle->mutex);
            auto now = std::chrono::steady_clock::now();
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - throttle->last).count();
            if (ms >= 100 || fraction - throttle->fraction >= 0.05) {
                throttle->last = now;
                throttle->fraction = fraction;
                ostrel_session::emit(*subs, event::JobProgress{jid, fraction, x});
            }
        });
    control.detail = std::make_shared<std::function<void(const ProgressDetail&)>>([shared](const ProgressDetail& d) {
        std::lock_guard lock(shared->mutex);
        shared->x_end = d.x_end;
        shared->step = d.step;
        shared->steps = d.steps;
    });

    std::thread worker;
    try {
        worker = std::thread([path = input->first, text = std::move(input->second), cfg = config_, library, options,
                              control, shared, subs, jid, doc = id]() {
            RunOutput out = pipeline::run(path, text, cfg, *library, options, control);
            RunStatus status = out.summary.status;
            {
                std::lock_guard lock(shared->mutex);
                shared->output = std::move(out);
                shared->progress = 1.0;
            }
            ostrel_session::emit(*subs, event::JobFinished{jid, doc, status});
        });
    } catch (const std::system_error& e) {
        return ostrel::unexpected(SessionError::io(e.code()));
    }
    std::string name = "ostrel-job-" + std::to_string(jid);
    name.resize(std::min<std::size_t>(name.size(), 15));
    pthread_setname_np(worker.native_handle(), name.c_str());

    Job job;
    job.path = input->first;
    job.started = throttle->last;
    job.shared = shared;
    job.cancel = cancel;
    job.pause = pause;
    job.id = jid;
    job.doc = id;
    job.handle = std::move(worker);
    jobs_.emplace(jid, std::move(job));
    emit(event::JobStarted{jid, id});
    return jid;
}

void Session::poll_jobs() {
    std::vector<JobId> ready;
    for (auto& [id, j] : jobs_) {
        if (j.done) continue;
        std::lock_guard lock(j.shared->mutex);
        if (j.shared->output) ready.push_back(id);
    }
    for (JobId id : ready) {
        Job& j = jobs_.at(id);
        j.done = true;
        RunOutput out;
        {
            std::lock_guard lock(j.shared->mutex);
            out = std::move(*j.shared->output);
            j.shared->output.reset();
        }
        if (j.handle.joinable()) j.handle.join();
        j.summary = install(j.doc, std::move(out));
    }
    // Finished jobs are kept for queries up to a bound, oldest dropped first.
    std::size_t finished = 0;
    for (const auto& [id, j] : jobs_) finished += j.done ? 1 : 0;
    for (auto it = jobs_.begin(); it != jobs_.end() && finished > limits_.finished_jobs;) {
        if (it->second.done) {
            it = jobs_.erase(it);
            --finished;
        } else {
            ++it;
        }
    }
}

RunSummary Session::install(DocId id, RunOutput output) {
    RunSummary summary = output.summary;
    auto it = docs_.find(id);
    if (it == docs_.end()) return summary;
    Document& d = it->second;
    d.log = output.log;
    d.summary = summary;
    if (!output.dataset && !output.dataset_file) {
        d.results.reset();
        return summary;
    }
    auto r = std::make_shared<results::Results>();
    r->dataset = output.dataset ? results::ResultData(std::move(*output.dataset)) : *output.dataset_file;
    r->op = std::move(output.op);
    r->log = output.log;
    if (summary.files.raw) r->path = summary.files.raw->string();
    r->double_precision = summary.precision == "double";
    d.results = std::move(r);
    return summary;
}

ostrel::Expected<JobInfo, SessionError> Session::job(JobId id) {
    poll_jobs();
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return ostrel::unexpected(unknown_job(id));
    const Job& j = it->second;
    JobInfo info;
    info.id = j.id;
    info.doc = j.doc;
    info.path = j.path;
    info.state = j.done ? JobState::Finished : JobState::Running;
    info.elapsed_s = seconds_since(j.started);
    info.summary = j.summary;
    info.paused = !j.done && j.pause->load();
    std::lock_guard lock(j.shared->mutex);
    info.progress = j.shared->progress;
    info.x = j.shared->x;
    info.step = j.shared->step;
    info.steps = j.shared->steps;
    info.x_end = j.shared->x_end;
    return info;
}

std::vector<JobInfo> Session::jobs() {
    poll_jobs();
    std::vector<JobId> ids;
    for (const auto& [id, j] : jobs_) ids.push_back(id);
    std::vector<JobInfo> out;
    for (JobId id : ids)
        if (auto j = job(id)) out.push_back(std::move(*j));
    return out;
}

std::optional<JobId> Session::latest_job(DocId id) const {
    std::optional<JobId> out;
    for (const auto& [jid, j] : jobs_)
        if (j.doc == id) out = jid;
    return out;
}

ostrel::Expected<void, SessionError> Session::cancel(JobId id) {
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return ostrel::unexpected(unknown_job(id));
    it->second.cancel->store(true);
    return {};
}

ostrel::Expected<JobInfo, SessionError> Session::wait_with(JobId id, std::optional<std::chrono::milliseconds> limit,
                                                           const std::function<void(const JobInfo&)>& on_progress) {
    auto start = std::chrono::steady_clock::now();
    auto info = job(id);
    while (true) {
        if (!info) return info;
        if (info->state == JobState::Finished) return info;
        if (limit && std::chrono::steady_clock::now() - start >= *limit) return info;
        if (on_progress) on_progress(*info);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        info = job(id);
    }
}

ostrel::Expected<std::shared_ptr<const results::Results>, SessionError> Session::results(DocId id) {
    poll_jobs();
    auto d = doc_mut(id);
    if (!d) return ostrel::unexpected(d.error());
    if ((*d)->results) return (*d)->results;
    auto r = results::Results::open((*d)->path.string());
    if (!r) return ostrel::unexpected(r.error());
    (*d)->results = std::make_shared<const results::Results>(std::move(*r));
    return (*d)->results;
}

ostrel::Expected<void, SessionError> Session::forget_results(DocId id) {
    auto d = doc_mut(id);
    if (!d) return ostrel::unexpected(d.error());
    (*d)->results.reset();
    (*d)->log.reset();
    return {};
}

ostrel::Expected<std::string, SessionError> Session::log(DocId id) {
    poll_jobs();
    auto d = doc(id);
    if (!d) return ostrel::unexpected(d.error());
    if ((*d)->log) return *(*d)->log;
    fs::path path = output_base((*d)->path, std::nullopt);
    path += ".log";
    auto text = results::read_log(path.string());
    if (!text) return ostrel::unexpected(SessionError::not_found(lib::path_text(path) + " (run the simulation first)"));
    return std::move(*text);
}

Json to_json(JobState s) { return s == JobState::Running ? "running" : "finished"; }

Json to_json(const JobInfo& j) {
    Json o = Json::object();
    o["id"] = j.id;
    o["doc"] = j.doc;
    o["path"] = lib::path_text(j.path);
    o["state"] = to_json(j.state);
    o["progress"] = ostrel::json_map::number(j.progress);
    o["x"] = ostrel::json_map::number(j.x);
    o["elapsed_s"] = ostrel::json_map::number(j.elapsed_s);
    if (j.summary)
        if (auto s = to_json(*j.summary)) o["summary"] = std::move(*s);
    o["step"] = j.step;
    o["steps"] = j.steps;
    if (j.x_end) o["x_end"] = ostrel::json_map::number(*j.x_end);
    o["paused"] = j.paused;
    return o;
}

}  // namespace ostrel_session
