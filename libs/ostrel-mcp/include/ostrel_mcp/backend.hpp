// The tool catalogue and the session backend: the 32 tools an agent is
// offered, carried out on one Session that lives as long as the server.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <deque>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_mcp/protocol.hpp"
#include "ostrel_mcp/rpc.hpp"
#include "ostrel_session/results.hpp"
#include "ostrel_session/session/session.hpp"

namespace ostrel_mcp::backend {

// ---- catalogue ----

std::vector<ToolDef> tool_defs();
ToolDef tool(std::string_view name, std::string_view title, bool read_only, std::string_view description,
             Json input_schema);
// {"type": "string", "description": text}
Json s(std::string_view description);
Json obj(Json properties, const std::vector<std::string_view>& required);
Json path_prop(std::string_view what);
// The "$defs" of edit_schematic: "Operation" and the types nested in it.
Json operation_schema();
Json signal_read_props();

// ---- reference documents ----

struct RefDoc {
    std::string_view name;
    std::string_view description;
    std::string_view text;
};
inline constexpr std::string_view DOC_URI_PREFIX = "ostrel-doc:///";
// The documents built into this program, in their listing order.
std::span<const RefDoc> reference_docs();

// ---- argument helpers ----

ToolResult err(std::string_view message);
// The failure of a call whose arguments were at fault, which the protocol
// answers as invalid parameters (-32602) with the message.
ToolResult argument_fault(std::string_view message);
std::optional<std::string> str_arg(const Json& args, std::string_view key);
std::optional<bool> bool_arg(const Json& args, std::string_view key);
// Why the arguments that name files cannot be used: a NUL or other control
// character, or a relative path where an absolute one is asked for.
std::optional<std::string> path_args_refusal(const Json& args);
// Why a document of this kind at `current` must not be saved as `target`:
// an existing file of another kind, or of its own kind without "overwrite".
std::optional<std::string> save_as_refusal(const std::string& target, const std::filesystem::path& current,
                                           ostrel_session::FileKind kind, const Json& args);
std::vector<std::string> signals_arg(const Json& args);
ostrel::Expected<std::optional<std::vector<std::size_t>>, std::string> steps_arg(const Json& args);
ostrel::Expected<ostrel_session::results::ComplexFormat, std::string> complex_format(const Json& args);
std::string_view kind_name(ostrel_session::FileKind kind);
// "operation 1 (delete) failed: no symbol named R9"; the batch it ended was
// not applied.
std::string batch_failure(const std::vector<ostrel_session::ops::Operation>& ops,
                          const ostrel_session::Session::BatchFailure& f);
// Bounds the list `key` of an answer: only entries whose `field` holds the
// argument "filter" (ASCII case ignored), at most "limit" of them (default
// LIST_LIMIT); adds "n_<key>", the whole count, and "<key>_omitted" when
// entries were left out.
inline constexpr std::uint64_t LIST_LIMIT = 1000;
void narrow_list(Json& answer, const std::string& key, const Json& args, std::string_view field = "name");
// Keeps the first `most` entries of the list `key` of an object; when there
// were more, adds "n_<key>", the whole count, and "<key>_omitted".
void cap_list(Json& holder, const std::string& key, std::size_t most);
// Reads the member "text" of an answer a part at a time: the lines from the
// argument "from_line" (from 1) on, at most "lines" of them, adding
// "from_line" and "n_lines", the whole count. Whole when neither is given.
void text_part(Json& answer, const Json& args);
// get_operation_log's answer: the newest "limit" entries (default
// LIST_LIMIT), with "n_log" and "log_omitted" when older ones are left out.
ToolResult op_log_reply(const std::deque<ostrel_session::OpLogEntry>& log, const Json& args);
// The most text one answer holds (images aside), and the refusal of an
// answer above it, saying how to ask the tool for less.
inline constexpr std::size_t MAX_ANSWER_BYTES = 1u << 20;
std::optional<std::string> oversized(std::string_view name, const ToolResult& r);
// A non-negative integer member.
std::optional<std::uint64_t> count_arg(const Json& args, std::string_view key);
// "_meta"."progressToken", when both are there.
std::optional<Json> progress_token(const Json& args);
// One "notifications/progress" when the fraction grew by 0.01 or more since
// `last` (which then becomes the fraction).
void notify_progress(Notifier& notifier, const Json& token, double fraction, double x, double& last);
// "1.250000e-3": six decimals, the exponent without sign or leading zeros.
std::string x_text(double x);
// The replies of the simulation-job tools, alike for the headless session
// and the desktop window: one job's status, every job's (with `result` true
// while any runs), a cancelled job, a run started without waiting. hide,
// when given, is handed the diagnostics of each job's summary (as
// SessionBackend::hide_unseen_lines).
using HideLines = std::function<void(Json& diagnostics)>;
ToolResult job_status_reply(const ostrel_session::JobInfo& job, const HideLines& hide = {});
ToolResult jobs_reply(const std::vector<ostrel_session::JobInfo>& jobs, const HideLines& hide = {});
ToolResult cancel_reply(std::uint64_t job);
ToolResult started_reply(std::uint64_t job);
// A waited run answered before its end: started_reply, with how long it was
// waited for and how to go on.
ToolResult still_running_reply(std::uint64_t job, std::chrono::milliseconds waited);

// The longest a run_simulation called without a progress token waits: a
// client gives up on a request after 60 s unless told otherwise, so the
// call answers before that with its job still running.
inline constexpr std::chrono::milliseconds LONGEST_WAIT{50000};
// How long a waited run whose client has cancelled the call or gone is
// looked at after its job was told to stop.
inline constexpr std::chrono::milliseconds STOP_WAIT{900};

// How a waited run_simulation waits for its job, alike for the headless
// session and the desktop window. The caller looks at the job, and while it
// runs asks `next` what to do: look again after a pause outside the backend
// lock, stop the job (the client cancelled the call or its input ended;
// asked again now and then while it looks on until the job ends, at most
// STOP_WAIT), or answer now with the
// job still running (no progress token and the longest wait passed, or a
// stopped job that has not ended in time). Progress goes to the client
// when the request has a token.
class RunWait {
public:
    enum class Step { Look, Stop, Answer };
    RunWait(Notifier& notifier, const Json& args, std::chrono::milliseconds longest = LONGEST_WAIT);
    // `known`: whether the fraction and x are the run's (else nothing is
    // told of its progress).
    Step next(double fraction, double x, bool known = true);
    void pause() const;
    std::chrono::milliseconds waited() const;

private:
    using Clock = std::chrono::steady_clock;
    Notifier& notifier_;
    std::optional<Json> token_;
    std::chrono::milliseconds longest_;
    Clock::time_point begun_ = Clock::now();
    std::optional<Clock::time_point> stopped_;
    Clock::time_point last_stop_;
    double last_ = -1.0;
};
// A run summary's JSON form with at most MAX_SUMMARY_MEASUREMENTS
// measurements, and "n_measurements" and "measurements_omitted" when it
// had more.
inline constexpr std::size_t MAX_SUMMARY_MEASUREMENTS = 500;
void bound_summary(Json& summary);
// A session's events, as the socket server forwards them.
std::unique_ptr<EventStream> event_stream(ostrel_session::EventReceiver rx);

// ---- the backend ----

using CallResult = ostrel::Expected<ToolResult, std::string>;

// What stands for a line of a file the agent was not given.
inline constexpr std::string_view NOT_QUOTED = "not quoted: a line of a file the agent was not given";

class SessionBackend final : public RpcBackend {
public:
    explicit SessionBackend(ostrel_session::config::SessionConfig config);
    // The session runs its jobs in a keeper the process shares.
    SessionBackend(ostrel_session::config::SessionConfig config, std::shared_ptr<ostrel_session::JobKeeper> jobs);

    std::string_view server_name() const override { return "ostrel"; }
    std::optional<std::string> instructions() const override;
    std::vector<ToolDef> tools() const override { return tool_defs(); }
    ToolResult call_tool(std::string_view name, Json arguments, Notifier& notifier) override;
    std::vector<ResourceDef> resources() const override;
    std::optional<std::pair<std::string, std::string>> read_resource(std::string_view uri) const override;
    // The session's events in their JSON form.
    std::unique_ptr<EventStream> subscribe() override;

    CallResult call(std::string_view name, const Json& args, Notifier& notifier);

    // The check's diagnostics; a check that fails is one "check" error.
    Json check_json(ostrel_session::DocId id);
    // Diagnostics (JSON forms) as an agent may read them. Every fault is
    // told (where, what, its notes); the quoted line is withheld for a file
    // that is not the design's own (see owns): an included file elsewhere,
    // a bundle's netlist outside its folder. Past MAX_DIAGNOSTICS the rest
    // are one note that counts them.
    // With `whole_messages`, the message of a fault in such a file goes too
    // (one that quotes the file's lines in its own words).
    static constexpr std::size_t MAX_DIAGNOSTICS = 200;
    void hide_unseen_lines(Json& diagnostics, const std::vector<ostrel_session::fs::path>& also = {},
                           bool whole_messages = false) const;
    // The same rule for diagnostics rendered as text (a run's log, an
    // error): a quoted line of a file not the design's is left out.
    std::string hide_unseen_quotes(std::string_view text) const;
    // The files the agent was given: the open documents, their netlists,
    // the files beside a document (its block sheets, what it names in its
    // folder), and also. Gathered once for all the faults of one answer.
    class Owned {
    public:
        bool owns(const ostrel_session::fs::path& file) const;

    private:
        friend class SessionBackend;
        std::vector<ostrel_session::fs::path> files_, folders_;
        // Faults of one answer name few files, each many times.
        mutable std::map<std::string, bool> seen_;
    };
    Owned owned(const std::vector<ostrel_session::fs::path>& also = {}) const;

    ostrel_session::Session& session() { return session_; }
    const ostrel_session::Session& session() const { return session_; }

    // Each client (connection) keeps its own active design, as `ostrel
    // serve` has it: a call without a path acts on the design this client
    // opened or named last, whatever others do. Off, the session's one
    // active design serves all (one client, or a mirror that follows a
    // window).
    void keep_active_per_client(bool on) { per_client_ = on; }
    void forget_client(std::uint64_t client) override { actives_.erase(client); }
    // The longest a run is waited for without a progress token.
    void set_longest_wait(std::chrono::milliseconds longest) { longest_wait_ = longest; }

private:
    // The client of the call under way becomes the session's: its active
    // design put in place, and taken back when the call ends or lets the
    // backend lock go.
    void enter(std::uint64_t client);
    void leave();
    // outside_backend_lock, with the active design of this call's client
    // taken back before and put in place again after.
    void unlocked(const std::function<void()>& work);

    // Designs and editing.
    ostrel::Expected<ostrel_session::DocId, std::string> doc(const Json& args);
    ostrel::Expected<std::optional<std::string>, std::string> maybe_save(ostrel_session::DocId id, const Json& args);
    CallResult design_tool(std::string_view name, const Json& args);
    CallResult edit_schematic(const Json& args);
    // Jobs.
    CallResult job_tool(std::string_view name, const Json& args, Notifier& notifier);
    CallResult run_simulation(const Json& args, Notifier& notifier);
    // Whether a .log path belongs to an open document.
    bool known_log(const std::string& path) const;
    // Results.
    CallResult results_tool(std::string_view name, const Json& args);
    // Symbols, KiCad import, reference documents.
    CallResult library_tool(std::string_view name, const Json& args);
    CallResult import_kicad(const Json& args);

    ostrel_session::Session session_;
    bool per_client_ = false;
    std::map<std::uint64_t, ostrel_session::DocId> actives_;
    std::uint64_t caller_ = 0;
    std::chrono::milliseconds longest_wait_ = LONGEST_WAIT;
};

}  // namespace ostrel_mcp::backend
