// Transient: `setup` reads the request, plans outputs, saves and the
// first step; `start_solution` solves the operating point (or takes the
// initial conditions); then `loop` takes one step at a time: the step is cut
// to the next breakpoint, source corner or landing, the solution predicted,
// Newton run (a failure cuts the step by eight, and ends in gmin rescue or a
// time-step error), device trips and the truncation error may reject it,
// and an accepted point goes to every group, the collector and the stream
// before the next step is chosen from truncation, hints and trip plans.
// `finish` writes the saves, cuts a detected steady state and adds the
// step counts.
#include "ostrel_sim/tran.hpp"

#include <algorithm>
#include <iterator>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_sim/analysis.hpp"
#include "ostrel_sim/output.hpp"
#include "ostrel_sim/state.hpp"
#include "ostrel_sim/steady.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_wave/cfmt.hpp"
#include "tran_step.hpp"

namespace ostrel_sim::analysis {

namespace {

namespace circuit = ostrel_netlist::circuit;
using namespace tran_step;
using ostrel_wave::AnalysisKind;
using ostrel_wave::Variable;
using ostrel_wave::VarKind;


std::string lossy(const std::string& bytes) { return ostrel::encoding::to_valid_utf8(bytes); }

// The base that state-file names resolve against: the output base, else a
// name in the design's folder; never the process's current folder.
std::optional<std::filesystem::path> state_base(const SimOptions& o) {
    if (o.out_base) return o.out_base;
    if (o.design_dir) return *o.design_dir / "ostrel";
    return std::nullopt;
}

SimError unresolved(const std::string& verb, const std::optional<std::string>& name) {
    return SimError::setup("cannot " + verb + " state file " + name.value_or("") +
                           ": no output or design folder to place it in");
}

bool file_exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

struct SaveEntry {
    std::filesystem::path path;
    std::optional<double> time;
    bool written = false;
};

struct Events {
    double bp_all = INF;
    double corner = INF;
    double landing = INF;
};

// One run of the analysis: the set-up's results and the loop's state.
class TranRun {
public:
    TranRun(const circuit::FlatCircuit& c, engine::Engine& eng, const circuit::Analysis::Tran& req,
            const SimOptions& opt)
        : c_(c), eng_(eng), req_(req), opt_(opt) {}

    DatasetResult run();

private:
    ostrel::Expected<void, SimError> setup();
    ostrel::Expected<void, SimError> start_solution();
    void first_point();
    void start_detector();

    // What the step loop carries from one step to the next.
    struct Stepping {
        // Fixed for the run.
        bool gear = false, extra_round = false;
        double hfloor = 0, span = 0;
        std::uint32_t iter_limit = 0;
        // The steps before, the next one's plan, and the integration order.
        double P = 0, h1 = 0, h2 = 0, h3 = 0;
        std::uint32_t order = 1;
        std::uint32_t reset_count = 0;
        bool first = true;
        bool have1 = false, have2 = false;
        Events ev;
        // Failed solves in a row and their rescues.
        StallGuard stall;
        std::uint32_t tiny_steps = 0;
        std::uint32_t fy = 0;
        double hfail0 = 0;
        bool rescue_used = false, extra_round_used = false;
        double rescue_time = std::numeric_limits<double>::quiet_NaN();
        bool gmin_mode = false;
        // A trip plan's step is taken; the step it cut short follows it.
        bool plan_active = false;
        double follow = 0;
        bool retry = false;
    };
    // One step as it is tried, and what accepting it found.
    struct Step {
        double Pa = 0, hlim = 0, htry = 0, stop = 0;
        bool on_bp = false, on_corner = false, on_landing = false, on_stop = false;
        ctx::Integ integ;
        double hlte = INF;
        bool was_gmin = false, event = false, restart = false;
        double told = 0, tnew = 0;
    };
    DatasetResult loop();
    void start_stepping();
    Step plan_step();
    void prepare_solve(const Step& st);
    ostrel::Expected<std::uint32_t, engine::NewtonFail> solve(const Step& st);
    // Each of these returns the run's result when the run ends there.
    std::optional<DatasetResult> after_failed_solve(const engine::NewtonFail& fail, double htry);
    std::optional<DatasetResult> accept_point(Step& st);
    // Whether the step is to be tried again (its size set for that).
    bool tripped(const Step& st);
    bool within_truncation(Step& st);
    void choose_next_step(const Step& st);
    DatasetResult finish();
    // Every 256 accepted steps, and whenever PROGRESS_INTERVAL has passed:
    // the steps of a large circuit take long, and its progress should move
    // as often as a small one's.
    bool progress_due();

    Events events_at(double t);
    void record_point(double t);
    ostrel::Expected<void, SimError> save(SaveEntry& e, double t, double h);
    ostrel::Expected<void, SimError> timed_saves(double t, double h);
    void restore_point();
    SimError time_step_failure(double t);
    // The failure, with the points recorded so far as its partial results.
    SimError with_points(SimError failure);
    // Notes the first value to record that the results cannot hold; false
    // then, and the point is not recorded.
    bool check_bounds(double t);
    DatasetResult cancelled(double t, double h);
    double clock_voltage() const;

    const circuit::FlatCircuit& c_;
    engine::Engine& eng_;
    const circuit::Analysis::Tran& req_;
    const SimOptions& opt_;

    Meta meta_;
    double tstop_ = 0, hmax_ = 0, hmax_h_ = 0, tol_t_ = 0;
    double t0_ = 0, ts_ = 0, h0_ = 0;
    bool loaded_ = false;
    double loaded_step_ = 0;
    bool wide_first_ = false, predict_on_ = true, rescue_on_ = true, debug_ = false;
    std::vector<SaveEntry> saves_;
    std::vector<double> save_times_;
    double start_a_ = INF, start_b_ = INF;

    std::optional<output::OutPlan> plan_;
    std::vector<Variable> vars_;  // the time, then the plan's variables, moved here
    std::span<const Variable> plan_vars() const { return std::span<const Variable>(vars_).subspan(1); }
    std::optional<output::RealCollector> collector_;
    std::size_t points_ = 0;
    std::vector<double> values_;
    std::vector<double> stream_scratch_;
    bool stream_points_ = false;

    std::optional<steady::SteadySpec> spec_;
    std::optional<steady::SteadyState> detector_;
    std::optional<output::OutPlan> detector_plan_;
    std::vector<double> detector_values_;
    bool mark_seen_ = false;
    std::size_t mark_index_ = 0;
    double mark_time_ = 0;
    bool stopped_ = false;
    std::size_t stop_index_ = 0;
    double stop_time_ = 0;
    std::optional<SimError> unbounded_;

    std::uint64_t accepted_ = 0, rejected_ = 0;
    std::chrono::steady_clock::time_point reported_ = std::chrono::steady_clock::now();
    double t_ = 0, h_ = 0;
    std::vector<double> xn_, xn1_, xn2_;
    Stepping s_;
};

DatasetResult TranRun::run() {
    if (auto s = setup(); !s) return ostrel::unexpected(std::move(s.error()));
    auto result = loop();
    // Whatever runs next finds the working vector whole.
    eng_.iterate.states.settle();
    return result;
}

ostrel::Expected<void, SimError> TranRun::setup() {
    tstop_ = req_.tstop;
    if (!(tstop_ > 0)) return ostrel::unexpected(SimError::setup(".tran: Tstop must be positive"));

    std::optional<double> hm = req_.tmaxstep ? req_.tmaxstep : eng_.settings.params.maxstep;
    hmax_ = hm && *hm > 0 ? *hm : tstop_ * 0x1p-10;

    for (auto& c : eng_.caps) {
        if (!c.tran) continue;
        if (auto s = c.tran->check_tran(); !s) return ostrel::unexpected(std::move(s.error()));
        c.tran->resolve_tran(hmax_, tstop_);
    }
    wide_first_ = opt_.switches.wide_first_step;
    predict_on_ = !opt_.switches.no_predict;
    rescue_on_ = !opt_.switches.no_rescue;
    debug_ = opt_.switches.debug_tran;
    tol_t_ = tol_t(tstop_);

    if (c_.state_load) {
        const auto& name = c_.state_load->file;
        auto path = state::resolve(state_base(opt_), name);
        if ((!path || !file_exists(*path)) && opt_.out_base && opt_.design_dir) {
            auto last = opt_.out_base->filename();
            if (!last.empty() && last != "." && last != "..") {
                auto second = state::resolve(*opt_.design_dir / last, name);
                if (second && file_exists(*second)) path = second;
            }
        }
        if (!name && (!path || !file_exists(*path))) {
            meta_.emplace_back("Warning", "no default loadstate file found. Continuing without loadstate.");
        } else {
            if (!path) return ostrel::unexpected(unresolved("read", name));
            auto file = state::StateFile::read(*path);
            if (!file) return ostrel::unexpected(std::move(file.error()));
            if (auto r = file->restore(eng_); !r)
                return ostrel::unexpected(SimError::setup(path->string() + ": " + r.error()));
            loaded_ = true;
            t0_ = file->time;
            loaded_step_ = file->step;
            meta_.emplace_back("StateLoaded", lossy(path->string()));
        }
    }
    ts_ = req_.tstart;
    if (loaded_ && c_.state_load->reset) ts_ = std::max(req_.tstart, t0_);
    if (ts_ > 0) meta_.emplace_back("Offset", shortest_exp(ts_));

    for (const auto& s : c_.state_saves) {
        auto path = state::resolve(state_base(opt_), s.file);
        if (!path) return ostrel::unexpected(unresolved("write", s.file));
        saves_.push_back({*path, s.time, false});
        if (s.time && *s.time > t0_ && *s.time < tstop_) save_times_.push_back(*s.time);
    }
    if (ts_ > t0_ && ts_ < tstop_) start_a_ = ts_;
    if (req_.startup && tstop_ > 2e-5) start_a_ = nmin(start_a_, 2e-5);
    if (req_.startup && ts_ > 2e-5 && ts_ < tstop_) start_b_ = ts_;

    if (auto s = start_solution(); !s) return s;

    plan_ = output::OutPlan::make(eng_, c_.saves);
    // The run keeps one list of its variables, the plan's after the time:
    // a wide run's are megabytes.
    vars_.reserve(plan_->variables.size() + 1);
    vars_.push_back(Variable{"time", VarKind::Time});
    std::move(plan_->variables.begin(), plan_->variables.end(), std::back_inserter(vars_));
    std::vector<Variable>().swap(plan_->variables);
    collector_.emplace(vars_.size());
    // At most the maximum step apart, the points cover the recorded span.
    const double span = tstop_ - nmax(t0_, ts_);
    const double sure = hmax_ > 0 && span > 0 ? std::floor(span / hmax_) : 0.0;
    collector_->aim(tstop_, std::isfinite(sure) && sure < 1e12 ? static_cast<std::size_t>(sure) : 0);
    if (opt_.stream) opt_.stream_begin(AnalysisKind::Transient, vars_, {});
    // A stream that takes blocks gets the points as the collector moves them
    // into its columns: no copy of each point on its way there, and none
    // for a stream that writes them out later, beside the run.
    // A run that trims its points at a steady state holds them all.
    output::stream_blocks(*collector_, opt_, vars_, !req_.steady);
    stream_points_ = opt_.stream && !opt_.stream_blocks;
    if (t0_ >= ts_) first_point();
    if (req_.steady) start_detector();

    hmax_h_ = hmax_;
    for (auto& c : eng_.caps)
        if (c.tran) hmax_h_ = nmin(hmax_h_, c.tran->time_hints().second);
    if (loaded_ && std::isfinite(loaded_step_) && loaded_step_ > 0)
        h0_ = 0.1 * loaded_step_;
    else
        h0_ = first_step(hmax_, req_.tstep, wide_first_);
    return {};
}

ostrel::Expected<void, SimError> TranRun::start_solution() {
    if (loaded_) return {};
    if (req_.uic) {
        std::fill(eng_.iterate.x.begin(), eng_.iterate.x.end(), 0.0);
        if (eng_.ichold) {
            for (auto [index, value] : eng_.ichold->ic_values())
                if (index < eng_.iterate.x.size()) eng_.iterate.x[index] = value;
        }
        for (auto& c : eng_.caps) {
            if (!c.tran) continue;
            std::vector<double> x = eng_.iterate.x;
            c.tran->init_uic(x, eng_.iterate.states);
        }
        meta_.emplace_back("OpMethod", "Per .tran options, skipping operating point for transient analysis.");
    } else {
        if (req_.startup) eng_.set_source_scale(0.0);
        auto method = solve_op(eng_);
        if (!method) return ostrel::unexpected(std::move(method.error()));
        for (auto& m : op_meta(*method)) meta_.push_back(std::move(m));
    }
    eng_.iterate.states.fill_history();
    return {};
}

void TranRun::first_point() {
    if (req_.uic && !loaded_) {
        values_.assign(plan_vars().size(), 0.0);
        if (!req_.startup) {
            for (std::size_t i = 0; i < values_.size(); ++i) {
                const auto& v = plan_vars()[i];
                const std::string& n = v.name;
                if (v.kind != VarKind::DeviceCurrent || n.size() < 3 || !n.starts_with("I(") || n.back() != ')')
                    continue;
                std::string_view inner = std::string_view(n).substr(2, n.size() - 3);
                for (std::size_t k = 0; k < eng_.groups.size(); ++k) {
                    if (k >= eng_.group_traits.size() || !eng_.group_traits[k].dc_value_at_uic) continue;
                    if (!eng_.caps[k].dc) continue;
                    if (auto dc = eng_.caps[k].dc->dc_value_of(inner)) {
                        values_[i] = *dc;
                        break;
                    }
                }
            }
        }
    } else {
        plan_->values(eng_, values_);
    }
    if (!check_bounds(t0_)) return;
    collector_->push(t0_, values_);
    ++points_;
    if (stream_points_) opt_.stream_point(stream_scratch_, t0_, values_);
}

double TranRun::clock_voltage() const {
    auto at = [&](std::size_t i) { return i < eng_.iterate.x.size() ? eng_.iterate.x[i] : 0.0; };
    return at(spec_->clock_pos) - at(spec_->clock_neg);
}

void TranRun::start_detector() {
    spec_ = steady::SteadySpec::find(c_);
    if (!spec_) return;
    auto plan = output::OutPlan::make(eng_, {"I7(" + spec_->name + ")"});
    if (plan.variables.size() != 1) return;
    detector_plan_ = std::move(plan);
    detector_.emplace(*spec_);
    detector_plan_->values(eng_, detector_values_);
    (void)detector_->point(t0_, detector_values_.empty() ? 0.0 : detector_values_[0], clock_voltage());
}

// A group stuck on an event that is not ahead of t after the repeated
// queries would send time backwards or hold it: such an answer counts as no
// event.
double ahead(double n, double t) { return n > t ? n : INF; }

Events TranRun::events_at(double t) {
    Events e;
    e.bp_all = ahead(skip_event([&](double a) { return eng_.next_breakpoint(a); }, t, tol_t_), t);
    for (double s : save_times_)
        if (t + tol_t_ < s) e.bp_all = nmin(e.bp_all, s);
    if (t + tol_t_ < start_a_) e.bp_all = nmin(e.bp_all, start_a_);
    if (t + tol_t_ < start_b_) e.bp_all = nmin(e.bp_all, start_b_);
    e.corner = ahead(skip_event([&](double a) { return eng_.next_corner(a); }, t, tol_t_), t);
    e.landing = ahead(skip_event([&](double a) { return eng_.next_landing(a); }, t, tol_t_), t);
    return e;
}

// As an operating point fails on them: a value without bound is no result.
bool TranRun::check_bounds(double t) {
    if (!any_beyond_results(values_)) return true;
    unbounded_ = unbounded_output("transient", plan_vars(), values_, " at t=" + ostrel_wave::cfmt::g(6, t));
    return false;
}

void TranRun::record_point(double t) {
    if (t >= ts_ - tol_t_) {
        plan_->values(eng_, values_);
        if (!check_bounds(t)) return;
        collector_->push(t, values_);
        ++points_;
        if (stream_points_) opt_.stream_point(stream_scratch_, t, values_);
    }
    if (!detector_) return;
    detector_plan_->values(eng_, detector_values_);
    auto answer = detector_->point(t, detector_values_.empty() ? 0.0 : detector_values_[0], clock_voltage());
    std::size_t index = points_ == 0 ? 0 : points_ - 1;
    if (answer == steady::Answer::Declared) {
        mark_seen_ = true;
        mark_index_ = index;
        mark_time_ = *detector_->detected;
    } else if (answer == steady::Answer::Finished) {
        stopped_ = true;
        stop_index_ = index;
        stop_time_ = t;
    }
}

ostrel::Expected<void, SimError> TranRun::save(SaveEntry& e, double t, double h) {
    eng_.iterate.states.settle();
    auto file = state::StateFile::capture(eng_, t, h);
    if (auto w = file.write(e.path); !w) return w;
    meta_.emplace_back("StateSaved", lossy(e.path.string()) + " at time " + ostrel_wave::cfmt::g(6, t));
    e.written = true;
    return {};
}

ostrel::Expected<void, SimError> TranRun::timed_saves(double t, double h) {
    for (auto& e : saves_) {
        if (e.written || !e.time) continue;
        double tm = *e.time;
        if (std::fabs(t - tm) <= nmax(tol_t_, std::fabs(tm) * 1e-12))
            if (auto s = save(e, t, h); !s) return s;
    }
    return {};
}

void TranRun::restore_point() {
    eng_.iterate.states.restore();
    eng_.iterate.x = xn_;
}

SimError TranRun::time_step_failure(double t) {
    std::string detail = eng_.iterate.worst_node ? "node " + eng_.unknowns.names[*eng_.iterate.worst_node] : std::string();
    if (!eng_.iterate.nonfinite_device.empty())
        detail = eng_.iterate.nonfinite_device + " (non-finite values)";
    SimError failure = SimError::timestep_too_small(t, detail);
    if (eng_.iterate.worst_node && eng_.iterate.nonfinite_device.empty())
        if (auto o = eng_.origin_of(*eng_.iterate.worst_node)) failure = std::move(failure).at(o->element, o->ref);
    return with_points(std::move(failure));
}

SimError TranRun::with_points(SimError failure) {
    auto run = std::move(*collector_).into_run({});
    std::vector<ostrel_wave::Run> runs;
    runs.push_back(std::move(run));
    return SimError::partial(std::move(failure),
                             dataset(c_, AnalysisKind::Transient, vars_, std::move(runs), meta_));
}

DatasetResult TranRun::cancelled(double t, double h) {
    // The points held back reach the stream, which keeps them as partial
    // results.
    if (collector_) collector_->cols();
    eng_.iterate.states.settle();
    for (auto& e : saves_) {
        if (e.time) continue;
        auto file = state::StateFile::capture(eng_, t, h);
        (void)file.write(e.path);
    }
    return ostrel::unexpected(SimError::cancelled());
}

namespace {

// Accepted steps in a row below the truncation floor before a run is taken
// for stalled.
constexpr std::uint32_t kTinySteps = 10000;

}  // namespace

// The step loop: each step is planned, solved, checked and accepted or
// tried again smaller, and the next step's size chosen from what it found.
DatasetResult TranRun::loop() {
    start_stepping();
    if (unbounded_) return ostrel::unexpected(with_points(std::move(*unbounded_)));
    s_.ev = events_at(t_);
    s_.stall.last_check = t0_;

    while (t_ < 0.999999999999 * tstop_) {
        if (opt_.cancelled()) return cancelled(t_, h_);
        Step step = plan_step();
        prepare_solve(step);
        if (auto solved = solve(step); !solved) {
            if (auto end = after_failed_solve(solved.error(), step.htry)) return std::move(*end);
            continue;
        }
        if (tripped(step) || !within_truncation(step)) continue;
        if (auto end = accept_point(step)) return std::move(*end);
        choose_next_step(step);
        if (auto s = timed_saves(t_, h_); !s) return ostrel::unexpected(std::move(s.error()));
        if (opt_.progress && progress_due()) opt_.report(t_ / tstop_, t_);
        if (stopped_) break;
    }
    return finish();
}

void TranRun::start_stepping() {
    s_.gear = eng_.settings.params.method == ostrel_netlist::circuit::IntegrationMethod::Gear;
    s_.hfloor = nmax(1e-4 * hmax_h_, tol_t_);
    s_.span = tstop_ - t0_;
    s_.iter_limit = std::max<std::uint32_t>(eng_.settings.params.itl4, 10);
    for (const auto& t : eng_.group_traits)
        if (t.extra_stall_round) s_.extra_round = true;

    t_ = t0_;
    h_ = h0_;
    s_.P = s_.h1 = s_.h2 = s_.h3 = h0_;
    xn_ = eng_.iterate.x;
    xn1_ = xn_;
    xn2_ = xn_;
}

// The step to try: the size allowed, cut to land on the next breakpoint,
// corner, landing or the stop time.
TranRun::Step TranRun::plan_step() {
    Step st;
    st.Pa = s_.retry ? h_ : s_.P;
    st.hlim = hmax_h_;
    if (ts_ > 0 && t_ >= ts_ - tol_t_) st.hlim = nmin(hmax_h_, (tstop_ - ts_) / 250.0);
    st.htry = nmin(nmin(h_, st.hlim), eng_.max_step_at(t_));
    const Events& ev = s_.ev;
    st.stop = nmin(nmin(ev.bp_all, ev.corner), nmin(ev.landing, tstop_));
    if (t_ + st.htry >= st.stop - tol_t_) {
        st.htry = st.stop - t_;
        if (std::fabs(st.stop - ev.bp_all) <= tol_t_)
            st.on_bp = true;
        else if (std::fabs(st.stop - ev.corner) <= tol_t_)
            st.on_corner = true;
        else if (std::fabs(st.stop - ev.landing) <= tol_t_)
            st.on_landing = true;
        st.on_stop = st.stop == tstop_;
    }
    // A group whose step limit is not positive must not hold time still.
    if (!(st.htry > 0)) st.htry = tol_t_;

    st.integ = ctx::Integ::make(s_.order, s_.gear, st.htry, s_.h1);
    st.integ.h = {st.htry, s_.h1, s_.h2, s_.h3};
    return st;
}

// The sources' start-up scale and the predicted solution, the Newton
// iteration's starting point.
void TranRun::prepare_solve(const Step& st) {
    if (req_.startup) eng_.set_source_scale(std::min((t_ + st.htry) / 2e-5, 1.0));

    eng_.iterate.predicted_valid = false;
    if (predict_on_ && s_.have1) {
        if (eng_.iterate.predicted.size() != eng_.n_unknowns()) eng_.iterate.predicted.assign(eng_.n_unknowns(), 0.0);
        predict(xn_, xn1_, xn2_, st.htry, s_.h1, s_.h2, s_.have2 && s_.order == 2 && s_.reset_count > 2,
                eng_.iterate.predicted, eng_.iterate.x);
        eng_.iterate.predicted_valid = true;
    }
}

ostrel::Expected<std::uint32_t, engine::NewtonFail> TranRun::solve(const Step& st) {
    engine::NewtonCtl ctl;
    ctl.integ = st.integ;
    ctl.time = t_ + st.htry;
    ctl.src_factor = 1.0;
    ctl.gmin = 0.0;
    ctl.max_iter = s_.iter_limit;
    ctl.use_ic = false;
    ctl.init = false;
    return s_.gmin_mode ? eng_.gmin_stepping_tran(ctl) : eng_.newton(ctl);
}

// A solve that failed: the step is cut and tried again, then once more from
// the step that began the streak where the families ask for it, then with
// gmin stepping; past those the run ends.
std::optional<DatasetResult> TranRun::after_failed_solve(const engine::NewtonFail& fail, double htry) {
    if (debug_)
        eng_.trace("tran: newton fail %s t=%s h=%s", fail.debug_string().c_str(), shortest_exp(t_).c_str(),
                   shortest_exp(htry).c_str());
    restore_point();
    // A stop fails the solve it came in; that is no reason to cut the step.
    if (opt_.cancelled()) return cancelled(t_, h_);
    if (fail.kind == engine::NewtonFail::Kind::Singular && htry <= 10 * tol_t_)
        return ostrel::unexpected(eng_.singular_error(fail.index));
    if (s_.fy == 0) s_.hfail0 = htry;
    ++s_.fy;
    ++rejected_;
    h_ = htry * 0.125;
    s_.order = 1;
    s_.retry = true;
    if (h_ >= tol_t_ && s_.fy < 61 && s_.stall.stalls < 50) {
        s_.gmin_mode = false;
        ++s_.stall.window_failures;
        return std::nullopt;
    }
    // A new streak from the step that began this one.
    auto restart_streak = [&](bool gmin) {
        s_.stall.stalls = 0;
        h_ = s_.hfail0;
        s_.gmin_mode = gmin;
        s_.fy = 0;
        ++s_.stall.window_failures;
        return std::nullopt;
    };
    // Circuits whose families ask for it get one more round of retries per run,
    // restarting from the step that began the streak. Nothing in the
    // devices changes, so no warning claims otherwise.
    if (!s_.extra_round_used && s_.extra_round) {
        s_.extra_round_used = true;
        return restart_streak(false);
    }
    if (!rescue_on_ || (s_.rescue_used && s_.rescue_time == t_)) return ostrel::unexpected(time_step_failure(t_));
    s_.rescue_used = true;
    s_.rescue_time = t_;
    return restart_streak(true);
}

// A device that trips within the step has it tried again, smaller.
bool TranRun::tripped(const Step& st) {
    if (!eng_.trip_trial(eng_.iterate.x, st.htry)) return false;
    restore_point();
    ++rejected_;
    h_ = st.htry * 0.125;
    s_.gmin_mode = false;
    s_.fy = 0;
    s_.retry = true;
    return true;
}

// The local truncation error's step: one too far below the step tried has
// it tried again at that size; one well above it at the second order
// raises the order.
bool TranRun::within_truncation(Step& st) {
    if (s_.first) return true;
    auto tr = eng_.trunc(st.integ, s_.hfloor, t_, xn_);
    st.hlte = tr.step;
    if (debug_)
        eng_.trace("tran: t=%s h=%s order=%u lte_dt=%s", shortest_exp(t_).c_str(), shortest_exp(st.htry).c_str(),
                   s_.order, shortest_exp(st.hlte).c_str());
    if ((st.hlte < 0.9 * st.htry || (tr.landing && st.hlte < st.htry)) && st.htry > 2 * tol_t_ && !s_.gmin_mode) {
        restore_point();
        ++rejected_;
        h_ = nmax(st.hlte, tol_t_);
        s_.gmin_mode = false;
        s_.fy = 0;
        s_.retry = true;
        return false;
    }
    if (s_.order == 1) {
        auto integ2 = ctx::Integ::make(2, s_.gear, st.htry, s_.h1);
        integ2.h = {st.htry, s_.h1, s_.h2, s_.h3};
        auto tr2 = eng_.trunc(integ2, s_.hfloor, t_, xn_);
        if (std::isfinite(tr2.step) && tr2.step > 1.05 * st.htry) {
            s_.order = 2;
            st.hlte = tr2.step;
        }
    }
    return true;
}

// The point is accepted: time moves on, the devices take it, it is
// recorded, and the solution history shifts. A long run of steps below the
// floor ends the run.
std::optional<DatasetResult> TranRun::accept_point(Step& st) {
    st.was_gmin = s_.gmin_mode;
    st.told = t_;
    st.tnew = (st.on_bp || st.on_corner || st.on_stop) ? st.stop : t_ + st.htry;
    ++accepted_;
    eng_.iterate.worst_node.reset();  // a later failure names only its own trouble
    eng_.iterate.nonfinite_device.clear();
    t_ = st.tnew;
    s_.stall.accepted(t_, s_.span);
    eng_.iterate.states.rotate();
    for (auto& c : eng_.caps) {
        if (!c.tran) continue;
        c.tran->accept(eng_.iterate.x, eng_.iterate.states, t_);
        st.event = c.tran->take_event() || st.event;
        st.restart = c.tran->take_restart() || st.restart;
        if (auto failed = c.tran->take_failure(); !failed) return ostrel::unexpected(std::move(failed).error());
    }
    record_point(t_);
    if (unbounded_) return ostrel::unexpected(with_points(std::move(*unbounded_)));
    std::swap(xn2_, xn1_);
    std::swap(xn1_, xn_);
    xn_.assign(eng_.iterate.x.begin(), eng_.iterate.x.end());
    // However it comes about (a device, a fast clock, a breakpoint
    // after breakpoint), a long run of steps below the floor holds time
    // still: the run ends, naming the node that moved most.
    if (t_ - st.told < s_.hfloor) {
        if (++s_.tiny_steps >= kTinySteps) {
            std::size_t worst = 0;
            double most = -1;
            for (std::size_t i = 1; i < eng_.unknowns.n_nodes && i < xn_.size() && i < xn1_.size(); ++i)
                if (const double d = std::fabs(xn_[i] - xn1_[i]); d > most) {
                    most = d;
                    worst = i;
                }
            if (worst != 0) eng_.iterate.worst_node = worst;
            return ostrel::unexpected(time_step_failure(t_));
        }
    } else {
        s_.tiny_steps = 0;
    }
    if (st.on_bp || st.on_corner || st.on_landing)
        s_.reset_count = 1;
    else if (s_.reset_count < 4294967295u)
        ++s_.reset_count;
    return std::nullopt;
}

// The next step's size and order from the accepted one: doubled within the
// truncation error's step and the devices' hints, restarted small after a
// breakpoint, and cut to a device's trip plan, whose following step is kept
// for after it.
void TranRun::choose_next_step(const Step& st) {
    const double htry = st.htry, told = st.told, tnew = st.tnew, hlte = st.hlte;
    const bool first = s_.first;
    double hn;
    if (first) {
        hn = htry;
    } else {
        hn = 2 * htry;
        if (st.on_corner) hn = nmin(nmax(2 * htry, h_ + told - tnew), 16 * htry);
        if (st.on_landing) hn = nmax(hn, nmin(h_, st.hlim));
        hn = nmin(hn, hlte);
    }
    double hint = eng_.step_hint(tnew);
    if (debug_)
        eng_.trace("tran: accepted t=%s hnew=%s hint=%s event=%s restart=%s", shortest_exp(tnew).c_str(),
                   shortest_exp(hn).c_str(), shortest_exp(hint).c_str(), st.event ? "true" : "false",
                   st.restart ? "true" : "false");
    hn = nmin(hn, hint);
    double g = hn;
    if (!first && !st.on_bp && !st.on_corner && !st.on_landing && h_ > htry * 1.000000000001)
        g = nmin(nmin(2 * nmax(st.Pa, htry), hlte), hint);
    // A source corner breaks the slope as a breakpoint does: the
    // trapezoidal rule across it would carry the old slope's current on
    // into every later step, ringing in sign.
    if (st.was_gmin || st.event || st.on_corner) {
        s_.order = 1;
        s_.reset_count = 1;
    }
    if (st.restart) hn = nmin(16 * htry, hint);
    Events next = events_at(tnew);
    if (st.on_bp) {
        s_.order = 1;
        double nb = nmin(next.bp_all, tstop_);
        double c = told < s_.ev.corner ? s_.ev.corner - told : INF;
        double m = nmin(nmin(h_, c), hmax_h_);
        hn = nmin(hn, 0.1 * (tnew < nb ? nmin(m, nb - tnew) : m));
    }
    if (!first) {
        double p = eng_.trip_plan(nmax(st.Pa, htry), s_.h1);
        if (nmin(hn, hmax_h_) > p * 1.000000001) {
            s_.follow = nmin(g - p, 16 * p);
            hn = p;
            g = p;
            s_.plan_active = true;
        } else if (s_.plan_active) {
            s_.plan_active = false;
            if (!st.on_bp && !st.restart && s_.follow > hn) {
                s_.follow = nmin(s_.follow, hlte);
                hn = nmin(s_.follow, hint);
                g = hn;
            }
        }
    }
    s_.ev = next;
    h_ = nmax(hn, tol_t_);
    s_.P = hn < hmax_h_ ? hn : nmax(g, hn);
    s_.h3 = s_.h2;
    s_.h2 = s_.h1;
    s_.h1 = htry;
    s_.first = false;
    s_.have2 = s_.have1;
    s_.have1 = true;
    s_.gmin_mode = false;
    s_.fy = 0;
    s_.retry = false;
}

bool TranRun::progress_due() {
    const auto now = std::chrono::steady_clock::now();
    if (accepted_ % 256 != 0 && now - reported_ < PROGRESS_INTERVAL) return false;
    reported_ = now;
    return true;
}

DatasetResult TranRun::finish() {
    eng_.stats.steps_accepted += accepted_;
    eng_.stats.steps_rejected += rejected_;
    for (auto& e : saves_) {
        if (e.time) continue;
        if (auto s = save(e, t_, h_); !s) return ostrel::unexpected(std::move(s.error()));
    }

    if (req_.steady) {
        auto& cols = collector_->cols().columns;
        if (detector_ && stopped_ && mark_seen_) {
            std::size_t before = mark_index_ == 0 ? 0 : mark_index_ - 1;
            double ws = !cols.empty() && before < cols[0].size() ? cols[0][before] : mark_time_;
            double span = stop_time_ - ws;
            std::string clocks = std::to_string(spec_->clocks);
            std::string text = "Continuous switching mode steady state detected at time " + steady::repr(mark_time_) +
                               "s. " + clocks + "/" + clocks + " clock cycles processed.\nTime span: " +
                               steady::repr(span) + "s\nSwitching frequency: " +
                               steady::repr(static_cast<double>(spec_->clocks) / span) + "Hz";
            if (!c_.options->text.contains("tran_nodiscard")) {
                for (auto& col : cols) {
                    if (col.size() > stop_index_) col.resize(stop_index_);
                    col.erase(col.begin(), col.begin() + static_cast<std::ptrdiff_t>(std::min(mark_index_, col.size())));
                }
                std::erase_if(meta_, [](const auto& kv) { return kv.first == "Offset"; });
                meta_.emplace_back("Offset", shortest_exp(ws));
            }
            meta_.emplace_back("SteadyInfo", std::move(text));
        } else {
            meta_.emplace_back("SteadyInfo", "");
        }
    }
    meta_.emplace_back("Steps", std::to_string(accepted_) + " accepted, " + std::to_string(rejected_) + " rejected");
    meta_.emplace_back("Iterations", std::to_string(eng_.stats.newton_iters));

    if (opt_.progress) opt_.report(1.0, tstop_);

    auto run = std::move(*collector_).into_run({});
    for (auto& c : eng_.caps) {
        if (!c.logic) continue;
        auto traces = c.logic->digital_traces(ts_);
        for (auto& tr : traces) run.digital.push_back(std::move(tr));
    }
    std::vector<ostrel_wave::Run> runs;
    runs.push_back(std::move(run));
    return dataset(c_, AnalysisKind::Transient, std::move(vars_), std::move(runs), std::move(meta_));
}

}  // namespace

DatasetResult tran(const circuit::FlatCircuit& circuit, engine::Engine& eng, const circuit::Analysis::Tran& request,
                   const SimOptions& options) {
    TranRun run(circuit, eng, request, options);
    return run.run();
}

}  // namespace ostrel_sim::analysis
