// Session documents, edits with undo and redo, the operation log, events and
// the JSON forms of the session's records.
#include "ostrel_session/session/session.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "ostrel_schematic/text.hpp"
#include "ostrel_session/design.hpp"
#include "ostrel_session/outputs.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/fs.hpp"

namespace ostrel_session {

namespace sch = ostrel_schematic;
namespace lib = ostrel_schematic::library;
namespace src = ostrel_netlist::source;
using ops::Json;

namespace {

SessionError unknown_doc(DocId id) { return SessionError::not_found("document " + std::to_string(id)); }

// Paths compare component by component; a trailing separator does not count.
fs::path comparable(const fs::path& p) {
    // The size check keeps a lone "/" from being stripped to an empty path.
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return fs::path(s);
}
// Compares the spelling only and follows no links; callers pass canonical paths where links
// matter.
bool same_path(const fs::path& a, const fs::path& b) { return comparable(a) == comparable(b); }

ostrel::Expected<std::string, SessionError> read_bytes(const fs::path& path) {
    auto bytes = ostrel::fs::read_input_file(path.string());
    // The reader's error number is taken as an errno value, which is what the generic category
    // describes.
    if (!bytes) return ostrel::unexpected(SessionError::io(std::error_code(bytes.error().code(), std::generic_category())));
    return std::move(*bytes);
}

// A netlist written back the way it was read; text the encoding cannot
// hold is written as UTF-8.
std::pair<std::string, std::optional<src::Encoding>> encode_netlist(const std::string& text,
                                                                   std::optional<src::Encoding> enc) {
    using E = src::Encoding;
    // A netlist with no remembered encoding is written as the text stands, and none is remembered
    // afterwards.
    if (!enc) return {text, std::nullopt};
    // The encoding returned is the one really used. save() stores it in the document, so the next
    // save starts from what is now in the file.
    switch (*enc) {
        case E::Utf8: return {text, enc};
        // These three bytes are the UTF-8 byte order mark.
        case E::Utf8Bom: return {"\xEF\xBB\xBF" + text, enc};
        case E::Utf16Le: return {ostrel::encoding::encode_utf16le(text, false), enc};
        case E::Utf16LeBom: return {ostrel::encoding::encode_utf16le(text, true), enc};
        case E::Windows1252: {
            std::string out;
            out.reserve(text.size());
            // Steps by whole characters, not bytes: "é" takes two bytes in UTF-8 and becomes the
            // single byte E9, and i moves on by two.
            for (std::size_t i = 0; i < text.size();) {
                auto d = ostrel::encoding::utf8_decode(text, i);
                int b = ostrel::encoding::unicode_to_cp1252(d.ch);
                // Gives up on the first character the code page lacks, such as "Ω", and returns
                // the whole text as UTF-8, since a file half in each encoding could not be read
                // back. The second test catches a byte that is not valid UTF-8: it decodes as the
                // replacement character with length 1, while a real one takes three bytes.
                if (b < 0 || (d.ch == ostrel::encoding::REPLACEMENT && d.len == 1 &&
                              static_cast<unsigned char>(text[i]) >= 0x80))
                    return {text, E::Utf8};
                out += static_cast<char>(b);
                i += d.len;
            }
            return {out, enc};
        }
    }
    return {text, std::nullopt};
}

// A schematic is written out anew at each call, while a netlist returns its stored text. Results
// have no text, and callers pass that error on.
ostrel::Expected<std::string, SessionError> content_text(const Content& c) {
    if (const auto* s = std::get_if<sch::Schematic>(&c)) return s->to_text();
    if (const auto* n = std::get_if<NetlistContent>(&c)) return n->text;
    return ostrel::unexpected(SessionError::message_only("results documents have no text"));
}

// Whole seconds and the rest are converted separately: 1500000000 ns gives 1 + 0.5 = 1.5. A clock
// set before the epoch gives 0.
double wall_seconds() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    if (now.count() < 0) return 0.0;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
}

// New entries go to the back and the oldest fall off the front. With a limit of 0 nothing is kept,
// so an undo depth of 0 means there is no undo.
template <class T>
void push_bounded(std::deque<T>& d, T value, std::size_t limit) {
    d.push_back(std::move(value));
    while (d.size() > limit) d.pop_front();
}

}  // namespace

// Gives one spelling per file, for comparing paths. A path that cannot be resolved, such as that
// of a file not yet written, is made absolute by hand instead: "./new.asc" in /work becomes
// /work/new.asc.
fs::path canon(const fs::path& p) {
    std::error_code ec;
    // The form with an error code is used because a missing file is an ordinary case here and must
    // not throw.
    auto c = fs::canonical(p, ec);
    if (!ec) return c;
    if (p.empty()) return p;
    fs::path abs = p;
    if (p.is_relative()) {
        auto cwd = fs::current_path(ec);
        // Without a working directory a relative path cannot be completed, so it is returned as
        // given.
        if (ec) return p;
        abs = cwd / p;
    }
    fs::path out;
    // Only "." is dropped. A ".." stays, because folding it by text could name another place when
    // the part before it is a link.
    for (const auto& part : abs)
        if (part != ".") out /= part;
    // A trailing separator is kept but not doubled.
    if (!abs.empty() && abs.string().back() == '/' && out.string().back() != '/') out += "/";
    return out;
}

// ---- events ----

EventReceiver::~EventReceiver() {
    if (!ch_) return;
    std::lock_guard lock(ch_->mutex);
    // The next emit() sees this mark and takes the channel off the list. The list can hold the
    // channel until then, so the queue is emptied now to free the events.
    ch_->receiver_gone = true;
    ch_->queue.clear();
}

// Never waits for an event. An empty answer can mean nothing yet or nothing more; ended() tells
// the two apart.
std::optional<Event> EventReceiver::try_recv() {
    std::lock_guard lock(ch_->mutex);
    if (ch_->queue.empty()) return std::nullopt;
    Event e = std::move(ch_->queue.front());
    ch_->queue.pop_front();
    return e;
}

std::optional<Event> EventReceiver::recv_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(ch_->mutex);
    // A dropped channel or a departed sender also ends the wait, so a reader does not sit out the
    // full timeout for events that cannot come.
    if (!ch_->ready.wait_for(lock, timeout, [&] { return !ch_->queue.empty() || ch_->dropped || ch_->sender_gone; }))
        return std::nullopt;
    // Woken by the end of the channel, not by an event. Events queued before the end are still
    // handed out first.
    if (ch_->queue.empty()) return std::nullopt;
    Event e = std::move(ch_->queue.front());
    ch_->queue.pop_front();
    return e;
}

bool EventReceiver::dropped() const {
    std::lock_guard lock(ch_->mutex);
    return ch_->dropped;
}

// True only once the queue is drained, so a reader that loops until then still gets the last
// events. dropped() can be true earlier.
bool EventReceiver::ended() const {
    std::lock_guard lock(ch_->mutex);
    return ch_->queue.empty() && (ch_->dropped || ch_->sender_gone);
}

// The list lock is held for the whole pass, so all subscribers see events in the same order. Locks
// are taken list first, then channel; the receiver's methods take only the channel lock, so the
// two cannot wait on each other. The predicate both delivers the event and decides whether the
// channel leaves the list.
void emit(Subscribers& subs, const Event& e) {
    std::lock_guard lock(subs.mutex);
    std::erase_if(subs.channels, [&](const std::shared_ptr<EventChannel>& ch) {
        std::lock_guard cl(ch->mutex);
        if (ch->receiver_gone) return true;
        // With a capacity of 2 and two unread events, a third is not queued: the channel leaves
        // the list, and the reader can still take the two it has.
        if (ch->queue.size() >= ch->capacity) {
            // A subscriber that stopped reading must not hold the session's
            // memory: it is cut off and told so.
            ch->dropped = true;
            ch->ready.notify_all();
            return true;
        }
        ch->queue.push_back(e);
        ch->ready.notify_one();
        return false;
    });
}

// The list and the receiver share the channel. A subscriber gets only events emitted after this
// call.
EventReceiver subscribe(Subscribers& subs, std::size_t capacity) {
    auto ch = std::make_shared<EventChannel>();
    ch->capacity = capacity;
    std::lock_guard lock(subs.mutex);
    subs.channels.push_back(ch);
    return EventReceiver(std::move(ch));
}

// The namespace must be spelled out: inside the class the plain name finds this method and hides
// the free function.
EventReceiver Session::subscribe() const { return ostrel_session::subscribe(*subscribers_, limits_.subscriber_queue); }

void Session::emit(const Event& e) const { ostrel_session::emit(*subscribers_, e); }

// ---- documents ----

Session::Session(config::SessionConfig cfg, SessionLimits limits)
    : Session(std::move(cfg), std::make_shared<JobKeeper>(limits.finished_jobs), limits) {}

// The library is built from config_, because cfg has been moved from by then. This relies on
// config_ being declared before library_, since members are initialized in declaration order.
Session::Session(config::SessionConfig cfg, std::shared_ptr<JobKeeper> jobs, SessionLimits limits)
    : config_(std::move(cfg)),
      library_(std::make_shared<lib::SymbolLibrary>(config_.library_config())),
      subscribers_(std::make_shared<Subscribers>()),
      limits_(limits),
      jobs_(std::move(jobs)) {}

// Does not look for an open document of the same file; open() and create() do that first. The new
// document becomes the active one, and the event goes out once it is in docs_. The stamp and the
// dirty flag are left for the caller to set.
DocId Session::insert_doc(const fs::path& path, FileKind kind, Content content,
                          std::shared_ptr<const results::Results> results) {
    DocId id = next_doc_++;
    Document d;
    d.id = id;
    d.path = path;
    d.kind = kind;
    d.content = std::move(content);
    d.results = std::move(results);
    docs_.emplace(id, std::move(d));
    active_ = id;
    emit(event::DocumentOpened{id, path, kind});
    return id;
}

// Goes from cheap to costly: spelling first, then canonical forms, then device and inode numbers.
// The last step cannot find a document without a stamp, such as one created and never saved.
std::optional<DocId> Session::find(const fs::path& path) const {
    auto c = canon(path);
    for (const auto& [id, d] : docs_)
        if (same_path(d.path, c) || same_path(d.path, path)) return id;
    // A document created at a path that has since come to exist (or that
    // runs through a link) is the same file as its canonical form.
    for (const auto& [id, d] : docs_)
        if (same_path(canon(d.path), c)) return id;
    // Another name of a file a document was read from (a hard link).
    if (auto st = ostrel::fs::file_stamp(c.string()))
        for (const auto& [id, d] : docs_)
            if (d.stamp && d.stamp->dev == st->dev && d.stamp->ino == st->ino) return id;
    return std::nullopt;
}

// An empty or blank reference means the active document, "#12" the open document with id 12, and
// anything else a path, which is opened if need be. Naming an open document brings it up to date
// but does not make it active; opening a file does.
ostrel::Expected<DocId, SessionError> Session::resolve(const std::optional<std::string>& reference) {
    std::string_view ref = reference ? sch::trim(*reference) : std::string_view();
    if (ref.empty()) {
        if (!active_) return ostrel::unexpected(SessionError::no_active());
        standing(*active_);
        return *active_;
    }
    // If the rest is not a number, or no open document has it, the reference goes on to be read as
    // a path, so a file named "#3" can still be reached.
    if (ref.size() > 1 && ref[0] == '#') {
        std::string_view digits = ref.substr(1);
        if (digits[0] == '+') digits.remove_prefix(1);
        std::uint64_t v = 0;
        bool number = !digits.empty();
        for (char c : digits) {
            // Tests for overflow before it happens. With a limit of 255, v = 25 and digit 6, (255
            // - 6) / 10 is 24 and 25 is refused; with digit 5 the bound is 25 and 255 is accepted.
            if (c < '0' || c > '9' || v > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) {
                number = false;
                break;
            }
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (number && docs_.count(v)) {
            standing(v);
            return v;
        }
    }
    fs::path path{std::string(ref)};
    if (auto id = find(path)) {
        standing(*id);
        return *id;
    }
    auto opened = open(path);
    if (!opened) return ostrel::unexpected(opened.error());
    return opened->first;
}

namespace {

// A design file's content with the version of the file it was read from.
struct ReadDesign {
    Content content;
    std::optional<ostrel::fs::FileStamp> stamp;
};

// Shared by open() and follow_file(), so a reloaded file passes the same checks as one opened for
// the first time.
ostrel::Expected<ReadDesign, SessionError> read_design(const fs::path& c, FileKind kind) {
    // Taken before reading: a file changed while it is read is seen as
    // changed at the next look rather than never.
    auto stamp = ostrel::fs::file_stamp(c.string());
    switch (kind) {
        case FileKind::Schematic: {
            auto s = sch::Schematic::read(c.string());
            if (!s) return ostrel::unexpected(SessionError::io(s.error().message()));
            // Edits of a netlist or a symbol read as a sheet would write a schematic over it.
            if (auto refusal = schematic_file_refusal(c, *s)) return ostrel::unexpected(SessionError::message_only(*refusal));
            return ReadDesign{std::move(*s), stamp};
        }
        case FileKind::Netlist: {
            auto bytes = read_bytes(c);
            if (!bytes) return ostrel::unexpected(bytes.error());
            auto decoded = src::decode(*bytes);
            // Remembered so that save() can write the file in the encoding it came in.
            std::optional<src::Encoding> enc = decoded.encoding;
            // Big-endian UTF-16 is decoded but has no writer: saved as UTF-8.
            if (bytes->size() >= 2 && static_cast<unsigned char>((*bytes)[0]) == 0xFE &&
                static_cast<unsigned char>((*bytes)[1]) == 0xFF)
                enc.reset();
            return ReadDesign{NetlistContent{std::move(decoded.text), enc}, stamp};
        }
        default: break;
    }
    return ostrel::unexpected(SessionError::message_only("unsupported file type"));
}

}  // namespace

// The flag returned with the id says whether the document was already open. A file is not opened
// twice: asking again makes its document active and brings it up to date.
ostrel::Expected<std::pair<DocId, bool>, SessionError> Session::open(const fs::path& path) {
    auto c = canon(path);
    if (auto id = find(c)) {
        active_ = *id;
        standing(*id);
        return std::make_pair(*id, true);
    }
    std::error_code ec;
    auto st = fs::status(c, ec);
    if (ec || !fs::exists(st)) return ostrel::unexpected(SessionError::not_found(lib::path_text(c)));
    auto kind = file_kind_of(c);
    if (!kind)
        return ostrel::unexpected(SessionError::message_only(
            "unsupported file type: " + lib::path_text(c) + " (expected .asc, .cir/.net/.sp/.lib/.sub, or .raw)"));
    switch (*kind) {
        case FileKind::Schematic:
        case FileKind::Netlist: {
            auto read = read_design(c, *kind);
            if (!read) return ostrel::unexpected(read.error());
            DocId id = insert_doc(c, *kind, std::move(read->content), nullptr);
            // Ties the document to the version of the file it was read from. Without a stamp
            // follow_file() does not reload it and save() does not check for a newer file.
            docs_.at(id).stamp = read->stamp;
            return std::make_pair(id, false);
        }
        case FileKind::Results: {
            auto r = results::Results::open(c.string());
            if (!r) return ostrel::unexpected(r.error());
            // Held as const and shared, so other holders can keep the results after the document
            // lets go of them. No stamp is set on the document; follow_results() uses the ones
            // kept within the results.
            auto shared = std::make_shared<const results::Results>(std::move(*r));
            return std::make_pair(insert_doc(c, *kind, ResultsContent{}, std::move(shared)), false);
        }
        case FileKind::Symbol:
            return ostrel::unexpected(SessionError::message_only("symbols (.asy) cannot be opened as documents yet"));
    }
    return ostrel::unexpected(SessionError::message_only("unsupported file type"));
}

// ---- what is current ----

void Session::follow_file(Document& x, Standing& out) {
    // Documents without a stamp are not followed: those never saved, and those whose file another
    // holder looks after.
    if (x.kind == FileKind::Results || !x.stamp) return;
    auto now = ostrel::fs::file_stamp(x.path.string());
    // A file gone is written again by the next save; what is held stays.
    if (!now || ostrel::fs::same_file_version(x.stamp, now)) return;
    // Unsaved edits win over the newer file. The change is only noted, and save() then refuses to
    // write over it unless told to.
    if (x.dirty) {
        x.file_changed = true;
        return;
    }
    auto read = read_design(x.path, x.kind);
    if (!read) {
        // Half written, or no longer a design: held as it was, and not
        // saved over.
        x.file_changed = true;
        return;
    }
    std::string what = "reload " + lib::path_text(x.path.filename()) + " (changed on disk)";
    // The content held before goes on the undo stack, so a reload can be undone like an edit. Redo
    // entries followed from the replaced content and are dropped.
    push_bounded(x.undo, HistoryEntry{std::move(x.content), what}, limits_.undo_depth);
    x.redo.clear();
    x.content = std::move(read->content);
    // Without the new stamp each later look would find the same change and reload again.
    x.stamp = read->stamp;
    x.file_changed = false;
    // Moving the revision makes the cached text hash stale and lets stand_of() see that the
    // content may differ from what was run.
    ++x.revision;
    out.reloaded = true;
    log_op(x.id, std::nullopt, std::move(what), std::nullopt);
}

void Session::follow_results(Document& x) {
    if (!x.results || !x.results->path) return;
    const std::string& path = *x.results->path;
    // Both the results file and the log beside it must be unchanged; a new version of either one
    // drops what is held.
    if (ostrel::fs::same_file_version(x.results->state.file_stamp, ostrel::fs::file_stamp(path)) &&
        ostrel::fs::same_file_version(x.results->state.log_stamp, ostrel::fs::file_stamp(results::sibling(path, "log"))))
        return;
    // Another run wrote them since: they are read again when next asked
    // for, and what the session knew of its own last run no longer
    // describes them.
    x.results.reset();
    x.results_hash.reset();
    x.summary.reset();
    x.log.reset();
    x.last_left_results = true;
}

// Gathers the facts that results_freshness() judges. It reads no results and reloads nothing; what
// it knows of the disk record is what the last standing() stored in the document.
ResultsStand Session::stand_of(const Document& x) const {
    ResultsStand s;
    std::error_code ec;
    s.have_results = x.results != nullptr;
    // Results not loaded still count if their file is there.
    if (!s.have_results)
        if (auto p = results_path(x.id)) s.have_results = fs::is_regular_file(*p, ec);
    // A results document is not run or edited, so the remaining facts keep their defaults.
    if (x.kind == FileKind::Results) return s;
    if (auto j = jobs_->latest(x.id))
        if (auto info = jobs_->info(*j); info && info->state == JobState::Running) {
            s.running = true;
            s.job = *j;
        }
    // A run counts whether it is this session's job, one reported through take_runs() or one seen
    // in the record on disk.
    s.running = s.running || x.running_elsewhere || x.disk_writing;
    // The session's own summary goes before the record on disk, which is used only when there is
    // no summary.
    if (x.summary) {
        s.last_status = x.summary->status;
        s.last_left_results = x.last_left_results;
    } else if (x.disk_last_run == RunEnd::Failed || x.disk_last_run == RunEnd::Stopped) {
        // Another process's run that left no results, as its record says.
        s.last_status = *x.disk_last_run == RunEnd::Failed ? RunStatus::Failed : RunStatus::Cancelled;
        s.last_left_results = false;
    }
    if (!x.results && !x.results_hash) {
        // Found on disk and not read yet: taken as of the file (as results()
        // takes them), which edits of the document's own are not.
        s.edited_since = s.have_results && x.dirty;
    } else {
        // An unchanged revision settles it without making the text. Otherwise the hashes decide,
        // so an edit that was undone does not count: results of revision 4, then an edit and its
        // undo, give revision 6 with the same text.
        if (x.results_revision == x.revision && x.results_hash) {
            s.edited_since = false;
        } else if (!x.results_hash) {
            // Results are held but the text they came from is not known, so they are taken as
            // older than the edits.
            s.edited_since = true;
        } else {
            s.edited_since = text_hash(x) != x.results_hash;
        }
    }
    return s;
}

// The hash is kept with the revision it was made for. This holds only while every change of
// content also moves the revision, a rule any new editing method has to keep.
std::optional<std::uint64_t> Session::text_hash(const Document& x) const {
    if (x.hashed && x.hashed->first == x.revision) return x.hashed->second;
    auto t = content_text(x.content);
    if (!t) return std::nullopt;
    x.hashed.emplace(x.revision, ostrel::fs::content_hash(*t));
    return x.hashed->second;
}

// Brings a document up to date before it is used. The order matters: jobs are polled, then the
// file, the results and the disk record are looked at, and the freshness is worked out last from
// the fields those steps set. An unknown id gives an empty answer.
Standing Session::standing(DocId id) {
    poll_jobs();
    // Symbol files are looked at again by what this reader netlists.
    library_->look_again();
    Standing out;
    auto it = docs_.find(id);
    if (it == docs_.end()) return out;
    Document& x = it->second;
    follow_file(x, out);
    follow_results(x);
    // Whether a run writes the results now, and how the last one that left
    // none ended, whoever ran them: the record beside them says.
    if (auto where = results_path(id)) {
        // Two facts are copied into the document so that info() and freshness() can answer later
        // without reading the record again.
        const DataSetState& disk = out.disk.emplace(data_set_state(*where, false));
        x.disk_writing = disk.writing;
        x.disk_last_run = disk.last_run ? std::optional<RunEnd>(disk.last_run->end) : std::nullopt;
    }
    out.file_changed = x.file_changed;
    out.results = results_freshness(stand_of(x));
    return out;
}

// Judges by what is already known and does not follow the file; standing() is the call that
// refreshes first.
std::optional<Freshness> Session::freshness(DocId id) const {
    auto it = docs_.find(id);
    if (it == docs_.end()) return std::nullopt;
    return results_freshness(stand_of(it->second));
}

// A place recorded from an earlier run wins over the one derived from the document's path. The
// path is returned whether or not a file is there.
ostrel::Expected<fs::path, SessionError> Session::results_path(DocId id) const {
    auto d = doc(id);
    if (!d) return ostrel::unexpected(d.error());
    const Document& x = **d;
    if (x.kind == FileKind::Results) return x.path;
    if (x.results_at) return *x.results_at;
    return with_ext(output_base(x.path, std::nullopt), "raw");
}

// Takes in what another holder of the document knows of its runs. The running flag is set at every
// call, even when there is no summary to go with it.
ostrel::Expected<void, SessionError> Session::take_runs(DocId id, const std::optional<RunSummary>& last, bool running) {
    auto d = doc_mut(id);
    if (!d) return ostrel::unexpected(d.error());
    Document& x = **d;
    x.running_elsewhere = running;
    if (!last) return {};
    // What tells one run's summary from the next; its JSON form cannot be
    // made of a path that is not UTF-8, its fields always can.
    std::string text = std::string(run_status_tag(last->status)) + '\n' + std::to_string(last->timing.total_ms) + '\n' +
                       std::to_string(last->points) + '\n' + std::to_string(last->steps) + '\n' +
                       (last->files.raw ? last->files.raw->string() : std::string()) + '\n' + last->error.value_or("");
    // The same run reported again changes nothing, so results loaded since the first report are
    // kept.
    if (text == x.taken_run) return {};
    x.taken_run = std::move(text);
    x.summary = *last;
    x.last_left_results = last->files.raw.has_value() || last->files.store.has_value();
    // Later reads go to where this run wrote its results, which need not be beside the document.
    if (last->files.raw) x.results_at = canon(*last->files.raw);
    // Whatever was held is another run's.
    x.results.reset();
    x.results_hash.reset();
    x.log.reset();
    return {};
}

// Nothing is written here: the document exists only in memory until it is saved, and the path need
// not exist.
ostrel::Expected<DocId, SessionError> Session::create(const fs::path& path, std::string_view text) {
    std::error_code ec;
    fs::path abs = path.empty() ? path : fs::absolute(path, ec);
    if (ec) abs = path;
    // find() also matches other spellings and links, so one file does not get two documents.
    if (find(abs)) return ostrel::unexpected(SessionError::message_only(lib::path_text(abs) + " is already open"));
    auto kind = file_kind_of(abs);
    Content content;
    // A new file starts as its kind, as an edit keeps it.
    if (kind == FileKind::Schematic) {
        // Blank text gives the default sheet. Parsing returns a sheet for any text, so the refusal
        // check that follows decides whether the text was a schematic at all.
        auto s = sch::is_blank(text) ? sch::Schematic::make_default() : sch::Schematic::parse_str(text);
        if (!sch::is_blank(text))
            if (auto refusal = ops::schematic_text_refusal(s, text, true))
                return ostrel::unexpected(SessionError::op(refusal->message()));
        content = std::move(s);
    } else if (kind == FileKind::Netlist) {
        if (auto refusal = ops::netlist_text_refusal(text)) return ostrel::unexpected(SessionError::op(refusal->message()));
        // With no encoding set, the first save writes the text as it stands.
        content = NetlistContent{std::string(text), std::nullopt};
    } else
        return ostrel::unexpected(SessionError::message_only("expected an .asc or netlist path"));
    DocId id = insert_doc(abs, *kind, std::move(content), nullptr);
    // Marked unsaved because there is no file behind it yet. It has no stamp either, so it is not
    // followed on disk.
    docs_.at(id).dirty = true;
    return id;
}

// The pointer leads into docs_ and must not be kept past the closing of the document.
ostrel::Expected<const Document*, SessionError> Session::doc(DocId id) const {
    auto it = docs_.find(id);
    if (it == docs_.end()) return ostrel::unexpected(unknown_doc(id));
    return &it->second;
}

ostrel::Expected<Document*, SessionError> Session::doc_mut(DocId id) {
    auto it = docs_.find(id);
    if (it == docs_.end()) return ostrel::unexpected(unknown_doc(id));
    return &it->second;
}

ostrel::Expected<void, SessionError> Session::set_active(DocId id) {
    if (!docs_.count(id)) return ostrel::unexpected(unknown_doc(id));
    active_ = id;
    return {};
}

ostrel::Expected<DocInfo, SessionError> Session::info(DocId id) const {
    auto d = doc(id);
    if (!d) return ostrel::unexpected(d.error());
    const Document& x = **d;
    // Worked out once so that the results flag and the freshness in one answer agree.
    const ResultsStand stand = stand_of(x);
    return DocInfo{id,         x.path,        x.kind, x.dirty, active_ == id, !x.undo.empty(), !x.redo.empty(),
                   stand.have_results, x.file_changed, results_freshness(stand)};
}

std::vector<DocInfo> Session::documents() const {
    std::vector<DocInfo> out;
    for (const auto& [id, d] : docs_)
        if (auto i = info(id)) out.push_back(std::move(*i));
    return out;
}


ostrel::Expected<std::string, SessionError> Session::text(DocId id) const {
    auto d = doc(id);
    if (!d) return ostrel::unexpected(d.error());
    return content_text((*d)->content);
}

// Goes through apply(), so replacing the whole text can be undone and is logged like any edit.
ostrel::Expected<ops::OpEffect, SessionError> Session::set_text(DocId id, std::string text) {
    return apply(id, ops::op::SetText{std::move(text)});
}

// Takes over the text of another holder. It is not an edit of this session: no undo entry, log
// entry or event is made.
ostrel::Expected<void, SessionError> Session::sync_text(DocId id, std::string_view text, bool dirty) {
    auto d = doc_mut(id);
    if (!d) return ostrel::unexpected(d.error());
    Document& x = **d;
    // The other holder keeps the file and follows it.
    x.stamp.reset();
    if (auto* n = std::get_if<NetlistContent>(&x.content)) {
        // The revision moves only when the text differs, so repeated syncs of the same text do not
        // make results look outdated.
        if (n->text != text) {
            n->text = std::string(text);
            ++x.revision;
        }
    } else if (auto* s = std::get_if<sch::Schematic>(&x.content)) {
        // Compared in written form, as the document holds a parsed sheet and not the text it came
        // from.
        if (s->to_text() != text) {
            *s = sch::Schematic::parse_str(text);
            ++x.revision;
        }
    } else {
        return ostrel::unexpected(SessionError::message_only("results documents have no text"));
    }
    x.dirty = dirty;
    return {};
}

ostrel::Expected<void, SessionError> Session::sync_schematic(DocId id, sch::Schematic content, bool dirty) {
    auto d = doc_mut(id);
    if (!d) return ostrel::unexpected(d.error());
    Document& x = **d;
    auto* s = std::get_if<sch::Schematic>(&x.content);
    if (!s) return ostrel::unexpected(SessionError::message_only("only a schematic takes a schematic document"));
    *s = std::move(content);
    x.stamp.reset();
    // Moved without comparing. If the sheet is in fact the same, the hash comparison in stand_of()
    // still finds its results current.
    ++x.revision;
    x.dirty = dirty;
    return {};
}

ostrel::Expected<void, SessionError> Session::sync_dirty(DocId id, bool dirty) {
    auto d = doc_mut(id);
    if (!d) return ostrel::unexpected(d.error());
    (*d)->stamp.reset();
    (*d)->dirty = dirty;
    return {};
}

ostrel::Expected<fs::path, SessionError> Session::save(DocId id, const std::optional<fs::path>& to, bool overwrite) {
    // Looks at the file first: a document without edits takes over a newer version before it is
    // written, and one with edits is marked as changed on disk.
    standing(id);
    auto d = doc_mut(id);
    if (!d) return ostrel::unexpected(d.error());
    Document& x = **d;
    fs::path target = to ? *to : x.path;
    // The check applies only when writing over the file the document was read from; saving
    // elsewhere or asking to overwrite passes it by. A file that is gone has no stamp and is
    // written again.
    if (x.stamp && !overwrite && (!to || same_path(canon(target), x.path))) {
        auto now = ostrel::fs::file_stamp(target.string());
        if (now && !ostrel::fs::same_file_version(x.stamp, now))
            return ostrel::unexpected(SessionError::message_only(
                lib::path_text(x.path) +
                " was changed on disk since this document read it; it was not saved, so that the newer file is "
                "not overwritten; close and open it again to take the file's version, or save it with \"overwrite\": true "
                "to replace the file with this document"));
    }
    if (auto* s = std::get_if<sch::Schematic>(&x.content)) {
        // Written under a temporary name and renamed into place.
        if (auto w = s->save(target.string()); !w) return ostrel::unexpected(SessionError::io(w.error().message()));
    } else if (auto* n = std::get_if<NetlistContent>(&x.content)) {
        auto [bytes, written_as] = encode_netlist(n->text, n->encoding);
        if (auto w = ostrel::fs::write_file_atomic(target.string(), bytes); !w)
            return ostrel::unexpected(SessionError::io(w.error().message()));
        // If the text no longer fitted its encoding, the document is UTF-8 from here on.
        n->encoding = written_as;
    } else {
        return ostrel::unexpected(SessionError::message_only("results documents cannot be saved"));
    }
    // Reached only after a successful write, so a failed save leaves the path, stamp and dirty
    // flag alone. The path is made canonical now that the file exists, and saving under another
    // name moves the document there.
    x.path = canon(target);
    x.dirty = false;
    // Taken after writing, so that the session's own save is not later seen as a change on disk.
    x.stamp = ostrel::fs::file_stamp(x.path.string());
    x.file_changed = false;
    emit(event::DocumentSaved{id, x.path});
    return x.path;
}

// Unsaved edits and the undo history go with the document; nothing is written.
ostrel::Expected<void, SessionError> Session::close(DocId id) {
    auto it = docs_.find(id);
    if (it == docs_.end()) return ostrel::unexpected(unknown_doc(id));
    docs_.erase(it);
    // When the active document closes, the last one in docs_ takes its place, or none if that was
    // the only one.
    if (active_ == id) active_ = docs_.empty() ? std::nullopt : std::optional<DocId>(docs_.rbegin()->first);
    emit(event::DocumentClosed{id});
    return {};
}

// ---- edits ----

namespace {

// A refused operation may leave a schematic partly changed, so callers must keep a copy or work on
// one: apply() restores its snapshot and trial() edits a throwaway.
ostrel::Expected<ops::OpEffect, SessionError> apply_to(Content& content, const ops::Operation& op,
                                                       sch::library::SymbolLibrary& library,
                                                       const std::optional<fs::path>& folder) {
    if (auto* s = std::get_if<sch::Schematic>(&content)) {
        auto r = ops::apply_schematic(*s, op, library, folder);
        if (!r) return ostrel::unexpected(SessionError::op(r.error().message()));
        return std::move(*r);
    }
    if (auto* n = std::get_if<NetlistContent>(&content)) {
        auto r = ops::apply_text(n->text, op);
        if (!r) return ostrel::unexpected(SessionError::op(r.error().message()));
        // Checked on the new text before it is stored, so a refusal here leaves the held netlist
        // as it was.
        if (auto refusal = ops::netlist_text_refusal(r->first)) return ostrel::unexpected(SessionError::op(refusal->message()));
        n->text = std::move(r->first);
        return std::move(r->second);
    }
    return ostrel::unexpected(SessionError::message_only("results documents cannot be edited"));
}

std::optional<fs::path> folder_of(const Document& d) {
    if (d.path.has_parent_path()) return d.path.parent_path();
    return std::nullopt;
}

}  // namespace

ostrel::Expected<ops::OpEffect, SessionError> Session::apply(DocId id, const ops::Operation& op) {
    auto library = library_;
    auto d = doc_mut(id);
    if (!d) return ostrel::unexpected(d.error());
    Document& x = **d;
    // Serves twice: it restores the content if the edit is refused and becomes the undo entry if
    // it is accepted.
    Content snapshot = x.content;
    auto effect = apply_to(x.content, op, *library, folder_of(x));
    if (!effect) {
        // Whatever a refused edit touched is undone: the revision, which
        // readers trust for the content, did not move.
        x.content = std::move(snapshot);
        return ostrel::unexpected(effect.error());
    }
    push_bounded(x.undo, HistoryEntry{std::move(snapshot), effect->description}, limits_.undo_depth);
    // A new edit starts from the present content, so the entries that could be redone no longer
    // follow from it.
    x.redo.clear();
    x.dirty = true;
    ++x.revision;
    log_op(id, op, effect->description, *effect);
    return effect;
}

// Runs the operations in turn on a copy, each seeing the effect of those before it, and returns
// the index and error of the first one refused. The document, its history and its revision are
// untouched. An unknown document is reported at index 0.
std::optional<Session::BatchFailure> Session::trial(DocId id, const std::vector<ops::Operation>& ops) const {
    auto d = doc(id);
    if (!d) return BatchFailure{0, d.error()};
    Content work = (*d)->content;
    const auto folder = folder_of(**d);
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (auto effect = apply_to(work, ops[i], *library_, folder); !effect) return BatchFailure{i, effect.error()};
    return std::nullopt;
}

ostrel::Expected<std::string, SessionError> Session::step_history(DocId id, bool undo) {
    auto d = doc_mut(id);
    if (!d) return ostrel::unexpected(d.error());
    Document& x = **d;
    auto& from = undo ? x.undo : x.redo;
    auto& to = undo ? x.redo : x.undo;
    if (from.empty()) return ostrel::unexpected(SessionError::message_only(undo ? "nothing to undo" : "nothing to redo"));
    HistoryEntry entry = std::move(from.back());
    from.pop_back();
    // Swapping lets one entry serve both ways. With content B and an undo entry holding A, undo
    // makes A current and leaves B in the entry, which moves to the redo stack under the same
    // description.
    std::swap(x.content, entry.snapshot);
    std::string text = (undo ? "undo " : "redo ") + entry.description;
    push_bounded(to, std::move(entry), limits_.undo_depth);
    // Set even if this step returns to the saved content. The revision also goes up on undo, never
    // back, so one number does not stand for two different contents.
    x.dirty = true;
    ++x.revision;
    log_op(id, std::nullopt, text, std::nullopt);
    return text;
}

ostrel::Expected<std::string, SessionError> Session::undo(DocId id) { return step_history(id, true); }
ostrel::Expected<std::string, SessionError> Session::redo(DocId id) { return step_history(id, false); }

void Session::log_op(DocId id, std::optional<ops::Operation> op, std::string description,
                     std::optional<ops::OpEffect> effect) {
    // One counter serves all documents, and the log entry and its event carry the same number, so
    // a listener can match them.
    std::uint64_t seq = next_seq_++;
    // The description is copied into the log here because the event below takes the original.
    push_bounded(op_log_, OpLogEntry{seq, id, std::move(op), description, wall_seconds()}, limits_.op_log);
    emit(event::DocumentChanged{id, seq, std::move(description), std::move(effect)});
}

ostrel::Expected<std::vector<diag::Diagnostic>, SessionError> Session::check(DocId id) const {
    auto work = check_work(id);
    if (!work) return ostrel::unexpected(work.error());
    return (*work)();
}

// The work holds the text, path and configuration by value and shares the library, so it can run
// after the document has changed. The text comes from memory, so unsaved edits are checked too.
ostrel::Expected<Session::CheckWork, SessionError> Session::check_work(DocId id) const {
    auto d = doc(id);
    if (!d) return ostrel::unexpected(d.error());
    auto t = content_text((*d)->content);
    if (!t) return ostrel::unexpected(t.error());
    // The library is shared by design: it guards its own caches.
    library_->look_again();
    return CheckWork([path = (*d)->path, text = std::move(*t), cfg = config_, library = library_] {
        return pipeline::check(path, text, cfg, *library);
    });
}

// ---- JSON forms ----

Json to_json(const DocInfo& d) {
    Json o = Json::object();
    o["id"] = d.id;
    o["path"] = lib::path_text(d.path);
    o["kind"] = file_kind_tag(d.kind);
    o["dirty"] = d.dirty;
    o["active"] = d.active;
    o["can_undo"] = d.can_undo;
    o["can_redo"] = d.can_redo;
    o["has_results"] = d.has_results;
    // Present only when true, and the freshness only when there is one; readers must take a
    // missing key as "no" or "not known".
    if (d.file_changed) o["file_changed"] = true;
    if (d.freshness) o["freshness"] = to_json(*d.freshness);
    return o;
}

Json to_json(const OpLogEntry& e) {
    Json o = Json::object();
    o["seq"] = e.seq;
    o["doc"] = e.doc;
    // Null for undo, redo and reloads, which are logged without an operation.
    o["op"] = e.op ? ops::to_json(*e.op) : Json(nullptr);
    o["description"] = e.description;
    o["time"] = e.time;
    return o;
}

Json to_json(const Event& e) {
    Json o = Json::object();
    std::visit(
        [&](const auto& ev) {
            using E = std::decay_t<decltype(ev)>;
            if constexpr (std::is_same_v<E, event::DocumentOpened>) {
                o["event"] = "document_opened";
                o["doc"] = ev.doc;
                o["path"] = lib::path_text(ev.path);
                o["kind"] = file_kind_tag(ev.kind);
            } else if constexpr (std::is_same_v<E, event::DocumentClosed>) {
                o["event"] = "document_closed";
                o["doc"] = ev.doc;
            } else if constexpr (std::is_same_v<E, event::DocumentChanged>) {
                o["event"] = "document_changed";
                o["doc"] = ev.doc;
                o["seq"] = ev.seq;
                o["description"] = ev.description;
                // Null when the change came from undo, redo or a reload.
                o["effect"] = ev.effect ? ops::to_json(*ev.effect) : Json(nullptr);
            } else if constexpr (std::is_same_v<E, event::DocumentSaved>) {
                o["event"] = "document_saved";
                o["doc"] = ev.doc;
                o["path"] = lib::path_text(ev.path);
            } else if constexpr (std::is_same_v<E, event::JobStarted>) {
                o["event"] = "job_started";
                o["job"] = ev.job;
                o["doc"] = ev.doc;
            } else if constexpr (std::is_same_v<E, event::JobProgress>) {
                // Progress names only its job; a listener finds the document from the job_started
                // event with the same job number.
                o["event"] = "job_progress";
                o["job"] = ev.job;
                o["fraction"] = ostrel::json_map::number(ev.fraction);
                o["x"] = ostrel::json_map::number(ev.x);
            } else {
                // The last branch takes whatever is not named above, so a new event type needs its
                // own branch before this one.
                o["event"] = "job_finished";
                o["job"] = ev.job;
                o["doc"] = ev.doc;
                o["status"] = run_status_tag(ev.status);
            }
        },
        e);
    return o;
}

}  // namespace ostrel_session
