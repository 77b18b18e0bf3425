// The job keeper. Lock order: the keeper's lock, then a record's. A worker
// touches only its own record (and the hooks, under no lock), so a worker
// let go on close never reaches a keeper that is gone.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "ostrel_session/jobs.hpp"
#include "ostrel_support/encoding.hpp"

namespace ostrel_session {

// What one job shares between its worker and the keeper. Both hold it by shared_ptr, so a record
// erased from the keeper lives on until its worker ends. The request is written before the worker
// starts and not after, which is why some readers take it without the record's lock.
struct JobKeeper::Record {
    std::mutex mutex;
    JobRequest request;
    Clock::time_point started = Clock::now();
    // Set while a pause is open; `paused_s` holds the closed pauses only.
    std::optional<Clock::time_point> paused_at;
    std::optional<Clock::time_point> finished_at;
    double paused_s = 0;
    ProgressDetail detail{std::nullopt, 0, 0, 0, 0};
    std::optional<RunOutput> output;
    std::optional<RunSummary> summary;
    bool done = false;
    // The two flags are shared with the work through its RunControl and are atomic, so the work
    // can read them without the record's lock.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> pause = std::make_shared<std::atomic<bool>>(false);
};

namespace {

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

JobKeeper::JobKeeper(std::size_t finished_kept, bool wait_on_close)
    : finished_kept_(finished_kept), wait_on_close_(wait_on_close) {}

JobKeeper::~JobKeeper() { clear(); }

// Call with the keeper's lock held: the search for a clash and the entry of the new record must be
// one step, or two callers could both start the same document. Document 0 and an empty key stand
// for none and clash with nothing. Finished jobs don't count, so a document can run again at once.
ostrel::Expected<std::shared_ptr<JobKeeper::Record>, std::string> JobKeeper::admit(JobRequest request, JobId& id) {
    for (const auto& [jid, r] : jobs_) {
        std::lock_guard lock(r->mutex);
        if (r->done) continue;
        if (request.doc != 0 && r->request.doc == request.doc)
            return ostrel::unexpected("document " + std::to_string(request.doc) + " is already simulating (job " +
                                      std::to_string(jid) + ")");
        if (!request.key.empty() && r->request.key == request.key)
            return ostrel::unexpected(ostrel::encoding::to_valid_utf8(request.path.native()) +
                                      " is already simulating");
    }
    auto r = std::make_shared<Record>();
    r->request = std::move(request);
    id = next_++;
    jobs_.emplace(id, r);
    return r;
}

RunControl JobKeeper::control(const std::shared_ptr<Record>& record, JobId id, const Hooks& hooks) {
    RunControl c;
    c.cancel = record->cancel;
    c.pause = record->pause;
    c.progress = std::make_shared<std::function<void(double, double)>>(
        [record, id, hook = hooks.progress](double fraction, double x) {
            {
                // The lock covers the record's fields only. It is let go before the hook is
                // called, because a hook that asks the keeper about this job takes the same lock,
                // which is not recursive.
                std::lock_guard lock(record->mutex);
                record->detail.fraction = fraction;
                record->detail.x = x;
            }
            if (hook) hook(id, fraction, x);
        });
    c.detail = std::make_shared<std::function<void(const ProgressDetail&)>>([record](const ProgressDetail& d) {
        std::lock_guard lock(record->mutex);
        record->detail = d;
    });
    return c;
}

// Closes the job's books in one locked step, so whoever sees `done` also sees the summary, the end
// time and any output. A pause still open is closed here: paused at 4 s and ended at 10 s adds 6 s
// to `paused_s`.
RunStatus JobKeeper::finish(Record& r, RunOutput& out, bool keep_output) {
    // Taken first, because `out` may be moved away below.
    RunStatus status = out.summary.status;
    std::lock_guard lock(r.mutex);
    Clock::time_point now = Clock::now();
    if (r.paused_at) r.paused_s += seconds(now - *r.paused_at);
    r.paused_at.reset();
    r.finished_at = now;
    r.summary = out.summary;
    if (keep_output) r.output = std::move(out);
    r.done = true;
    return status;
}

// Admits the job under the lock, then starts its thread outside it. In between the job can already
// be listed, cancelled or dropped; the flags live in the shared record, so a worker that starts
// late still finds them set.
ostrel::Expected<JobId, std::string> JobKeeper::start(JobRequest request, Work work, Hooks hooks) {
    std::vector<std::thread> finished;
    JobId id = 0;
    std::shared_ptr<Record> record;
    {
        std::lock_guard lock(mutex_);
        finished = reap();
        auto r = admit(std::move(request), id);
        if (!r) return ostrel::unexpected(r.error());
        record = std::move(*r);
    }
    // Joined outside the keeper's lock. A worker marks its record done before it calls its
    // finished hook, so the join may wait for that hook, and a hook that calls the keeper would
    // deadlock if the lock were held here.
    for (auto& t : finished) t.join();
    const DocId doc = record->request.doc;
    if (hooks.started) hooks.started(id, doc);
    RunControl ctl = control(record, id, hooks);
    std::thread worker;
    try {
        worker = std::thread([record, ctl, work = std::move(work), done = std::move(hooks.finished), id, doc] {
            RunOutput out = work(ctl);
            RunStatus status = finish(*record, out, record->request.hand_over);
            if (done) done(id, doc, status);
        });
    } catch (const std::system_error& e) {
        // No worker exists for this record; left in place it would count as running and block its
        // document for good.
        std::lock_guard lock(mutex_);
        jobs_.erase(id);
        return ostrel::unexpected(std::string(e.what()));
    }
    std::string name = "ostrel-job-" + std::to_string(id);
    // Linux takes thread names of at most 15 characters and refuses longer ones. The prefix uses
    // 11, so job 12345 shows as `ostrel-job-1234`.
    name.resize(std::min<std::size_t>(name.size(), 15));
    pthread_setname_np(worker.native_handle(), name.c_str());
    std::lock_guard lock(mutex_);
    threads_.emplace(id, std::move(worker));
    return id;
}

// Runs the work on the caller's thread and returns its output directly. The record keeps the
// summary alone, and `threads_` gets no entry for the job.
ostrel::Expected<RunOutput, std::string> JobKeeper::run(JobRequest request, const Work& work, Hooks hooks) {
    JobId id = 0;
    std::shared_ptr<Record> record;
    {
        std::lock_guard lock(mutex_);
        auto r = admit(std::move(request), id);
        if (!r) return ostrel::unexpected(r.error());
        record = std::move(*r);
    }
    // The job ends on every way out of the work.
    struct Ending {
        Record& r;
        bool ended = false;
        // Runs when the work throws: the job is recorded as failed, so that its document or key
        // can be admitted again and stop_running doesn't wait for it forever.
        ~Ending() {
            if (ended) return;
            RunOutput none;
            none.summary.status = RunStatus::Failed;
            finish(r, none, false);
        }
    } ending{*record};
    RunOutput out = work(control(record, id, hooks));
    finish(*record, out, false);
    ending.ended = true;
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mutex_);
        finished = reap();
    }
    for (auto& t : finished) t.join();
    return out;
}

// Call with the keeper's lock held, and join the returned threads after letting it go. Finished
// records beyond `finished_kept_` are dropped, starting from the front of `jobs_`. One whose
// output still waits to be taken is neither counted nor dropped.
std::vector<std::thread> JobKeeper::reap() {
    std::vector<std::thread> out;
    std::size_t kept = 0;
    for (auto& [id, r] : jobs_) {
        std::lock_guard lock(r->mutex);
        if (!r->done) continue;
        if (auto t = threads_.find(id); t != threads_.end()) {
            out.push_back(std::move(t->second));
            threads_.erase(t);
        }
        if (!r->output) ++kept;
    }
    for (auto it = jobs_.begin(); it != jobs_.end() && kept > finished_kept_;) {
        bool drop;
        {
            std::lock_guard lock(it->second->mutex);
            drop = it->second->done && !it->second->output;
        }
        if (drop) {
            it = jobs_.erase(it);
            --kept;
        } else {
            ++it;
        }
    }
    return out;
}

std::vector<std::pair<JobId, RunOutput>> JobKeeper::take_finished() {
    std::vector<std::pair<JobId, RunOutput>> out;
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, r] : jobs_) {
            std::lock_guard rl(r->mutex);
            if (!r->done || !r->output) continue;
            out.emplace_back(id, std::move(*r->output));
            // A moved-from optional still counts as filled. The reset marks the output as taken,
            // so that it isn't handed out twice and reap may let the record go.
            r->output.reset();
        }
        finished = reap();
    }
    for (auto& t : finished) t.join();
    return out;
}

JobInfo JobKeeper::info_of(JobId id, Record& r) {
    std::lock_guard lock(r.mutex);
    JobInfo j;
    j.id = id;
    j.doc = r.request.doc;
    j.path = r.request.path;
    j.key = r.request.key;
    j.state = r.done ? JobState::Finished : JobState::Running;
    Clock::time_point end = r.finished_at.value_or(Clock::now());
    // Time spent paused doesn't count, including a pause still open. Started at 0 s, looked at
    // after 10 s, with 2 s of closed pauses and one open since 7 s: 10 - 2 - 3 = 5 s.
    double el = seconds(end - r.started) - r.paused_s;
    if (r.paused_at) el -= seconds(end - *r.paused_at);
    j.elapsed_s = el >= 0 ? el : 0;
    j.summary = r.summary;
    // A stopped or failed run reached only part of its way.
    const bool whole = r.done && r.summary && r.summary->status == RunStatus::Ok;
    j.progress = whole ? 1.0 : r.detail.fraction;
    j.x = r.detail.x;
    j.x_end = r.detail.x_end;
    j.step = r.detail.step;
    j.steps = r.detail.steps;
    j.paused = !r.done && r.pause->load();
    return j;
}

std::optional<JobInfo> JobKeeper::info(JobId id) const {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return std::nullopt;
    return info_of(id, *it->second);
}

std::vector<JobInfo> JobKeeper::list() const {
    std::lock_guard lock(mutex_);
    std::vector<JobInfo> out;
    for (const auto& [id, r] : jobs_) out.push_back(info_of(id, *r));
    return out;
}

std::optional<JobId> JobKeeper::latest(DocId doc) const {
    std::lock_guard lock(mutex_);
    std::optional<JobId> out;
    // The last match in the order of `jobs_` wins.
    for (const auto& [id, r] : jobs_)
        if (r->request.doc == doc) out = id;
    return out;
}

std::optional<JobId> JobKeeper::running(std::string_view key) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, r] : jobs_) {
        std::lock_guard rl(r->mutex);
        if (!r->done && r->request.key == key) return id;
    }
    return std::nullopt;
}

// Only raises the flag; the run ends when its work heeds it. True says that the job is known,
// which includes one already finished.
bool JobKeeper::cancel(JobId id) {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return false;
    it->second->cancel->store(true);
    return true;
}

bool JobKeeper::pause(JobId id, bool paused) {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return false;
    Record& r = *it->second;
    std::lock_guard rl(r.mutex);
    if (r.done) return false;
    // The former value tells a real change from a repeat: pausing twice keeps the first
    // `paused_at`, so the pause is measured from its true start.
    bool was = r.pause->exchange(paused);
    Clock::time_point now = Clock::now();
    if (paused && !was) r.paused_at = now;
    if (!paused && was && r.paused_at) {
        r.paused_s += seconds(now - *r.paused_at);
        r.paused_at.reset();
    }
    return true;
}

// Returns once every job that was running at the call has ended. It must not be called from a
// job's own work or progress hook, where it would wait for itself.
void JobKeeper::stop_running() {
    std::vector<std::shared_ptr<Record>> running;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, r] : jobs_) {
            std::lock_guard rl(r->mutex);
            if (r->done) continue;
            // Cancel is set before the pause is lifted, so a run that wakes finds the stop already
            // asked for.
            r->cancel->store(true);
            r->pause->store(false);
            running.push_back(r);
        }
    }
    // A job run on its caller's thread ends there: each is waited for by
    // its record, not by a thread.
    for (const auto& r : running)
        for (;;) {
            {
                std::lock_guard rl(r->mutex);
                if (r->done) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
}

void JobKeeper::clear() { drop(false); }

void JobKeeper::clear_documents() { drop(true); }

void JobKeeper::drop(bool documents_only) {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            Record& r = *it->second;
            if (documents_only && r.request.doc == 0) {
                ++it;
                continue;
            }
            // The job is forgotten at once, running or not. Its worker keeps the record through
            // its own shared_ptr and finds the cancel flag there.
            r.cancel->store(true);
            r.pause->store(false);
            if (auto t = threads_.find(it->first); t != threads_.end()) {
                threads.push_back(std::move(t->second));
                threads_.erase(t);
            }
            it = jobs_.erase(it);
        }
        // A worker whose job was dropped while it was being started.
        if (!documents_only) {
            for (auto& [id, t] : threads_) threads.push_back(std::move(t));
            threads_.clear();
        }
    }
    // A std::thread destroyed while joinable ends the program, so each one is joined or detached.
    // This happens outside the lock, as a join can last as long as the work does.
    for (auto& t : threads) {
        if (wait_on_close_) t.join();
        else t.detach();
    }
}

}  // namespace ostrel_session
