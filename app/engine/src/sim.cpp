// Simulation jobs (kept by the session library's job keeper), live results,
// listings and measurement runs.
#include "ostrel_app_engine/sim.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "ostrel_app_engine/library.hpp"
#include "util.hpp"
#include "ostrel_app_engine/wavebin.hpp"
#include "ostrel_session/jobs.hpp"
#include "ostrel_session/listing.hpp"
#include "ostrel_session/pipeline.hpp"
#include "ostrel_session/session/session.hpp"
#include "ostrel_session/results.hpp"
#include "ostrel_session/run_state.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_wave/meas/report.hpp"
#include "ostrel_wave/meas/values.hpp"
#include "ostrel_wave/store.hpp"

namespace ostrel_app_engine {

namespace ss = ostrel_session;
using Clock = std::chrono::steady_clock;

// Of the fields bound here only path is required. The custom readers capture this, so the object
// must stay where it is until the fields have been read.
void RunArgs::fields(jm::Fields& f) {
    f.required("path", path)
        .optional("text", text)
        .optional("schematic", schematic)
        .add("overlays", false,
             [this](const Json& v) -> jm::Status {
                 if (!v.is_object()) return ostrel::unexpected(jm::invalid_type(v, "a map"));
                 // Collected in a local map and moved over at the end, so a bad value halfway
                 // through leaves overlays as it was.
                 std::map<std::string, std::string> m;
                 for (auto it = v.begin(); it != v.end(); ++it) {
                     // A repeated file name keeps its last text.
                     auto repeated = jm::duplicated_key(it.key());
                     std::string text;
                     if (auto s = jm::read(it.value(), text); !s) return s;
                     m[repeated ? std::string(*repeated) : it.key()] = std::move(text);
                 }
                 overlays = std::move(m);
                 return {};
             })
        .optional("analysis", analysis)
        .optional("defaultLines", defaultLines)
        .add("saveDefaults", false,
             [this](const Json& v) -> jm::Status {
                 // An explicit null clears the member, while any other value has to convert or the
                 // whole read fails with that error.
                 if (v.is_null()) {
                     saveDefaults.reset();
                     return {};
                 }
                 auto d = ss::save_defaults_from_json(v);
                 if (!d) return ostrel::unexpected(d.error());
                 saveDefaults = *d;
                 return {};
             })
        .optional("ascii", ascii)
        .optional("outDir", outDir);
    // The library fields are read from the same object as the run's own, not from a nested one.
    lib.fields(f);
}

namespace sim {

namespace {

using util::is_dir;
using util::trim;

// Summaries of finished runs, seen two ways under one mutex: last has the latest run of each
// design under the spelling key() gives, by_run has recent runs of any design under their ids.
struct LastTable {
    std::mutex mutex;
    std::map<std::string, ss::RunSummary> last;
    // By run id, the latest few: an agent's run finds its own summary here.
    std::map<std::uint64_t, ss::RunSummary> by_run;
    // Ids start at 1 and only rise, so the first entry of the ordered by_run belongs to the run
    // that was started earliest.
    std::uint64_t next_run = 1;
};

// When a 65th summary is stored, the one with the smallest id is dropped. The table last is not
// trimmed by this.
constexpr std::size_t RUNS_KEPT = 64;

LastTable& last_table() {
    static LastTable t;
    return t;
}

// The progress listener and the calls of it in flight: clearing or
// replacing it waits for those, so nothing the old listener reaches is told
// anything once it is gone. No lock is held while it is called.
struct ListenerSlot {
    // Guards both listener and calls, which have to be read and changed together.
    std::mutex mutex;
    std::condition_variable idle;
    // Shared, so that a call can take hold of the function under the lock and use it after the
    // lock is released.
    std::shared_ptr<const std::function<void(const Json&)>> listener;
    // Calls that have taken the listener and not yet finished.
    std::size_t calls = 0;
};

ListenerSlot& listener_slot() {
    static ListenerSlot s;
    return s;
}

// Whether this thread is inside a call of the listener: a listener that
// replaces itself cannot wait for its own call.
thread_local bool in_listener = false;

// Tells the listener, if there is one, what `report` makes.
template <class Report>
void tell_listener(const Report& report) {
    // The report is a callable so that its JSON is made only when somebody listens, and made
    // outside the lock.
    ListenerSlot& s = listener_slot();
    std::shared_ptr<const std::function<void(const Json&)>> tell;
    {
        std::lock_guard lock(s.mutex);
        if (!s.listener) return;
        // Taking the function and counting the call happen under one lock. A replacement therefore
        // comes either before, and this call uses the new listener, or after, and finds this call
        // already counted.
        tell = s.listener;
        ++s.calls;
    }
    // A destructor does the counting down so that it also happens when the listener or the report
    // throws; a count left standing would keep set_progress_listener waiting.
    struct Done {
        ListenerSlot& s;
        ~Done() {
            in_listener = false;
            std::lock_guard lock(s.mutex);
            if (--s.calls == 0) s.idle.notify_all();
        }
    } done{s};
    in_listener = true;
    (*tell)(report());
}

// Guards runner_slot. Readers take a copy through current_runner and run that with the lock
// released, so a long simulation does not hold up set_runner.
std::mutex runner_mutex;
Runner& runner_slot() {
    static Runner r = ss::pipeline::run;
    return r;
}

Runner current_runner() {
    std::lock_guard lock(runner_mutex);
    return runner_slot();
}

// The clock is steady, so setting the system time during a run does not change the result.
double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The desktop's running jobs: those that belong to no document. A job of a
// document is the agent bridge's, which waits on the window's own run of the
// design (listed here already), or its mirror session's.
std::vector<ss::JobInfo> running_jobs() {
    std::vector<ss::JobInfo> out;
    for (auto& j : keeper()->list())
        if (j.state == ss::JobState::Running && j.doc == 0) out.push_back(std::move(j));
    return out;
}

// The count is passed in because each record also says how many jobs are running, and the records
// of one answer should agree. Seconds become milliseconds: 1.5 gives 1500.
ProgressInfo info(const ss::JobInfo& j, std::size_t count) {
    ProgressInfo p;
    p.fraction = j.progress;
    p.x = j.x;
    p.xEnd = j.x_end;
    p.step = j.step;
    p.steps = j.steps;
    p.running = true;
    p.path = j.key;
    p.paused = j.paused;
    p.elapsedMs = j.elapsed_s * 1000.0;
    p.jobs = count;
    return p;
}

// The running jobs a command names: the design's, or all without a path.
std::vector<ss::JobId> named(const std::optional<std::string>& path) {
    // A path is put through key() first, so "./a.asc" and "a.asc" name the same job. When nothing
    // runs the list is empty, and stop and pause then return false.
    std::vector<ss::JobId> out;
    if (path) {
        if (auto id = keeper()->running(key(*path))) out.push_back(*id);
    } else {
        for (const auto& j : running_jobs()) out.push_back(j.id);
    }
    return out;
}

// The file as text when it is there (links followed), else null.
Json path_str(const std::optional<fs::path>& p) {
    if (!p) return nullptr;
    // Taking an error code keeps the lookup from throwing when the path cannot be examined.
    std::error_code ec;
    if (!fs::exists(fs::status(*p, ec))) return nullptr;
    return path_text(*p);
}

Json opt_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// The native bytes are made valid UTF-8 before the key is formed, in the same way as running and
// stop_path do it, so that they all reach the same entry.
std::string key_of(const fs::path& p) { return key(ostrel::encoding::to_valid_utf8(p.native())); }

}  // namespace

const std::shared_ptr<ss::JobKeeper>& keeper() {
    // "sim_run" runs its job on the calling thread, so only the work of
    // others sharing the keeper runs on its threads; that work may wait on
    // the window for an answer, so closing lets it go rather than wait.
    static const std::shared_ptr<ss::JobKeeper> k =
        std::make_shared<ss::JobKeeper>(ss::SessionLimits{}.finished_jobs, false);
    return k;
}

// An empty runner brings back the session pipeline's own. A run that has already fetched its copy
// goes on with that one.
void set_runner(Runner runner) {
    std::lock_guard lock(runner_mutex);
    runner_slot() = runner ? std::move(runner) : Runner(ss::pipeline::run);
}

// A missing path or xEnd is written as null rather than left out, so the object has the same keys
// for an idle record as for a running one.
Json to_json(const ProgressInfo& p) {
    Json j;
    j["running"] = p.running;
    j["path"] = opt_text(p.path);
    j["fraction"] = jm::number(p.fraction);
    j["x"] = jm::number(p.x);
    j["xEnd"] = p.xEnd ? jm::number(*p.xEnd) : Json(nullptr);
    j["step"] = p.step;
    j["steps"] = p.steps;
    j["paused"] = p.paused;
    j["elapsedMs"] = jm::number(p.elapsedMs);
    j["jobs"] = p.jobs;
    return j;
}

// Gives a path one spelling by text alone. Relative paths are joined to the working directory, and
// empty and "." parts are dropped: in "/work", "./a//b.asc" becomes "/work/a/b.asc". A ".." part
// is kept, since after a link it may lead somewhere other than the text suggests. An empty path
// stays empty.
std::string key(std::string_view path) {
    if (path.empty()) return {};
    std::string base;
    if (path.front() != '/') {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        // Without a working directory there is nothing to join to, so the path serves as its own
        // key.
        if (ec) return std::string(path);
        base = ostrel::encoding::to_valid_utf8(cwd.native());
    }
    std::string joined = base.empty() ? std::string(path) : base + "/" + std::string(path);
    std::string out;
    std::size_t i = 0;
    while (i < joined.size()) {
        std::size_t j = joined.find('/', i);
        if (j == std::string::npos) j = joined.size();
        std::string_view part(joined.data() + i, j - i);
        if (!part.empty() && part != ".") {
            out += '/';
            out += part;
        }
        i = j + 1;
    }
    // Input made only of slashes and dots, such as "//.", ends as "/". Elsewhere a trailing slash
    // survives, so "/a/" and "/a" are different keys.
    if (out.empty()) out = "/";
    else if (joined.back() == '/') out += '/';
    return ostrel::encoding::to_valid_utf8(out);
}

// Starts from the discovered settings and then lets the request decide on the LTspice root and the
// search paths.
ss::config::SessionConfig session_config(const LibArgs& lib) {
    ss::config::SessionConfig cfg = ss::config::SessionConfig::discover();
    if (auto sym = bundled_sym_dir()) cfg.builtin_sym = *sym;
    // A discovered root is dropped, so the LTspice library is in use only when the request names
    // one that passes the test below.
    cfg.ltspice_lib.reset();
    if (lib.libRoot) {
        std::string root = trim(*lib.libRoot);
        // A root counts only if it has a sym or a cmp folder. Anything else leaves the session
        // without an LTspice library instead of failing the command.
        if (!root.empty() && (is_dir(fs::path(root) / "sym") || is_dir(fs::path(root) / "cmp")))
            cfg.ltspice_lib = fs::path(root);
    }
    // This replaces the discovered search paths and does not add to them; an empty list clears
    // them.
    cfg.sym_paths.assign(lib.searchPaths.begin(), lib.searchPaths.end());
    return cfg;
}

// Arguments that do not parse give the configuration of default library arguments, not an error.
ss::config::SessionConfig config_for(const Json& value) {
    auto a = parse<LibArgs>(value);
    return session_config(a ? *a : LibArgs{});
}

// Returns a copy made under the lock, so the caller may keep it while a later run replaces the
// entry.
std::optional<ss::RunSummary> last_summary(const fs::path& design) {
    std::string k = key_of(design);
    LastTable& t = last_table();
    std::lock_guard lock(t.mutex);
    auto it = t.last.find(k);
    if (it == t.last.end()) return std::nullopt;
    return it->second;
}

void set_progress_listener(std::function<void(const Json&)> listener) {
    ListenerSlot& s = listener_slot();
    // An empty function clears the listener: the slot then holds null, and tell_listener returns
    // before it builds a report.
    auto next = listener ? std::make_shared<const std::function<void(const Json&)>>(std::move(listener)) : nullptr;
    std::shared_ptr<const std::function<void(const Json&)>> old;
    std::unique_lock lock(s.mutex);
    old = std::exchange(s.listener, std::move(next));
    s.idle.wait(lock, [&] { return s.calls == (in_listener ? 1u : 0u); });
    lock.unlock();
    // The old listener (and what it holds) goes outside the lock.
    old.reset();
}

// Finds nothing while the run is still going, when it failed without a summary, or once newer runs
// have pushed it out of the table.
std::optional<ss::RunSummary> run_summary(std::uint64_t run) {
    LastTable& t = last_table();
    std::lock_guard lock(t.mutex);
    auto it = t.by_run.find(run);
    if (it == t.by_run.end()) return std::nullopt;
    return it->second;
}

// progress answers with an idle record when no job matches; here that becomes an empty result.
std::optional<ProgressInfo> running(const fs::path& design) {
    ProgressInfo p = progress(ostrel::encoding::to_valid_utf8(design.native()));
    if (!p.running) return std::nullopt;
    return p;
}

bool stop_path(const fs::path& design) { return stop(ostrel::encoding::to_valid_utf8(design.native())); }

// Takes a run id, hands the job to the keeper, stores the summary and then builds the answer. A
// simulation that ends badly but has a summary still answers, with ok false; an error is returned
// only when the keeper gives no output.
Result<Json> run(const RunArgs& args) {
    const Clock::time_point start = Clock::now();
    std::uint64_t run_id = 0;
    {
        LastTable& t = last_table();
        std::lock_guard lock(t.mutex);
        // The id is needed before the job starts because progress events carry it. The answer has
        // the same runId, so a listener can match the two.
        run_id = t.next_run++;
    }
    ss::JobRequest request;
    request.key = key(args.path);
    request.path = fs::path(args.path);
    ss::JobKeeper::Hooks hooks;
    // The hook keeps the time of its last event in its own capture, hence mutable. The first step
    // finds it empty and reports at once; later steps within PROGRESS_EVENT_MS of the last event
    // are dropped.
    hooks.progress = [run_id, path = args.path, last = std::optional<Clock::time_point>()](ss::JobId, double fraction,
                                                                                          double x) mutable {
        // Called on every step: the cheap test first.
        const Clock::time_point now = Clock::now();
        if (last && now - *last < std::chrono::milliseconds(PROGRESS_EVENT_MS)) return;
        last = now;
        tell_listener([&] {
            // Step counts, pause state and elapsed time come from the keeper's record, while
            // fraction and x are those handed to this very call.
            ProgressInfo p = progress(path);
            p.fraction = fraction;
            p.x = x;
            Json j = to_json(p);
            j["runId"] = run_id;
            // The record holds the normalised key, so the caller's own spelling is put back for
            // the listener to compare with what it sent.
            j["path"] = path;
            return j;
        });
    };
    // The job is seen from its first moment, while the library is read too.
    auto ran = keeper()->run(std::move(request), [&](const ss::RunControl& control) {
        ss::config::SessionConfig cfg = session_config(args.lib);
        ostrel_schematic::library::SymbolLibrary lib = cfg.symbol_library();
        {
            // Overlay texts are filed under the key the symbol library uses for that path. The two
            // maps have a mutex each, and the locks are taken one after the other, not nested.
            std::lock_guard lock(lib.overlays.mutex);
            lib.overlays.map.clear();
            for (const auto& [file, text] : args.overlays)
                lib.overlays.map[ostrel_schematic::library::overlay_key(fs::path(file))] = text;
        }
        {
            // Emptied after the overlays are set, so that a symbol loaded earlier cannot stand in
            // for one that now has an overlay text.
            std::lock_guard lock(lib.symbols.mutex);
            lib.symbols.map.clear();
        }

        ss::RunOptions options;
        options.default_lines = args.defaultLines;
        if (args.outDir) {
            // A blank outDir counts as none and leaves out_dir at its default.
            std::string dir = trim(*args.outDir);
            if (!dir.empty()) options.out_dir = fs::path(dir);
        }
        options.analysis = args.analysis;
        options.ascii = args.ascii;
        options.write = true;
        options.store = true;
        options.save_defaults = args.saveDefaults;
        // Text wins over a schematic: the sheet is handed on only when no text was given.
        if (!args.text && args.schematic) options.sheet = std::make_shared<const ostrel_schematic::Schematic>(*args.schematic);
        return current_runner()(fs::path(args.path), args.text, cfg, lib, options, control);
    }, std::move(hooks));
    // Returning here leaves both tables untouched, so last_summary still gives the run before this
    // one.
    if (!ran) return fail(ran.error());
    ss::RunOutput out = std::move(*ran);
    {
        LastTable& t = last_table();
        std::lock_guard lock(t.mutex);
        t.last[key(args.path)] = out.summary;
        t.by_run[run_id] = out.summary;
        while (t.by_run.size() > RUNS_KEPT) t.by_run.erase(t.by_run.begin());
    }

    const ss::RunSummary& s = out.summary;
    Json r;
    r["runId"] = run_id;
    r["ok"] = s.status == ss::RunStatus::Ok;
    r["status"] = std::string(ss::run_status_tag(s.status));
    r["error"] = opt_text(s.error);
    r["analysis"] = opt_text(s.analysis);
    r["rawPath"] = path_str(s.files.raw);
    r["opRawPath"] = path_str(s.files.op_raw);
    r["logPath"] = path_str(s.files.log);
    r["log"] = ostrel::encoding::to_valid_utf8(out.log);
    Json diags = Json::array();
    for (const auto& d : s.diagnostics) diags.push_back(ss::diag::to_json(d));
    r["diagnostics"] = std::move(diags);
    // Counted from the entry into run, so reading the library is included.
    r["elapsedMs"] = ms_between(start, Clock::now());
    r["steps"] = s.steps;
    r["points"] = s.points;
    r["analyses"] = s.analyses;
    r["selectedAnalysis"] = opt_text(s.selected_analysis);
    r["stoppedAt"] = s.stopped_at ? jm::number(*s.stopped_at) : Json(nullptr);
    Json meas = Json::array();
    for (const auto& m : s.measurements) meas.push_back(ostrel_wave::meas::to_json(m));
    r["measurements"] = std::move(meas);
    // If no netlist file was recorded, the design's own path takes its place, so unlike the result
    // paths this field is not null.
    r["netlistPath"] = s.files.net ? Json(path_text(*s.files.net)) : Json(args.path);
    return r;
}

// With a path this looks for that design's job, without one it takes the last in the list. The
// number of running jobs is filled in even when nothing matches.
ProgressInfo progress(const std::optional<std::string>& path) {
    std::vector<ss::JobInfo> all = running_jobs();
    const ss::JobInfo* found = nullptr;
    if (path) {
        std::string k = key(*path);
        for (const auto& j : all)
            if (j.key == k) found = &j;
    } else if (!all.empty()) {
        found = &all.back();
    }
    if (found) return info(*found, all.size());
    ProgressInfo idle;
    idle.jobs = all.size();
    return idle;
}

bool stop(const std::optional<std::string>& path) {
    bool any = false;
    // cancel stands to the left of the or, so it is called for each id. The other way round, the
    // first success would skip the remaining jobs.
    for (ss::JobId id : named(path)) any = keeper()->cancel(id) || any;
    return any;
}

// Goes through the keeper's whole list, so jobs that belong to a document are cancelled too; stop
// without a path leaves those running.
bool stop_all() {
    bool any = false;
    for (const auto& j : keeper()->list())
        if (j.state == ss::JobState::Running) any = keeper()->cancel(j.id) || any;
    return any;
}

// paused is the state wanted, so the same call both pauses and resumes. It returns true if at
// least one job accepted it.
bool pause(const std::optional<std::string>& path, bool paused) {
    bool any = false;
    for (ss::JobId id : named(path)) any = keeper()->pause(id, paused) || any;
    return any;
}

std::vector<ProgressInfo> jobs() {
    std::vector<ss::JobInfo> all = running_jobs();
    std::vector<ProgressInfo> out;
    for (const auto& j : all) out.push_back(info(j, all.size()));
    return out;
}

// Sends only the points the caller lacks. With have = [100] and 150 points in the first run, start
// is 100 and 50 points follow. A second run has no entry in have and is sent from its first point.
Result<Json> live(const LiveArgs& args) {
    auto reader = ostrel_wave::StoreReader::open(store_path_for(fs::path(args.path)).string());
    if (!reader) return fail(reader.error().message());
    const ostrel_wave::StoreMeta& meta = reader->meta();
    const bool cplx = reader->is_complex();
    Json out;
    out["analysis"] = std::string(wavebin::analysis_name(meta.analysis));
    out["complex"] = cplx;
    out["variables"] = wavebin::variables_json(meta.variables);
    Json runs = Json::array();
    const auto& infos = reader->runs();
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const std::uint64_t n = infos[i].points;
        const std::uint64_t have = i < args.have.size() ? args.have[i] : 0;
        // Clamped because the caller may claim more points than the store holds; n - start is
        // unsigned and would wrap round otherwise. Such a caller gets no points.
        const std::uint64_t start = std::min(have, n);
        Json run;
        Json params = Json::array();
        for (const auto& [name, value] : infos[i].params) params.push_back(Json::array({name, jm::number(value)}));
        run["params"] = std::move(params);
        run["start"] = start;
        run["points"] = n - start;
        Json re = Json::array(), im = Json::array();
        // The arrays re and im have one entry per variable, in the order of the variables list.
        // Real data still fills im with empty arrays, but it is not sent.
        for (std::size_t v = 0; v < meta.variables.size(); ++v) {
            Json r = Json::array(), m = Json::array();
            if (!cplx) {
                for (double x : reader->read_range(i, v, start, n)) r.push_back(jm::number(x));
            } else {
                // This call returns the whole column, so the part the caller already has is
                // skipped here. The loop also stops at the column's end, should it be shorter than
                // the run's point count.
                auto col = reader->read_column_complex(i, v);
                for (std::size_t p = start; p < n && p < col.size(); ++p) {
                    r.push_back(jm::number(col[p].real()));
                    m.push_back(jm::number(col[p].imag()));
                }
            }
            re.push_back(std::move(r));
            im.push_back(std::move(m));
        }
        run["re"] = std::move(re);
        if (cplx) run["im"] = std::move(im);
        runs.push_back(std::move(run));
    }
    out["runs"] = std::move(runs);
    return out;
}

// Works with a symbol library made for this call, without the overlays a run may be given.
Result<Json> expanded_listing(const ListingArgs& args) {
    ss::config::SessionConfig cfg = session_config(args.lib);
    ostrel_schematic::library::SymbolLibrary lib = cfg.symbol_library();
    auto l = ss::pipeline::expanded_listing(fs::path(args.path), args.text, cfg, lib);
    if (!l) return fail(args.path + ": " + l.error().message());
    Json out;
    out["text"] = l->text;
    Json diags = Json::array();
    for (const auto& d : l->diagnostics) diags.push_back(ss::diag::to_json(d));
    out["diagnostics"] = std::move(diags);
    return out;
}

Result<Json> meas_run(const MeasArgs& args) {
    namespace res = ostrel_session::results;
    res::Results whole;  // what tells whether the results are whole
    auto ds = read_waveform(args.raw, whole.warnings);
    if (!ds) return ostrel::unexpected(ds.error());
    // Reading the waveform and this test both add to the same warnings, so whole is complete only
    // after this line, and mark_partial must come later.
    whole.partial = res::raw_partial(args.raw, whole.warnings);
    ostrel_wave::meas::MeasReport report = ostrel_wave::meas::measure_netlist(args.script, *ds, {});
    Json out;
    out["log"] = report.log_text();
    Json values = Json::array();
    for (const auto& m : ostrel_wave::meas::meas_values(report)) values.push_back(ostrel_wave::meas::to_json(m));
    out["measurements"] = std::move(values);
    res::mark_partial(out, whole);
    return out;
}

Json results_state(const std::string& results_file) {
    // A look only: a killed run's leftovers are for the readers and runs that
    // take the data set to put right.
    const ss::DataSetState st = ss::data_set_state(fs::path(results_file), false);
    Json out;
    out["end"] = std::string(ss::run_end_name(st.end));
    // A stop point is reported only for data from a stopped or failed run; for other ends
    // stoppedAt is null even if the data set has one.
    const bool partial = st.end == ss::RunEnd::Stopped || st.end == ss::RunEnd::Failed;
    out["stoppedAt"] = partial && st.data && st.data->stopped_at ? Json(*st.data->stopped_at) : Json(nullptr);
    out["lastRun"] = st.last_run ? Json(std::string(ss::run_end_name(st.last_run->end))) : Json(nullptr);
    out["writing"] = st.writing;
    // named() is tested before the data is looked into. The time is held in seconds and sent in
    // milliseconds, so 2.5 becomes 2500.
    out["elapsedMs"] = st.named() && st.data->elapsed ? Json(*st.data->elapsed * 1000.0) : Json(nullptr);
    return out;
}

}  // namespace sim
}  // namespace ostrel_app_engine
