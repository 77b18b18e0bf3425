// A whole run: `simulate_plan` takes the circuits of every step in step
// order and runs them one after another, or spread over a pool of cores
// while this thread hands each finished step on in order (replays it into
// the stream, merges it into the data set, reports progress). A stepped
// operating point or one-frequency sweep gets the step parameter as its
// axis; a failing step keeps the steps merged before it with the error.
#include "ostrel_sim/simulate.hpp"

#include <algorithm>
#include <atomic>
#include <complex>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "ostrel_sim/analysis.hpp"
#include "ostrel_sim/output.hpp"
#include "ostrel_devices/registry.hpp"
#include "engine/handout.hpp"
#include "spill.hpp"
#include "ostrel_support/ascii.hpp"

namespace ostrel_sim {

namespace {

namespace circuit = ostrel_netlist::circuit;
using ostrel_wave::AnalysisKind;
using ostrel_wave::Run;
using ostrel_wave::Variable;
using ostrel_wave::VarKind;
using Result = ostrel::Expected<Dataset, SimError>;

using ostrel::ascii::ieq;

// The steps merged before a failure stay with the error, so a stepped run
// that breaks late still shows its finished points.
SimError keep_finished(SimError err, std::optional<Dataset>& merged, std::size_t index) {
    if (err.kind() == SimError::Kind::Cancelled) return err;
    if (const Dataset* part = err.partial_data(); part && merged) {
        // The failing step's own partial points join the finished ones when
        // they fit; otherwise the finished steps alone are kept.
        std::optional<Dataset> joined = merged;
        if (detail::merge_step(joined, *part, index)) merged = std::move(joined);
    }
    if (!merged) return err;
    return SimError::partial(err.inner(), std::move(*merged));
}

// Drops every column of runs [from, to) but the axis.
void let_go(Dataset& ds, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < ds.runs.size(); ++k) {
        auto drop = [](auto* cols) {
            if (!cols) return;
            for (std::size_t c = 1; c < cols->size(); ++c) std::decay_t<decltype((*cols)[c])>().swap((*cols)[c]);
        };
        drop(ds.runs[k].columns.real_cols());
        drop(ds.runs[k].columns.complex_cols());
    }
}

// Room, once the first step is merged, for the runs of all `total` steps as
// they all come alike: a run of many small steps otherwise holds up to
// twice as much while it grows.
void reserve_steps(Dataset& ds, std::size_t total) { ds.runs.reserve(ds.runs.size() * total); }

// Hands a step just merged to the caller's hook: the runs it lets go, or
// none.
std::pair<std::size_t, std::size_t> hand_on(const SimOptions& options, const Dataset& merged, std::size_t step,
                                            std::size_t first_run) {
    if (options.on_step && (*options.on_step)(merged, step, first_run)) return {first_run, merged.runs.size()};
    return {0, 0};
}

// A step that keeps only what differs from the first is made whole for its
// own run alone.
Result run_point(const StepPlan& plans, std::size_t i, const SimOptions& options, bool stepped) {
    if (const FlatCircuit* c = plans.circuit(i)) return detail::run_step(*c, options, stepped);
    if (const circuit::SharedPoint* s = plans.shared(i))
        return detail::run_step(circuit::whole(*s, plans.front()), options, stepped);
    return ostrel::unexpected(
        SimError::setup("step " + std::to_string(i + 1) + " was let go before it ran"));
}

Result simulate_serial(const StepPlan& plans, const SimOptions& options) {
    const std::size_t n = std::max<std::size_t>(plans.size(), 1);
    std::optional<Dataset> merged;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        // A step of a short analysis may never reach a solver loop that
        // asks: a stop is seen here too.
        if (options.cancelled()) return ostrel::unexpected(SimError::cancelled());
        const SimOptions opts = detail::step_options(options, plans.step_values(i), i, n);
        auto ds = run_point(plans, i, opts, plans.size() != 1);
        if (options.step_ran) (*options.step_ran)(i);
        if (!ds) return ostrel::unexpected(keep_finished(std::move(ds.error()), merged, i));
        const std::size_t first_run = merged ? merged->runs.size() : 0;
        if (auto m = detail::merge_step(merged, std::move(*ds), i); !m)
            return ostrel::unexpected(keep_finished(std::move(m.error()), merged, i));
        if (i == 0) reserve_steps(*merged, plans.size());
        // The stream is done with a step once it has run.
        const auto [from, to] = hand_on(options, *merged, i, first_run);
        let_go(*merged, from, to);
    }
    if (!merged) return ostrel::unexpected(SimError::setup("empty run plan"));
    return std::move(*merged);
}

// Whether a step computed ahead of its turn keeps its points on disk until
// then: a transient the caller lets go step by step, whose points the
// collector may let go as they come (not one trimmed at a steady state).
bool spills(const std::vector<circuit::Analysis>& analyses, const SimOptions& options) {
    if (!options.on_step || !options.stream || !options.stream_blocks || analyses.empty())
        return false;
    const auto* tran = std::get_if<circuit::Analysis::Tran>(&analyses.front().v);
    return tran && !tran->steady;
}

// The options of a step whose collector hands every block to `spill` and
// keeps none of its points.
SimOptions spilling(const SimOptions& quiet, std::shared_ptr<detail::StepSpill> spill) {
    SimOptions o = quiet;
    o.stream_blocks = true;
    o.budget_bytes = 0;
    o.resident = std::make_shared<const std::function<bool(const Variable&)>>([](const Variable&) { return false; });
    auto runs = std::make_shared<std::size_t>(0);
    o.stream = std::make_shared<const StreamFn>([spill = std::move(spill), runs](const StreamEvent& ev) {
        if (std::holds_alternative<StreamEvent::Begin>(ev.v)) ++*runs;
        if (const auto* b = std::get_if<StreamEvent::Block>(&ev.v); b && *runs > 0)
            spill->write(*runs - 1, b->columns, b->from, b->stop(), b->base);
    });
    return o;
}

// A spilled step's points back in its runs (or in its failure's partial
// runs); a step whose points cannot come back fails with the reason.
void bring_back(Result& r, detail::StepSpill& spill, std::size_t index) {
    auto lost = [&](const std::string& why) {
        return SimError::setup("the points of step " + std::to_string(index + 1) +
                               " could not be read back from disk (" + why + ")");
    };
    if (r) {
        if (const std::string why = spill.restore(r->runs); !why.empty()) r = ostrel::unexpected(lost(why));
        return;
    }
    const Dataset* part = r.error().partial_data();
    if (!part) return;
    Dataset data = *part;
    if (const std::string why = spill.restore(data.runs); !why.empty()) {
        r = ostrel::unexpected(lost(why));
        return;
    }
    r = ostrel::unexpected(SimError::partial(SimError(r.error().inner()), std::move(data)));
}

// A stepped run spread over a pool of cores. The pool computes the steps
// roughly in step order, claiming each through a handout, while this thread
// hands each one on (replay, merge, progress) as soon as it and all before
// it are done, so handing on overlaps the computing. When the caller lets
// steps go, the pool keeps within a few steps of the handing on: finished
// steps waiting for a slow earlier one are what the run holds beyond the
// steps in hand. Else it keeps within a few rounds of the threads: a step
// waiting as a data set of its own holds more than once merged (its
// variables, above all), and the steps of a small circuit are done faster
// than one thread hands them on.
class ParallelSteps {
public:
    ParallelSteps(const StepPlan& plans, const SimOptions& options, std::size_t threads)
        : plans_(plans),
          options_(options),
          threads_(threads),
          total_(plans.size()),
          // With callbacks, step 0 runs on this thread with live progress
          // and streaming while the pool starts on the others.
          first_(options.progress || options.stream ? 1 : 0),
          letting_window_(options.on_step ? threads + 2 : total_),
          window_(std::min(letting_window_, std::max<std::size_t>(4 * threads, 64))),
          preparing_(options.prepare && options.stream && options.stream_blocks),
          steps_(first_),
          handed_(first_) {
        quiet_ = detail::carried(options);
        quiet_.serial_loads = true;
        steps_.publish(claim_bound());
    }
    ParallelSteps(const ParallelSteps&) = delete;
    ParallelSteps& operator=(const ParallelSteps&) = delete;
    // However the run leaves, steps not yet started are skipped and the
    // pool's thread is joined.
    ~ParallelSteps() { stop_pool(); }

    Result run() {
        const bool callbacks = first_ == 1;
        if (!callbacks && options_.cancelled()) return ostrel::unexpected(SimError::cancelled());
        start_pool();
        if (callbacks) {
            if (auto failed = run_first_step()) return ostrel::unexpected(std::move(*failed));
            if (options_.cancelled()) return ostrel::unexpected(SimError::cancelled());
            // Without a thread of its own the pool works here, after step 0.
            if (!runner_.joinable()) compute(false);
        } else if (!runner_.joinable()) {
            compute(false);
        }
        std::optional<SimError> failed = hand_on_in_order();
        let_go_now();
        stop_pool();
        if (thrown_) std::rethrow_exception(thrown_);
        if (failed) return ostrel::unexpected(std::move(*failed));
        if (!merged_) return ostrel::unexpected(SimError::setup("empty run plan"));
        return std::move(*merged_);
    }

private:
    // A step's prepared bytes are as large again as its points: a paced
    // worker prepares its step only once the step is this close to the
    // handing on, and waits until then, so that when the writing falls
    // behind the run holds each worker's points and only a few steps'
    // bytes, and the workers wait instead of piling up more.
    static constexpr std::size_t kPreparedAhead = 3;

    // A step computed and not yet handed on.
    struct Done {
        Result result;
        // What the stream's PrepareFn made of each of its runs.
        std::vector<std::shared_ptr<const void>> prepared;
        // For a step computed ahead, where its points wait for its turn.
        std::shared_ptr<detail::StepSpill> spilled;
    };

    // The steps a paced worker may claim: those within the window of the
    // handing on.
    std::size_t claim_bound() const {
        return window_ >= total_ ? total_ : std::min(total_, handed_.load(std::memory_order_acquire) + window_);
    }

    // The next step to compute, or total_ once there is none or the run
    // stops. An unpaced worker (the pool working on this thread) may not
    // wait for the handing on, which it holds up.
    std::size_t claim(bool /*paced*/) {
        for (;;) {
            const std::uint32_t seen = steps_.seen();
            if (stop_.load()) return total_;
            if (const std::size_t i = steps_.claim(); i != engine::Handout::NONE) return i;
            if (steps_.next() >= total_) return total_;
            steps_.sleep(seen);
        }
    }

    // Whether step i may be prepared now; a paced worker waits for its turn.
    bool may_prepare(bool paced, std::size_t i) {
        if (!paced || letting_window_ >= total_) return true;
        for (;;) {
            const std::uint32_t seen = moved_.seen();
            if (stop_.load()) return false;
            if (i < handed_.load(std::memory_order_acquire) + kPreparedAhead) return true;
            moved_.sleep(seen);
        }
    }

    // One step, computed where the pool runs it.
    Done compute_step(std::size_t i) {
        const bool skip = stop_.load() || options_.cancelled();
        std::shared_ptr<detail::StepSpill> spill = !skip && spills(plans_.analyses(i), options_)
                                                       ? detail::StepSpill::open(options_.out_base)
                                                       : nullptr;
        Result r = skip ? Result(ostrel::unexpected(SimError::cancelled()))
                        : run_point(plans_, i, spill ? spilling(quiet_, spill) : quiet_, true);
        if (options_.step_ran) (*options_.step_ran)(i);
        return Done{std::move(r), {}, std::move(spill)};
    }

    // The pool's work: every worker claims steps until there are none.
    // Waiting holds a worker: safe because the steps run with serial_loads
    // and start no parallel work of their own that could land on a waiting
    // worker.
    void compute(bool paced) {
        // An unpaced pool may claim every step at once.
        if (!paced && window_ < total_) steps_.publish(total_);
        try {
            tbb::parallel_for(std::size_t{0}, threads_, [&](std::size_t) {
                for (std::size_t i = claim(paced); i < total_; i = claim(paced)) {
                    Done d = compute_step(i);
                    if (d.result && !d.spilled && preparing_ && may_prepare(paced, i))
                        for (const Run& run : d.result->runs)
                            d.prepared.push_back((*options_.prepare)(d.result->variables, run));
                    std::lock_guard hold(lock_);
                    done_.emplace(i, std::move(d));
                    ready_.notify_all();
                }
            });
        } catch (...) {
            std::lock_guard hold(lock_);
            thrown_ = std::current_exception();
            ready_.notify_all();
        }
    }

    void start_pool() {
        try {
            runner_ = std::thread([this] { compute(true); });
        } catch (const std::system_error&) {
        }
    }

    void stop_pool() {
        stop_.store(true);
        steps_.wake_all();
        moved_.ring(-1);
        if (runner_.joinable()) runner_.join();
    }

    // Step 0 on this thread, with the caller's progress and stream.
    std::optional<SimError> run_first_step() {
        SimOptions opts0 = detail::step_options(options_, plans_.step_values(0), 0, total_);
        opts0.serial_loads = true;
        auto ds = detail::run_step(plans_.front(), opts0, true);
        if (options_.step_ran) (*options_.step_ran)(0);
        if (!ds) return keep_finished(std::move(ds.error()), merged_, 0);
        if (auto m = detail::merge_step(merged_, std::move(*ds), 0); !m)
            return keep_finished(std::move(m.error()), merged_, 0);
        reserve_steps(*merged_, total_);
        // The stream is done with a step once it has run.
        const auto [from, to] = hand_on(options_, *merged_, 0, 0);
        let_go(*merged_, from, to);
        finished_ = 1;
        return std::nullopt;
    }

    // Waits for step i; none when the pool failed before computing it.
    std::optional<Done> take(std::size_t i) {
        std::unique_lock hold(lock_);
        ready_.wait(hold, [&] { return done_.count(i) > 0 || thrown_; });
        const auto at = done_.find(i);
        if (at == done_.end()) return std::nullopt;
        Done d = std::move(at->second);
        done_.erase(at);
        return d;
    }

    // The handing on moved to step i: the window and the preparing move with it.
    void handed_on_to(std::size_t i) {
        handed_.store(i, std::memory_order_release);
        if (window_ < total_) steps_.publish(claim_bound());
        if (preparing_ && letting_window_ < total_) moved_.ring(-1);
    }

    // Finished steps are handed on as lasting blocks: the stream writes them
    // while this thread merges and hands on the next ones. Their columns
    // stay put as they move into the merged data set; the stream is settled
    // before anything could free or move them (a failure, a step let go, or
    // leaving).
    void settle() {
        if (settle_due_ && options_.stream) (*options_.stream)(StreamEvent{StreamEvent::Barrier{}});
        settle_due_ = false;
    }

    // Lets go the runs waiting to go but those of the last step handed on,
    // so that the stream always has a step in hand.
    void let_go_older() {
        const std::size_t before = merged_ ? merged_->runs.size() - std::min(last_runs_, merged_->runs.size()) : 0;
        if (gone_.empty() || gone_.front().second > before) return;
        if (options_.stream) (*options_.stream)(StreamEvent{StreamEvent::Barrier{last_runs_}});
        for (; !gone_.empty() && gone_.front().second <= before; gone_.pop_front())
            let_go(*merged_, gone_.front().first, gone_.front().second);
    }

    // Settles the stream, then lets go every run waiting to go.
    void let_go_now() {
        settle();
        for (; !gone_.empty(); gone_.pop_front()) let_go(*merged_, gone_.front().first, gone_.front().second);
    }

    // Every step after the first ones, in step order; the failure that ends
    // the run, if any.
    std::optional<SimError> hand_on_in_order() {
        for (std::size_t i = first_; i < total_; ++i) {
            if (options_.cancelled()) {
                let_go_now();
                return SimError::cancelled();
            }
            std::optional<Done> d = take(i);
            if (!d) break;
            handed_on_to(i + 1);
            Result r = std::move(d->result);
            if (d->spilled) bring_back(r, *d->spilled, i);
            if (!r) {
                let_go_now();
                return keep_finished(std::move(r.error()), merged_, i);
            }
            // Only a step the merge takes as it is keeps its columns in place.
            const bool lasting = !merged_ || r->variables == merged_->variables;
            if (lasting)
                let_go_older();
            else
                let_go_now();
            detail::replay(*r, options_, lasting, d->prepared);
            settle_due_ = settle_due_ || lasting;
            const std::size_t first_run = merged_ ? merged_->runs.size() : 0;
            if (auto m = detail::merge_step(merged_, std::move(*r), i); !m) {
                let_go_now();
                return keep_finished(std::move(m.error()), merged_, i);
            }
            if (i == 0) reserve_steps(*merged_, total_);
            last_runs_ = merged_->runs.size() - first_run;
            if (const auto g = hand_on(options_, *merged_, i, first_run); g.first != g.second) gone_.push_back(g);
            ++finished_;
            if (options_.progress)
                options_.report(static_cast<double>(finished_) / static_cast<double>(total_), 0.0);
        }
        return std::nullopt;
    }

    const StepPlan& plans_;
    const SimOptions& options_;
    const std::size_t threads_;
    const std::size_t total_;
    const std::size_t first_;
    const std::size_t letting_window_;
    const std::size_t window_;
    const bool preparing_;
    SimOptions quiet_;

    // Claiming: steps below the handout's bound may be computed; the bound
    // follows the handing on (`handed_`), whose moves `moved_` rings for
    // the workers waiting to prepare.
    engine::Handout steps_;
    std::atomic<std::size_t> handed_;
    engine::Bell moved_;
    std::atomic<bool> stop_{false};
    std::thread runner_;

    // The pool's finished steps, by index: the run holds room only for
    // those, not a slot for every step.
    std::mutex lock_;
    std::condition_variable ready_;
    std::map<std::size_t, Done> done_;
    std::exception_ptr thrown_;  // from the pool, rethrown on this thread

    // The handing on's own, on this thread.
    std::optional<Dataset> merged_;
    std::size_t finished_ = 0;
    bool settle_due_ = false;
    // The runs the caller let go, oldest first, that the stream may still be
    // reading; and how many runs the last step handed on has.
    std::deque<std::pair<std::size_t, std::size_t>> gone_;
    std::size_t last_runs_ = 0;
};

Result simulate_parallel(const StepPlan& plans, const SimOptions& options, std::size_t threads) {
    return ParallelSteps(plans, options, threads).run();
}

// The axis variable of a stepped operating point, chosen from the first
// step parameter.
void add_op_axis(Dataset& ds, const FlatCircuit& c) {
    const std::string& name = c.step_values.front().first;
    const double value = c.step_values.front().second;
    Variable axis{name, VarKind::Param};
    if (ieq(name, "temp")) {
        axis = {"temperature", VarKind::Temperature};
    } else {
        if (std::find(c.stepped_sources.begin(), c.stepped_sources.end(), name) != c.stepped_sources.end()) {
            const bool current = std::any_of(c.elements.begin(), c.elements.end(), [&](const auto& e) {
                return devices::independent(e) == devices::Independent::Current && ieq(e.name, name);
            });
            axis.kind = current ? VarKind::Current : VarKind::Voltage;
        }
        // model(param): the axis is the parameter, typed by the model.
        if (name.size() > 1 && name.back() == ')') {
            const auto open = name.find('(');
            if (open != std::string::npos && open < name.size() - 1) {
                const auto model = c.models.find(name.substr(0, open));
                if (model != c.models.end()) {
                    axis.name = name.substr(open + 1, name.size() - open - 2);
                    std::string types = model->second.kind;
                    for (char& ch : types)
                        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
                    for (const auto& v : ds.variables) {
                        types += '\t';
                        types += ostrel_wave::raw_type_name(v.kind);
                    }
                    ds.meta_set("VarTypes", types);
                }
            }
        }
    }
    ds.variables.insert(ds.variables.begin(), axis);
    for (auto& run : ds.runs) {
        auto* cols = run.columns.real_cols();
        if (!cols) continue;
        // No more room than it fills: a stepped operating point keeps a run
        // of one point for every step.
        std::vector<std::vector<double>> with_axis;
        with_axis.reserve(cols->size() + 1);
        with_axis.push_back({value});
        for (auto& col : *cols) with_axis.push_back(std::move(col));
        *cols = std::move(with_axis);
    }
}

// A one-frequency AC or noise run stepped over a parameter is plotted
// against that parameter instead of its single frequency.
void one_point_axis(Dataset& ds, const FlatCircuit& c) {
    const std::string& name = c.step_values.front().first;
    const double value = c.step_values.front().second;
    ds.variables[0] = {ieq(name, "temp") ? std::string("temperature") : name, VarKind::Param};
    for (auto& run : ds.runs) {
        if (auto* rc = run.columns.real_cols(); rc && !rc->empty()) {
            (*rc)[0] = {value};
        } else if (auto* cc = run.columns.complex_cols(); cc && !cc->empty()) {
            (*cc)[0] = {std::complex<double>(value, 0.0)};
        }
    }
}

std::size_t sweep_len(const circuit::Analysis& a) {
    if (const auto* ac = std::get_if<circuit::Analysis::Ac>(&a.v)) return ac->sweep.count();
    if (const auto* nz = std::get_if<circuit::Analysis::Noise>(&a.v)) return nz->sweep.count();
    return 0;
}

// Puts the columns of a noise run into the merged variable order, zeros
// where the step had no such contribution.
ostrel::Expected<Run, SimError> reorder_noise_run(Run run, const std::vector<Variable>& from,
                                                  const std::vector<Variable>& to) {
    auto* cols = run.columns.real_cols();
    if (!cols) return ostrel::unexpected(SimError::setup("stepped runs produced different variables"));
    const std::size_t n = cols->empty() ? 0 : cols->front().size();
    std::vector<std::vector<double>> out;
    out.reserve(to.size());
    for (const auto& v : to) {
        const auto it = std::find_if(from.begin(), from.end(), [&](const Variable& f) { return ieq(f.name, v.name); });
        const auto k = static_cast<std::size_t>(it - from.begin());
        if (it != from.end() && k < cols->size()) {
            out.push_back(std::move((*cols)[k]));
        } else {
            out.emplace_back(n, 0.0);
        }
    }
    *cols = std::move(out);
    return run;
}

}  // namespace

namespace detail {

void replay(const Dataset& ds, const SimOptions& options, bool lasting,
            std::span<const std::shared_ptr<const void>> prepared) {
    if (!options.stream) return;
    if (ds.analysis != AnalysisKind::Transient && ds.analysis != AnalysisKind::Ac &&
        ds.analysis != AnalysisKind::DcSweep)
        return;
    std::vector<double> real;
    std::vector<std::complex<double>> cplx;
    const auto& sink = *options.stream;
    for (std::size_t k = 0; k < ds.runs.size(); ++k) {
        const Run& run = ds.runs[k];
        sink(StreamEvent{StreamEvent::Begin{ds.analysis, ds.variables, run.params}});
        const std::size_t cols = run.columns.column_count();
        if (cols == 0) continue;
        const std::size_t n = run.columns.len();
        if (const auto* rc = run.columns.real_cols()) {
            const bool whole = std::all_of(rc->begin(), rc->end(), [&](const auto& c) { return c.size() == n; });
            if (options.stream_blocks && whole) {
                // A lasting run not prepared ahead goes in pieces, so that
                // the stream may encode one while it writes the last.
                const bool made = k < prepared.size() && prepared[k];
                constexpr std::size_t kPieceBytes = std::size_t{16} << 20;
                const std::size_t piece =
                    made || !lasting ? n : std::max<std::size_t>(kPieceBytes / sizeof(double) / cols, 1);
                std::size_t from = 0;
                do {
                    StreamEvent::Block block{*rc, from, piece >= n - from ? std::numeric_limits<std::size_t>::max() : from + piece};
                    block.lasting = lasting;
                    if (made) block.prepared = prepared[k];
                    sink(StreamEvent{block});
                    from += piece;
                } while (from < n);
                continue;
            }
            for (std::size_t j = 0; j < n; ++j) {
                real.clear();
                for (const auto& c : *rc) real.push_back(j < c.size() ? c[j] : 0.0);
                sink(StreamEvent{StreamEvent::Point{real}});
            }
        } else if (const auto* cc = run.columns.complex_cols()) {
            for (std::size_t j = 0; j < n; ++j) {
                cplx.clear();
                for (const auto& c : *cc) cplx.push_back(j < c.size() ? c[j] : 0.0);
                sink(StreamEvent{StreamEvent::ComplexPoint{cplx}});
            }
        }
    }
}

SimOptions carried(const SimOptions& options) {
    SimOptions o;
    o.out_base = options.out_base;
    o.design_dir = options.design_dir;
    o.cancel = options.cancel;
    o.switches = options.switches;
    o.trace = options.trace;
    o.stats = options.stats;
    o.serial_loads = options.serial_loads;
    o.lent_threads = options.lent_threads;
    o.budget_bytes = options.budget_bytes;
    o.resident = options.resident;
    o.store_grain = options.store_grain;
    return o;
}

SimOptions step_options(const SimOptions& options, const circuit::NamedValues& step_values,
                        std::size_t index, std::size_t count) {
    SimOptions o = carried(options);
    if (options.progress) {
        auto parent = options.progress;
        const double i = static_cast<double>(index);
        const double n = static_cast<double>(std::max<std::size_t>(count, 1));
        o.progress = std::make_shared<const ProgressFn>(
            [parent, i, n](const Progress& p) { (*parent)(Progress{(p.fraction + i) / n, p.x}); });
    }
    if (options.stream) {
        o.stream_blocks = options.stream_blocks;
        auto parent = options.stream;
        auto values = step_values;
        o.stream = std::make_shared<const StreamFn>([parent, values](const StreamEvent& ev) {
            const auto* begin = std::get_if<StreamEvent::Begin>(&ev.v);
            if (!begin || values.empty()) {
                (*parent)(ev);
                return;
            }
            std::vector<std::pair<std::string, double>> step = values;
            step.insert(step.end(), begin->step.begin(), begin->step.end());
            (*parent)(StreamEvent{StreamEvent::Begin{begin->analysis, begin->variables, step}});
        });
    }
    return o;
}

ostrel::Expected<Dataset, SimError> run_step(const FlatCircuit& circuit, const SimOptions& options,
                                             bool stepped) {
    if (circuit.analyses.empty()) return ostrel::unexpected(SimError::setup("no analysis directive"));
    const auto& statement = circuit.analyses.front();
    auto ds = analysis::run(circuit, statement, options);
    if (!ds) return ds;
    const bool has_steps = !circuit.step_values.empty();
    if (std::holds_alternative<circuit::Analysis::Op>(statement.v) && has_steps) add_op_axis(*ds, circuit);
    if (stepped && has_steps && !ds->variables.empty() && sweep_len(statement) == 1) one_point_axis(*ds, circuit);
    for (auto& run : ds->runs) {
        auto params = circuit.step_values;
        params.insert(params.end(), run.params.begin(), run.params.end());
        run.params = std::move(params);
    }
    return ds;
}

namespace {

// The operating-point messages of the step last merged: the trailing
// entries of one step key (none for a single empty one), or the first
// step's own.
std::vector<const std::string*> last_step_messages(const analysis::Meta& meta) {
    std::vector<const std::string*> out;
    const auto step_key = [](const std::string& k) { return k.starts_with("Step") && k.ends_with(".OpMethod"); };
    if (!meta.empty() && step_key(meta.back().first)) {
        const std::string& key = meta.back().first;
        for (auto it = meta.rbegin(); it != meta.rend() && it->first == key; ++it) out.insert(out.begin(), &it->second);
        // The empty one a step without messages keeps.
        if (out.size() == 1 && out.front()->empty()) out.clear();
        return out;
    }
    for (const auto& [k, v] : meta)
        if (k == "OpMethod") out.push_back(&v);
    return out;
}

// Step `index`'s messages, under "Step<index>.OpMethod", only where they
// differ from the step before's: a step without any has that step's, and
// one with none where the step before had some an empty one. Ten thousand
// steps saying the same held it ten thousand times.
void keep_step_messages(analysis::Meta& meta, analysis::Meta& next, std::size_t index) {
    std::vector<std::string*> mine;
    for (auto& [k, v] : next)
        if (k == "OpMethod") mine.push_back(&v);
    const std::vector<const std::string*> before = last_step_messages(meta);
    if (std::equal(mine.begin(), mine.end(), before.begin(), before.end(),
                   [](const std::string* a, const std::string* b) { return *a == *b; }))
        return;
    const std::string key = "Step" + std::to_string(index) + ".OpMethod";
    if (mine.empty()) meta.emplace_back(key, std::string());
    for (std::string* v : mine) meta.emplace_back(key, std::move(*v));
}

}  // namespace

ostrel::Expected<void, SimError> merge_step(std::optional<Dataset>& merged, Dataset next, std::size_t index) {
    if (!merged) {
        merged = std::move(next);
        return {};
    }
    Dataset& m = *merged;
    if (next.variables == m.variables) {
        for (auto& run : next.runs) m.runs.push_back(std::move(run));
        keep_step_messages(m.meta, next.meta, index);
        return {};
    }
    if (m.analysis != AnalysisKind::Noise)
        return ostrel::unexpected(SimError::setup("stepped runs produced different variables"));

    for (const auto& v : next.variables) {
        const bool known = std::any_of(m.variables.begin(), m.variables.end(),
                                       [&](const Variable& w) { return ieq(w.name, v.name); });
        if (known) continue;
        const auto at = std::find_if(m.variables.begin(), m.variables.end(),
                                     [](const Variable& w) { return ieq(w.name, "V(onoise)"); });
        const auto pos = static_cast<std::size_t>(at - m.variables.begin());
        m.variables.insert(at, v);
        for (auto& run : m.runs) {
            if (auto* rc = run.columns.real_cols()) {
                const std::size_t n = rc->empty() ? 0 : rc->front().size();
                rc->insert(rc->begin() + static_cast<std::ptrdiff_t>(std::min(pos, rc->size())),
                           std::vector<double>(n, 0.0));
            } else if (auto* cc = run.columns.complex_cols()) {
                const std::size_t n = cc->empty() ? 0 : cc->front().size();
                cc->insert(cc->begin() + static_cast<std::ptrdiff_t>(std::min(pos, cc->size())),
                           std::vector<std::complex<double>>(n));
            }
        }
    }
    // Rebuild every new run first so that a refusal leaves the merged
    // dataset as it was.
    std::vector<Run> rebuilt;
    for (auto& run : next.runs) {
        auto r = reorder_noise_run(std::move(run), next.variables, m.variables);
        if (!r) return ostrel::unexpected(std::move(r.error()));
        rebuilt.push_back(std::move(*r));
    }
    for (auto& r : rebuilt) m.runs.push_back(std::move(r));
    return {};
}

}  // namespace detail

ostrel::Expected<Dataset, SimError> simulate_plan(const StepPlan& plans,
                                                  const SimOptions& options) {
    // The task scheduler is asked only by a run of steps: its start loads
    // libraries and reads the machine's cores, milliseconds a single run
    // need not wait for.
    const bool steps = plans.size() >= 2 && !options.switches.serial_steps;
    const auto arena = [] { return static_cast<std::size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1)); };
    const std::size_t threads = steps ? std::min(arena(), run_threads(plans.front())) : 1;
    auto result = steps && threads >= 2 ? simulate_parallel(plans, options, threads) : simulate_serial(plans, options);
    output::release_spare_buffers();
    return result;
}

ostrel::Expected<Dataset, SimError> simulate_op(const FlatCircuit& circuit, const SimOptions& options) {
    return analysis::op_dataset(circuit, options);
}

}  // namespace ostrel_sim
