#include "ostrel_session/live.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <new>
#include <system_error>
#include <thread>

namespace ostrel_session::pipeline {

namespace circ = ostrel_netlist::circuit;
namespace ow = ostrel_wave;
using namespace std::chrono_literals;

struct LiveStore::Prepared {
    ow::StoreChunks chunks;
    ow::RawRows rows;
    bool has_rows = false;
    std::size_t points = 0;
    std::uint64_t print = 0;  // of all the run's values
};

// Prepared steps the writing is done with, kept for the next steps: each is
// megabytes, made on one worker's thread and let go on a writer's; taken
// fresh every time, they would pile up in every worker's heap and fault in
// anew. Reused, the run holds only as many as are ever in use at once.
struct LiveStore::Spares {
    static constexpr std::size_t kKeep = 8;
    std::mutex m;
    std::vector<std::unique_ptr<Prepared>> free;

    // Room for all kept: giving one back never allocates.
    Spares() { free.reserve(kKeep); }

    static std::shared_ptr<Prepared> take(const std::shared_ptr<Spares>& self) {
        std::unique_ptr<Prepared> p;
        {
            std::lock_guard lock(self->m);
            if (!self->free.empty()) {
                p = std::move(self->free.back());
                self->free.pop_back();
            }
        }
        if (!p) p = std::make_unique<Prepared>();
        return std::shared_ptr<Prepared>(p.release(), [self](Prepared* gone) {
            std::unique_ptr<Prepared> kept(gone);
            std::lock_guard lock(self->m);
            if (self->free.size() < kKeep) self->free.push_back(std::move(kept));
        });
    }
};

struct LiveStore::Queue {
    struct Job {
        // Opens a run with these step parameters; otherwise a block: where
        // each column's points start, how many, and the place of the first
        // in its run.
        bool begin = false;
        std::vector<std::pair<std::string, double>> params;
        std::vector<const double*> cols;
        std::size_t n = 0;
        std::uint64_t first = 0;
        bool raw = false;  // the .raw takes the rows too
        // The block made into the store's chunks ahead of the writing.
        std::unique_ptr<ow::StoreChunks> chunks;
        // The block made into both files' bytes on the step's thread.
        std::shared_ptr<const Prepared> made;
        // Whether the job reads the engine's columns: only those the
        // engine must keep in place until the job is done.
        bool borrows = false;
    };
    // Jobs handed over and not yet done by every thread: the engine waits
    // when it is this far ahead of the writing.
    static constexpr std::size_t kSlots = 8;
    // Prepared steps handed over and not yet written: the engine waits when
    // the writing is this far behind, so that steps are prepared no further
    // ahead of it than the engine lets them (each is megabytes).
    static constexpr std::uint64_t kPreparedLead = 2;
    // How far the encoding may run ahead of the store's writing: each block
    // encoded and waiting is as large again as its points.
    static constexpr std::uint64_t kLead = 2;
    // Larger blocks (a long step handed over whole) are encoded by the
    // store's thread as it writes them: encoded ahead, each would be a copy
    // of the step in memory, for little gain against the time to write it.
    static constexpr std::size_t kEncodeAhead = std::size_t{32} << 20;
    enum : int { kStore, kRaw, kEncode, kThreads };
    std::array<Job, kSlots> jobs;
    std::mutex m;
    // Each thread waits on its own: a job done wakes only those it may let
    // go on, which matters when a stepped run hands over many small steps.
    std::condition_variable wake[kThreads];
    std::condition_variable progressed;  // the engine's side: finished() grew
    std::uint64_t queued = 0;
    // Per thread: the jobs it is done with, and whether it runs.
    std::uint64_t done[kThreads] = {0, 0, 0};
    bool running[kThreads] = {false, false, false};
    bool closing = false;
    std::thread threads[kThreads];
    std::atomic<bool> raw_failed{false};
    // Encoded blocks' room, kept for the next ones.
    std::vector<std::unique_ptr<ow::StoreChunks>> spare;
    // Under m: where the latest runs begin among the jobs.
    std::deque<std::uint64_t> begins;
    // Under m: one past the last job that reads the engine's columns.
    std::uint64_t borrowed_until = 0;
    // Under m: the jobs handed over with prepared bytes and not yet finished.
    std::uint64_t prepared_held = 0;

    // Under m: the jobs every thread is done with.
    std::uint64_t finished() const {
        std::uint64_t f = queued;
        for (int t = 0; t < kThreads; ++t)
            if (running[t]) f = std::min(f, done[t]);
        return f;
    }

    // Under m: whether thread t may take its next job. The store takes a
    // block once it is encoded; the encoding stays at most kLead ahead.
    bool ready(int t) const {
        if (done[t] >= queued) return false;
        if (t == kStore) return !running[kEncode] || done[kEncode] > done[kStore];
        if (t == kEncode) return done[kEncode] < done[kStore] + kLead;
        return true;
    }

    // Never throws: a failure is recorded for the store or the .raw; an
    // encoding that fails leaves the block to the store's own writing.
    void work(LiveStore& s, Job& job, int part) noexcept {
        try {
            if (part == kStore) {
                if (s.failed.load()) return;
                ostrel::Expected<void, ow::StoreError> wrote;
                // The columns of a job that lent them are gone.
                bool gone = false;
                if (job.begin)
                    wrote = s.writer->begin_run(job.params);
                else if (job.made && s.writer->takes(job.made->chunks))
                    wrote = s.writer->write_chunks(job.made->chunks);
                else if (!job.borrows)
                    gone = true;
                else if (job.chunks && s.writer->takes(*job.chunks))
                    wrote = s.writer->write_chunks(*job.chunks);
                else
                    wrote = s.writer->write_columns(job.cols, job.n);
                if (gone)
                    s.failed = true;
                else if (s.kept(wrote))
                    (void)s.kept(s.writer->flush());
            } else if (part == kRaw) {
                if (!job.raw || job.begin || raw_failed.load()) return;
                if (job.made && job.made->has_rows && s.raw->takes(job.made->rows))
                    s.raw->write_encoded(job.made->rows);
                else if (job.borrows)
                    s.raw->write_rows(job.cols, job.n);
                else
                    raw_failed = true;
            } else if (!job.begin && !job.made && !s.failed.load() &&
                       job.n * job.cols.size() * sizeof(double) <= kEncodeAhead) {
                std::unique_ptr<ow::StoreChunks> chunks;
                {
                    std::lock_guard lock(m);
                    if (!spare.empty()) {
                        chunks = std::move(spare.back());
                        spare.pop_back();
                    }
                }
                if (!chunks) chunks = std::make_unique<ow::StoreChunks>();
                s.writer->encode_columns(job.cols, job.n, job.first, *chunks);
                job.chunks = std::move(chunks);
            }
        } catch (const std::bad_alloc&) {
            if (part == kStore) s.fail("out of memory");
            if (part == kRaw) raw_failed = true;
        } catch (...) {
            if (part == kStore) s.failed = true;
            if (part == kRaw) raw_failed = true;
        }
    }

    void loop(LiveStore& s, int t) {
        // The bytes of jobs every thread is done with, freed out of the lock.
        std::vector<std::shared_ptr<const Prepared>> spent;
        std::vector<std::vector<const double*>> spent_cols;
        std::unique_lock lock(m);
        for (;;) {
            wake[t].wait(lock, [&] { return ready(t) || (closing && done[t] == queued); });
            if (done[t] == queued) return;
            Job& job = jobs[done[t] % kSlots];
            lock.unlock();
            spent.clear();
            spent_cols.clear();
            work(s, job, t);
            lock.lock();
            if (t == kStore && job.chunks) {
                if (spare.size() < kLead + 1) spare.push_back(std::move(job.chunks));
                job.chunks.reset();
            }
            const std::uint64_t before = finished();
            ++done[t];
            if (finished() != before) progressed.notify_all();
            for (std::uint64_t k = before; k < finished(); ++k) {
                Job& gone = jobs[k % kSlots];
                if (gone.made) {
                    spent.push_back(std::move(gone.made));
                    --prepared_held;
                }
                // A wide run's column list is megabytes a job: kept only
                // while a job is on its way, not in every slot of the ring.
                spent_cols.push_back(std::move(gone.cols));
                gone.cols = {};
            }
            // The store waits for the encoding, the encoding for the store.
            if (t == kEncode) wake[kStore].notify_one();
            if (t == kStore) wake[kEncode].notify_one();
        }
    }

    // False when no thread could be started: the caller writes. Without an
    // encoding thread the store's thread encodes its blocks itself: a single
    // run goes as fast that way, and the blocks encoded ahead would add to
    // its peak memory; stepped runs hand over whole steps and keep it busy.
    bool start(LiveStore& s, bool with_raw, bool encode) {
        for (int t = 0; t < kThreads; ++t) {
            if (t == kRaw && !with_raw) continue;
            if (t == kEncode && !encode) continue;
            {
                std::lock_guard lock(m);
                running[t] = true;
            }
            try {
                threads[t] = std::thread([this, &s, t] { loop(s, t); });
            } catch (const std::system_error&) {
                {
                    std::lock_guard lock(m);
                    running[t] = false;
                }
                if (t == kEncode) continue;
                close();
                return false;
            }
        }
        return true;
    }

    void close() {
        {
            std::lock_guard lock(m);
            closing = true;
        }
        for (auto& w : wake) w.notify_all();
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }

    // Fills the next free slot, waiting while the threads are kSlots behind.
    template <class Fill>
    void hand_over(Fill fill) {
        std::shared_ptr<const Prepared> old;  // freed once the lock is let go
        std::unique_lock lock(m);
        progressed.wait(lock, [&] { return queued - finished() < kSlots; });
        Job& job = jobs[queued % kSlots];
        old = std::move(job.made);
        job.made.reset();
        job.borrows = false;
        fill(job);
        if (job.made) {
            ++prepared_held;
            progressed.wait(lock, [&] { return prepared_held <= kPreparedLead; });
        }
        if (job.borrows) borrowed_until = queued + 1;
        if (job.begin) {
            // Only begins of unfinished jobs are kept: a run whose begin is
            // gone is done, which wait_before relies on.
            while (!begins.empty() && begins.front() < finished()) begins.pop_front();
            begins.push_back(queued);
        }
        ++queued;
        for (auto& w : wake) w.notify_one();
    }

    void wait_idle() {
        std::unique_lock lock(m);
        progressed.wait(lock, [&] { return finished() == queued; });
    }

    // Waits until at most the last `jobs` jobs handed over are not done.
    void wait_behind(std::size_t jobs) {
        std::unique_lock lock(m);
        progressed.wait(lock, [&] { return queued - finished() <= jobs; });
    }

    // Waits for the jobs before the last `runs` runs begun that read the
    // engine's columns.
    void wait_before(std::size_t runs) {
        std::unique_lock lock(m);
        if (begins.size() < runs) return;
        const std::uint64_t first = std::min(begins[begins.size() - runs], borrowed_until);
        progressed.wait(lock, [&] { return finished() >= first; });
        while (begins.size() > runs) begins.pop_front();
    }
};

// Rows of a complex sweep in a ring the engine's thread fills and the
// store's and the .raw's threads write from, each in order: the engine goes
// on with the next frequency while a point of thousands of values is
// encoded and copied into both files. A full ring holds the engine back.
struct LiveStore::Lane {
    static constexpr std::size_t kRingBytes = std::size_t{2} << 20;
    enum : int { kStore, kRaw, kParts };
    std::size_t width = 0;
    std::size_t slots = 0;
    std::vector<ow::Complex> ring;
    std::mutex m;
    std::condition_variable rows[kParts];  // a writer's side: rows came, or the end
    std::condition_variable room;          // the engine's side: rows written
    std::uint64_t pushed = 0;              // under m
    std::uint64_t done[kParts] = {0, 0};   // under m: the rows each part wrote
    bool running[kParts] = {false, false};
    bool asleep[kParts] = {false, false};  // under m: with no row for kLinger
    bool closing = false;                  // under m
    bool draining = false;                 // under m
    std::thread threads[kParts];
    // A fast sweep's rows are taken a batch at a time, a part woken once per
    // batch rather than per row; the rows of a batch begun wait at most
    // kLinger.
    static constexpr std::chrono::milliseconds kLinger{5};
    std::size_t batch = 1;

    explicit Lane(std::size_t w)
        : width(w),
          slots(std::clamp<std::size_t>(kRingBytes / (sizeof(ow::Complex) * std::max<std::size_t>(w, 1)), 4,
                                        256)),
          ring(slots * w),
          batch(std::max<std::size_t>(slots / 8, 1)) {}

    std::span<ow::Complex> slot(std::uint64_t k) {
        return std::span<ow::Complex>(ring).subspan(static_cast<std::size_t>(k % slots) * width, width);
    }

    // Under m: the rows every part is done with.
    std::uint64_t freed() const {
        std::uint64_t f = pushed;
        for (int p = 0; p < kParts; ++p)
            if (running[p]) f = std::min(f, done[p]);
        return f;
    }

    void loop(LiveStore& s, int part) {
        std::unique_lock lock(m);
        const auto enough = [&] { return pushed - done[part] >= batch || closing || draining; };
        for (;;) {
            if (!enough()) rows[part].wait_for(lock, kLinger, enough);
            if (done[part] == pushed) {
                if (closing) return;
                asleep[part] = true;
                rows[part].wait(lock, [&] { return done[part] < pushed || closing; });
                asleep[part] = false;
                continue;
            }
            // A quarter of the ring at a time, so that a full ring frees
            // room soon.
            const std::uint64_t from = done[part];
            const std::uint64_t to = std::min(pushed, from + std::max<std::size_t>(slots / 4, 1));
            lock.unlock();
            for (std::uint64_t k = from; k < to; ++k) {
                if (part == kRaw) {
                    try {
                        s.raw_complex(slot(k));
                    } catch (...) {
                        s.raw.reset();
                    }
                } else if (!s.failed.load(std::memory_order_relaxed)) {
                    try {
                        s.store_complex(slot(k));
                    } catch (...) {
                        s.failed = true;
                    }
                }
            }
            lock.lock();
            const std::uint64_t before = freed();
            done[part] = to;
            if (freed() != before) room.notify_one();
        }
    }

    // False when a thread could not be started: the caller writes.
    bool start(LiveStore& s, bool with_raw) {
        for (int p = 0; p < kParts; ++p) {
            if (p == kRaw && !with_raw) continue;
            running[p] = true;
            try {
                threads[p] = std::thread([this, &s, p] { loop(s, p); });
            } catch (const std::system_error&) {
                running[p] = false;
                close();
                return false;
            }
        }
        return true;
    }

    // Copies the row into the ring, waiting for room.
    void push(std::span<const ow::Complex> values) {
        std::uint64_t k;
        {
            std::unique_lock lock(m);
            room.wait(lock, [&] { return pushed - freed() < slots; });
            k = pushed;
        }
        std::copy(values.begin(), values.end(), slot(k).begin());
        std::lock_guard lock(m);
        ++pushed;
        for (int p = 0; p < kParts; ++p)
            if (running[p] && (asleep[p] || pushed - done[p] == batch)) rows[p].notify_one();
    }

    void drain() {
        std::unique_lock lock(m);
        if (freed() == pushed) return;
        draining = true;
        for (auto& r : rows) r.notify_one();
        room.wait(lock, [&] { return freed() == pushed; });
        draining = false;
    }

    void close() {
        {
            std::lock_guard lock(m);
            closing = true;
        }
        for (auto& r : rows) r.notify_one();
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
};

LiveStore::LiveStore() : spares_(std::make_shared<Spares>()) {}

LiveStore::~LiveStore() { stop(); }

void LiveStore::idle() {
    if (lane_) lane_->drain();
    if (!queue_) return;
    queue_->wait_idle();
    if (queue_->raw_failed.load()) raw.reset();
}

void LiveStore::stop() {
    if (lane_) {
        lane_->close();
        lane_.reset();
    }
    if (!queue_) return;
    queue_->close();
    if (queue_->raw_failed.load()) raw.reset();
    queue_.reset();
}

void LiveStore::raw_complex(std::span<const ow::Complex> values) {
    try {
        if (raw) raw->write_row(values);
    } catch (const std::bad_alloc&) {
        raw.reset();
    }
}

void LiveStore::store_complex(std::span<const ow::Complex> values) {
    if (!kept(writer->push_complex(values))) return;
    if (pacer.count_point() && pacer.due()) (void)writer->publish();
}

void LiveStore::on_event(const ostrel_sim::StreamEvent& ev) {
    const auto* complex = std::get_if<ostrel_sim::StreamEvent::ComplexPoint>(&ev.v);
    // Whatever else comes finds the points before it written.
    if (lane_ && !complex) lane_->drain();
    if (const auto* settle = std::get_if<ostrel_sim::StreamEvent::Settle>(&ev.v)) {
        if (settle->keep_runs > 0) {
            if (queue_) queue_->wait_before(settle->keep_runs);
        } else if (settle->keep_blocks > 0 && !failed.load()) {
            // Counts queued jobs, one a block; once the store has failed,
            // blocks are dropped unqueued and the count no longer says which
            // window is still being read, so wait for every job.
            if (queue_) queue_->wait_behind(settle->keep_blocks);
        } else {
            idle();
        }
        return;
    }
    if (failed.load()) return;
    if (auto* begin = std::get_if<ostrel_sim::StreamEvent::Begin>(&ev.v)) {
        if (!writer) {
            auto w = ow::StoreWriter::create(path.string(), "", begin->analysis, begin->variables,
                                             begin->analysis == ow::AnalysisKind::Ac, {});
            if (!w) {
                fail(w.error().message());
                return;
            }
            writer.emplace(std::move(*w));
            const auto vars = begin->variables;
            const bool ac = begin->analysis == ow::AnalysisKind::Ac;
            // Complex points wait in the writer until a chunk is full, and a
            // real run's blocks are cut on its chunks: a wide run's chunks
            // hold a few megabytes, not 256 points of every signal.
            writer->set_chunk_points(ow::stream_shape(vars.size(), ac).chunk_points);
            const bool sweep = ac || begin->analysis == ow::AnalysisKind::DcSweep;
            if (raw_plan && (begin->analysis == ow::AnalysisKind::Transient || (sweep && !stepped))) {
                ow::Dataset skeleton;
                skeleton.title = raw_plan->title;
                skeleton.analysis = begin->analysis;
                skeleton.variables.assign(vars.begin(), vars.end());
                skeleton.meta = raw_plan->header_meta;
                // The runs of a nested DC sweep are its inner sweeps, one per
                // outer value: stepped as a .step's.
                if (stepped || (sweep && !ac && !begin->step.empty())) skeleton.meta_set("Flags", "stepped");
                if (ac) {
                    skeleton.runs.emplace_back();
                    skeleton.runs.back().columns =
                        ow::Columns(ow::Columns::Complex{std::vector<std::vector<ow::Complex>>(vars.size())});
                    if (!raw_plan->ac_flags.empty()) skeleton.meta_set("Flags", raw_plan->ac_flags);
                }
                if (auto r = ow::RawStreamWriter::create(raw_plan->path.string(), skeleton, raw_plan->options)) {
                    raw.emplace(std::move(*r));
                    raw_meta = skeleton.meta;
                }
            }
            if (!ac) {
                form_.chunk_points = ow::stream_shape(vars.size(), false).chunk_points;
                form_.vars = vars.size();
                form_.raw = raw.has_value();
                form_.dbl = raw && raw->double_precision();
                formed_.store(true, std::memory_order_release);
            }
        } else if (!writer->has_variables(begin->variables)) {
            failed = true;
            return;
        }
        ++runs_;
        last_params_.assign(begin->step.begin(), begin->step.end());
        if (queue_) {
            queue_->hand_over([&](Queue::Job& job) {
                job.begin = true;
                job.params.assign(begin->step.begin(), begin->step.end());
            });
        } else {
            std::vector<std::pair<std::string, double>> params(begin->step.begin(), begin->step.end());
            if (!kept(writer->begin_run(params)) || !kept(writer->flush())) return;
        }
        // The run's record is flushed with it; the points that may follow
        // are paced from here.
        (void)pacer.due();
        return;
    }
    if (!writer) return;
    if (auto* b = std::get_if<ostrel_sim::StreamEvent::Block>(&ev.v)) {
        const auto& cols = b->columns;
        if (cols.empty()) return;
        const std::size_t from = b->from, to = b->stop();
        const bool whole = std::all_of(cols.begin(), cols.end(), [&](const auto& c) { return c.size() >= to; });
        if (whole && !queue_ && threads != 1) {
            queue_ = std::make_unique<Queue>();
            if (!queue_->start(*this, raw.has_value(), stepped)) queue_.reset();
        }
        auto fill = [&](Queue::Job& job) {
            job.begin = false;
            job.cols.resize(cols.size());
            for (std::size_t i = 0; i < cols.size(); ++i) job.cols[i] = cols[i].data() + from;
            job.n = to > from ? to - from : 0;
            job.first = b->base + from;
            job.raw = raw.has_value();
            // Bytes made of the whole run on its thread are written as they
            // are: the job then needs the columns no more.
            auto made = std::static_pointer_cast<const Prepared>(b->prepared);
            if (made && (job.first != 0 || made->points != job.n || made->chunks.columns != cols.size()))
                made.reset();
            job.borrows = !made || (job.raw && !made->has_rows);
            if (made && runs_ > 0) {
                made_prints_.resize(runs_);
                made_prints_[runs_ - 1].emplace(last_params_, made->print);
            }
            job.made = std::move(made);
        };
        if (whole && queue_) {
            queue_->hand_over(fill);
            // Points that do not outlast the call are written before it
            // returns, the store's and the .raw's side by side.
            if (!b->lasting) idle();
            return;
        }
        // Written here: columns of uneven lengths (the store pads them), or
        // no thread to write on.
        idle();
        try {
            if (raw) raw->write_rows(cols, from, to);
        } catch (const std::bad_alloc&) {
            raw.reset();
        }
        if (kept(writer->write_columns(cols, from, to))) (void)kept(writer->flush());
        return;
    }
    if (complex) {
        // Blocks before the points are written first; their threads end.
        if (queue_) {
            if (lane_) lane_->drain();
            queue_->close();
            if (queue_->raw_failed.load()) raw.reset();
            queue_.reset();
        }
        if (!lane_ && threads != 1 && !complex->values.empty()) {
            try {
                auto lane = std::make_unique<Lane>(complex->values.size());
                if (lane->start(*this, raw.has_value())) lane_ = std::move(lane);
            } catch (const std::bad_alloc&) {
                // No room for the ring: the points are written here.
            }
        }
        if (lane_ && lane_->width == complex->values.size()) {
            lane_->push(complex->values);
            return;
        }
        idle();
        raw_complex(complex->values);
        store_complex(complex->values);
        return;
    }
    idle();
    if (auto* p = std::get_if<ostrel_sim::StreamEvent::Point>(&ev.v)) {
        raw.reset();
        if (!kept(writer->push(p->values))) return;
        if (pacer.count_point() && pacer.due()) (void)writer->publish();
    }
}

std::optional<std::uint64_t> LiveStore::made_print(std::size_t run,
                                                   const std::vector<std::pair<std::string, double>>& params) const {
    // Once a run is refused the count of runs begun no longer follows them.
    if (failed.load() || run >= made_prints_.size() || !made_prints_[run] || made_prints_[run]->first != params)
        return std::nullopt;
    return made_prints_[run]->second;
}

std::shared_ptr<const void> LiveStore::prepare(const std::vector<ow::Variable>& vars, const ow::Run& run) const {
    if (!formed_.load(std::memory_order_acquire)) return nullptr;
    const auto* cols = run.columns.real_cols();
    if (!cols || cols->size() != form_.vars || vars.size() != form_.vars || cols->empty()) return nullptr;
    const std::size_t n = cols->front().size();
    std::vector<const double*> at;
    at.reserve(cols->size());
    for (const auto& c : *cols) {
        if (c.size() != n) return nullptr;
        at.push_back(c.data());
    }
    try {
        auto made = Spares::take(spares_);
        made->points = n;
        ow::StoreWriter::encode_columns(at, n, 0, form_.chunk_points, false, made->chunks);
        made->print = 0;
        for (const std::uint64_t p : made->chunks.prints) made->print += p;
        made->has_rows = form_.raw;
        if (form_.raw) ow::RawStreamWriter::encode_rows(at, n, form_.dbl, made->rows);
        return made;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void LiveStore::fail(const std::string& why) {
    {
        std::lock_guard hold(failure_lock_);
        if (failure_.empty()) failure_ = why;
    }
    failed = true;
}

bool LiveStore::kept(const ostrel::Expected<void, ow::StoreError>& r) {
    if (!r) fail(r.error().message());
    return static_cast<bool>(r);
}

std::string LiveStore::failure() const {
    std::lock_guard hold(failure_lock_);
    return failure_;
}

void LiveStore::finish() {
    stop();
    if (!writer) return;
    auto w = std::move(*writer);
    writer.reset();
    (void)std::move(w).finish();
}

void Collector::on_event(const ostrel_sim::StreamEvent& ev) {
    if (invalid) return;
    if (auto* begin = std::get_if<ostrel_sim::StreamEvent::Begin>(&ev.v)) {
        if (!kind) {
            kind = begin->analysis;
            variables.assign(begin->variables.begin(), begin->variables.end());
        } else if (!std::ranges::equal(begin->variables, variables)) {
            invalid = true;
            return;
        }
        ow::Run run;
        run.params.assign(begin->step.begin(), begin->step.end());
        if (*kind == ow::AnalysisKind::Ac)
            run.columns = ow::Columns(ow::Columns::Complex{std::vector<std::vector<ow::Complex>>(variables.size())});
        else
            run.columns = ow::Columns(ow::Columns::Real{std::vector<std::vector<double>>(variables.size())});
        runs.push_back(std::move(run));
        return;
    }
    if (runs.empty()) return;
    auto& cols = runs.back().columns;
    if (auto* p = std::get_if<ostrel_sim::StreamEvent::Point>(&ev.v)) {
        auto* real = cols.real_cols();
        if (!real || p->values.empty() || real->size() != p->values.size()) return;
        for (std::size_t i = 0; i < p->values.size(); ++i) (*real)[i].push_back(p->values[i]);
    } else if (auto* c = std::get_if<ostrel_sim::StreamEvent::ComplexPoint>(&ev.v)) {
        auto* cx = cols.complex_cols();
        if (!cx || c->values.empty() || cx->size() != c->values.size()) return;
        for (std::size_t i = 0; i < c->values.size(); ++i) (*cx)[i].push_back(c->values[i]);
    } else if (auto* b = std::get_if<ostrel_sim::StreamEvent::Block>(&ev.v)) {
        auto* real = cols.real_cols();
        if (!real || b->columns.empty() || real->size() != b->columns.size()) return;
        const std::size_t from = b->from, to = b->stop();
        if (from >= to) return;
        for (std::size_t i = 0; i < b->columns.size(); ++i) {
            const auto& col = b->columns[i];
            (*real)[i].insert((*real)[i].end(), col.begin() + static_cast<std::ptrdiff_t>(from),
                              col.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
}

std::optional<ow::Dataset> Collector::dataset(const std::string& title) const {
    if (!kind || invalid) return std::nullopt;
    ow::Dataset ds;
    ds.title = title;
    ds.analysis = *kind;
    ds.variables = variables;
    for (const auto& r : runs)
        if (r.len() > 0) ds.runs.push_back(r);
    if (ds.runs.empty()) return std::nullopt;
    return ds;
}

std::optional<double> axis_end(const circ::FlatCircuit& c) {
    if (c.analyses.empty()) return std::nullopt;
    auto sweep_end = [](const circ::Sweep& s) -> std::optional<double> {
        if (auto* l = std::get_if<circ::Sweep::List>(&s.v)) {
            if (l->values.empty()) return std::nullopt;
            return l->values.back();
        }
        if (auto* lin = std::get_if<circ::Sweep::Lin>(&s.v)) return lin->stop;
        if (auto* d = std::get_if<circ::Sweep::Dec>(&s.v)) return d->stop;
        if (auto* o = std::get_if<circ::Sweep::Oct>(&s.v)) return o->stop;
        return std::nullopt;
    };
    const auto& v = c.analyses.front().v;
    if (auto* dc = std::get_if<circ::Analysis::Dc>(&v)) {
        if (dc->sweeps.empty()) return std::nullopt;
        return sweep_end(dc->sweeps.front().sweep);
    }
    if (auto* t = std::get_if<circ::Analysis::Tran>(&v)) return t->tstop;
    if (auto* ac = std::get_if<circ::Analysis::Ac>(&v)) return sweep_end(ac->sweep);
    if (auto* n = std::get_if<circ::Analysis::Noise>(&v)) return sweep_end(n->sweep);
    return std::nullopt;
}

void wait_while_paused(const RunControl& control, const std::atomic<bool>& cancel) {
    if (!control.pause) return;
    while (control.pause->load()) {
        if (cancel.load()) return;
        std::this_thread::sleep_for(15ms);
    }
}

std::optional<double> LiveRun::last() const {
    std::lock_guard lock(*last_x_mutex);
    return *last_x;
}

ostrel_sim::SimOptions LiveRun::sim_options(const RunControl& control, std::optional<double> x_end,
                                            std::size_t steps) const {
    ostrel_sim::SimOptions o;
    o.cancel = cancel;
    steps = steps == 0 ? 1 : steps;
    auto self = *this;
    o.progress = std::make_shared<const ostrel_sim::ProgressFn>(
        [self, control, x_end, steps](const ostrel_sim::Progress& p) {
            {
                std::lock_guard lock(*self.last_x_mutex);
                *self.last_x = p.x;
            }
            if (control.progress) (*control.progress)(p.fraction, p.x);
            if (control.detail) {
                ProgressDetail d;
                d.x_end = x_end;
                d.fraction = p.fraction;
                d.x = p.x;
                double s = std::floor(double(steps) * p.fraction - 1e-9) + 1;
                d.step = s < 1 ? 1 : std::min<std::uint64_t>(static_cast<std::uint64_t>(s), steps);
                d.steps = steps;
                (*control.detail)(d);
            }
            wait_while_paused(control, *self.cancel);
        });
    if (control.pause || store || collector) {
        o.stream_blocks = true;
        // Blocks cut on the store's chunks: the store's bytes do not
        // depend on when its writer was handed them.
        o.store_grain = store != nullptr;
        if (store && !collector)
            o.prepare = std::make_shared<const ostrel_sim::PrepareFn>(
                [store = store](const std::vector<ow::Variable>& vars, const ow::Run& run) {
                    return store->prepare(vars, run);
                });
        o.stream = std::make_shared<const ostrel_sim::StreamFn>(
            [self, control](const ostrel_sim::StreamEvent& ev) {
                if (auto* p = std::get_if<ostrel_sim::StreamEvent::Point>(&ev.v); p && !p->values.empty()) {
                    std::lock_guard lock(*self.last_x_mutex);
                    *self.last_x = p->values[0];
                }
                if (auto* b = std::get_if<ostrel_sim::StreamEvent::Block>(&ev.v); b && b->stop() > b->from) {
                    std::lock_guard lock(*self.last_x_mutex);
                    *self.last_x = b->columns.front()[b->stop() - 1];
                }
                if (self.store) {
                    std::lock_guard lock(*self.store_mutex);
                    self.store->on_event(ev);
                }
                if (self.collector) {
                    std::lock_guard lock(*self.collector_mutex);
                    self.collector->on_event(ev);
                }
                wait_while_paused(control, *self.cancel);
            });
    }
    return o;
}

bool spawn_watchdog(std::shared_ptr<std::atomic<bool>> cancel, std::shared_ptr<std::atomic<bool>> done,
                    double limit, std::shared_ptr<std::atomic<bool>> timed_out) {
    try {
        std::thread([cancel = std::move(cancel), done = std::move(done), limit, timed_out = std::move(timed_out)] {
            auto start = std::chrono::steady_clock::now();
            while (!done->load()) {
                double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (elapsed > limit) {
                    if (timed_out) timed_out->store(true);
                    cancel->store(true);
                    return;
                }
                std::this_thread::sleep_for(20ms);
            }
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

}  // namespace ostrel_session::pipeline
