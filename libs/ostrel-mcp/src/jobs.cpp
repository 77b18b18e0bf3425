// Simulation jobs: starting a run, waiting for it with progress
// notifications, status, cancellation and the run log.
#include <functional>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "ostrel_mcp/backend.hpp"
#include "ostrel_session/design.hpp"

namespace ostrel_mcp::backend {

namespace sess = ostrel_session;

namespace {

bool ends_with_log(std::string_view p) {
    if (p.size() < 4) return false;
    auto tail = p.substr(p.size() - 4);
    return tail[0] == '.' && (tail[1] | 0x20) == 'l' && (tail[2] | 0x20) == 'o' && (tail[3] | 0x20) == 'g';
}

}  // namespace

bool SessionBackend::known_log(const std::string& path) const {
    // Only the log of a design the session has open, or the one beside an
    // open results file: never any file an agent names.
    const sess::fs::path wanted = sess::canon(path);
    for (const auto& d : session_.documents()) {
        const sess::fs::path own = d.kind == sess::FileKind::Results
                                       ? sess::fs::path(sess::results::sibling(d.path.string(), "log"))
                                       : sess::with_ext(sess::output_base(d.path, std::nullopt), "log");
        if (sess::canon(own) == wanted) return true;
        // And the one where its runs write their results (a results folder).
        if (auto at = session_.results_path(d.id))
            if (sess::canon(sess::results::sibling(at->string(), "log")) == wanted) return true;
    }
    return false;
}

// A run may hold a measurement for every line of its netlist and step;
// the first ones show the form, evaluate_meas and get_log give any of them.
void bound_summary(Json& summary) { cap_list(summary, "measurements", MAX_SUMMARY_MEASUREMENTS); }

namespace {

// A job's JSON form, its summary's diagnostics handed to hide.
Json job_json(const sess::JobInfo& job, const HideLines& hide) {
    Json o = sess::to_json(job);
    if (o.is_object() && o.contains("summary")) bound_summary(o["summary"]);
    if (hide && o.is_object() && o.contains("summary") && o["summary"].is_object() &&
        o["summary"].contains("diagnostics"))
        hide(o["summary"]["diagnostics"]);
    return o;
}

}  // namespace

ToolResult job_status_reply(const sess::JobInfo& job, const HideLines& hide) {
    Json o = Json::object();
    o["result"] = job.state == sess::JobState::Running;
    o["job"] = job_json(job, hide);
    return ToolResult::json(std::move(o));
}

ToolResult jobs_reply(const std::vector<sess::JobInfo>& jobs, const HideLines& hide) {
    bool running = false;
    Json list = Json::array();
    for (const auto& j : jobs) {
        running = running || j.state == sess::JobState::Running;
        list.push_back(job_json(j, hide));
    }
    Json o = Json::object();
    o["result"] = running;
    o["jobs"] = std::move(list);
    return ToolResult::json(std::move(o));
}

ToolResult cancel_reply(std::uint64_t job) {
    Json o = Json::object();
    o["status"] = "ok";
    o["job"] = job;
    return ToolResult::json(std::move(o));
}

ToolResult started_reply(std::uint64_t job) {
    Json o = Json::object();
    o["result"] = true;
    o["job"] = job;
    o["status"] = "running";
    return ToolResult::json(std::move(o));
}

ToolResult still_running_reply(std::uint64_t job, std::chrono::milliseconds waited) {
    ToolResult r = started_reply(job);
    Json o = std::move(*r.structured);
    const auto seconds = (waited.count() + 500) / 1000;
    o["waited_s"] = seconds;
    o["message"] = "the run goes on after " + std::to_string(seconds) + " s; get_simulation_status with {\"job\": " +
                   std::to_string(job) + "} tells its progress and gives its summary once it has ended "
                   "(cancel_simulation stops it)";
    return ToolResult::json(std::move(o));
}

RunWait::RunWait(Notifier& notifier, const Json& args, std::chrono::milliseconds longest)
    : notifier_(notifier), token_(progress_token(args)), longest_(longest) {
    // The job is started: what the call changes is done.
    notifier_.waiting();
}

RunWait::Step RunWait::next(double fraction, double x, bool known) {
    const auto now = Clock::now();
    if (stopped_) {
        if (now - *stopped_ >= STOP_WAIT) return Step::Answer;
        // Told again now and then: a stop sent to a window before its run
        // has begun there is lost.
        if (now - last_stop_ < std::chrono::milliseconds(250)) return Step::Look;
        last_stop_ = now;
        return Step::Stop;
    }
    if (notifier_.cancelled()) {
        stopped_ = last_stop_ = now;
        return Step::Stop;
    }
    // A client that sent a token hears of the run as it goes, and is taken
    // to wait for its end; one that did not is answered before it gives up.
    if (token_) {
        if (known) notify_progress(notifier_, *token_, fraction, x, last_);
    } else if (now - begun_ >= longest_) {
        return Step::Answer;
    }
    return Step::Look;
}

void RunWait::pause() const { std::this_thread::sleep_for(std::chrono::milliseconds(25)); }

std::chrono::milliseconds RunWait::waited() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun_);
}

std::string x_text(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6e", x);
    std::string s(buf);
    auto e = s.find('e');
    if (e == std::string::npos) return s;
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.erase(0, 1);
    auto nz = exp.find_first_not_of('0');
    exp = nz == std::string::npos ? "0" : exp.substr(nz);
    return mant + "e" + (neg ? "-" : "") + exp;
}

std::optional<std::uint64_t> count_arg(const Json& args, std::string_view key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

std::optional<Json> progress_token(const Json& args) {
    if (args.is_object())
        if (auto meta = args.find("_meta"); meta != args.end() && meta->is_object())
            if (auto t = meta->find("progressToken"); t != meta->end()) return *t;
    return std::nullopt;
}

void notify_progress(Notifier& notifier, const Json& token, double fraction, double x, double& last) {
    if (!(fraction - last >= 0.01)) return;
    last = fraction;
    Json params = Json::object();
    params["progressToken"] = token;
    double pct = std::round(fraction * 100.0);
    params["progress"] = std::isfinite(pct) ? Json(pct) : Json(nullptr);
    params["total"] = 100;
    params["message"] = "x = " + x_text(x);
    notifier.notify("notifications/progress", std::move(params));
}

CallResult SessionBackend::job_tool(std::string_view name, const Json& args, Notifier& notifier) {
    if (name == "run_simulation") return run_simulation(args, notifier);
    if (name == "get_log") {
        if (auto p = str_arg(args, "path"); p && ends_with_log(*p)) {
            if (!known_log(*p))
                return ostrel::unexpected(*p + ": not the log of an open design or results file (open it first)");
            auto text = sess::pipeline::read_netlist_text(*p);
            if (!text) return ostrel::unexpected(*p + ": " + text.error().detail());
            Json o = Json::object();
            o["path"] = *p;
            // The log on disk stays as the run wrote it; the agent reads it
            // by the rule of every reply.
            o["text"] = hide_unseen_quotes(*text);
            text_part(o, args);
            return ToolResult::json(std::move(o));
        }
        auto id = doc(args);
        if (!id) return ostrel::unexpected(id.error());
        auto log = session_.log(*id);
        if (!log) return ostrel::unexpected(log.error().message());
        Json o = Json{{"text", hide_unseen_quotes(*log)}};
        text_part(o, args);
        return ToolResult::json(std::move(o));
    }

    // Job selection shared by status and cancel.
    std::optional<sess::JobId> job = count_arg(args, "job");
    if (!job) {
        std::optional<std::string> path = str_arg(args, "path");
        if (path || name == "cancel_simulation") {
            auto id = session_.resolve(path);
            if (!id) return ostrel::unexpected(id.error().message());
            job = session_.latest_job(*id);
        }
    }
    if (name == "get_simulation_status") {
        const HideLines hide = [this](Json& diagnostics) { hide_unseen_lines(diagnostics); };
        if (job) {
            auto info = session_.job(*job);
            if (!info) return ostrel::unexpected(info.error().message());
            return job_status_reply(*info, hide);
        }
        return jobs_reply(session_.jobs(), hide);
    }
    // cancel_simulation
    if (!job) return ostrel::unexpected(std::string("no simulation to cancel"));
    if (auto c = session_.cancel(*job); !c) return ostrel::unexpected(c.error().message());
    return cancel_reply(*job);
}

CallResult SessionBackend::run_simulation(const Json& args, Notifier& notifier) {
    sess::RunOptions options;
    options.ascii = bool_arg(args, "ascii").value_or(false);
    options.timeout = 300.0;
    if (args.is_object())
        if (auto it = args.find("timeout_s"); it != args.end() && it->is_number()) {
            // A limit of nothing would stop the run at once and replace
            // complete results with partial ones.
            const double t = it->get<double>();
            if (!(t > 0) || !std::isfinite(t))
                return argument_fault("'timeout_s' must be a positive number of seconds");
            options.timeout = t;
        }
    auto id = doc(args);
    if (!id) return ostrel::unexpected(id.error());
    auto info = session_.info(*id);
    if (!info) return ostrel::unexpected(info.error().message());
    if (info->dirty) {
        if (auto saved = session_.save(*id, std::nullopt); !saved) return ostrel::unexpected(saved.error().message());
    }
    auto job = session_.start_run(*id, options);
    if (!job) return ostrel::unexpected(job.error().message());
    if (bool_arg(args, "wait") == false) return started_reply(*job);
    RunWait wait(notifier, args, longest_wait_);
    // The session is asked under the backend's lock; the waiting between
    // looks lets other clients in.
    auto done = session_.job(*job);
    while (done && done->state != sess::JobState::Finished) {
        const auto step = wait.next(done->progress, done->x);
        if (step == RunWait::Step::Answer) return still_running_reply(*job, wait.waited());
        // As cancel_simulation stops it: what was computed is kept, marked
        // partial, and the run's temporary files go.
        if (step == RunWait::Step::Stop) (void)session_.cancel(*job);
        unlocked([&] { wait.pause(); });
        done = session_.job(*job);
    }
    if (!done) return ostrel::unexpected(done.error().message());
    if (!done->summary) return ostrel::unexpected(std::string("job produced no summary"));
    bool ok = done->summary->status == sess::RunStatus::Ok;
    auto summary = sess::to_json(*done->summary);
    if (summary && summary->is_object() && summary->contains("diagnostics")) hide_unseen_lines((*summary)["diagnostics"]);
    if (summary) bound_summary(*summary);
    Json o = Json::object();
    o["result"] = ok;
    o["job"] = *job;
    o["summary"] = summary ? std::move(*summary) : Json(nullptr);
    auto r = ToolResult::json(std::move(o));
    r.is_error = !ok;
    return r;
}

}  // namespace ostrel_mcp::backend
