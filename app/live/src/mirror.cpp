// The live backend's mirror of the window: the snapshot records, sync, and
// the look-ups that pick the document a tool works on.
#include <algorithm>
#include <chrono>
#include <charconv>
#include <system_error>

#include "ostrel_live/live.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/file_stamp.hpp"
#include "ostrel_support/json_map.hpp"

namespace ostrel_mcp::live {

namespace jm = ostrel::json_map;

namespace {

// Joined directly to the session's own instructions, hence the leading space.
constexpr std::string_view LIVE_INSTRUCTIONS =
    " Attached to the running Velmora app: tools work on its open documents, edits show on its canvas (undoable "
    "there) and runs show their waveforms in it.";

// Only the key is required, as sync maps documents by it. sync has its own handling for a missing
// path, text, schematic or revision.
jm::Status read_fe_doc(const Json& v, FeDoc& d) {
    return jm::Fields("struct FeDoc")
        .required("key", d.key)
        .optional("path", d.path)
        .optional("kind", d.kind)
        .optional("dirty", d.dirty)
        .optional("canUndo", d.canUndo)
        .optional("canRedo", d.canRedo)
        .optional("text", d.text)
        .optional("readOnly", d.readOnly)
        .optional("revision", d.revision)
        .optional("schematic", d.schematic)
        .read(v);
}

jm::Status read_offered(const Json& v, FeOffered& o) {
    return jm::Fields("struct FeOffered").required("path", o.path).optional("title", o.title).read(v);
}

// Library settings alike whatever the order of their keys: the window's
// answers do not keep one, and a new mirror drops every document and job.
bool same_settings(const Json& a, const Json& b) {
    // Parsing into nlohmann::json sorts object keys, so {"a":1,"b":2} equals {"b":2,"a":1}. The
    // order inside arrays still counts.
    return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

}  // namespace

jm::Status read(const Json& v, FeDoc& d) { return read_fe_doc(v, d); }
jm::Status read(const Json& v, FeOffered& o) { return read_offered(v, o); }

ostrel::Expected<Snapshot, std::string> read_snapshot(const Json& v) {
    Snapshot s;
    // Settings missing from the answer stay a JSON null, which same_settings can compare like any
    // other value.
    s.lib = nullptr;
    auto st = jm::Fields("struct Snapshot")
                  .optional("page", s.page)
                  .optional("active", s.active)
                  .add("lib", false,
                       [&s](const Json& x) {
                           s.lib = x;
                           return jm::Status{};
                       })
                  .optional("docs", s.docs)
                  .optional("offer", s.offer)
                  .read(v);
    if (!st) return ostrel::unexpected(st.error().message());
    return s;
}

// Reads a document id written as "#" and digits, with one optional plus sign: "#12" gives 12 and
// "#+7" gives 7. "#", "#+", "#1a" and a number too large for 64 bits give nothing, and callers
// then treat the text as a path.
std::optional<std::uint64_t> doc_number(std::string_view text) {
    if (text.size() < 2 || text[0] != '#') return std::nullopt;
    std::string_view digits = text.substr(1);
    // std::from_chars does not accept a leading plus, so it is taken off first. "#+" leaves no
    // digits, which the next test catches.
    if (digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// Refuses a call whose path or save_as names a file the window is still offering to restore. Both
// sides go through canon, so different spellings of one path match.
std::optional<std::string> offer_refusal(const std::vector<FeOffered>& offer, const Json& args) {
    if (offer.empty()) return std::nullopt;
    std::vector<std::string> named;
    for (auto key : {"path", "save_as"}) {
        auto given = backend::str_arg(args, key);
        // Only absolute paths are compared; an id such as "#3" or a relative path is passed over.
        if (!given || given->empty() || (*given)[0] != '/') continue;
        const fs::path p = sess::canon(fs::path(*given));
        for (const auto& o : offer) {
            // The user sees the title, so it is preferred. A name that both arguments lead to is
            // listed once.
            const std::string& name = o.title.empty() ? o.path : o.title;
            if (sess::canon(fs::path(o.path)) == p && std::find(named.begin(), named.end(), name) == named.end())
                named.push_back(name);
        }
    }
    if (named.empty()) return std::nullopt;
    std::string list;
    for (const auto& n : named) list += (list.empty() ? "" : ", ") + n;
    return "the window is asking the user whether to restore unsaved changes of " + list +
           "; call again once they have answered";
}

// Tells the window which revisions the mirror has, so it can leave out sheets that did not change.
// A document at revision 4 goes out as "held":{"k1":4}. The page is named too, because revisions
// count only within one page.
Json HeldRevisions::request() const {
    Json held = Json::object();
    for (const auto& [key, revision] : by_key_) held[key] = revision;
    Json out = Json::object();
    if (page_) out["page"] = *page_;
    out["held"] = std::move(held);
    return out;
}

// Both a test and a reset: when the page differs, the new one is stored and the held revisions are
// dropped, so asking again with the same page returns false.
bool HeldRevisions::from_page(const std::optional<std::string>& page) {
    if (page == page_) return false;
    page_ = page;
    by_key_.clear();
    return true;
}

// A sheet that came without a revision cannot be recognised later, so its entry is removed and the
// next request does not claim it.
void HeldRevisions::took(const std::string& key, std::optional<std::uint64_t> revision) {
    if (revision)
        by_key_[key] = *revision;
    else
        by_key_.erase(key);
}

void HeldRevisions::forget(const std::string& key) { by_key_.erase(key); }

// True only when the key is held and the revision is the same; a missing revision never matches.
bool HeldRevisions::still(const std::string& key, std::optional<std::uint64_t> revision) const {
    auto it = by_key_.find(key);
    return it != by_key_.end() && revision == it->second;
}

LiveBackend::LiveBackend(std::shared_ptr<Frontend> frontend, std::shared_ptr<sess::JobKeeper> jobs)
    : frontend_(std::move(frontend)),
      // A run waits on the window, which no stop reaches once the bridge is
      // gone: closing lets it finish unseen.
      jobs_(jobs ? std::move(jobs) : std::make_shared<sess::JobKeeper>(sess::SessionLimits{}.finished_jobs, false)),
      subscribers_(std::make_shared<sess::Subscribers>()) {
    // Stands in until the first sync: lib_ is still unset then, so that sync builds a session from
    // the window's settings. jobs_ is handed on to each such session, so the job keeper stays the
    // same.
    session_ = std::make_shared<backend::SessionBackend>(sess::config::SessionConfig::builtin_only(), jobs_);
}

LiveBackend::~LiveBackend() {
    // Subscribers learn that nothing more will come.
    std::lock_guard lock(subscribers_->mutex);
    for (auto& ch : subscribers_->channels) {
        // The flag is set under the channel's own mutex, so a reader that has just checked it and
        // is about to wait does not miss the wake-up.
        std::lock_guard cl(ch->mutex);
        ch->sender_gone = true;
        ch->ready.notify_all();
    }
}

std::optional<std::string> LiveBackend::instructions() const {
    return session_->instructions().value_or("") + std::string(LIVE_INSTRUCTIONS);
}

std::unique_ptr<EventStream> LiveBackend::subscribe() {
    return backend::event_stream(sess::subscribe(*subscribers_, sess::SessionLimits{}.subscriber_queue));
}

// Turns null arguments into an empty object before dispatch, and an error text from call into an
// error result.
ToolResult LiveBackend::call_tool(std::string_view name, Json arguments, Notifier& notifier) {
    if (arguments.is_null()) arguments = Json::object();
    auto r = call(name, arguments, notifier);
    if (!r) return backend::err(r.error());
    return std::move(*r);
}

// Asks with the held revisions, so the answer may lack sheets the mirror already has. Nothing is
// stored here; sync decides what to keep.
ostrel::Expected<Snapshot, std::string> LiveBackend::take_snapshot() {
    auto answer = frontend_->request("snapshot", held_.request(), REQUEST_LIMIT);
    if (!answer && answer.error() == PAGE_STOPPED)
        return ostrel::unexpected(std::string(PAGE_STOPPED) +
                                  ": nothing was changed. The window was reloaded: call list_designs, then again");
    if (!answer) return ostrel::unexpected(answer.error());
    auto snap = read_snapshot(*answer);
    if (!snap) return ostrel::unexpected("bad snapshot from the app: " + snap.error());
    return snap;
}

// Empties the session, the key map and the held revisions together. If revisions outlived the
// documents, the next request would claim sheets the mirror no longer has and the window would
// leave them out.
void LiveBackend::forget_documents() {
    sess::Session& s = session();
    for (const auto& info : s.documents()) (void)s.close(info.id);
    docs_.clear();
    held_.clear();
    // Jobs name documents of the old mirror; their ids mean nothing now.
    // The window's own runs belong to no document and go on.
    jobs_->clear_documents();
}

// Brings the mirror in step with the window: takes a snapshot, starts over on a new page or new
// library settings, maps each document to an id and updates its content, then closes what the
// window no longer has. If the first request fails, the mirror stays as it was.
ostrel::Expected<void, std::string> LiveBackend::sync() {
    auto snap = take_snapshot();
    if (!snap) return ostrel::unexpected(snap.error());

    // The window's page loaded again numbers its documents and revisions
    // afresh: nothing held stands for its documents, and its keys must not
    // reach the old page's. New library settings make a new mirror.
    const bool new_page = held_.from_page(snap->page);
    // Has to be worked out before lib_ is overwritten below. An unset lib_, as on the first sync,
    // counts as new settings.
    const bool new_lib = !lib_ || !same_settings(*lib_, snap->lib);
    if (new_lib) {
        session_ = std::make_shared<backend::SessionBackend>(frontend_->config(snap->lib), jobs_);
        lib_ = snap->lib;
    }
    if (new_page || new_lib) {
        // Marks the ids given so far as belonging to the old page. If the highest was 7, stale_id
        // answers an unknown "#5" with the reload message but lets "#8" through.
        if (new_page) reloaded_upto_ = given_;
        forget_documents();
        // The window left out sheets it was told were held: now nothing is,
        // and it is asked again for every document.
        auto left_out = [](const FeDoc& d) { return d.revision && !d.schematic; };
        // A revision without a schematic marks a sheet that was left out. The revisions have been
        // dropped by now, so the second request claims nothing.
        if (std::any_of(snap->docs.begin(), snap->docs.end(), left_out)) {
            snap = take_snapshot();
            if (!snap) return ostrel::unexpected(snap.error());
            // The second answer must come from the same page and library, as the session was set
            // up for the first; otherwise the call ends here with an error.
            if (held_.from_page(snap->page) || !same_settings(*lib_, snap->lib))
                return ostrel::unexpected(std::string("the app changed while it was read; try again"));
        }
    }
    sess::Session& s = session();

    // Ids met in this snapshot. Whatever the session or docs_ holds beyond these is removed after
    // the loop.
    std::set<sess::DocId> seen;
    for (FeDoc& d : snap->docs) {
        // Documents without a path, symbol files and files of unknown kind are not mirrored, so
        // they get no id.
        if (!d.path || d.path->empty()) continue;
        const std::string& path = *d.path;
        auto kind = sess::file_kind_of(fs::path(path));
        if (!kind || *kind == sess::FileKind::Symbol) continue;

        std::optional<sess::DocId> id;
        if (auto it = docs_.find(d.key); it != docs_.end()) {
            // A key keeps its id only while it names the same path and the session still has the
            // document. If "k1" moves from /a.asc to /b.asc, the document for /a.asc is closed and
            // an id for /b.asc is found or made below.
            if (fs::path(it->second.path) == fs::path(path) && s.doc(it->second.id)) {
                id = it->second.id;
            } else {
                (void)s.close(it->second.id);
                docs_.erase(it);
                held_.forget(d.key);
            }
        }
        // The session may know the file under another key or from an earlier call; reusing that
        // document keeps its id and avoids a second copy.
        if (!id) id = s.find(fs::path(path));
        // A new schematic is built from the window's sheet and not from disk, so unsaved edits are
        // included. Resetting d.schematic keeps the moved-from sheet out of the update below.
        if (!id && d.schematic && *kind == sess::FileKind::Schematic) {
            id = s.insert_doc(sess::canon(fs::path(path)), *kind, std::move(*d.schematic), nullptr);
            d.schematic.reset();
            held_.took(d.key, d.revision);
        }
        if (!id) {
            // Results files, and documents that came without text, are read from disk. One that
            // cannot be opened is left out of the mirror and the others go on.
            if (*kind == sess::FileKind::Results || !d.text) {
                auto opened = s.open(fs::path(path));
                if (!opened) continue;
                id = opened->first;
            } else {
                auto created = s.create(fs::path(path), *d.text);
                if (!created) continue;
                id = *created;
            }
        }
        docs_[d.key] = Mapped{*id, path};
        given_ = std::max(given_, *id);
        // Content comes as a sheet, as text, or not at all. A sheet's revision is recorded only if
        // the session took it; otherwise it is forgotten, so that the next request brings the
        // sheet again.
        if (d.schematic) {
            if (s.sync_schematic(*id, std::move(*d.schematic), d.dirty))
                held_.took(d.key, d.revision);
            else
                held_.forget(d.key);
            d.schematic.reset();
        } else if (d.text) {
            held_.forget(d.key);
            (void)s.sync_text(*id, *d.text, d.dirty);
        } else if (held_.still(d.key, d.revision)) {
            // Nothing came: the window's sheet is the one held.
            (void)s.sync_dirty(*id, d.dirty);
        } else {
            // No content came and the revision is not the held one, so the mirror's copy cannot be
            // vouched for; forgetting it makes the window send the sheet next time.
            held_.forget(d.key);
        }
        seen.insert(*id);

        // The window's runs of the design: where the latest wrote its
        // results (its "Results folder"), how it ended, whether one goes on.
        // What the mirror holds of them is then asked whether it is current.
        if (*kind != sess::FileKind::Results)
            (void)s.take_runs(*id, frontend_->last_summary(path), frontend_->progress(path).has_value());
        s.standing(*id);
    }

    for (const auto& info : s.documents()) {
        if (seen.count(info.id)) continue;
        (void)s.close(info.id);
    }
    for (auto it = docs_.begin(); it != docs_.end();) {
        if (seen.count(it->second.id)) {
            ++it;
        } else {
            // Done before the erase, which destroys the key that it->first refers to.
            held_.forget(it->first);
            it = docs_.erase(it);
        }
    }
    if (snap->active)
        if (auto it = docs_.find(*snap->active); it != docs_.end()) (void)s.set_active(it->second.id);
    // Stored last, after the loop has moved the schematics out. The look-ups below use it for
    // keys, paths and flags.
    snapshot_ = std::move(*snap);
    return {};
}

namespace {

std::string trimmed(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// Finds the document a tool works on, opening it in the window if need be. No path, or a blank
// one, means the active design. Otherwise the text is tried as an id, then as the path of an open
// document, and last the window is asked to open it. That last step runs sync, so pointers taken
// from the snapshot before this call must not be used after it.
ostrel::Expected<sess::DocId, std::string> LiveBackend::resolve_live(const Json& args) {
    auto given = backend::str_arg(args, "path");
    if (!given || trimmed(*given).empty()) {
        if (auto a = active()) return *a;
        return ostrel::unexpected(std::string("no active design"));
    }
    const std::string& text = *given;
    if (auto n = doc_number(text))
        for (const auto& [key, m] : docs_)
            if (m.id == *n) return *n;
    // Calls session() anew each time, because the sync between the two uses may have replaced the
    // session. A document counts only if docs_ has it too.
    auto look = [&]() -> std::optional<sess::DocId> {
        auto id = session().find(fs::path(text));
        if (!id) return std::nullopt;
        for (const auto& [key, m] : docs_)
            if (m.id == *id) return id;
        return std::nullopt;
    };
    if (auto id = look()) return *id;
    Json params = Json::object();
    params["path"] = text;
    if (auto r = frontend_->request("open", std::move(params), REQUEST_LIMIT); !r) return ostrel::unexpected(r.error());
    if (auto s = sync(); !s) return ostrel::unexpected(s.error());
    if (auto id = look()) return *id;
    return ostrel::unexpected(text + " could not be opened in the app");
}

// Tells an id lost in a reload from one that was never given. An id at or below reloaded_upto_
// that a current document carries is accepted as usual.
std::optional<std::string> LiveBackend::stale_id(const Json& args) const {
    auto given = backend::str_arg(args, "path");
    auto n = given ? doc_number(trimmed(*given)) : std::nullopt;
    if (!n || *n > reloaded_upto_) return std::nullopt;
    for (const auto& [key, m] : docs_)
        if (m.id == *n) return std::nullopt;
    return std::string("the window was reloaded; call list_designs");
}

// Gives the id for work on the mirror and the key for requests to the window. Read-only documents
// are refused here, before the mirror is changed.
ostrel::Expected<std::pair<sess::DocId, std::string>, std::string> LiveBackend::editable(const Json& args) {
    auto id = resolve_live(args);
    if (!id) return ostrel::unexpected(id.error());
    auto key = key_of(*id);
    if (!key) return ostrel::unexpected(std::string("document is not open in the app"));
    if (const FeDoc* d = fe_doc(*id); d && d->readOnly)
        return ostrel::unexpected(std::string("this document is read-only in the app"));
    return std::make_pair(*id, *key);
}

std::optional<sess::DocId> LiveBackend::find_open(const std::string& path) const {
    auto id = session().find(fs::path(path));
    if (!id) return std::nullopt;
    for (const auto& [key, m] : docs_)
        if (m.id == *id) return id;
    return std::nullopt;
}

// Gives nothing when the window has no active document or when the active one is of a kind sync
// does not mirror.
std::optional<sess::DocId> LiveBackend::active() const {
    if (!snapshot_.active) return std::nullopt;
    auto it = docs_.find(*snapshot_.active);
    if (it == docs_.end()) return std::nullopt;
    return it->second.id;
}

std::optional<std::string> LiveBackend::key_of(sess::DocId id) const {
    for (const auto& [key, m] : docs_)
        if (m.id == id) return key;
    return std::nullopt;
}

// The pointer leads into snapshot_, so it holds only until the next sync replaces that.
const FeDoc* LiveBackend::fe_doc(sess::DocId id) const {
    auto key = key_of(id);
    if (!key) return nullptr;
    for (const FeDoc& d : snapshot_.docs)
        if (d.key == *key) return &d;
    return nullptr;
}

// Combines two sources: path, dirty flag and undo state come from the window, which owns them,
// while kind, results and freshness come from the session.
std::optional<sess::DocInfo> LiveBackend::info(sess::DocId id) const {
    const FeDoc* d = fe_doc(id);
    if (!d) return std::nullopt;
    auto si = session().info(id);
    if (!si) return std::nullopt;
    sess::DocInfo out;
    out.id = id;
    out.path = d->path ? fs::path(*d->path) : fs::path();
    out.kind = si->kind;
    out.dirty = d->dirty;
    out.can_undo = d->canUndo;
    out.can_redo = d->canRedo;
    out.active = active() == id;
    out.has_results = si->has_results;
    out.file_changed = si->file_changed;
    out.freshness = si->freshness;
    return out;
}

// saved has three states: empty when no save was asked for, true when the file's stamp changed,
// and false when it did not.
std::string unanswered_change(std::string_view what, const std::string& file, std::optional<bool> saved) {
    std::string out(PAGE_STOPPED);
    out += ": the " + std::string(what) + " was sent";
    if (!saved)
        out += " but not saved; it is kept only if the user restores the window's unsaved changes";
    else if (*saved)
        out += " and " + file + " was saved (the file changed on disk since)";
    else
        out += " but " + file + " was not saved; it is kept only if the user restores the window's unsaved changes";
    return out + ". The window was reloaded: read the design again (list_designs) before going on";
}

// Sends a change and, if the page stopped before answering, works out from the file on disk
// whether the save took place. Replies and other errors are passed on as they are.
ostrel::Expected<Json, std::string> LiveBackend::change(std::string_view method, std::string_view what,
                                                        const std::string& key, Json params, bool save) {
    std::string file;
    if (auto it = docs_.find(key); it != docs_.end()) file = it->second.path;
    // Taken before the request, as it is the only record of the file's earlier state. Without a
    // save there is nothing to compare.
    const auto before = save && !file.empty() ? ostrel::fs::file_stamp(file) : std::nullopt;
    auto r = frontend_->request(method, std::move(params), REQUEST_LIMIT);
    if (r || r.error() != PAGE_STOPPED) return r;
    std::optional<bool> saved;
    if (save) saved = !file.empty() && !ostrel::fs::same_file_version(before, ostrel::fs::file_stamp(file));
    return ostrel::unexpected(unanswered_change(what, file.empty() ? std::string("the document") : file, saved));
}

// Sends the steps as one "apply" request and returns what the window says about saving, or null if
// it says nothing.
ostrel::Expected<Json, std::string> LiveBackend::commit(const std::string& key, Json steps, bool save) {
    Json params = Json::object();
    params["key"] = key;
    params["steps"] = std::move(steps);
    params["save"] = save;
    auto r = change("apply", "edit", key, std::move(params), save);
    if (!r) return ostrel::unexpected(r.error());
    if (r->is_object())
        if (auto it = r->find("saved"); it != r->end()) return *it;
    return Json(nullptr);
}

ostrel::Expected<Json, std::string> LiveBackend::step(sess::DocId id, const std::string& label) {
    auto d = session().doc(id);
    if (!d) return ostrel::unexpected(d.error().message());
    // The mirror now differs from the sheet the window has at the held revision. Were it still
    // claimed, the window could leave the sheet out, and a change it never accepted would stay in
    // the mirror.
    if (auto key = key_of(id)) held_.forget(*key);
    // A step carries the full content after the change, not a difference: the sheet as JSON for a
    // schematic, plain text for other documents.
    if (const auto* sch = std::get_if<ostrel_schematic::Schematic>(&(*d)->content))
        return Json{{"label", label}, {"schematic", ostrel_schematic::to_json(*sch)}};
    auto text = session().text(id);
    if (!text) return ostrel::unexpected(text.error().message());
    return Json{{"label", label}, {"text", std::move(*text)}};
}

void LiveBackend::log_op(sess::DocId id, std::optional<sess::ops::Operation> op, std::string description) {
    sess::OpLogEntry e;
    // Numbers start at 1 and follow the length of the log, so they stay without gaps as long as
    // entries are only appended.
    e.seq = op_log_.size() + 1;
    e.doc = id;
    e.op = std::move(op);
    e.description = std::move(description);
    auto since = std::chrono::system_clock::now().time_since_epoch();
    e.time = since.count() < 0 ? 0.0 : std::chrono::duration<double>(since).count();
    // Sent before the entry is moved into the log, because the event still reads its description.
    sess::emit(*subscribers_, sess::Event{sess::event::DocumentChanged{id, e.seq, e.description, std::nullopt}});
    op_log_.push_back(std::move(e));
}

Json LiveBackend::check_json(sess::DocId id) const {
    const auto keep = session_;
    return keep->check_json(id);
}

}  // namespace ostrel_mcp::live
