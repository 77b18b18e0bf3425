// The session behind the agent server and the command line's agent modes:
// open documents and the active design, typed edits with undo, redo and an
// operation log, events for subscribers, simulation jobs on worker threads,
// and read-only queries about items, nets, netlists and symbols.
//
// A Session is used by one thread at a time; only the subscriber list and
// each job's shared record are touched by worker threads. Everything that
// grows with use is bounded by SessionLimits: the undo and redo history of
// a document, the operation log, the finished jobs kept for queries and the
// queue of each subscriber (a subscriber that stops reading is dropped).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_netlist/source.hpp"
#include "ostrel_schematic/asc.hpp"
#include "ostrel_schematic/library/library.hpp"
#include "ostrel_session/config.hpp"
#include "ostrel_session/current.hpp"
#include "ostrel_session/diag.hpp"
#include "ostrel_session/error.hpp"
#include "ostrel_session/jobs.hpp"
#include "ostrel_session/results.hpp"
#include "ostrel_session/run.hpp"
#include "ostrel_session/session/ops.hpp"
#include "ostrel_support/file_stamp.hpp"

namespace ostrel_session {

namespace fs = std::filesystem;

// ---- records ----

struct DocInfo {
    DocId id = 0;
    fs::path path;
    FileKind kind = FileKind::Schematic;
    bool dirty = false;
    bool active = false;
    bool can_undo = false;
    bool can_redo = false;
    bool has_results = false;
    // Its file changed on disk while it held edits of its own.
    bool file_changed = false;
    // Set when its results are not of the design as it now stands.
    std::optional<Freshness> freshness;
};

struct OpLogEntry {
    std::uint64_t seq = 0;
    DocId doc = 0;
    std::optional<ops::Operation> op;
    std::string description;
    double time = 0;
};

namespace event {
struct DocumentOpened {
    DocId doc = 0;
    fs::path path;
    FileKind kind = FileKind::Schematic;
};
struct DocumentClosed {
    DocId doc = 0;
};
struct DocumentChanged {
    DocId doc = 0;
    std::uint64_t seq = 0;
    std::string description;
    std::optional<ops::OpEffect> effect;
};
struct DocumentSaved {
    DocId doc = 0;
    fs::path path;
};
struct JobStarted {
    JobId job = 0;
    DocId doc = 0;
};
struct JobProgress {
    JobId job = 0;
    double fraction = 0;
    double x = 0;
};
struct JobFinished {
    JobId job = 0;
    DocId doc = 0;
    RunStatus status = RunStatus::Ok;
};
}  // namespace event

using Event = std::variant<event::DocumentOpened, event::DocumentClosed, event::DocumentChanged,
                           event::DocumentSaved, event::JobStarted, event::JobProgress, event::JobFinished>;

struct PinInfo {
    std::string instance;
    std::string pin;
    std::optional<ops::Pt> at;
};

struct NetInfo {
    std::string name;
    std::string kind;
    std::vector<PinInfo> pins;
};

struct ItemInfo {
    std::uint64_t index = 0;
    std::string kind;
    std::string summary;
};

struct SymbolInfo {
    std::string name;
    fs::path path;
    std::optional<std::string> prefix;
    std::optional<std::string> description;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::tuple<std::string, std::int32_t, std::int32_t>> pins;
};

// JSON forms, keys in record order. Paths are written with U+FFFD in place
// of bytes that are not UTF-8.
ops::Json to_json(const DocInfo& d);
ops::Json to_json(const OpLogEntry& e);
ops::Json to_json(const Event& e);
ops::Json to_json(JobState s);
ops::Json to_json(const JobInfo& j);
ops::Json to_json(const PinInfo& p);
ops::Json to_json(const NetInfo& n);
ops::Json to_json(const ItemInfo& i);
ops::Json to_json(const SymbolInfo& s);

// ---- events ----

// One subscriber's bounded queue, shared by the emitting side and the
// receiver.
struct EventChannel {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Event> queue;
    std::size_t capacity = 0;
    bool receiver_gone = false;
    bool dropped = false;
    bool sender_gone = false;  // the session has ended
};

// The receiving end of a subscription; dropping it unsubscribes.
class EventReceiver {
public:
    explicit EventReceiver(std::shared_ptr<EventChannel> ch) : ch_(std::move(ch)) {}
    EventReceiver(EventReceiver&&) noexcept = default;
    EventReceiver& operator=(EventReceiver&&) noexcept = default;
    EventReceiver(const EventReceiver&) = delete;
    EventReceiver& operator=(const EventReceiver&) = delete;
    ~EventReceiver();

    std::optional<Event> try_recv();
    // Waits up to `timeout` for the next event.
    std::optional<Event> recv_for(std::chrono::milliseconds timeout);
    // The session stopped delivering because the queue was full; what was
    // queued before can still be read.
    bool dropped() const;
    // Nothing more will come: the queue is empty and the session has ended
    // or dropped this subscriber.
    bool ended() const;

private:
    std::shared_ptr<EventChannel> ch_;
};

struct Subscribers {
    std::mutex mutex;
    std::vector<std::shared_ptr<EventChannel>> channels;
};

// Hands a copy of the event to every subscriber. A subscriber whose receiver
// is gone, or whose queue is full, is removed from the list.
void emit(Subscribers& subs, const Event& e);
// A new subscriber whose queue holds up to `capacity` unread events.
EventReceiver subscribe(Subscribers& subs, std::size_t capacity);

// ---- documents ----

struct NetlistContent {
    std::string text;
    // How the file was encoded when read; saving writes it the same way.
    std::optional<ostrel_netlist::source::Encoding> encoding;
};
struct ResultsContent {};

using Content = std::variant<ostrel_schematic::Schematic, NetlistContent, ResultsContent>;

struct HistoryEntry {
    Content snapshot;
    std::string description;
};

struct Document {
    DocId id = 0;
    fs::path path;
    FileKind kind = FileKind::Schematic;
    Content content;
    bool dirty = false;
    std::deque<HistoryEntry> undo;
    std::deque<HistoryEntry> redo;
    std::shared_ptr<const results::Results> results;
    std::optional<RunSummary> summary;
    std::optional<std::string> log;

    // The version of its file the document holds, taken when it was read or
    // last saved; none while it has not been on disk, and while another
    // holder (the window) keeps the file and hands its content over.
    std::optional<ostrel::fs::FileStamp> stamp;
    // Its file changed on disk while it held edits of its own: a save would
    // overwrite the newer file.
    bool file_changed = false;
    // Counts changes of content.
    std::uint64_t revision = 0;
    // The content hash of the design's text and the revision it is of:
    // an edited sheet is turned back into text once per revision, not at
    // every look (Session::text_hash).
    mutable std::optional<std::pair<std::uint64_t, std::uint64_t>> hashed;
    // What the results were made of: the revision and the content hash of
    // the design text (none: not known, taken as not this text).
    std::uint64_t results_revision = 0;
    std::optional<std::uint64_t> results_hash;
    // Where the design's runs write their results (the latest run's .raw),
    // when the session knows it; else beside the design.
    std::optional<fs::path> results_at;
    // Whether the latest run that ended left results, and whether another
    // holder runs the design now.
    bool last_left_results = true;
    bool running_elsewhere = false;
    // What the record beside the results file said at the last look: a
    // run (of any process) writing it now, and how a later run that left no
    // results ended.
    bool disk_writing = false;
    std::optional<RunEnd> disk_last_run;
    // The other holder's latest run as last taken (what tells it from the next).
    std::string taken_run;
};

// Where a document stands against its file and its results, as
// Session::standing finds it.
struct Standing {
    // A clean document was read again: its file changed on disk.
    bool reloaded = false;
    bool file_changed = false;
    std::optional<Freshness> results;
    // What the record beside results_path said at this look, for a read of
    // those results to go on with.
    std::optional<DataSetState> disk;
};

struct SessionLimits {
    std::size_t undo_depth = 200;         // per document, redo likewise
    std::size_t op_log = 10000;           // newest entries kept
    std::size_t finished_jobs = 64;       // collected jobs kept for queries
    std::size_t subscriber_queue = 4096;  // unread events before a drop
};

// The canonical form of a path: resolved on the file system, else made
// absolute lexically, else unchanged.
fs::path canon(const fs::path& p);

std::vector<NetInfo> schematic_nets(const ostrel_schematic::Schematic& sch, const fs::path& path,
                                    ostrel_schematic::library::SymbolLibrary& lib);
ostrel::Expected<std::vector<NetInfo>, SessionError> netlist_nets(std::string_view text, const fs::path& path,
                                                                  const config::SessionConfig& cfg);

class Session {
public:
    explicit Session(config::SessionConfig cfg, SessionLimits limits = {});
    // Runs in a keeper others share (bounded by its own count of finished
    // jobs); the session's jobs are those of its documents.
    Session(config::SessionConfig cfg, std::shared_ptr<JobKeeper> jobs, SessionLimits limits = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Documents.
    DocId insert_doc(const fs::path& path, FileKind kind, Content content,
                     std::shared_ptr<const results::Results> results);
    std::optional<DocId> find(const fs::path& path) const;
    ostrel::Expected<DocId, SessionError> resolve(const std::optional<std::string>& reference);
    ostrel::Expected<std::pair<DocId, bool>, SessionError> open(const fs::path& path);
    ostrel::Expected<DocId, SessionError> create(const fs::path& path, std::string_view text);
    ostrel::Expected<const Document*, SessionError> doc(DocId id) const;
    ostrel::Expected<Document*, SessionError> doc_mut(DocId id);
    std::optional<DocId> active() const { return active_; }
    ostrel::Expected<void, SessionError> set_active(DocId id);
    // No design is active (a client of a shared session that has none).
    void clear_active() { active_.reset(); }
    ostrel::Expected<DocInfo, SessionError> info(DocId id) const;
    std::vector<DocInfo> documents() const;
    ostrel::Expected<std::string, SessionError> text(DocId id) const;
    ostrel::Expected<ops::OpEffect, SessionError> set_text(DocId id, std::string text);
    ostrel::Expected<void, SessionError> sync_text(DocId id, std::string_view text, bool dirty);
    // A schematic taken as another holder's document, with no text between.
    ostrel::Expected<void, SessionError> sync_schematic(DocId id, ostrel_schematic::Schematic content, bool dirty);
    // The other holder's document is the one held: only its dirty mark changed.
    ostrel::Expected<void, SessionError> sync_dirty(DocId id, bool dirty);
    // A save over a file that changed on disk since the document read or
    // last wrote it is refused unless `overwrite` is set.
    ostrel::Expected<fs::path, SessionError> save(DocId id, const std::optional<fs::path>& to,
                                                  bool overwrite = false);
    ostrel::Expected<void, SessionError> close(DocId id);

    // Edits.
    ostrel::Expected<ops::OpEffect, SessionError> apply(DocId id, const ops::Operation& op);
    // Where a batch would stop, tried on a copy: a batch is applied whole
    // or not at all, so the first refusal is found before anything changes.
    struct BatchFailure {
        std::size_t index;
        SessionError error;
    };
    std::optional<BatchFailure> trial(DocId id, const std::vector<ops::Operation>& ops) const;
    ostrel::Expected<std::string, SessionError> undo(DocId id);
    ostrel::Expected<std::string, SessionError> redo(DocId id);
    const std::deque<OpLogEntry>& op_log() const { return op_log_; }
    ostrel::Expected<std::vector<diag::Diagnostic>, SessionError> check(DocId id) const;
    // The same check as work that needs nothing more of the session (it holds
    // copies of what it reads), so that it can run while the session serves
    // others.
    using CheckWork = std::function<ostrel::Expected<std::vector<diag::Diagnostic>, SessionError>()>;
    ostrel::Expected<CheckWork, SessionError> check_work(DocId id) const;

    // Whether what the session holds of a document is current, and whether
    // a run is writing its results now. A clean document whose file changed
    // on disk is read again; a dirty one is flagged; results whose files
    // changed on disk are let go (read again when next asked for). Every
    // reader of a document asks this first.
    Standing standing(DocId id);
    // The freshness record of the results held or found, as standing gives
    // it, without looking at the files again.
    std::optional<Freshness> freshness(DocId id) const;
    // Where the document's results are read from.
    ostrel::Expected<fs::path, SessionError> results_path(DocId id) const;
    // Another holder's runs of a document (the window's): its latest run's
    // summary, taken when it differs from the one last taken, and whether
    // one is under way.
    ostrel::Expected<void, SessionError> take_runs(DocId id, const std::optional<RunSummary>& last, bool running);

    // Events.
    EventReceiver subscribe() const;
    void emit(const Event& e) const;

    // Jobs.
    ostrel::Expected<JobId, SessionError> start_run(DocId id, const RunOptions& options);
    ostrel::Expected<std::pair<fs::path, std::string>, SessionError> run_input(DocId id) const;
    void poll_jobs();
    ostrel::Expected<JobInfo, SessionError> job(JobId id);
    std::vector<JobInfo> jobs();
    std::optional<JobId> latest_job(DocId id) const;
    ostrel::Expected<void, SessionError> cancel(JobId id);
    // Stops every run under way as cancel() does and returns once each has
    // ended, its partial results written and its temporaries removed (see
    // JobKeeper::stop_running): what a server asked to end calls first.
    void stop_runs();
    ostrel::Expected<JobInfo, SessionError> wait_with(JobId id, std::optional<std::chrono::milliseconds> limit,
                                                      const std::function<void(const JobInfo&)>& on_progress);
    ostrel::Expected<std::shared_ptr<const results::Results>, SessionError> results(DocId id);
    ostrel::Expected<void, SessionError> forget_results(DocId id);
    ostrel::Expected<std::string, SessionError> log(DocId id);

    // Queries.
    ostrel::Expected<std::vector<ItemInfo>, SessionError> items(DocId id) const;
    ostrel::Expected<std::pair<std::string, std::vector<diag::Diagnostic>>, SessionError> netlist(DocId id) const;
    ostrel::Expected<std::vector<NetInfo>, SessionError> connectivity(DocId id) const;
    // The same as work holding copies of what it reads, to run while the
    // session serves others (as check_work).
    using ConnectivityWork = std::function<ostrel::Expected<std::vector<NetInfo>, SessionError>()>;
    ostrel::Expected<ConnectivityWork, SessionError> connectivity_work(DocId id) const;
    ostrel::Expected<SymbolInfo, SessionError> symbol_info(std::string_view name) const;
    // Symbol files the searches left out and that were not reported yet.
    std::vector<ostrel_schematic::library::SymbolProblem> symbol_problems() const;
    std::vector<ostrel_schematic::library::SymbolEntry> search_symbols(std::string_view query,
                                                                        std::size_t limit) const;

    const config::SessionConfig& config() const { return config_; }
    const SessionLimits& limits() const { return limits_; }

private:
    void log_op(DocId id, std::optional<ops::Operation> op, std::string description,
                std::optional<ops::OpEffect> effect);
    RunSummary install(JobId job, DocId id, RunOutput output);
    void follow_file(Document& x, Standing& out);
    void follow_results(Document& x);
    ResultsStand stand_of(const Document& x) const;
    std::optional<std::uint64_t> text_hash(const Document& x) const;
    ostrel::Expected<std::string, SessionError> step_history(DocId id, bool undo);

    std::optional<DocId> active_;
    config::SessionConfig config_;
    std::shared_ptr<ostrel_schematic::library::SymbolLibrary> library_;
    std::shared_ptr<Subscribers> subscribers_;
    std::deque<OpLogEntry> op_log_;
    std::uint64_t next_seq_ = 1;
    std::map<DocId, Document> docs_;
    DocId next_doc_ = 1;
    SessionLimits limits_;
    std::shared_ptr<JobKeeper> jobs_;
    // The revision and text hash each job of this session simulated.
    std::map<JobId, std::pair<std::uint64_t, std::uint64_t>> run_origin_;
};

}  // namespace ostrel_session
