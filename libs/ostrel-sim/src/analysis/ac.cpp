// AC sweep: the operating point, the output plan and the .net requests
// first; then the first two frequencies are loaded, factored (the first
// fixing the pivot order, the second timing a point) and solved on this
// thread, the following ones are spread over the cores when the sweep is
// large enough (loaded here in order, factored and
// solved on any core, with their values formed there too where every group
// allows it, recorded here in order), and what is left runs point
// by point. Each solved point goes to the columns, the stream and the
// progress.
#include "analysis/ac.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <tbb/task_arena.h>

#include "analysis/netparams.hpp"
#include "ostrel_devices/registry.hpp"
#include "engine/ascii.hpp"
#include "engine/handout.hpp"
#include "ostrel_sim/output.hpp"
#include "ostrel_wave/cfmt.hpp"
#include "ostrel_sim/simulate.hpp"
#include "ostrel_wave/store.hpp"

namespace ostrel_sim::analysis {

namespace {

namespace circuit = ostrel_netlist::circuit;
using Cplx = std::complex<double>;

constexpr double TWO_PI = 6.283185307179586;

// Device outputs that have no small-signal meaning, as each element's
// family declares them.
output::OutPlan ac_plan(const FlatCircuit& c, const engine::Engine& eng) {
    std::vector<std::string> devices;
    std::vector<std::string> names;
    for (const auto& e : c.elements) {
        const circuit::Model* model = nullptr;
        if (e.model)
            if (const auto it = c.models.find(*e.model); it != c.models.end()) model = &it->second;
        const auto family = devices::family_of(e, model);
        if (!family) continue;
        const auto& d = devices::descriptor(*family);
        if (d.ac_hidden) d.ac_hidden(e, model, element_display(c, e.name), devices, names);
    }
    return output::OutPlan::make(eng, c.saves).without_flux().without_devices(devices).without_names(names);
}

// The plans of the .net requests in request order; the first failure ends
// the analysis before any frequency.
ostrel::Expected<std::vector<netparams::NetPlan>, SimError> net_plans(const FlatCircuit& c,
                                                                       const engine::Engine& eng) {
    std::vector<netparams::NetPlan> out;
    std::vector<circuit::NetSpec> single;
    if (c.nets.empty() && c.net) single.push_back(*c.net);
    for (const auto& spec : c.nets.empty() ? single : *c.nets) {
        auto p = netparams::NetPlan::make(c, eng, spec);
        if (!p) return ostrel::unexpected(std::move(p.error()));
        out.push_back(std::move(*p));
    }
    return out;
}

// Enough work per point to outweigh handing it to another core.
constexpr std::size_t kMinWork = 2000;
// Enough work in the whole sweep (entries of the factors times points) to
// outweigh starting the worker threads and copying the solver to each, a
// few milliseconds: about that long point by point.
constexpr std::size_t kMinSweepWork = 500'000;

// What decides whether the points after the first are spread over the
// cores: known once the first point is factored, estimated from the
// circuit before the engine is built.
struct SweepShape {
    std::size_t points = 0;   // after the first
    std::size_t entries = 0;  // of the factors
    bool nets = false;        // .net requests, computed point by point
    std::size_t threads = 1;  // the run's option "threads" within the cores, less those lent
};

// The cores a sweep of that shape is spread over, or 0. A sweep whose run
// shares the cores with others (the steps of a stepped run, on a worker or
// on the caller's thread) keeps to its thread, and to one copy of the
// solver.
std::size_t spread_cores(const SweepShape& shape, const SimOptions& options) {
    // The task scheduler is asked last: its start takes milliseconds.
    if (shape.threads < 2 || shape.points < 8 || shape.nets || options.serial_loads || shape.entries < kMinWork ||
        shape.entries * shape.points < kMinSweepWork)
        return 0;
    const auto cores =
        std::min(static_cast<std::size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1)), shape.threads);
    if (cores < 2 || shape.points < 4 * cores || tbb::this_task_arena::current_thread_index() > 0) return 0;
    return cores;
}

// The loaded systems of a sweep spread over `cores`, `per` values each: a
// point being factored on every core, one loaded ahead and one for this
// thread's own solves of held-up points, so that what they hold grows with
// the cores as the solver copies do; up to three more loaded ahead while
// all of them fit in 2 MB (every byte of them is fresh memory to fault
// in).
std::size_t spread_buffers(std::size_t cores, std::size_t per) {
    constexpr std::size_t kBufferBytes = std::size_t{2} << 20;
    return std::clamp(kBufferBytes / (sizeof(Cplx) * per), cores + 2, cores + 5);
}

using Clock = std::chrono::steady_clock;

// One solved point's values as they are recorded (frequency, network
// parameters, outputs), formed where the point was solved, with what the
// recording needs of them: where the outputs begin, whether one of them is
// beyond the results, the point's share of the fingerprint.
struct PointRow {
    std::vector<Cplx> values;
    std::size_t outputs = 0;
    bool beyond = false;
    std::uint64_t print = 0;
};

// What one frequency took on this thread, point by point: what a worker
// does with it (factor and solve, and form the point's values where every
// group may evaluate its outputs on several threads), and what this thread
// does (load and record: columns, stream, files).
struct PointCost {
    Clock::duration solve{};
    Clock::duration record{};
};

// The workers a spread sweep starts beside this thread: enough to factor the
// points as fast as this thread loads and records them, and one more; past
// that they would only wait for points (a sweep of many outputs records far
// longer than it factors, one of few outputs loads a point in a fifth of
// its factoring).
std::size_t spread_workers(std::size_t cores, const PointCost& cost) {
    const double solve = std::chrono::duration<double>(cost.solve).count();
    const double record = std::chrono::duration<double>(cost.record).count();
    const double ratio = record > 0.0 ? solve / record : static_cast<double>(cores);
    const double wanted = std::ceil(std::min(ratio, static_cast<double>(cores))) + 1.0;
    return std::min(cores - 1, static_cast<std::size_t>(wanted));
}

// Frequencies of one sweep are independent once the first one has fixed
// the pivot order: they are loaded one after another on this thread (device
// loads are not made to run at once), factored and solved on the workers
// as soon as they are loaded, each with its own copy of the solver, and
// recorded in order here as they come out; with `concurrent` the workers
// also form each point's values, which only depend on its solution, so
// that this thread does no more than load and record. This thread factors the point
// it is to record next when no worker has taken it yet, and when the point it
// waits for is held up on another core (descheduled on a busy machine), it
// loads and solves that point again itself rather than wait. A worker with
// no loaded point to take sleeps until one is loaded; this thread, waiting
// for a point, sleeps until a worker finishes one.
// A solver copy reuses the first pivot order exactly as the sweep's own
// solver would, so every value is the one a sweep point by point gives.
// At the first point where that reuse fails (a fresh pivot search, a
// singular matrix), the sweep goes on point by point from there, as if
// nothing had been spread. Points are taken for factoring in order, so a
// copy that left the first pivot order only ever serves later points,
// which are not recorded.
template <class Form, class Commit>
class SpreadSweep {
public:
    // What the sweep point by point uses: the first points are recorded,
    // `cost` is what the last of them took.
    struct Sweep {
        engine::Engine& eng;
        AcSystem& sys;
        const std::vector<double>& freqs;
        const SimOptions& options;
        Form& form;
        Commit& commit;
        bool concurrent;
    };

    SpreadSweep(const Sweep& sweep, std::size_t first, std::size_t workers, const PointCost& cost)
        : s_(sweep),
          workers_(workers),
          nv_(sweep.sys.values.size()),
          nr_(sweep.sys.rhs.size()),
          per_(nv_ + nr_),
          buffers_(spread_buffers(workers + 1, per_)),
          own_(buffers_ - 1),
          first_(first),
          end_(sweep.freqs.size()),
          mem_(buffers_ * per_),
          rows_(sweep.concurrent ? buffers_ : 0),
          scratches_(sweep.concurrent ? workers + 1 : 0),
          points_(new Point[end_ - first]),
          loads_(first),
          solvers_(workers + 1),
          took_(cost.solve) {
        for (std::size_t b = 0; b < own_; ++b) free_buffers_.push_back(own_ - 1 - b);
        start_workers();
    }
    // However the sweep ends, the workers stop before what they use goes away.
    ~SpreadSweep() {
        stop_.store(true, std::memory_order_relaxed);
        loads_.wake_all();
        for (auto& t : threads_) t.join();
    }
    SpreadSweep(const SpreadSweep&) = delete;
    SpreadSweep& operator=(const SpreadSweep&) = delete;

    // Records points from i on until the end or the first point whose
    // pivot order failed, from which the sweep goes on point by point.
    ostrel::Expected<void, SimError> run(std::size_t& i) {
        while (i < end_) {
            free_late();
            Point& pt = at(i);
            if (const auto st = pt.state.load(std::memory_order_acquire); st != kPending) {
                if (st == kFailed) break;
                record(i, pt.buffer);
                free_buffers_.push_back(pt.buffer);
                ++i;
                waiting_ = {};
                continue;
            }
            if (loads_.published(std::memory_order_relaxed) < end_ && !free_buffers_.empty()) {
                if (s_.options.cancelled()) return ostrel::unexpected(SimError::cancelled());
                load_ahead();
                continue;
            }
            if (factor_here(i)) continue;
            // Point i is on another core.
            const auto now = Clock::now();
            if (waiting_ == Clock::time_point{}) waiting_ = now;
            if (now - waiting_ > 4 * took_ && !failed_.load(std::memory_order_relaxed)) {
                if (!solve_again(i)) break;
                ++i;
                continue;
            }
            wait_for(pt, now);
        }
        return {};
    }

private:
    enum : std::uint8_t { kPending, kSolved, kFailed };
    struct Point {
        std::uint32_t buffer = 0;  // set before the point is published as loaded
        // kSolved once factored with the first pivot order and solved.
        std::atomic<std::uint8_t> state{kPending};
    };

    Point& at(std::size_t p) { return points_[p - first_]; }
    std::span<Cplx> vals_of(std::size_t b) { return std::span<Cplx>(mem_).subspan(b * per_, nv_); }
    std::span<Cplx> rhs_of(std::size_t b) { return std::span<Cplx>(mem_).subspan(b * per_ + nv_, nr_); }

    void start_workers() {
        try {
            for (std::size_t w = 1; w <= workers_; ++w) threads_.emplace_back(&SpreadSweep::work, this, w);
        } catch (const std::system_error&) {
            // With the workers that did start, or none: this thread factors.
        }
    }

    // Worker t's life: take loaded points until the end, asleep while none
    // is loaded.
    void work(std::size_t t) {
        for (;;) {
            const std::uint32_t seen = loads_.seen();
            if (stop_.load(std::memory_order_relaxed) || loads_.next() >= end_) return;
            if (const std::size_t p = loads_.claim(); p != engine::Handout::NONE) {
#ifdef OSTREL_TEST_HOOKS
                if (const auto hold = hold_spread_worker) hold(p);
#endif
                take(p, t);
                continue;
            }
            loads_.sleep(seen);
        }
    }

    // Factors and solves the system of point p in buffer b on thread t's
    // copy (and forms its values, with `concurrent`); false where the first
    // pivot order did not serve. The values are cleared once factored, by
    // the thread that has them at hand, for this thread's next load into
    // the buffer.
    bool factor(std::size_t b, std::size_t t, std::size_t p) {
        try {
            if (!solvers_[t]) solvers_[t].emplace(s_.sys.lu);
            auto& lu = *solvers_[t];
            const auto fresh = lu.stats().factor_count;
            const auto st = lu.factor_auto(vals_of(b).subspan(1));
            std::fill(vals_of(b).begin(), vals_of(b).end(), Cplx{});
            if (!st || lu.stats().factor_count != fresh) return false;
            lu.solve(rhs_of(b).subspan(1));
            rhs_of(b)[0] = 0.0;
            if (s_.concurrent) s_.form(p, rhs_of(b), rows_[b], scratches_[t]);
            return true;
        } catch (...) {
            // The point by point sweep meets the same failure on the
            // sweep's own thread.
            return false;
        }
    }

    // Point p, claimed by thread t, factored and published as solved or
    // failed; a worker tells this thread, should it wait.
    void take(std::size_t p, std::size_t t) {
        Point& pt = at(p);
        const bool ok = factor(pt.buffer, t, p);
        if (!ok) failed_.store(true, std::memory_order_relaxed);
        pt.state.store(ok ? kSolved : kFailed, std::memory_order_seq_cst);
        if (t != 0) finished_.ring(1);
    }

    // Point p, solved from buffer b, into the columns and the stream.
    void record(std::size_t p, std::size_t b) {
        if (s_.concurrent) {
            s_.commit(p, rows_[b]);
            return;
        }
        s_.form(p, rhs_of(b), own_row_, own_scratch_);
        s_.commit(p, own_row_);
    }

    // The buffers of points solved again here, back once the core that
    // held them up is done with them.
    void free_late() {
        for (std::size_t k = 0; k < late_.size();) {
            if (at(late_[k]).state.load(std::memory_order_acquire) != kPending) {
                free_buffers_.push_back(at(late_[k]).buffer);
                late_[k] = late_.back();
                late_.pop_back();
            } else {
                ++k;
            }
        }
    }

    // The next point loaded into a free buffer and handed out.
    void load_ahead() {
        const std::size_t l = loads_.published(std::memory_order_relaxed);
        const std::size_t b = free_buffers_.back();
        free_buffers_.pop_back();
        s_.eng.load_ac_cleared(vals_of(b), rhs_of(b), TWO_PI * s_.freqs[l]);
        at(l).buffer = static_cast<std::uint32_t>(b);
        loads_.publish(l + 1);
    }

    // Point i factored here when no worker has taken it. Only the point to
    // record next: factoring a later one would keep this thread, which
    // loads and records every point, from the one a worker is about to
    // finish.
    bool factor_here(std::size_t i) {
        if (!loads_.claim_exactly(i)) return false;
        const auto t0 = Clock::now();
        take(i, 0);
        took_ = Clock::now() - t0;
        waiting_ = {};
        return true;
    }

    // Point i, held up on another core, loaded and solved again into this
    // thread's own buffer and recorded; false where the pivot order failed.
    bool solve_again(std::size_t i) {
        s_.eng.load_ac(vals_of(own_), rhs_of(own_), TWO_PI * s_.freqs[i]);
        if (!factor(own_, 0, i)) return false;
        record(i, own_);
        late_.push_back(i);
        waiting_ = {};
        return true;
    }

    // Asleep until a worker finishes a point or the wait grows long.
    void wait_for(const Point& pt, Clock::time_point now) {
        const std::uint32_t seen = finished_.seen();
        if (pt.state.load(std::memory_order_seq_cst) == kPending)
            finished_.sleep_for(seen, waiting_ + 4 * took_ - now);
    }

    Sweep s_;
    const std::size_t workers_;
    const std::size_t nv_, nr_, per_;
    const std::size_t buffers_;
    // The last buffer is this thread's own.
    const std::size_t own_;
    const std::size_t first_, end_;
    std::vector<Cplx> mem_;
    std::vector<std::size_t> free_buffers_;
    // The values formed from each buffer's solution, where the workers form
    // them, and each thread's room for the groups' outputs on the way, kept
    // on its core.
    std::vector<PointRow> rows_;
    std::vector<std::vector<Cplx>> scratches_;
    // What this thread forms the points it records into, where the workers
    // do not.
    PointRow own_row_;
    std::vector<Cplx> own_scratch_;
    std::unique_ptr<Point[]> points_;
    // Points are published once loaded; the workers sleep on it.
    engine::Handout loads_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    // Rung for every point a worker finishes; this thread sleeps on it.
    engine::Bell finished_;
    // Each thread's copy (this thread's first) is made, by that thread, from
    // the sweep's solver, which stays as it is while the sweep is spread.
    std::vector<std::optional<ostrel_sparse::LuSolver<Cplx>>> solvers_;
    // Points this thread solved again whose buffer another core still holds.
    std::vector<std::size_t> late_;
    // How long a point takes here: a wait several times longer means the
    // core holding it has been descheduled.
    Clock::duration took_;
    Clock::time_point waiting_{};
    // Started last, stopped first.
    std::vector<std::thread> threads_;
};

// The points after the first ones spread over the cores, where the sweep's
// shape is worth it; i is the next point to record.
template <class Form, class Commit>
ostrel::Expected<void, SimError> sweep_spread(const typename SpreadSweep<Form, Commit>::Sweep& sweep, std::size_t& i,
                                              bool nets, const PointCost& cost) {
    const std::size_t cores =
        spread_cores({sweep.freqs.size() - i, sweep.sys.lu.lu_nnz(), nets,
                      unlent(sweep.eng.settings.run_threads, sweep.eng.settings.lent_threads)},
                     sweep.options);
    if (cores == 0 || !sweep.sys.lu.valid()) return {};
    SpreadSweep<Form, Commit> spread(sweep, i, spread_workers(cores, cost), cost);
    return spread.run(i);
}

}  // namespace

Meta with_spacing(Meta meta, const circuit::Sweep& sweep) {
    if (std::holds_alternative<circuit::Sweep::Lin>(sweep.v)) {
        meta.emplace_back("Flags", "linear");
    } else if (!std::holds_alternative<circuit::Sweep::List>(sweep.v)) {
        meta.emplace_back("Flags", "log");
    }
    return meta;
}

// The .options pivot thresholds as given: the real solver scales pivtol
// down for the operating point, the small-signal solvers do not.
AcSystem::AcSystem(const engine::Engine& eng)
    : lu(ostrel_sparse::LuSolver<Cplx>::with_order(eng.system.pattern, eng.system.lu->order(), {eng.settings.params.pivrel, eng.settings.params.pivtol})),
      values(eng.system.pattern->nnz() + 1),
      rhs(eng.n_unknowns()) {}

ostrel::Expected<void, SimError> AcSystem::factor(engine::Engine& eng, double omega, std::string_view what) {
    eng.load_ac(values, rhs, omega);
    return factor_loaded(eng, what);
}

ostrel::Expected<void, SimError> AcSystem::factor_loaded(const engine::Engine& eng, std::string_view what) {
    auto st = lu.factor_auto(std::span<const Cplx>(values).subspan(1));
    if (st) return {};
    const auto& err = st.error();
    if (err.kind() == ostrel_sparse::LuError::Kind::Singular)
        return ostrel::unexpected(eng.singular_error(err.column() + 1));
    return ostrel::unexpected(SimError::no_convergence(std::string(what), err.message()));
}

void AcSystem::solve(std::vector<Cplx>& b) {
    lu.solve(std::span<Cplx>(b).subspan(1));
    b[0] = 0.0;
}

DatasetResult ac(const FlatCircuit& circuit, engine::Engine& eng, const Analysis::Ac& statement,
                 const SimOptions& options) {
    auto method = solve_op(eng);
    if (!method) return ostrel::unexpected(std::move(method.error()));
    const auto freqs = statement.sweep.points();
    const auto plan = ac_plan(circuit, eng);
    auto nets = net_plans(circuit, eng);
    if (!nets) return ostrel::unexpected(std::move(nets.error()));

    std::vector<ostrel_wave::Variable> variables;
    variables.push_back({"frequency", ostrel_wave::VarKind::Frequency});
    for (const auto& n : *nets) {
        const auto vars = n.vars();
        variables.insert(variables.end(), vars.begin(), vars.end());
    }
    variables.insert(variables.end(), plan.variables.begin(), plan.variables.end());

    AcSystem sys(eng);
    const bool streaming = options.stream && *options.stream;
    // A sweep whose points would outgrow the memory budget keeps only the columns
    // asked for; the stream takes every point, the run their fingerprint.
    const bool let_go = streaming && options.resident && *options.resident && !variables.empty() &&
                        freqs.size() > options.budget_bytes / sizeof(Cplx) / variables.size();
    std::vector<bool> keep(variables.size(), true);
    if (let_go)
        for (std::size_t k = 1; k < variables.size(); ++k) keep[k] = (*options.resident)(variables[k]);
    std::uint64_t print = 0;
    std::vector<std::vector<Cplx>> cols(variables.size());
    // The columns kept, of all (a sweep that lets go of most keeps a few).
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < cols.size(); ++k)
        if (keep[k]) {
            cols[k].reserve(freqs.size());
            kept.push_back(k);
        }
    options.stream_begin(ostrel_wave::AnalysisKind::Ac, variables, {});

    std::vector<Cplx> scratch(sys.rhs.size());
    // As an operating point fails on them: a response without bound (a gain
    // of 4000 dB) is no result. Network parameters are left out: an open
    // port's impedance is rightly infinite.
    std::optional<SimError> unbounded;
    const std::size_t width = variables.size();
    // One solved frequency's values. The point's outputs are checked as one
    // block; only a block that fails is searched for the value to name, as
    // it is recorded.
    auto form = [&](std::size_t i, std::span<const Cplx> x, PointRow& r, std::vector<Cplx>& outputs) {
        const double f = freqs[i];
        const double omega = TWO_PI * f;
        auto& row = r.values;
        row.clear();
        row.emplace_back(f, 0.0);
        for (const auto& n : *nets) n.compute(eng, sys.lu, scratch, omega, row);
        r.outputs = row.size();
        plan.append_values_ac(eng, x, row, omega, outputs);
        const std::size_t end = std::min(row.size(), width);
        // A complex number is laid out as its two parts.
        r.beyond = r.outputs < end &&
                   any_beyond_results(std::span<const double>(reinterpret_cast<const double*>(row.data() + r.outputs),
                                                              2 * (end - r.outputs)));
        r.print = let_go ? ostrel_wave::StoreWriter::print_share(row, i) : 0;
    };
    auto name_beyond = [&](double f, const PointRow& r) {
        const auto& row = r.values;
        for (std::size_t k = r.outputs; k < std::min(row.size(), width); ++k)
            if (beyond_results(row[k].real()) || beyond_results(row[k].imag())) {
                const double magnitude = std::abs(row[k]);
                unbounded = unbounded_output("AC analysis", std::span(&variables[k], 1), std::span<const double>(&magnitude, 1),
                                             " at " + ostrel_wave::cfmt::g(6, f) + " Hz");
                return;
            }
    };
    // One formed frequency into the columns, the stream and the progress.
    auto commit = [&](std::size_t i, const PointRow& r) {
        const double f = freqs[i];
        const auto& row = r.values;
        if (!unbounded && r.beyond) name_beyond(f, r);
        for (const std::size_t k : kept)
            if (k < row.size()) cols[k].push_back(row[k]);
        print += r.print;
        if (streaming) (*options.stream)(StreamEvent{StreamEvent::ComplexPoint{row}});
        options.report(static_cast<double>(i + 1) / static_cast<double>(freqs.size()), f);
    };
    // Each point's values are formed on the core that solved it when no
    // group's outputs need this thread.
    const bool concurrent = nets->empty() && plan.concurrent_ac(eng);
    PointRow own_row;
    std::vector<Cplx> own_scratch;
    std::size_t i = 0;
    PointCost cost;
    auto one = [&]() -> ostrel::Expected<void, SimError> {
        if (options.cancelled()) return ostrel::unexpected(SimError::cancelled());
        const auto t0 = Clock::now();
        eng.load_ac(sys.values, sys.rhs, TWO_PI * freqs[i]);
        const auto t1 = Clock::now();
        if (auto st = sys.factor_loaded(eng); !st) return ostrel::unexpected(std::move(st.error()));
        sys.solve(sys.rhs);
        const auto t2 = Clock::now();
        form(i, sys.rhs, own_row, own_scratch);
        const auto t3 = Clock::now();
        commit(i++, own_row);
        const auto t4 = Clock::now();
        cost = concurrent ? PointCost{t3 - t1, (t1 - t0) + (t4 - t3)} : PointCost{t2 - t1, (t1 - t0) + (t4 - t2)};
        return {};
    };
    // The first point fixes the pivot order; the second, factored with it,
    // times a point as the spread sweep would factor and record it.
    for (std::size_t k = 0; k < 2 && i < freqs.size(); ++k)
        if (auto st = one(); !st) return ostrel::unexpected(std::move(st.error()));
    if (auto st = sweep_spread<decltype(form), decltype(commit)>({eng, sys, freqs, options, form, commit, concurrent}, i,
                                                                 !nets->empty(), cost);
        !st)
        return ostrel::unexpected(std::move(st.error()));
    while (i < freqs.size() && !unbounded)
        if (auto st = one(); !st) return ostrel::unexpected(std::move(st.error()));
    if (unbounded) return ostrel::unexpected(std::move(*unbounded));

    ostrel_wave::Run run;
    run.columns = ostrel_wave::Columns(ostrel_wave::Columns::Complex{std::move(cols)});
    if (let_go) run.streamed_print = print;
    std::vector<ostrel_wave::Run> runs;
    runs.push_back(std::move(run));
    return dataset(circuit, ostrel_wave::AnalysisKind::Ac, std::move(variables), std::move(runs),
                   with_spacing(op_meta(*method), statement.sweep));
}

}  // namespace ostrel_sim::analysis
