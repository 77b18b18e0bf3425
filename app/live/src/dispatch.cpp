// One agent tool call on the documents open in the window: what changes the
// window goes to it, what only reads is answered from the mirror.
#include <cmath>
#include <system_error>
#include <thread>

#include "ostrel_live/live.hpp"
#include "ostrel_session/run.hpp"
#include "ostrel_session/session/ops.hpp"
#include "ostrel_support/encoding.hpp"

namespace ostrel_mcp::live {

namespace {

using backend::CallResult;
using backend::str_arg;

// These are answered without a new snapshot once lib_ is set. Before that one sync is needed,
// because the session made in the constructor knows only the built-in configuration and not the
// window's library settings.
constexpr std::string_view FIRST_SYNC_TOOLS[] = {"search_symbols", "get_symbol", "list_reference_docs",
                                                 "get_reference_doc"};
// Names sent to design_tool, which answers whatever it has no branch for as get_diagnostics. A
// name added here needs its own branch there, or it will reply with diagnostics.
constexpr std::string_view OWN_DESIGN_TOOLS[] = {"list_designs",      "open_design",  "create_design",
                                                 "close_design",      "get_active_design", "set_design_content",
                                                 "save_design",       "get_diagnostics"};

template <std::size_t N>
bool among(std::string_view name, const std::string_view (&names)[N]) {
    for (auto n : names)
        if (n == name) return true;
    return false;
}

// A path is raw bytes and need not be UTF-8, while a JSON string must be, so paths are converted
// before they go into a reply.
std::string text_of(const fs::path& p) { return ostrel::encoding::to_valid_utf8(p.native()); }

ostrel::Unexpected<std::string> fail(const std::string& e) { return ostrel::unexpected(e); }
ostrel::Unexpected<std::string> fail(const sess::SessionError& e) { return ostrel::unexpected(e.message()); }

// Copies the member out, so the result does not depend on the lifetime of v. A missing key turns
// into an explicit null, which lets a reply keep the same keys either way.
Json member_or_null(const Json& v, std::string_view key) {
    const Json* m = member(v, key);
    return m ? *m : Json(nullptr);
}

}  // namespace

// The order of the gates matters. Arguments are refused before the window is asked anything, and
// the operation log needs no sync. The offer and stale id checks come after sync because they read
// snapshot_, docs_ and reloaded_upto_, which sync has just refreshed. A name no branch claims goes
// to the mirror's session.
CallResult LiveBackend::call(std::string_view name, const Json& args, Notifier& notifier) {
    if (auto refusal = backend::path_args_refusal(args)) return backend::argument_fault(*refusal);
    if (name == "get_operation_log") return backend::op_log_reply(op_log_, args);
    if (among(name, FIRST_SYNC_TOOLS)) {
        if (!lib_)
            if (auto s = sync(); !s) return fail(s.error());
        // The copied shared pointer keeps this session alive to the end of the call, even if a
        // sync puts another one into session_ meanwhile.
        const auto keep = session_;
        return keep->call_tool(name, args, notifier);
    }
    if (auto s = sync(); !s) return fail(s.error());
    // Not even a read: the file on disk is not what the user had.
    if (auto refusal = offer_refusal(snapshot_.offer, args)) return fail(*refusal);
    // An id from before a reload must be caught here: further on it would be taken as a path and
    // the window asked to open it.
    if (auto refusal = stale_id(args)) return fail(*refusal);
    if (among(name, OWN_DESIGN_TOOLS)) return design_tool(name, args);
    if (name == "edit_schematic") return edit_schematic(args);
    if (name == "undo" || name == "redo") return step_history(name, args);
    if (name == "run_simulation" || name == "get_simulation_status" || name == "cancel_simulation")
        return job_tool(name, args, notifier);
    if (name == "plot_waveforms") return plot_waveforms(args, notifier);
    const auto keep = session_;
    return keep->call_tool(name, args, notifier);
}

// Expects the mirror to be in step with the window, as call leaves it. Branches that change which
// documents are open sync once more before they look up ids, since a document gets its id only in
// sync.
CallResult LiveBackend::design_tool(std::string_view name, const Json& args) {
    if (name == "list_designs") {
        // Two window keys can map to the same document, so ids go through a set: each is listed
        // once, in ascending order.
        std::set<sess::DocId> ids;
        for (const auto& [key, m] : docs_) ids.insert(m.id);
        Json list = Json::array();
        for (auto id : ids)
            if (auto i = info(id)) list.push_back(sess::to_json(*i));
        return ToolResult::json(Json{{"designs", std::move(list)}});
    }
    if (name == "open_design") {
        auto path = str_arg(args, "path");
        if (!path) return fail("missing 'path'");
        // The window opens any text as a netlist tab; an agent gets only
        // what the headless server would give it, and the window shows
        // nothing it was not meant to.
        const auto kind = sess::file_kind_of(*path);
        if (!kind || *kind == sess::FileKind::Symbol)
            return fail("could not open " + *path +
                        " as a design: not a schematic, netlist or results file (expected .asc, "
                        ".cir/.net/.sp/.lib/.sub, or .raw)");
        // With an error code the check does not throw; a path whose status cannot be read counts
        // as no regular file.
        std::error_code ec;
        if (!fs::is_regular_file(*path, ec)) return fail("could not open " + *path + " as a design: no such file");
        // Has to be asked before the request: once the window has opened the file and sync has
        // run, find_open would find it in either case.
        bool already = find_open(*path).has_value();
        if (auto r = frontend_->request("open", Json{{"path", *path}}, REQUEST_LIMIT); !r) return fail(r.error());
        if (auto s = sync(); !s) return fail(s.error());
        auto id = find_open(*path);
        if (!id) return fail("the app could not open " + *path + " as a design");
        auto i = info(*id);
        if (!i) return fail("document is not open in the app");
        Json o = Json::object();
        o["id"] = *id;
        o["path"] = text_of(i->path);
        o["type"] = std::string(backend::kind_name(i->kind));
        o["status"] = "ok";
        o["already_open"] = already;
        return ToolResult::json(std::move(o));
    }
    if (name == "create_design") {
        auto path = str_arg(args, "path");
        if (!path) return fail("missing 'path'");
        std::error_code ec;
        // Looks at a link itself rather than at its target, so a dangling link counts as existing
        // too. If the status cannot be read for some other reason, the decision is left to create
        // and save below.
        auto st = fs::symlink_status(*path, ec);
        if (!ec && st.type() != fs::file_type::not_found) return fail(*path + " already exists; use open_design");
        fs::path saved;
        {
            // A throwaway session writes the file to disk, so that the window has something to
            // open. The mirror is not touched here; the new document enters it through the sync
            // below, like one the user opened. The block ends the scratch session before the
            // window is asked.
            sess::Session scratch(sess::config::SessionConfig::builtin_only());
            auto id = scratch.create(*path, str_arg(args, "text").value_or(""));
            if (!id) return fail(id.error());
            auto s = scratch.save(*id, std::nullopt);
            if (!s) return fail(s.error());
            saved = *s;
        }
        if (auto r = frontend_->request("open", Json{{"path", *path}}, REQUEST_LIMIT); !r) return fail(r.error());
        if (auto s = sync(); !s) return fail(s.error());
        auto id = find_open(*path);
        if (!id) return fail("the app could not open " + *path);
        Json o = Json::object();
        o["id"] = *id;
        o["path"] = text_of(saved);
        o["status"] = "ok";
        return ToolResult::json(std::move(o));
    }
    if (name == "close_design") {
        auto id = resolve_live(args);
        if (!id) return fail(id.error());
        auto key = key_of(*id);
        if (!key) return fail("document is not open in the app");
        if (auto r = frontend_->request("close", Json{{"key", *key}}, REQUEST_LIMIT); !r) return fail(r.error());
        // Takes the closed document out of docs_ and the session, so its id no longer resolves in
        // later calls.
        if (auto s = sync(); !s) return fail(s.error());
        Json o = Json::object();
        o["status"] = "ok";
        o["closed"] = *id;
        return ToolResult::json(std::move(o));
    }
    if (name == "get_active_design") {
        Json o = Json::object();
        // Having no active design is a normal answer, not an error: path and type are then empty
        // strings, and the id and dirty keys are left out.
        std::optional<sess::DocInfo> i;
        if (auto a = active()) i = info(*a);
        if (i) {
            o["id"] = i->id;
            o["path"] = text_of(i->path);
            o["type"] = std::string(backend::kind_name(i->kind));
            o["dirty"] = i->dirty;
        } else {
            o["path"] = "";
            o["type"] = "";
        }
        return ToolResult::json(std::move(o));
    }
    if (name == "save_design") {
        auto id = resolve_live(args);
        if (!id) return fail(id.error());
        auto key = key_of(*id);
        if (!key) return fail("document is not open in the app");
        Json params = Json::object();
        params["key"] = *key;
        auto to = str_arg(args, "save_as");
        if (to) {
            auto i = info(*id);
            if (!i) return fail("document is not open in the app");
            // Checked against the window's path and kind for the document, before anything is
            // sent, so a refused target leaves the window as it was.
            if (auto refusal = backend::save_as_refusal(*to, i->path, i->kind, args)) return fail(*refusal);
        }
        params["path"] = to ? Json(*to) : Json(nullptr);
        // Only a plain save goes through change, which tells whether a save happened by comparing
        // stamps of the document's own file. A save under another name writes elsewhere, so that
        // comparison would say nothing about it.
        auto r = to ? frontend_->request("save", std::move(params), REQUEST_LIMIT)
                    : change("save", "save", *key, std::move(params), true);
        if (!r) return fail(r.error());
        Json o = Json::object();
        o["status"] = "ok";
        o["path"] = member_or_null(*r, "path");
        return ToolResult::json(std::move(o));
    }
    if (name == "set_design_content") {
        auto text = str_arg(args, "text");
        if (!text) return fail("missing 'text'");
        auto ed = editable(args);
        if (!ed) return fail(ed.error());
        auto [id, key] = *ed;
        auto current = session().text(id);
        if (!current) return fail(current.error());
        // Equal text ends the call before any step is made: nothing is sent, logged or saved, even
        // when the document has unsaved changes.
        if (*current == *text) return ToolResult::json(Json{{"status", "unchanged"}});
        // The text goes into the mirror first, and step then reads the resulting content back to
        // send it. step also drops the held revision, so if commit fails the next sync does not
        // take the changed mirror for the window's sheet.
        auto effect = session().set_text(id, *text);
        if (!effect) return fail(effect.error());
        auto now = step(id, "Agent: set content");
        if (!now) return fail(now.error());
        Json steps = Json::array();
        steps.push_back(std::move(*now));
        auto saved = commit(key, std::move(steps), backend::bool_arg(args, "save").value_or(true));
        if (!saved) return fail(saved.error());
        // Logged only once the window has accepted the edit; each failure above returns before
        // this.
        log_op(id, sess::ops::Operation{sess::ops::op::SetText{*text}}, effect->description);
        Json o = Json::object();
        o["status"] = "ok";
        o["saved"] = std::move(*saved);
        o["diagnostics"] = check_json(id);
        return ToolResult::json(std::move(o));
    }
    // get_diagnostics
    auto id = session().resolve(str_arg(args, "path"));
    // The session resolves the path by itself here, without the request to the window that
    // resolve_live may make, as this tool only reads.
    if (!id) return fail(id.error());
    // The window's last run as the mirror took it at sync: let go when
    // another run's results replaced its files since.
    auto sd = session().doc(*id);
    if (!sd) return fail(sd.error());
    // null means there is no run to report, while an empty array means a run that left no
    // diagnostics.
    Json last = nullptr;
    if (const auto& summary = (*sd)->summary) {
        last = Json::array();
        for (const auto& diag : summary->diagnostics) last.push_back(sess::diag::to_json(diag));
        session_->hide_unseen_lines(last);
    }
    Json o = Json::object();
    o["check"] = check_json(*id);
    o["last_run"] = std::move(last);
    // Freshness describes the last run, so it is added only when there is one.
    if (!o["last_run"].is_null()) sess::mark_freshness(o, session().freshness(*id));
    return ToolResult::json(std::move(o));
}

// A batch is applied as a whole or not at all. trial judges the operations first; if one fails,
// the list is emptied, so the loop and the commit are skipped and the reply carries applied 0, the
// error and is_error. Otherwise each operation is applied to the mirror and recorded as a step,
// and the steps go to the window in one request.
CallResult LiveBackend::edit_schematic(const Json& args) {
    Json given = args.is_object() && args.contains("operations") ? args["operations"] : Json(nullptr);
    auto ops = sess::ops::read_operations(given);
    if (!ops) return fail("invalid 'operations': " + ops.error().message());
    auto ed = editable(args);
    if (!ed) return fail(ed.error());
    auto [id, key] = *ed;
    Json steps = Json::array();
    std::vector<sess::ops::OpEffect> effects;
    Json error = nullptr;
    if (auto failure = session().trial(id, *ops)) {
        error = backend::batch_failure(*ops, *failure);
        ops->clear();
    }
    // The step must be taken right after its own operation, because it holds the whole sheet as it
    // stands then. Three operations give three steps, the second showing the sheet after two of
    // them.
    for (std::size_t i = 0; i < ops->size(); ++i) {
        const auto& op = (*ops)[i];
        auto effect = session().apply(id, op);
        if (!effect) return fail(effect.error().message());
        std::string label = std::holds_alternative<sess::ops::op::PlaceSymbol>(op) && effect->inst_name
                                ? "place " + *effect->inst_name
                                : effect->description;
        auto now = step(id, "Agent: " + label);
        if (!now) return fail(now.error());
        steps.push_back(std::move(*now));
        effects.push_back(std::move(*effect));
    }
    Json saved = nullptr;
    // With no steps, after a failed trial or an empty batch, the window is not asked at all and
    // saved stays null.
    if (!steps.empty()) {
        auto s = commit(key, std::move(steps), backend::bool_arg(args, "save").value_or(true));
        if (!s) return fail(s.error());
        saved = std::move(*s);
    }
    Json effect_list = Json::array();
    // Indexes of effects and ops match: the loop above either filled one effect for each operation
    // or returned, and after a failed trial both are empty.
    for (std::size_t i = 0; i < effects.size(); ++i) {
        log_op(id, (*ops)[i], effects[i].description);
        effect_list.push_back(sess::ops::to_json(effects[i]));
    }
    Json o = Json::object();
    o["applied"] = effects.size();
    o["effects"] = std::move(effect_list);
    // Must be read before error is moved into the reply, since a moved-from JSON value is null and
    // the failure would be lost.
    bool failed = !error.is_null();
    o["error"] = std::move(error);
    o["saved"] = std::move(saved);
    o["diagnostics"] = check_json(id);
    auto r = ToolResult::json(std::move(o));
    r.is_error = failed;
    return r;
}

// The window owns the undo history, so the step is made there and the mirror is not changed here;
// it picks up the result at the next sync. The tool name serves both as the request's method and
// as the word used in an error.
CallResult LiveBackend::step_history(std::string_view name, const Json& args) {
    auto ed = editable(args);
    if (!ed) return fail(ed.error());
    auto [id, key] = *ed;
    Json params = Json::object();
    params["key"] = key;
    const bool save = backend::bool_arg(args, "save").value_or(true);
    params["save"] = save;
    auto r = change(name, name, key, std::move(params), save);
    if (!r) return fail(r.error());
    // A reply without a label means the history had no step in that direction. With the label
    // "Agent: place R1" the message for undo reads "undo Agent: place R1".
    auto label = str_arg(*r, "label");
    if (!label) return fail("nothing to " + std::string(name));
    std::string message = std::string(name) + " " + *label;
    log_op(id, std::nullopt, message);
    Json o = Json::object();
    o["status"] = "ok";
    o["message"] = std::move(message);
    o["saved"] = member_or_null(*r, "saved");
    return ToolResult::json(std::move(o));
}

CallResult LiveBackend::job_tool(std::string_view name, const Json& args, Notifier& notifier) {
    if (name == "run_simulation") return run_simulation(args, notifier);
    std::optional<std::uint64_t> job = backend::count_arg(args, "job");
    // cancel_simulation without a job or path falls back to the active design through
    // resolve_live. A status request with neither skips this and lists the jobs.
    if (!job && (str_arg(args, "path") || name == "cancel_simulation")) {
        auto id = resolve_live(args);
        if (!id) return fail(id.error());
        job = jobs_->latest(*id);
        if (!job && name == "cancel_simulation") {
            // The job keeper has nothing for this design, but the window may be running it on its
            // own account; such a run is known by its path, so it is cancelled that way.
            const FeDoc* d = fe_doc(*id);
            if (d && d->path && frontend_->cancel(*d->path)) return ToolResult::json(Json{{"status", "ok"}});
            return fail("no simulation to cancel");
        }
    }
    if (name == "get_simulation_status") {
        // The window's runs are told by the rule of every reply.
        const auto keep = session_;
        const backend::HideLines hide = [keep](Json& diagnostics) { keep->hide_unseen_lines(diagnostics); };
        if (job) {
            auto info = jobs_->info(*job);
            if (!info) return fail("no job " + std::to_string(*job));
            return backend::job_status_reply(job_info(*frontend_, std::move(*info)), hide);
        }
        std::vector<sess::JobInfo> all;
        for (auto& j : jobs_->list()) all.push_back(job_info(*frontend_, std::move(j)));
        return backend::jobs_reply(all, hide);
    }
    // cancel_simulation with a job
    auto info = jobs_->info(*job);
    // job has a value at this point: a cancel that found none returned above.
    if (!info) return fail("no job " + std::to_string(*job));
    frontend_->cancel(ostrel::encoding::to_valid_utf8(info->path.native()));
    return backend::cancel_reply(*job);
}

CallResult LiveBackend::run_simulation(const Json& args, Notifier& notifier) {
    auto id = resolve_live(args);
    if (!id) return fail(id.error());
    double limit = 300.0;
    // Only a number replaces the 300 second default; a value of another type is ignored.
    if (const Json* t = member(args, "timeout_s"); t && t->is_number()) {
        limit = t->get<double>();
        // Written as a negated comparison so that NaN is refused along with 0 and negative values;
        // infinity is caught by the second test.
        if (!(limit > 0) || !std::isfinite(limit)) return fail("'timeout_s' must be a positive number of seconds");
    }
    auto job = start_run(*id);
    if (!job) return fail(job.error());
    // Only an explicit false skips the wait. A missing argument gives an empty optional, which
    // does not equal false, so the call waits.
    if (backend::bool_arg(args, "wait") == false) return backend::started_reply(*job);
    backend::RunWait wait(notifier, args);
    const auto start = std::chrono::steady_clock::now();
    bool timed_out = false;
    std::optional<sess::RunSummary> summary;
    // The loop ends with a summary, with an early answer, or when the job is gone. The job is
    // looked up afresh in each round, because another call may sync during the pause and clear the
    // jobs.
    for (;;) {
        auto info = jobs_->info(*job);
        if (!info) return fail("job vanished");
        summary = info->summary;
        if (summary) break;
        std::string path = ostrel::encoding::to_valid_utf8(info->path.native());
        auto p = frontend_->progress(path);
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The time limit asks for a cancel once and does not leave the loop; the rounds go on
        // until the run's summary arrives. With a limit of 300, the first round past 300 seconds
        // cancels, and the flag keeps later rounds from repeating it.
        if (!timed_out && waited > limit) {
            frontend_->cancel(path);
            timed_out = true;
        }
        const auto step = wait.next(p ? p->fraction : 0.0, p ? p->x : 0.0, p.has_value());
        // Answers while the run is still going, with the job number to ask about later. Step::Stop
        // below instead cancels the run and keeps waiting for its summary.
        if (step == backend::RunWait::Step::Answer) return backend::still_running_reply(*job, wait.waited());
        if (step == backend::RunWait::Step::Stop) frontend_->cancel(path);
        // Other agents are served while this one waits.
        outside_backend_lock([&] { wait.pause(); });
    }
    // A run that ended other than well is no success, whatever the wait.
    bool ok = !timed_out && summary->status == sess::RunStatus::Ok;
    auto sj = sess::to_json(*summary);
    // Runs on the JSON form, before bound_summary changes it. If the summary could not be turned
    // into JSON, the reply has null in its place.
    if (sj && sj->is_object() && sj->contains("diagnostics")) session_->hide_unseen_lines((*sj)["diagnostics"]);
    if (sj) backend::bound_summary(*sj);
    Json o = Json::object();
    o["result"] = ok;
    o["job"] = *job;
    o["summary"] = sj ? std::move(*sj) : Json(nullptr);
    auto r = ToolResult::json(std::move(o));
    r.is_error = !ok;
    return r;
}

CallResult LiveBackend::plot_waveforms(const Json& args, Notifier& notifier) {
    const auto keep = session_;
    // The reply is the mirror's alone. Showing the plot in the window comes after it as an extra:
    // a document the window does not have is skipped, and a failed request does not alter the
    // result.
    ToolResult r = keep->call_tool("plot_waveforms", args, notifier);
    if (r.is_error) return r;
    if (auto id = session().resolve(str_arg(args, "path")))
        if (auto key = key_of(*id)) {
            Json params = Json::object();
            params["key"] = *key;
            params["signals"] = member_or_null(args, "signals");
            (void)frontend_->request("plot", std::move(params), PLOT_LIMIT);
        }
    return r;
}

}  // namespace ostrel_mcp::live
