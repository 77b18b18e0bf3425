// Simulation jobs, live results, listings and measurement runs.
#include "ostrel_app_core/sim.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "ostrel_app_core/library.hpp"
#include "util.hpp"
#include "ostrel_app_core/wavebin.hpp"
#include "ostrel_session/listing.hpp"
#include "ostrel_session/pipeline.hpp"
#include "ostrel_session/results.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_wave/meas/report.hpp"
#include "ostrel_wave/meas/values.hpp"
#include "ostrel_wave/store.hpp"

namespace ostrel_app_core {

namespace ss = ostrel_session;
using Clock = std::chrono::steady_clock;

// Only the path is required. The handlers capture this, so the object must stay in place while the
// fields are being read.
void RunArgs::fields(jm::Fields& f) {
    f.required("path", path)
        .optional("text", text)
        .add("overlays", false,
             [this](const Json& v) -> jm::Status {
                 if (!v.is_object()) return ostrel::unexpected(jm::invalid_type(v, "a map"));
                 // Collected in a local map and moved over only at the end, so an entry that is
                 // not text leaves the earlier overlays untouched.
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
                 // An explicit null clears the setting; it is not an error.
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
    // The library arguments join the same field set, so they sit beside "path" and not in a nested
    // object.
    lib.fields(f);
}

namespace sim {

namespace {

using util::is_dir;
using util::trim;

// The latest progress of one run, written by the runner's callback and read by progress queries.
// It has its own mutex so that the callback never waits for the job table. Lock order is table
// first, then slot; the callback takes the slot lock alone.
struct Slot {
    std::mutex mutex;
    ss::ProgressDetail detail;
};

// What other threads can see and change of a run in progress. The flags and the slot are shared
// with run(), which hands them to the runner. paused_ms sums the finished pauses, while paused_at
// is set only during a pause; both are guarded by the table's mutex.
struct Job {
    std::optional<Clock::time_point> paused_at;
    double paused_ms = 0;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<std::atomic<bool>> pause;
    std::shared_ptr<Slot> progress;
    Clock::time_point started;
};

struct JobTable {
    std::mutex mutex;
    std::map<std::string, Job> jobs;
};

// Summaries by design key, kept after the job entry is gone. A later run of the same design
// replaces its summary.
struct LastTable {
    std::mutex mutex;
    std::map<std::string, ss::RunSummary> last;
};

JobTable& job_table() {
    static JobTable t;
    return t;
}

LastTable& last_table() {
    static LastTable t;
    return t;
}

std::mutex runner_mutex;
Runner& runner_slot() {
    static Runner r = ss::pipeline::run;
    return r;
}

// Returns a copy, so the lock is free again before a long run starts, and replacing the runner
// does not disturb a run already under way.
Runner current_runner() {
    std::lock_guard lock(runner_mutex);
    return runner_slot();
}

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Under the job table's lock.
ProgressInfo info(const std::string& k, const Job& job, std::size_t count) {
    ProgressInfo p;
    {
        std::lock_guard lock(job.progress->mutex);
        const ss::ProgressDetail& d = job.progress->detail;
        p.fraction = d.fraction;
        p.x = d.x;
        p.xEnd = d.x_end;
        p.step = d.step;
        p.steps = d.steps;
    }
    Clock::time_point now = Clock::now();
    // Time spent paused does not count. A job started 10 s ago with 2 s of finished pauses and a
    // current pause of 3 s reports 5 s, and the value stands still until it resumes.
    double el = ms_between(job.started, now) - job.paused_ms;
    if (job.paused_at) el -= ms_between(*job.paused_at, now);
    // Written as a negated test so that NaN becomes 0 as well as a negative value.
    if (!(el >= 0)) el = 0;
    p.running = true;
    p.path = k;
    p.paused = job.pause->load();
    p.elapsedMs = el;
    p.jobs = count;
    return p;
}

// Removes the job entry on every way out of a run.
class Clear {
public:
    explicit Clear(std::string k) : key_(std::move(k)) {}
    // A copy would erase the key a second time, and by then the entry could belong to a newer run
    // of the same design.
    Clear(const Clear&) = delete;
    Clear& operator=(const Clear&) = delete;
    ~Clear() {
        JobTable& t = job_table();
        std::lock_guard lock(t.mutex);
        t.jobs.erase(key_);
    }

private:
    std::string key_;
};

// The file as text when it is there (links followed), else null.
Json path_str(const std::optional<fs::path>& p) {
    if (!p) return nullptr;
    // With the error code, a path that cannot be examined gives null and does not throw.
    std::error_code ec;
    if (!fs::exists(fs::status(*p, ec))) return nullptr;
    return path_text(*p);
}

Json opt_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

std::string key_of(const fs::path& p) { return key(ostrel::encoding::to_valid_utf8(p.native())); }

}  // namespace

// An empty runner restores the default pipeline.
void set_runner(Runner runner) {
    std::lock_guard lock(runner_mutex);
    runner_slot() = runner ? std::move(runner) : Runner(ss::pipeline::run);
}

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
    // The same value as "elapsedMs", sent under a second name; keep the two equal.
    j["elapsed_ms"] = jm::number(p.elapsedMs);
    return j;
}

// Turns a path into the text that identifies a job. Relative paths are put under the current
// folder, and empty and "." parts are dropped, so "/a//./b" becomes "/a/b". It works on text
// alone: ".." and links stay, so two spellings through them count as different designs. A trailing
// slash is kept, and an empty path gives an empty key.
std::string key(std::string_view path) {
    if (path.empty()) return {};
    std::string base;
    if (path.front() != '/') {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        // Without a current folder the relative path itself serves as the key.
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
    if (out.empty()) out = "/";
    else if (joined.back() == '/') out += '/';
    return ostrel::encoding::to_valid_utf8(out);
}

ss::config::SessionConfig session_config(const LibArgs& lib) {
    ss::config::SessionConfig cfg = ss::config::SessionConfig::discover();
    if (auto sym = bundled_sym_dir()) cfg.builtin_sym = *sym;
    // A discovered LTspice library is dropped here, so only the caller's libRoot can set one, and
    // only if it contains a "sym" or "cmp" folder. A blank or unsuitable root is ignored without
    // an error.
    cfg.ltspice_lib.reset();
    if (lib.libRoot) {
        std::string root = trim(*lib.libRoot);
        if (!root.empty() && (is_dir(fs::path(root) / "sym") || is_dir(fs::path(root) / "cmp")))
            cfg.ltspice_lib = fs::path(root);
    }
    cfg.sym_paths.assign(lib.searchPaths.begin(), lib.searchPaths.end());
    return cfg;
}

// Arguments that do not parse count as empty ones, so the caller gets a default configuration and
// no error.
ss::config::SessionConfig config_for(const Json& value) {
    auto a = parse<LibArgs>(value);
    return session_config(a ? *a : LibArgs{});
}

std::optional<ss::RunSummary> last_summary(const fs::path& design) {
    std::string k = key_of(design);
    LastTable& t = last_table();
    std::lock_guard lock(t.mutex);
    auto it = t.last.find(k);
    if (it == t.last.end()) return std::nullopt;
    return it->second;
}

std::optional<ProgressInfo> running(const fs::path& design) {
    ProgressInfo p = progress(ostrel::encoding::to_valid_utf8(design.native()));
    if (!p.running) return std::nullopt;
    return p;
}

bool stop_path(const fs::path& design) { return stop(ostrel::encoding::to_valid_utf8(design.native())); }

// Runs one simulation and blocks until it ends. It registers the job, prepares configuration and
// symbols, calls the runner, stores the summary and builds the reply. A simulation that fails
// still returns a reply, with "ok" false; the error result is for a design that is already
// running.
Result<Json> run(const RunArgs& args) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto paused = std::make_shared<std::atomic<bool>>(false);
    auto slot = std::make_shared<Slot>();
    slot->detail.step = 0;
    slot->detail.steps = 0;

    const std::string k = key(args.path);
    {
        JobTable& t = job_table();
        std::lock_guard lock(t.mutex);
        // Test and insert share one lock, so of two simultaneous calls for a design only one
        // starts. This return comes before Clear exists; otherwise the refused call would erase
        // the running job's entry.
        if (t.jobs.count(k)) return fail(args.path + " is already simulating");
        t.jobs.emplace(k, Job{std::nullopt, 0.0, cancel, paused, slot, Clock::now()});
    }
    Clear clear(k);
    const Clock::time_point start = Clock::now();

    ss::config::SessionConfig cfg = session_config(args.lib);
    ostrel_schematic::library::SymbolLibrary lib = cfg.symbol_library();
    {
        std::lock_guard lock(lib.overlays.mutex);
        lib.overlays.map.clear();
        for (const auto& [file, text] : args.overlays)
            lib.overlays.map[ostrel_schematic::library::overlay_key(fs::path(file))] = text;
    }
    {
        // Emptied after the overlays are set, so that no symbol entry from before them remains.
        std::lock_guard lock(lib.symbols.mutex);
        lib.symbols.map.clear();
    }

    ss::RunControl control;
    // The callback holds its own reference to the slot, so the slot lives as long as the callback
    // does, even beyond this function.
    control.detail = std::make_shared<std::function<void(const ss::ProgressDetail&)>>(
        [slot](const ss::ProgressDetail& d) {
            std::lock_guard lock(slot->mutex);
            slot->detail = d;
        });
    control.cancel = cancel;
    control.pause = paused;

    ss::RunOptions options;
    options.default_lines = args.defaultLines;
    if (args.outDir) {
        std::string dir = trim(*args.outDir);
        // A blank folder counts as none given.
        if (!dir.empty()) options.out_dir = fs::path(dir);
    }
    options.analysis = args.analysis;
    options.ascii = args.ascii;
    options.write = true;
    options.store = true;
    options.save_defaults = args.saveDefaults;

    // No table lock is held during this call, so other threads can query, pause or stop the job
    // meanwhile.
    ss::RunOutput out = current_runner()(fs::path(args.path), args.text, cfg, lib, options, control);
    {
        LastTable& t = last_table();
        std::lock_guard lock(t.mutex);
        // Stored whatever the status, and before Clear removes the job, so a caller who sees the
        // job disappear already finds its summary.
        t.last[key(args.path)] = out.summary;
    }

    const ss::RunSummary& s = out.summary;
    Json r;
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
    // Plain wall time from the start, pauses and library setup included, unlike the elapsed time
    // that progress reports.
    r["elapsedMs"] = ms_between(start, Clock::now());
    r["steps"] = s.steps;
    r["points"] = s.points;
    r["analyses"] = s.analyses;
    r["selectedAnalysis"] = opt_text(s.selected_analysis);
    r["stoppedAt"] = s.stopped_at ? jm::number(*s.stopped_at) : Json(nullptr);
    Json meas = Json::array();
    for (const auto& m : s.measurements) meas.push_back(ostrel_wave::meas::to_json(m));
    r["measurements"] = std::move(meas);
    // Falls back to the input path when no netlist was written. Unlike the paths above, it is not
    // checked for existence.
    r["netlistPath"] = s.files.net ? Json(path_text(*s.files.net)) : Json(args.path);
    return r;
}

// With a path, reports that design's job; without one, the job started last, where a tie goes to
// the later key. If nothing matches, the idle record still carries the number of jobs, so the
// caller can tell that others are running.
ProgressInfo progress(const std::optional<std::string>& path) {
    JobTable& t = job_table();
    std::lock_guard lock(t.mutex);
    const std::pair<const std::string, Job>* found = nullptr;
    if (path) {
        auto it = t.jobs.find(key(*path));
        if (it != t.jobs.end()) found = &*it;
    } else {
        for (const auto& e : t.jobs)
            if (!found || e.second.started >= found->second.started) found = &e;
    }
    if (found) return info(found->first, found->second, t.jobs.size());
    ProgressInfo idle;
    idle.jobs = t.jobs.size();
    return idle;
}

// Only raises the cancel flag and returns at once; the job stays listed until its run() returns.
// Without a path it cancels every job. False means there was nothing to stop.
bool stop(const std::optional<std::string>& path) {
    JobTable& t = job_table();
    std::lock_guard lock(t.mutex);
    if (!path) {
        for (auto& e : t.jobs) e.second.cancel->store(true);
        return !t.jobs.empty();
    }
    auto it = t.jobs.find(key(*path));
    if (it == t.jobs.end()) return false;
    it->second.cancel->store(true);
    return true;
}

bool pause(const std::optional<std::string>& path, bool paused) {
    JobTable& t = job_table();
    std::lock_guard lock(t.mutex);
    auto apply = [paused](Job& job) {
        // exchange() tells a real change from a repeat. Pausing at 2 s, again at 3 s and resuming
        // at 6 s adds 4 s, because the second pause leaves paused_at alone.
        bool was = job.pause->exchange(paused);
        Clock::time_point now = Clock::now();
        if (paused && !was) job.paused_at = now;
        if (!paused && was && job.paused_at) {
            job.paused_ms += ms_between(*job.paused_at, now);
            job.paused_at.reset();
        }
    };
    if (!path) {
        for (auto& e : t.jobs) apply(e.second);
        return !t.jobs.empty();
    }
    auto it = t.jobs.find(key(*path));
    if (it == t.jobs.end()) return false;
    apply(it->second);
    return true;
}

// Ordered by key, not by start time. One lock covers the loop, so all the records carry the same
// job count.
std::vector<ProgressInfo> jobs() {
    JobTable& t = job_table();
    std::lock_guard lock(t.mutex);
    std::vector<ProgressInfo> out;
    for (const auto& e : t.jobs) out.push_back(info(e.first, e.second, t.jobs.size()));
    return out;
}

// Returns the points a client does not have yet, read from the store file on disk. The job table
// is not consulted, so this does not depend on a job being listed.
Result<Json> live(const LiveArgs& args) {
    auto reader = ostrel_wave::StoreReader::open(store_path_for(fs::path(args.path)).string());
    if (!reader) return fail(reader.error().message());
    const ostrel_wave::StoreMeta& meta = reader->meta();
    const bool cplx = reader->is_complex();
    Json out;
    out["analysis"] = std::string(wavebin::analysis_name(meta.analysis));
    out["complex"] = cplx;
    Json vars = Json::array();
    for (const auto& v : meta.variables)
        vars.push_back(Json{{"name", v.name}, {"kind", std::string(wavebin::kind_name(v.kind))}});
    out["variables"] = std::move(vars);
    Json runs = Json::array();
    const auto& infos = reader->runs();
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const std::uint64_t n = infos[i].points;
        const std::uint64_t have = i < args.have.size() ? args.have[i] : 0;
        // Clamped so that the count below cannot wrap around. With 500 points stored, a client
        // holding 450 gets 50 from index 450; one claiming 600 gets start 500 and none. A run
        // without an entry in "have" is sent whole.
        const std::uint64_t start = std::min(have, n);
        Json run;
        Json params = Json::array();
        for (const auto& [name, value] : infos[i].params) params.push_back(Json::array({name, jm::number(value)}));
        run["params"] = std::move(params);
        run["start"] = start;
        run["points"] = n - start;
        Json re = Json::array(), im = Json::array();
        for (std::size_t v = 0; v < meta.variables.size(); ++v) {
            Json r = Json::array(), m = Json::array();
            if (!cplx) {
                for (double x : reader->read_range(i, v, start, n)) r.push_back(jm::number(x));
            } else {
                // Complex data is read as a whole column and then cut, while real data is read by
                // range. The size test guards against a column shorter than the run's point count.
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

Result<Json> expanded_listing(const ListingArgs& args) {
    // Configuration and library are built afresh for this call, and no overlays are applied; only
    // the design's own text is passed in.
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
    // Must come first: it collects warnings in whole.warnings, which raw_partial then weighs
    // together with the log beside the raw file.
    auto ds = read_waveform(args.raw, whole.warnings);
    if (!ds) return ostrel::unexpected(ds.error());
    whole.partial = res::raw_partial(res::read_log(res::sibling(args.raw, "log")), whole.warnings);
    // Evaluates the script on the saved waveform, so nothing is simulated again.
    ostrel_wave::meas::MeasReport report = ostrel_wave::meas::measure_netlist(args.script, *ds, {});
    Json out;
    out["log"] = report.log_text();
    Json values = Json::array();
    for (const auto& m : ostrel_wave::meas::meas_values(report)) values.push_back(ostrel_wave::meas::to_json(m));
    out["measurements"] = std::move(values);
    res::mark_partial(out, whole);
    return out;
}

}  // namespace sim
}  // namespace ostrel_app_core
