// The agent server's provider inside the desktop program: the documents are
// those open in the window, reached through a Frontend. A mirror Session,
// brought up to date from the window's snapshot before tool calls, answers
// the queries; edits, saves and runs go to the window. Free of any window
// toolkit: the desktop shell implements Frontend.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_mcp/backend.hpp"
#include "ostrel_mcp/rpc.hpp"
#include "ostrel_session/config.hpp"
#include "ostrel_session/jobs.hpp"
#include "ostrel_session/run.hpp"
#include "ostrel_session/session/session.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_mcp::live {

namespace sess = ostrel_session;
namespace fs = std::filesystem;

// A run of the desktop engine services, as far as an agent sees it.
struct LiveProgress {
    std::optional<double> x_end;
    double fraction = 0;
    double x = 0;
    std::uint64_t step = 0;
    std::uint64_t steps = 0;
    bool paused = false;
};

// The window. Shared between the backend and its run threads.
class Frontend {
public:
    virtual ~Frontend() = default;
    // One front-end method; fails with a readable text, also when the
    // window does not answer within `limit`.
    virtual ostrel::Expected<Json, std::string> request(std::string_view method, Json params,
                                                        std::chrono::milliseconds limit) = 0;
    virtual sess::config::SessionConfig config(const Json& lib) = 0;
    virtual std::optional<LiveProgress> progress(const std::string& path) = 0;
    virtual std::optional<sess::RunSummary> last_summary(const std::string& path) = 0;
    // The summary the engine kept of one run, by the id the window's answer names.
    virtual std::optional<sess::RunSummary> run_summary(std::uint64_t run) = 0;
    virtual bool cancel(const std::string& path) = 0;
};

// One open document of the window. A netlist comes as its text; a
// schematic as the engine's document, and only when the window's revision
// of it is not the one the mirror said it holds.
struct FeDoc {
    std::string key;
    std::optional<std::string> path;
    std::string kind;
    bool dirty = false;
    bool canUndo = false;
    bool canRedo = false;
    std::optional<std::string> text;
    bool readOnly = false;
    std::optional<std::uint64_t> revision;
    std::optional<ostrel_schematic::Schematic> schematic;
};

// A document the window is asking the user whether to restore (its page
// died with unsaved changes of it): no call may reach it until answered.
struct FeOffered {
    std::string path;
    std::string title;
};

struct Snapshot {
    // Taken once by each load of the page: keys and revisions are the
    // page's own and start again when it is loaded again.
    std::optional<std::string> page;
    std::optional<std::string> active;
    Json lib;
    std::vector<FeDoc> docs;
    std::vector<FeOffered> offer;
};

// The refusal of a call that names a document of the window's restore
// offer ("path" or "save_as"), none when it names none of them.
std::optional<std::string> offer_refusal(const std::vector<FeOffered>& offer, const Json& args);

// Objects, or arrays of the members in order; a member of the wrong type
// refuses the whole record.
ostrel::Expected<Snapshot, std::string> read_snapshot(const Json& v);

// What the window's answer to "run" says, as a run summary.
sess::RunSummary summary_from_app(const std::string& path, const Json& answer);
sess::RunSummary failed_summary(const std::string& path, sess::RunStatus status, const std::string& message);
// A job as the keeper has it, with the window's progress while it runs.
sess::JobInfo job_info(Frontend& frontend, sess::JobInfo job);

// "#" and decimal digits (one "+" allowed after the "#"), fitting in 64 bits.
std::optional<std::uint64_t> doc_number(std::string_view text);

// The schematics the mirror holds as the window last sent them, by window
// key, at the window's revision: the window sends a schematic only when its
// revision is not the one held. Keys and revisions are good only for the
// load of the page that gave them.
class HeldRevisions {
public:
    // What the snapshot request tells the window: the page held for, and
    // the revision held of each key.
    Json request() const;
    // The page a snapshot came from. Another page than the one held for
    // (the window's page was loaded again) forgets everything; true then.
    bool from_page(const std::optional<std::string>& page);
    // The mirror took the window's document at this revision (none: a
    // document without revision, which is never held).
    void took(const std::string& key, std::optional<std::uint64_t> revision);
    // The mirror's copy is no longer the window's: the window sends it again.
    void forget(const std::string& key);
    // The window's document is still the revision held.
    bool still(const std::string& key, std::optional<std::uint64_t> revision) const;
    void clear() { by_key_.clear(); }

private:
    std::optional<std::string> page_;
    std::map<std::string, std::uint64_t> by_key_;
};

// A front end's answer to a request whose page died before it answered.
inline constexpr std::string_view PAGE_STOPPED = "the window's page stopped before it answered";

// What an agent hears of a change (an "edit", an "undo") of `file` sent to a
// page that died before it answered: whether it was saved (the file changed
// since it was sent), not saved, or no save was asked; and to read again.
std::string unanswered_change(std::string_view what, const std::string& file, std::optional<bool> saved);

inline constexpr std::chrono::milliseconds REQUEST_LIMIT{30000};
inline constexpr std::chrono::milliseconds PLOT_LIMIT{5000};
inline constexpr std::chrono::milliseconds RUN_LIMIT{86400LL * 1000};

class LiveBackend final : public RpcBackend {
public:
    // `jobs`: the process's job keeper, where the window's own runs are too;
    // none makes one for the bridge alone. The mirror session runs in it as
    // well.
    explicit LiveBackend(std::shared_ptr<Frontend> frontend, std::shared_ptr<sess::JobKeeper> jobs = nullptr);
    ~LiveBackend() override;

    // ---- Backend ----
    std::string_view server_name() const override { return "ostrel"; }
    std::optional<std::string> instructions() const override;
    std::vector<ToolDef> tools() const override { return backend::tool_defs(); }
    ToolResult call_tool(std::string_view name, Json arguments, Notifier& notifier) override;
    std::vector<ResourceDef> resources() const override { return session_->resources(); }
    std::optional<std::pair<std::string, std::string>> read_resource(std::string_view uri) const override {
        return session_->read_resource(uri);
    }
    std::unique_ptr<EventStream> subscribe() override;

    backend::CallResult call(std::string_view name, const Json& args, Notifier& notifier);

    // ---- the mirror ----
    ostrel::Expected<void, std::string> sync();
    ostrel::Expected<sess::DocId, std::string> resolve_live(const Json& args);
    // The refusal of a "#n" given out for a page since loaded again.
    std::optional<std::string> stale_id(const Json& args) const;
    ostrel::Expected<std::pair<sess::DocId, std::string>, std::string> editable(const Json& args);
    std::optional<sess::DocId> find_open(const std::string& path) const;
    std::optional<sess::DocId> active() const;
    std::optional<std::string> key_of(sess::DocId id) const;
    const FeDoc* fe_doc(sess::DocId id) const;
    std::optional<sess::DocInfo> info(sess::DocId id) const;
    ostrel::Expected<Json, std::string> commit(const std::string& key, Json steps, bool save);
    // A request that changes a document (and saves it when `save`): a page
    // that dies before it answers is told of as `unanswered_change`.
    ostrel::Expected<Json, std::string> change(std::string_view method, std::string_view what, const std::string& key,
                                               Json params, bool save);
    // One step of an edit as the window applies it: the mirror's document
    // as it now stands (a schematic's engine document, a netlist's text).
    ostrel::Expected<Json, std::string> step(sess::DocId id, const std::string& label);
    void log_op(sess::DocId id, std::optional<sess::ops::Operation> op, std::string description);
    Json check_json(sess::DocId id) const;

    // ---- runs ----
    ostrel::Expected<std::uint64_t, std::string> start_run(sess::DocId id);

    sess::Session& session() { return session_->session(); }
    const sess::Session& session() const { return session_->session(); }
    sess::JobKeeper& jobs() { return *jobs_; }
    const Snapshot& snapshot() const { return snapshot_; }

private:
    struct Mapped {
        sess::DocId id = 0;
        std::string path;
    };

    // The window's open documents, told what the mirror holds.
    ostrel::Expected<Snapshot, std::string> take_snapshot();
    // Every mirror document and what stands for it, as when the mirror is new.
    void forget_documents();
    backend::CallResult design_tool(std::string_view name, const Json& args);
    backend::CallResult edit_schematic(const Json& args);
    backend::CallResult step_history(std::string_view name, const Json& args);
    backend::CallResult job_tool(std::string_view name, const Json& args, Notifier& notifier);
    backend::CallResult run_simulation(const Json& args, Notifier& notifier);
    backend::CallResult plot_waveforms(const Json& args, Notifier& notifier);

    // Shared with a call that lets the backend lock go while it works (a
    // check): a new mirror made by another call meanwhile must not free the
    // one that call goes back to.
    std::shared_ptr<backend::SessionBackend> session_;
    Snapshot snapshot_;
    std::deque<sess::OpLogEntry> op_log_;
    std::optional<Json> lib_;
    std::shared_ptr<Frontend> frontend_;
    std::map<std::string, Mapped> docs_;
    // An edit of the mirror's own forgets its sheet, so the window's next
    // snapshot sends it again.
    HeldRevisions held_;
    // The largest id given out for a document of a page that has since
    // been loaded again: such an id names nothing now.
    sess::DocId given_ = 0;
    sess::DocId reloaded_upto_ = 0;
    std::shared_ptr<sess::JobKeeper> jobs_;
    std::shared_ptr<sess::Subscribers> subscribers_;
};

}  // namespace ostrel_mcp::live
