// The session's simulation jobs, kept by its job keeper: each run goes on a
// worker thread of its own; progress flows back through the keeper and as
// events, and a finished run is taken over (installed on its document) the
// next time the session looks at its jobs.
#include "ostrel_session/pipeline.hpp"
#include "ostrel_session/session/session.hpp"
#include "ostrel_support/fs.hpp"

namespace ostrel_session {

namespace lib = ostrel_schematic::library;
using ops::Json;

namespace {

SessionError unknown_job(JobId id) { return SessionError::not_found("job " + std::to_string(id)); }

// The last job_progress event of a job: when, and at which fraction.
struct Throttle {
    std::mutex mutex;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    double fraction = -1.0;
};

}  // namespace

Session::~Session() {
    // Runs still going are stopped, and waited for unless the keeper lets
    // work finish unseen (a worker holds copies of what it reads, never the
    // session); jobs of others in a shared keeper go on.
    jobs_->clear_documents();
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
    // A clean document runs its file as it is now.
    standing(id);
    auto input = run_input(id);
    if (!input) return ostrel::unexpected(input.error());
    const Document& x = docs_.at(id);
    // The text the run simulates is at hand: its hash is taken of it, and
    // kept for the revision, rather than made of the content again.
    x.hashed.emplace(x.revision, ostrel::fs::content_hash(input->second));
    const auto origin = std::make_pair(x.revision, x.hashed->second);

    auto throttle = std::make_shared<Throttle>();
    auto subs = subscribers_;
    JobKeeper::Hooks hooks;
    hooks.started = [subs](JobId jid, DocId doc) { ostrel_session::emit(*subs, event::JobStarted{jid, doc}); };
    hooks.progress = [throttle, subs](JobId jid, double fraction, double x) {
        std::lock_guard lock(throttle->mutex);
        auto now = std::chrono::steady_clock::now();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - throttle->last).count();
        if (ms >= 100 || fraction - throttle->fraction >= 0.05) {
            throttle->last = now;
            throttle->fraction = fraction;
            ostrel_session::emit(*subs, event::JobProgress{jid, fraction, x});
        }
    };
    hooks.finished = [subs](JobId jid, DocId doc, RunStatus status) {
        ostrel_session::emit(*subs, event::JobFinished{jid, doc, status});
    };
    JobRequest request;
    request.doc = id;
    request.path = input->first;
    auto work = [path = input->first, text = std::move(input->second), cfg = config_, library = library_,
                 options](const RunControl& control) {
        return pipeline::run(path, text, cfg, *library, options, control);
    };
    auto jid = jobs_->start(std::move(request), std::move(work), std::move(hooks));
    if (!jid) return ostrel::unexpected(SessionError::message_only(jid.error()));
    run_origin_[*jid] = origin;
    return *jid;
}

void Session::poll_jobs() {
    for (auto& [jid, out] : jobs_->take_finished())
        if (auto info = jobs_->info(jid)) install(jid, info->doc, std::move(out));
}

RunSummary Session::install(JobId job, DocId id, RunOutput output) {
    RunSummary summary = output.summary;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> origin;
    if (auto o = run_origin_.find(job); o != run_origin_.end()) {
        origin = o->second;
        run_origin_.erase(o);
    }
    auto it = docs_.find(id);
    if (it == docs_.end()) return summary;
    Document& d = it->second;
    d.log = output.log;
    d.summary = summary;
    d.last_left_results = output.dataset || output.dataset_file;
    if (summary.files.raw) d.results_at = canon(*summary.files.raw);
    if (!d.last_left_results) {
        // What is on disk (an earlier run's results, if any) is read again
        // when asked for, and says it is not this run's.
        d.results.reset();
        d.results_hash.reset();
        return summary;
    }
    if (origin) {
        d.results_revision = origin->first;
        d.results_hash = origin->second;
    } else {
        d.results_hash.reset();
    }
    auto r = std::make_shared<results::Results>();
    r->dataset = output.dataset ? results::ResultData(std::move(*output.dataset)) : *output.dataset_file;
    r->op = std::move(output.op);
    r->log = output.log;
    if (summary.files.raw) {
        r->path = summary.files.raw->string();
        r->state = data_set_state(*summary.files.raw, false);
    }
    // Results of a stopped run say so in every answer, as when opened again:
    // from the same record and log.
    r->partial = results::raw_partial(r->state, r->log, {});
    r->double_precision = summary.precision == "double";
    d.results = std::move(r);
    return summary;
}

ostrel::Expected<JobInfo, SessionError> Session::job(JobId id) {
    poll_jobs();
    auto info = jobs_->info(id);
    if (!info) return ostrel::unexpected(unknown_job(id));
    return std::move(*info);
}

std::vector<JobInfo> Session::jobs() {
    poll_jobs();
    return jobs_->list();
}

std::optional<JobId> Session::latest_job(DocId id) const { return jobs_->latest(id); }

void Session::stop_runs() { jobs_->stop_running(); }

ostrel::Expected<void, SessionError> Session::cancel(JobId id) {
    if (!jobs_->cancel(id)) return ostrel::unexpected(unknown_job(id));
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
    Standing now = standing(id);
    auto d = doc_mut(id);
    if (!d) return ostrel::unexpected(d.error());
    Document& x = **d;
    if (x.results) return x.results;
    auto where = results_path(id);
    if (!where) return ostrel::unexpected(where.error());
    // A design names its results beside it; the .raw where its runs write them is asked for as it is.
    const std::string given = x.results_at ? where->string() : x.path.string();
    // What standing just found of that file is not asked again.
    std::optional<DataSetState> taken;
    if (now.disk && fs::path(results::results_file(given)) == *where) taken = std::move(now.disk);
    auto r = results::Results::open(given, std::move(taken));
    if (!r) {
        // No results yet, but a run under way (or one that ended without
        // any) says more than "run the simulation first".
        if (now.results && r.error().kind() == SessionError::Kind::NotFound)
            return ostrel::unexpected(SessionError::message_only("no results yet: " + now.results->note));
        return ostrel::unexpected(r.error());
    }
    if (x.kind != FileKind::Results) {
        // Results found on disk are taken as those of the design as it is
        // when they are read (their data set may say otherwise); a design
        // with edits of its own is not what any run simulated.
        x.results_revision = x.revision;
        const auto own_hash = text_hash(x);
        if (r->state.named()) {
            x.results_hash = r->state.data->design_hash;
            // A run of the file rather than of given text hashed its bytes:
            // a clean document read from those bytes is that design.
            if (x.results_hash != own_hash && !x.dirty && x.stamp)
                if (auto bytes = ostrel::fs::read_input_file(x.path.string());
                    bytes && ostrel::fs::content_hash(*bytes) == *x.results_hash &&
                    ostrel::fs::same_file_version(x.stamp, ostrel::fs::file_stamp(x.path.string())))
                    x.results_hash = own_hash;
        } else if (!x.dirty) {
            x.results_hash = own_hash;
        }
        // The revision stands for the hash only where they agree.
        if (x.results_hash != own_hash) x.results_revision = ~std::uint64_t{0};
    }
    x.results = std::make_shared<const results::Results>(std::move(*r));
    return x.results;
}

ostrel::Expected<void, SessionError> Session::forget_results(DocId id) {
    auto d = doc_mut(id);
    if (!d) return ostrel::unexpected(d.error());
    (*d)->results.reset();
    (*d)->log.reset();
    return {};
}

ostrel::Expected<std::string, SessionError> Session::log(DocId id) {
    const Standing now = standing(id);
    auto d = doc(id);
    if (!d) return ostrel::unexpected(d.error());
    if ((*d)->log) return *(*d)->log;
    auto where = results_path(id);
    if (!where) return ostrel::unexpected(where.error());
    fs::path path = results::sibling(where->string(), "log");
    auto text = results::read_log(path.string());
    if (!text) {
        if (now.results && now.results->why == Staleness::RunUnderWay)
            return ostrel::unexpected(SessionError::message_only("no log yet: " + now.results->note));
        return ostrel::unexpected(SessionError::not_found(lib::path_text(path) + " (run the simulation first)"));
    }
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
