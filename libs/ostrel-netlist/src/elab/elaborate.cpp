/*
 * Turns a parsed netlist into the flat circuits of its step plan, one circuit per point, or into
 * the list of diagnostics that stopped it. Driver::run loads the top scope, evaluates the step
 * statements into dimensions, checks the size of the plan against the option limits, and then
 * hands over to build_points. That builds point 0 on the calling thread and the rest on a pool,
 * where build_point reads shared state but writes to its own builder and diagnostics. Loading must
 * be finished before any point is built, since the threads read the scope and the sources without
 * a lock.
 */
#include "ostrel_netlist/elab/elaborate.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "files.hpp"
#include "machine.hpp"
#include "ostrel_expr/lexer.hpp"
#include "ostrel_netlist/elab/build.hpp"
#include "ostrel_netlist/elab/digital.hpp"
#include "ostrel_netlist/elab/directives.hpp"
#include "ostrel_netlist/elab/frame.hpp"
#include "ostrel_netlist/elab/load.hpp"
#include "ostrel_units/units.hpp"
#include "util.hpp"

namespace ostrel_netlist::elab {

namespace fs = std::filesystem;
using ast::StepTarget;
using ast::StmtKind;
using diag::DiagCode;
using diag::Diagnostic;
using frame::Frame;
using ostrel_expr::lexer::fold;

namespace {

// What sets one point apart from the netlist as written. step_values has an entry for every
// dimension, in dimension order, while the other fields sort the same values by the kind of target
// they replace.
struct Overrides {
    std::vector<std::pair<std::string, double>> params;
    std::optional<double> temp;
    std::vector<std::pair<std::string, double>> sources;
    std::vector<std::tuple<std::string, std::string, double>> models;
    std::vector<std::string> stepped_sources;
    std::vector<std::pair<std::string, double>> step_values;
};

// The overrides of point p of a step plan, made when the point is built: a
// plan of many points holds only its dimensions' values.
Overrides point_overrides(const std::vector<StepDimension>& dims, std::uint64_t p) {
    // Reads p as a mixed-radix number whose first dimension turns fastest. With dimensions of 3
    // and 2 values, p = 4 takes index 4 % 3 = 1 in the first and (4 / 3) % 2 = 1 in the second. A
    // dimension with no values would divide by zero, so run must turn such a plan away beforehand.
    Overrides o;
    std::uint64_t stride = 1;
    for (const auto& d : dims) {
        double v = d.values[(p / stride) % d.values.size()];
        stride *= d.values.size();
        o.step_values.emplace_back(d.name, v);
        if (auto* t = d.target.as<StepTarget::Param>()) {
            o.params.emplace_back(t->name, v);
        } else if (d.target.is<StepTarget::Temp>()) {
            o.temp = v;
        } else if (auto* s = d.target.as<StepTarget::Source>()) {
            o.sources.emplace_back(s->name, v);
            o.stepped_sources.push_back(s->name);
        } else if (auto* m = d.target.as<StepTarget::ModelParam>()) {
            o.models.emplace_back(m->model, m->param, v);
        }
    }
    return o;
}

bool any_error(const std::vector<Diagnostic>& d) {
    return std::any_of(d.begin(), d.end(), [](const Diagnostic& x) { return x.is_error(); });
}

// What one flattened element takes in memory by the time an engine is built
// from it (its share of the node tables, source spans, devices and output
// names), and what each character of its flattened name adds (the name is
// kept in several of those): measured with `check` on large fan-outs of
// short and of long instance names.
constexpr double FLAT_ELEMENT_BYTES = 3400;
constexpr double FLAT_NAME_CHAR_BYTES = 24;

// Makes a parentless frame for the top scope. The frame is given references to diags and seed, so
// the caller keeps both alive as long as the frame.
std::unique_ptr<Frame> root_frame(const load::Scope& top, std::vector<Diagnostic>& diags,
                                  std::uint64_t& seed,
                                  const std::vector<std::pair<std::string, double>>& overrides,
                                  double temp, const std::atomic<bool>* cancel) {
    auto f = std::make_unique<Frame>(nullptr, diags, seed);
    f->random_enabled = true;
    f->cancel = cancel;
    for (const ast::ParamDef* d : top.params)
        f->defs.emplace(d->name, frame::ParamSlot{&d->value, d->span});
    build::user_funcs(*f, top.funcs);
    f->values.insert_or_assign("temp", frame::Value(temp));
    // Stored as ready values next to the definitions, after the temperature, so an override that
    // is itself named temp replaces the argument.
    for (const auto& [name, v] : overrides) f->values.insert_or_assign(name, frame::Value(v));
    return f;
}

// Compares later definitions with the first one of the same name. Meeting the same span again is
// the same definition reached twice and is not reported.
void duplicate_checks(const load::Scope& top, std::vector<Diagnostic>& diags) {
    std::unordered_map<std::string, source::Span> params;
    for (const ast::ParamDef* d : top.params) {
        auto [it, inserted] = params.emplace(d->name, d->span);
        if (!inserted && !(it->second == d->span))
            diags.push_back(Diagnostic::error(DiagCode::Duplicate,
                                              "A parameter with this name is already defined "
                                              "elsewhere.",
                                              d->span)
                                .note("first defined here", it->second));
    }
    std::unordered_map<std::string, std::pair<std::size_t, source::Span>> funcs;
    for (const auto& [f, span] : top.funcs) {
        auto [it, inserted] = funcs.emplace(f->name, std::make_pair(f->params.size(), span));
        // Functions are reported when the parameter counts differ: f(x) followed by f(x,y) is an
        // error, while a second f(x) elsewhere passes without a word.
        if (!inserted && !(it->second.second == span) && it->second.first != f->params.size())
            diags.push_back(
                Diagnostic::error(DiagCode::Duplicate,
                                  "A function with this name is already defined elsewhere.", span));
    }
}

// The label a dimension carries in the result. A model parameter combines both names, so parameter
// BF of model Q1 gives Q1(BF); a target of none of the three kinds tested is the temperature.
std::string dimension_name(const StepTarget& t) {
    if (auto* p = t.as<StepTarget::Param>()) return p->name;
    if (auto* s = t.as<StepTarget::Source>()) return s->name;
    if (auto* m = t.as<StepTarget::ModelParam>()) return m->model + "(" + m->param + ")";
    return "temp";
}

// IEEE total order, so NaN values sort deterministically.
bool total_less(double a, double b) {
    // For a negative number the shift yields all ones, and halving it as unsigned leaves a mask of
    // every bit but the sign. Flipping those bits reverses the order of the negatives, whose raw
    // bits grow with magnitude, so -2 lands below -1 and -0.0 below +0.0. Plain < would break the
    // ordering std::sort requires once a NaN is among the values.
    auto key = [](double x) {
        auto bits = std::bit_cast<std::int64_t>(x);
        return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    };
    return key(a) < key(b);
}

class Driver {
public:
    // The netlist's statements are read in place; its files are the loader's.
    Driver(const ast::Netlist& netlist, source::SourceMap sources, const ElabOptions& options)
        : netlist_(netlist), options_(options), loader_(std::move(sources), options) {}

    // Meant for one call per Driver: every return path moves the diagnostics and the loader's
    // sources out.
    ostrel::Expected<ElabResult, ElabError> run();

private:
    // The values of one dimension; only their count when there are more
    // than the plan may hold, so a huge range costs no memory.
    std::optional<std::vector<double>> step_values(Frame& plan, const ast::Stmt& stmt,
                                                   const ast::StepStmt& step, std::size_t& count);
    std::optional<std::vector<double>> file_values(const ast::Stmt& stmt, const std::string& name);
    circuit::FlatCircuit build_point(const Overrides& o, std::uint64_t seed, std::vector<Diagnostic>& diags) const;
    void build_points(const std::vector<StepDimension>& dims, std::size_t points,
                      circuit::StepPlan& circuits);
    // Without a cancel flag the answer is always no. Relaxed order is enough because the flag
    // announces no other data that a reader would go on to use.
    bool cancelled() const {
        return options_.cancel && options_.cancel->load(std::memory_order_relaxed);
    }

    // This and the options are the caller's objects, held by reference, so they must outlive the
    // Driver.
    const ast::Netlist& netlist_;
    const ElabOptions& options_;
    load::Loader loader_;
    // Filled once by run before any point is built. It holds pointers to statements and
    // definitions rather than copies, and the worker threads read it without a lock.
    load::Scope top_;
    std::vector<Diagnostic> diags_;
};

// Reads step values from a file named relative to the netlist file that holds the statement, not
// to the working directory. Each failure adds an error at the statement and returns nullopt.
std::optional<std::vector<double>> Driver::file_values(const ast::Stmt& stmt,
                                                       const std::string& name) {
    fs::path dir;
    if (stmt.span.file < loader_.sources.files.size())
        dir = fs::path(loader_.sources.files[stmt.span.file].path).parent_path();
    // A statement in lib/a.cir with base path /work and name ..\data\v.txt gives
    // /work/lib/../data/v.txt. An absolute name replaces the whole directory when the two are
    // joined.
    if (dir.is_relative() && options_.base_path) dir = *options_.base_path / dir;
    std::string written = name;
    // Lets a path written with Windows separators resolve on systems where a backslash is an
    // ordinary character.
    std::replace(written.begin(), written.end(), '\\', '/');
    fs::path path = dir / fs::path(written);
    // With an error code the check returns false instead of throwing, so a path that cannot be
    // examined is also reported as not found.
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        diags_.push_back(
            Diagnostic::error(DiagCode::FileNotFound, "File not found: `" + name + "`", stmt.span));
        return std::nullopt;
    }
    std::string bytes, err;
    if (!files::read_all(path, bytes, err)) {
        diags_.push_back(Diagnostic::error(
            DiagCode::FileNotFound, "Could not read " + path.string() + ": " + err, stmt.span));
        return std::nullopt;
    }
    auto list = ostrel_units::parse_number_list(source::decode(bytes).text);
    if (!list) {
        diags_.push_back(
            Diagnostic::error(DiagCode::Step, name + ": " + list.error().message(), stmt.span));
        return std::nullopt;
    }
    return std::move(*list);
}

// Returns nullopt when the values cannot be had, and the caller then leaves the statement out. On
// success count is the true number of values; a count above the size of the returned vector tells
// the caller that the range was too long to write out.
std::optional<std::vector<double>> Driver::step_values(Frame& plan, const ast::Stmt& stmt,
                                                       const ast::StepStmt& step,
                                                       std::size_t& count) {
    std::vector<double> values;
    if (auto* r = step.values.as<ast::StepValues::Range>()) {
        auto start = plan.num(r->start);
        if (!start) return std::nullopt;
        auto stop = plan.num(r->stop);
        if (!stop) return std::nullopt;
        auto inc = plan.num(r->step);
        if (!inc) return std::nullopt;
        // Must come before the sweep is made, as a zero increment never gets from start to stop.
        if (*inc == 0.0) {
            diags_.push_back(
                Diagnostic::error(DiagCode::Step, "Increment must not be zero.", stmt.span));
            return std::nullopt;
        }
        circuit::Sweep sw;
        switch (r->scale) {
            case ast::SweepScale::Lin:
                // From 10 to 0 with increment 1 the product is -10, so the increment becomes -1
                // with a warning. Equal ends give 0 and leave it alone. Decade and octave sweeps
                // get no such correction.
                if ((*stop - *start) * *inc < 0.0) {
                    diags_.push_back(Diagnostic::warning(
                        DiagCode::Step, "Corrected wrong sign of increment.", stmt.span));
                    *inc = -*inc;
                }
                sw.v = circuit::Sweep::Lin{*start, *stop, *inc};
                break;
            case ast::SweepScale::Dec:
                sw.v = circuit::Sweep::Dec{*start, *stop, *inc};
                break;
            case ast::SweepScale::Oct:
                sw.v = circuit::Sweep::Oct{*start, *stop, *inc};
                break;
        }
        count = sw.count();
        // Over the limit, values stays empty and only the count goes back.
        if (count <= options_.max_step_points) values = sw.points();
        return values;
    } else if (auto* l = step.values.as<ast::StepValues::List>()) {
        auto v = directives::nums(plan, l->values);
        if (!v) return std::nullopt;
        values = std::move(*v);
    } else {
        // The one remaining kind is a file, so the result of the cast is used without a test.
        auto v = file_values(stmt, step.values.as<ast::StepValues::File>()->path);
        if (!v) return std::nullopt;
        values = std::move(*v);
    }
    count = values.size();
    return values;
}

// Frees what a stopped elaboration built on a thread of its own: freeing
// millions of small parts takes a good share of the time building them took,
// and the caller asked to stop now. Freed here when no thread can start.
void free_later(std::unique_ptr<build::Builder> built) {
    // The closure owns the builder. If the thread cannot start, unwinding destroys the closure and
    // the builder with it, which is why the handler has nothing to do.
    try {
        std::thread([b = std::move(built)]() mutable { b.reset(); }).detach();
    } catch (const std::system_error&) {
    }
}

// Reads only what loading left and the options, so points build at once on
// several threads, each into its own diagnostics.
circuit::FlatCircuit Driver::build_point(const Overrides& o, std::uint64_t seed,
                                         std::vector<Diagnostic>& diags) const {
    const auto& stmts = top_.stmts;
    auto builder = std::make_unique<build::Builder>(options_, loader_.sources, diags);
    build::Builder& b = *builder;
    b.circuit.title = netlist_.title;
    for (const auto& g : top_.globals) b.globals.insert(fold(g));

    // The options and the temperature statement have to be evaluated before the temperature is
    // known, so they get a frame of their own at a nominal 27.
    auto opt_frame = root_frame(top_, diags, seed, o.params, 27.0, options_.cancel.get());
    directives::options(b, *opt_frame, stmts);

    std::optional<double> temp_stmt;
    for (const ast::Stmt* s : stmts) {
        auto* t = s->kind.as<StmtKind::Temp>();
        // Statements with several temperatures are step dimensions, handled in run. The first one
        // with a single value decides, and later ones are not looked at.
        if (!t || t->args.size() != 1) continue;
        temp_stmt = opt_frame->num(t->args[0]);
        break;
    }
    // A stepped temperature wins over the statement, and the statement over the options. With 50
    // in the options, 85 in the statement and a step to -40, the point runs at -40; without the
    // step it runs at 85. A statement that failed to evaluate falls through to the options.
    double temp = o.temp ? *o.temp : temp_stmt ? *temp_stmt : b.circuit.options->temp;
    b.circuit.temp = temp;
    // Written back so that the options and the circuit agree on the temperature, whichever source
    // it came from.
    b.circuit.options.make().temp = temp;

    // Being present switches this option on; the value given with it is not examined.
    b.allow_ambiguous_models = b.circuit.options->text.count("allow_ambiguous_models") > 0;
    for (const auto& [name, v] : o.sources) b.source_values.insert_or_assign(name, v);
    b.model_overrides = o.models;

    // A second frame, not the first one reused, so that expressions depending on temp see the
    // temperature just chosen instead of 27.
    auto point = root_frame(top_, diags, seed, o.params, temp, options_.cancel.get());
    point->reject_number_tails = b.circuit.options->text.count("reject_number_tails") > 0;
    directives::analyses(b, *point, stmts);

    build::Inst top;
    b.reserve_for(top_);
    // The instance borrows the scope and the frame as plain pointers, so point has to stay alive
    // until the last use of top.
    top.scopes.push_back(&top_);
    top.frames.push_back(point.get());
    top.frame = point.get();
    b.instantiate(top);
    // What follows walks every element again: a stopped elaboration skips it.
    if (cancelled()) {
        // The empty circuit returned here is a placeholder. While the flag stays set, run adds a
        // cancellation error and the plan is not handed out.
        free_later(std::move(builder));
        return {};
    }

    machine::machines(b, top, stmts);
    for (const ast::Stmt* s : stmts)
        if (auto* d = s->kind.as<StmtKind::Digital>()) digital::block(b, top, d->lines, d->spans, s->span);

    directives::outputs(b, *point, stmts);
    b.collapse_pins();
    if (cancelled()) {
        free_later(std::move(builder));
        return {};
    }
    directives::check_analyses(b, stmts);

    b.circuit.step_values = o.step_values;
    b.circuit.stepped_sources = o.stepped_sources;
    // A parameter that nothing used has not been checked, and is not checked
    // here: what evaluating it finds wrong is no fault of the circuit.
    const std::size_t reported = diags.size();
    for (const ast::ParamDef* d : top_.params)
        if (auto v = point->lookup(d->name); v && v->is_num())
            b.circuit.params.emplace_back(d->name, v->as_num());
    // The lookups report into the same list, so everything past the recorded size came from this
    // loop, and the findings of the earlier steps stay. This relies on no other build writing to
    // diags at the same time.
    diags.erase(diags.begin() + static_cast<std::ptrdiff_t>(reported), diags.end());
    return std::move(b.circuit);
}

// The threads the points after the first build on: the run's own limit
// (`.options threads`, read from the first point) and no more than there
// are points.
std::size_t build_threads(const circuit::FlatCircuit& first, std::size_t points) {
    const unsigned hw = std::thread::hardware_concurrency();
    std::size_t n = hw == 0 ? 1 : hw;
    if (const double t = circuit::option_number(first, "threads"); t >= 1.0 && t < static_cast<double>(n))
        n = static_cast<std::size_t>(t);
    return std::max<std::size_t>(std::min(n, points), 1);
}

// The first point builds alone: an error there ends the plan. The others
// build at once, each into its own diagnostics, joined in point order so
// the result is that of building them one after another.
void Driver::build_points(const std::vector<StepDimension>& dims, std::size_t points,
                          circuit::StepPlan& circuits) {
    if (points == 0 || cancelled()) return;
    std::vector<circuit::StepPlan::Point> built_points;
    // Point p is seeded with (seed + p) ^ SEED_MIX, here with p = 0. The seed depends on the index
    // alone, so random values do not change with the number of threads or the order in which they
    // finish.
    built_points.emplace_back(
        build_point(point_overrides(dims, 0), options_.seed ^ frame::SEED_MIX, diags_));
    // The one-point plan stored after an error is not given to the caller, because run finds the
    // same error in diags_ and returns a failure.
    if (any_error(diags_) || points == 1) {
        circuits = circuit::StepPlan(std::move(built_points));
        return;
    }
    const std::size_t rest = points - 1;
    // Resized before the reference to the first point is taken, as growing the vector later would
    // leave that reference dangling. It also gives each worker a slot it can fill without a lock.
    built_points.resize(points);
    const circuit::FlatCircuit& first = std::get<circuit::FlatCircuit>(built_points.front());
    std::vector<std::vector<Diagnostic>> diags(rest);
    // char and not bool: std::vector<bool> packs its flags into shared words, and threads setting
    // neighbouring flags would race.
    std::vector<char> built(rest, 0);
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::exception_ptr thrown;
    auto work = [&] {
        try {
            // The atomic increment hands each index to exactly one worker, so the entries at k in
            // diags and built and the point at k + 1 have a single writer.
            for (std::size_t k = next++; k < rest; k = next++) {
                if (cancelled()) break;
                const std::uint64_t p = k + 1;
                auto c = build_point(point_overrides(dims, p),
                                     (options_.seed + p) ^ frame::SEED_MIX, diags[k]);
                built_points[p] = options_.share_steps
                                      ? circuit::share_with_first(std::move(c), first)
                                      : circuit::StepPlan::Point(std::move(c));
                // Set last, so an index abandoned by a stop or an exception stays 0. The flags are
                // read after the joins, which make the writes visible.
                built[k] = 1;
            }
        } catch (...) {
            // An exception leaving a thread's function would end the program, so the first one is
            // kept for the calling thread. Moving the counter to the end stops the other workers
            // from claiming more points.
            std::lock_guard hold(lock);
            if (!thrown) thrown = std::current_exception();
            next.store(rest);
        }
    };
    std::vector<std::thread> pool;
    const std::size_t threads = build_threads(first, rest);
    // Starts at 1 because the calling thread runs work as well.
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer threads mean a slower build, not a failed one: those already started and the
            // calling thread share out the remaining points.
            break;
        }
    }
    work();
    // All threads are joined before anything is rethrown, since they use locals of this function
    // and destroying a joinable std::thread terminates the program.
    for (auto& t : pool) t.join();
    if (thrown) std::rethrow_exception(thrown);
    // A stop leaves the points built before it, as one after another would.
    std::size_t kept = 0;
    while (kept < rest && built[kept]) ++kept;
    // Keeps the first point and the unbroken run after it. With built flags 1, 1, 0, 1 kept is 2
    // and three points remain; the last one was built but lies past the gap, so it is dropped
    // together with its diagnostics.
    built_points.resize(kept + 1);
    circuits = circuit::StepPlan(std::move(built_points));
    for (std::size_t k = 0; k < kept; ++k)
        diags_.insert(diags_.end(), std::make_move_iterator(diags[k].begin()), std::make_move_iterator(diags[k].end()));
}

ostrel::Expected<ElabResult, ElabError> Driver::run() {
    // Starting from the parser's diagnostics means that an error found there also keeps the points
    // from being built.
    diags_ = netlist_.diagnostics;
    if (cancelled()) {
        diags_.push_back(Diagnostic::error(DiagCode::Other, std::string(kCancelled), std::nullopt));
        return ostrel::unexpected(ElabError{std::move(diags_), std::move(loader_.sources)});
    }
    loader_.add_top(top_, netlist_.stmts);
    diags_.insert(diags_.end(), std::make_move_iterator(loader_.diags.begin()),
                  std::make_move_iterator(loader_.diags.end()));
    loader_.diags.clear();
    duplicate_checks(top_, diags_);

    std::uint64_t plan_seed = options_.seed ^ frame::SEED_MIX;
    // Step values are evaluated without overrides and at 27, so the values of one dimension cannot
    // depend on the current value of another.
    auto plan = root_frame(top_, diags_, plan_seed, {}, 27.0, options_.cancel.get());

    std::vector<StepDimension> dims;
    std::vector<std::size_t> counts;
    for (const ast::Stmt* s : top_.stmts) {
        std::optional<std::vector<double>> values;
        std::size_t count = 0;
        StepTarget target;
        if (auto* step = s->kind.as<StmtKind::Step>()) {
            target = step->target;
            values = step_values(*plan, *s, *step, count);
            // A statement without usable values is left out, and the loop goes on so that problems
            // in later statements are reported in the same run.
            if (!values) continue;
        } else if (auto* t = s->kind.as<StmtKind::Temp>(); t && t->args.size() > 1) {
            target = StepTarget{StepTarget::Temp{}};
            // A temperature statement with several values acts as a step over temp.
            values = directives::nums(*plan, t->args);
            if (!values) continue;
            count = values->size();
        } else {
            continue;
        }
        // A range over the limit is entered with its count but no values. No count is zero, so the
        // product stays above the limit or overflows, and the plan is refused before
        // point_overrides could index the empty list.
        if (count > values->size()) {
            counts.push_back(count);
            dims.push_back(StepDimension{dimension_name(target), std::move(target), {}});
            continue;
        }
        if (values->size() < 2) {
            diags_.push_back(
                Diagnostic::error(DiagCode::Step, "This results in only one step.", s->span));
            continue;
        }
        double first = values->front();
        // Only a list made up entirely of one value is refused: 5, 5 is an error, while 5, 5, 6
        // passes as three points.
        if (std::all_of(values->begin(), values->end(), [first](double v) { return v == first; })) {
            diags_.push_back(
                Diagnostic::error(DiagCode::Step, "Only duplicate values listed.", s->span));
            continue;
        }
        counts.push_back(values->size());
        dims.push_back(
            StepDimension{dimension_name(target), std::move(target), std::move(*values)});
    }
    // Only the first dimension, the fastest turning, is put in ascending order, so a sweep written
    // from 10 down to 0 runs from 0 up. The others keep the order written. It has to happen before
    // building, because point numbers index into these lists.
    if (!dims.empty()) std::sort(dims[0].values.begin(), dims[0].values.end(), total_less);
    if (dims.size() >= 4)
        diags_.push_back(Diagnostic::warning(
            DiagCode::Step,
            "More than three nested .step dimensions (not portable to LTspice, which supports "
            "three)",
            std::nullopt));

    // Checked product: a plan too large to count is over the limit, never a
    // wrapped-around small number.
    std::uint64_t points = 1;
    bool overflow = false;
    double approx = 1.0;
    for (std::size_t n : counts) {
        approx *= static_cast<double>(n);
        // Once a product has overflowed, points holds a wrapped value and is left alone, and
        // approx supplies the number for the message. Two counts of 2^33 give 2^66, which 64 bits
        // cannot hold but a double can.
        if (!overflow && __builtin_mul_overflow(points, n, &points)) overflow = true;
    }
    circuit::StepPlan circuits;
    const build::FlatSize flat = build::flat_size(top_);
    const double elements = flat.elements;
    // Charges every point as a full circuit, even when steps are to share parts. 1000 elements
    // with 20000 name characters over 100 points come to (3400000 + 480000) * 100 = 388000000
    // bytes. After an overflow this figure is meaningless, but the overflow branch below is taken
    // first.
    const double flat_bytes =
        (elements * FLAT_ELEMENT_BYTES + flat.name_chars * FLAT_NAME_CHAR_BYTES) * static_cast<double>(points);
    if (overflow || points > options_.max_step_points) {
        std::string count = overflow ? util::shortest(approx) : std::to_string(points);
        diags_.push_back(Diagnostic::error(DiagCode::Step,
                                           "The .step plan has " + count +
                                               " points, more than the limit of " +
                                               std::to_string(options_.max_step_points),
                                           std::nullopt));
    } else if (elements > static_cast<double>(options_.max_flat_elements)) {
        diags_.push_back(Diagnostic::error(DiagCode::Other,
                                           "the flattened circuit would have " + util::count_text(elements) +
                                               " elements, more than the limit of " +
                                               std::to_string(options_.max_flat_elements),
                                           std::nullopt));
    } else if (flat_bytes > static_cast<double>(options_.max_flat_bytes)) {
        // The message rounds this up to a tenth, so 1.23 is shown as 1.3 and the need is not
        // understated.
        const double gib = flat_bytes / double(1u << 30);
        diags_.push_back(Diagnostic::error(
            DiagCode::Other,
            "the flattened circuit" + std::string(points > 1 ? "s" : "") + " would have " +
                util::count_text(elements * static_cast<double>(points)) + " elements in all, about " +
                util::shortest(std::ceil(gib * 10) / 10) + " GB of memory, more than the limit of " +
                util::shortest(static_cast<double>(options_.max_flat_bytes) / double(1u << 30)) + " GB",
            std::nullopt));
    } else if (!any_error(diags_)) {
        // Without any step statement dims is empty and points is 1, so a plain netlist takes the
        // same path as a plan of one point.
        build_points(dims, static_cast<std::size_t>(points), circuits);
    }
    if (cancelled())
        diags_.push_back(Diagnostic::error(DiagCode::Other, std::string(kCancelled), std::nullopt));
    // Every point can report the same problem in the same place, so a plan of 100 points would
    // otherwise repeat one warning 100 times.
    dedupe(diags_);
    if (any_error(diags_))
        return ostrel::unexpected(ElabError{std::move(diags_), std::move(loader_.sources)});
    return ElabResult{std::move(circuits), std::move(dims), std::move(diags_),
                      std::move(loader_.sources)};
}

}  // namespace

// Callable on an rvalue only: it consumes the options and returns them extended, which suits
// chained set-up. The two subdirectories are added, not dir itself.
ElabOptions ElabOptions::with_ltspice_lib(const fs::path& dir) && {
    search_dirs.push_back(dir / "cmp");
    search_dirs.push_back(dir / "sub");
    return std::move(*this);
}

// Warnings ahead of the first error are passed over; the fixed text covers a list without any
// error.
std::string ElabError::message() const {
    for (const auto& d : diagnostics)
        if (d.is_error()) return d.message;
    return "elaboration failed";
}

// Keeps the first diagnostic for each pair of message and span, and the order of those kept. Code,
// severity and notes are not compared.
void dedupe(std::vector<Diagnostic>& diags) {
    std::vector<Diagnostic> out;
    out.reserve(diags.size());
    // Builds a key and compares nothing, despite its name. The leading 0 or 1 keeps a diagnostic
    // without a span apart from one at the very start of file 0.
    auto less = [](const std::optional<source::Span>& s) {
        return s ? std::make_tuple(1u, s->file, s->start, s->end) : std::make_tuple(0u, 0u, 0u, 0u);
    };
    std::set<std::tuple<std::string, unsigned, unsigned, unsigned, unsigned>> keys;
    for (auto& d : diags) {
        auto [has, file, start, end] = less(d.span);
        // The set takes its own copy of the message, so moving d out afterwards leaves the key
        // intact.
        if (!keys.emplace(d.message, has, file, start, end).second) continue;
        out.push_back(std::move(d));
    }
    diags = std::move(out);
}

// Copies the source map, so the caller's netlist stays whole and can be elaborated again.
ostrel::Expected<ElabResult, ElabError> elaborate(const ast::Netlist& netlist,
                                                  const ElabOptions& options) {
    return Driver(netlist, netlist.sources, options).run();
}

ostrel::Expected<ElabResult, ElabError> elaborate(ast::Netlist&& netlist, const ElabOptions& options) {
    // The statements own their words; their spans are offsets into the
    // files, which go on in the result.
    source::SourceMap sources = std::move(netlist.sources);
    return Driver(netlist, std::move(sources), options).run();
}

}  // namespace ostrel_netlist::elab
