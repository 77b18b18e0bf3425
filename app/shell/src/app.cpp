/*
 * Holds the program's state shared between threads and carries out the commands that the page
 * calls by name. Files to open are queued under a lock and announced by an event without data; the
 * page then fetches them with a command. Requests to the page wait in a map by id until a reply,
 * the loss of the page or the end of the program settles them. Dispatch checks a command's
 * arguments, then either answers at once or moves the work to the blocking pool, which answers
 * later. At exit the waiting requests are ended before the simulations are stopped.
 */
#include "velmora/app.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "ostrel_app_engine/engine.hpp"
#include "ostrel_app_engine/sim.hpp"
#include "ostrel_support/ascii.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/fs.hpp"
#include "velmora/agent.hpp"
#include "velmora/mcp_clients.hpp"
#include "velmora/wave.hpp"

namespace velmora {

namespace fs = std::filesystem;

// Names compare without regard to case, and the first match wins when a header is repeated.
std::optional<std::string> Headers::get(std::string_view name) const {
    for (const auto& [k, v] : items_)
        if (ostrel::ascii::ieq(k, name)) return v;
    return std::nullopt;
}

// A raw body has no named arguments, so it reads as an empty object and a required key is then
// reported as missing.
const Json& Call::args() const {
    static const Json empty = Json::object();
    return body.index() == 0 ? std::get<0>(body) : empty;
}

// ---- files to open ----------------------------------------------------------

void AppState::append(const std::vector<std::string>& paths) {
    std::lock_guard lock(mu_);
    pending_.insert(pending_.end(), paths.begin(), paths.end());
}

std::vector<std::string> AppState::take() {
    std::lock_guard lock(mu_);
    // Emptied in the same locked step as it is read, so a path is handed out once and one appended
    // meanwhile stays for the next take.
    return std::exchange(pending_, {});
}

void AppState::refuse(const std::vector<std::string>& names) {
    std::lock_guard lock(mu_);
    refused_.insert(refused_.end(), names.begin(), names.end());
}

std::vector<std::string> AppState::take_refused() {
    std::lock_guard lock(mu_);
    return std::exchange(refused_, {});
}

// An unknown id is ignored: its request was already answered, forgotten or ended.
void AgentState::deliver(std::uint64_t id, Json result, std::optional<std::string> error) {
    std::function<void(Json, std::optional<std::string>)> done;
    {
        std::lock_guard lock(mu_);
        auto it = waiting_.find(id);
        if (it == waiting_.end()) return;
        done = std::move(it->second);
        // Removed under the lock before the call, so one waiter is never called twice. The call
        // itself runs after the lock is released, because the callback may come back into this
        // object.
        waiting_.erase(it);
    }
    done(std::move(result), std::move(error));
}

// Before the end, the callback is stored and called later by deliver, page_gone or end. Afterwards
// it is called right here with the end's error, before the id is returned, so callers must not
// hold a lock the callback needs.
std::uint64_t AgentState::wait_for(std::function<void(Json, std::optional<std::string>)> done) {
    std::optional<std::string> ended;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mu_);
        id = next_++;
        if (!ended_) {
            waiting_.emplace(id, std::move(done));
            return id;
        }
        ended = ended_;
    }
    done(nullptr, std::move(ended));
    return id;
}

void AgentState::end(const std::string& error) {
    std::map<std::uint64_t, std::function<void(Json, std::optional<std::string>)>> waiting;
    {
        std::lock_guard lock(mu_);
        // Set in the same locked step that empties the map. A request registering at this moment
        // is either among those taken out here or sees the error itself; none is left waiting in
        // between.
        ended_ = error;
        waiting = std::exchange(waiting_, {});
    }
    // Threads held in wait_page wake too, as the end counts as a reason to stop waiting for the
    // page.
    page_cv_.notify_all();
    for (auto& [id, done] : waiting) done(nullptr, error);
}

// Fails the requests already sent, which the lost page can no longer answer. Unlike end, this is
// temporary: later callers are held in wait_page until page_back.
void AgentState::page_gone(const std::string& error) {
    std::map<std::uint64_t, std::function<void(Json, std::optional<std::string>)>> waiting;
    {
        std::lock_guard lock(mu_);
        page_down_ = true;
        waiting = std::exchange(waiting_, {});
    }
    for (auto& [id, done] : waiting) done(nullptr, error);
}

void AgentState::page_back() {
    {
        std::lock_guard lock(mu_);
        page_down_ = false;
    }
    page_cv_.notify_all();
}

// False only when the time runs out with the page still down. It is also true after the end, so
// the caller goes on to wait_for and gets the end's error there instead of sitting out the limit.
bool AgentState::wait_page(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return page_cv_.wait_for(lock, limit, [&] { return !page_down_ || ended_; });
}

void AgentState::forget(std::uint64_t id) {
    std::lock_guard lock(mu_);
    // Drops the callback without calling it; the caller has stopped waiting for an answer.
    waiting_.erase(id);
}

std::int64_t AgentState::attached() const { return std::max<std::int64_t>(attached_.load(), 0); }

std::int64_t AgentState::change_attached(std::int32_t delta) {
    // fetch_add gives the value before the change, so delta is added again to get the new one: 1
    // with -1 gives 0. Only the returned number is held at zero or above; the stored count may go
    // below.
    return std::max<std::int64_t>(attached_.fetch_add(delta) + delta, 0);
}

void AgentState::publish(Published p) {
    std::lock_guard lock(files_mu_);
    published_ = std::move(p);
}

std::optional<AgentState::Published> AgentState::take_published() {
    std::lock_guard lock(files_mu_);
    // Leaves nothing behind, so only one caller gets to clean up the published files.
    return std::exchange(published_, std::nullopt);
}

namespace {

std::string text_of(const fs::path& p) { return ostrel::encoding::to_valid_utf8(p.native()); }

// The extension as lower-case text, or nothing.
std::optional<std::string> lower_extension(const fs::path& p) {
    std::string ext = p.extension().native();
    // A size below 2 covers both no extension and a name ending in a bare dot. "Amp.ASC" gives
    // "asc", and "amp.op.raw" gives only its last part, "raw".
    if (ext.size() < 2 || !ostrel::encoding::is_valid_utf8(ext)) return std::nullopt;
    return ostrel::ascii::lower(std::string_view(ext).substr(1));
}

bool one_of(const std::optional<std::string>& ext, std::initializer_list<std::string_view> names) {
    if (!ext) return false;
    for (auto n : names)
        if (*ext == n) return true;
    return false;
}

}  // namespace

bool openable_extension(const fs::path& p) {
    return one_of(lower_extension(p), {"asc", "asy", "plt", "raw", "log", "net", "cir", "sp", "spi", "spice", "lib",
                                       "sub", "inc", "mod"});
}

namespace {

// The openable files among the arguments: those whose names are text, or
// those whose names are not.
std::vector<std::string> files_in_args(const std::vector<std::string>& args, const fs::path& base, bool textual) {
    std::vector<std::string> out;
    for (const std::string& a : args) {
        // An argument starting with a dash is taken as an option, even when a file of that name
        // exists.
        if (a.empty() || a[0] == '-') continue;
        fs::path p(a);
        if (!p.is_absolute()) p = base / p;
        if (!openable_extension(p)) continue;
        std::error_code ec;
        // Folders and missing files drop out silently; a link to a regular file counts as one.
        if (!fs::is_regular_file(p, ec)) continue;
        // The test covers the whole path, so a folder whose name is not text also makes its files
        // untextual. For those, text_of gives a repaired form fit for display, not for opening.
        if (ostrel::encoding::is_valid_utf8(p.native()) == textual) out.push_back(text_of(p));
    }
    return out;
}

}  // namespace

std::vector<std::string> openable_args(const std::vector<std::string>& args, const fs::path& base) {
    return files_in_args(args, base, true);
}

std::vector<std::string> untextual_args(const std::vector<std::string>& args, const fs::path& base) {
    return files_in_args(args, base, false);
}

void refuse_opens(App& app, const std::vector<std::string>& names) {
    if (names.empty()) return;
    // Stored before the event goes out, so a page that reacts at once already finds the names.
    app.opens.refuse(names);
    app.shell.emit("open-files", nullptr);
}

std::string untextual_name_message(const std::string& shown) {
    return "Couldn't open " + shown +
           ": its name is not valid UTF-8 text, which the window cannot pass on. Rename the file to open it.";
}

void queue_opens(App& app, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    // Queued before the event, which carries no paths itself. With no main window yet, the paths
    // simply wait until a page takes them.
    app.opens.append(paths);
    app.shell.emit("open-files", nullptr);
    if (app.shell.has_window("main")) {
        app.shell.unminimize("main");
        app.shell.focus("main");
    }
}

// Handles the arguments handed over from another start of the program. Relative names are resolved
// against that start's working folder, not this process's own.
void second_start(App& app, const std::vector<std::string>& argv, const std::string& cwd) {
    // The first entry is the program's own name. An argv with one entry or none leaves an empty
    // list, and then neither call below does anything.
    std::vector<std::string> rest(argv.size() > 1 ? argv.begin() + 1 : argv.end(), argv.end());
    queue_opens(app, openable_args(rest, fs::path(cwd)));
    refuse_opens(app, untextual_args(rest, fs::path(cwd)));
}

// Moves the settings folder of an old identifier to the new one. Nothing is returned both when the
// move succeeds and when none is needed; text comes back only when the rename fails.
std::optional<std::string> migrate_settings(const fs::path& config_dir, const std::string& old_id,
                                            const std::string& new_id) {
    const fs::path from = config_dir / old_id, to = config_dir / new_id;
    std::error_code ec;
    if (!fs::is_directory(from, ec)) return std::nullopt;
    struct stat st {};
    // Anything already at the new name wins and the old folder stays untouched. lstat also sees a
    // link whose target is missing, and the check keeps rename from replacing an empty folder
    // there.
    if (::lstat(to.c_str(), &st) == 0) return std::nullopt;
    if (::rename(from.c_str(), to.c_str()) != 0)
        return "Velmora: couldn't move " + from.string() + " to " + to.string() + ": " +
               ostrel::fs::os_error_text(errno);
    return std::nullopt;
}

// ---- commands -----------------------------------------------------------------

namespace {

std::string os_failure(const std::string& path, int err) { return path + ": " + ostrel::fs::os_error_text(err); }

// The shell's own rejection of a missing or mistyped argument.
struct ArgError {
    std::string text;
};

// Typed access to a call's arguments. The required getters throw ArgError, which dispatch catches.
// It keeps a reference to the call, so work that runs later must take copies of the values.
class Args {
public:
    explicit Args(const Call& c) : call_(c) {}
    const Json& get(const char* key) const {
        const Json& a = call_.args();
        // Arguments that are not an object, such as an array, hold no keys, so the lookup ends in
        // the missing-key error.
        auto it = a.is_object() ? a.find(key) : a.end();
        if (it == a.end()) throw ArgError{"command " + call_.name + " missing required key " + key};
        return *it;
    }
    std::string text(const char* key) const {
        const Json& v = get(key);
        if (!v.is_string()) throw mistyped(key, "a string");
        return v.get<std::string>();
    }
    std::uint64_t unsigned_int(const char* key) const {
        const Json& v = get(key);
        if (!non_negative(v)) throw mistyped(key, "an unsigned integer");
        return v.get<std::uint64_t>();
    }
    std::vector<std::uint64_t> unsigned_list(const char* key) const {
        const Json& v = get(key);
        if (!v.is_array()) throw mistyped(key, "a list of unsigned integers");
        std::vector<std::uint64_t> out;
        for (const Json& e : v) {
            if (!non_negative(e)) throw mistyped(key, "a list of unsigned integers");
            out.push_back(e.get<std::uint64_t>());
        }
        return out;
    }
    bool boolean(const char* key) const {
        const Json& v = get(key);
        if (!v.is_boolean()) throw mistyped(key, "a boolean");
        return v.get<bool>();
    }
    // Absent and null read as nothing.
    const Json* optional(const char* key) const {
        const Json& a = call_.args();
        auto it = a.is_object() ? a.find(key) : a.end();
        return it == a.end() || it->is_null() ? nullptr : &*it;
    }

private:
    static bool non_negative(const Json& v) {
        // Accepts an integer stored as signed as long as it is not negative. 3.0 is a
        // floating-point number to the JSON library and is refused, as is the string "3".
        return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
    }
    ArgError mistyped(const char* key, const char* what) const {
        return ArgError{"invalid args `" + std::string(key) + "` for command `" + call_.name + "`: expected " + what};
    }
    const Call& call_;
};

Reply read_file(const std::string& path) {
    auto bytes = ostrel::fs::read_input_file(path, READ_FILE_LIMIT);
    // Too large a file gets its own message, as the system's text would not tell the user what to
    // do. The shift turns bytes into units of 1,048,576, so a limit of 67,108,864 would read as 64
    // MB.
    if (!bytes && bytes.error().code() == EFBIG)
        return Reply::error(path + ": the file is larger than the editor can hold (at most " +
                            std::to_string(READ_FILE_LIMIT >> 20) + " MB); open it with the ostrel command line");
    if (!bytes) return Reply::error(path + ": " + bytes.error().message());
    return Reply::bytes(std::move(*bytes));
}

// Follows symbolic links to the file they name, so that replacing the file
// leaves the links in place. Gives up on a loop like the system would.
std::optional<fs::path> follow_links(fs::path p) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        // A path that does not exist is not a link and is returned as it is, so a new file can be
        // written, also through a link whose target is missing.
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
        fs::path to = fs::read_symlink(p, ec);
        if (ec) return p;
        // A relative target counts from the link's own folder: /a/b pointing to c leads to /a/c.
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return std::nullopt;
}

}  // namespace

// "%41" becomes 4 * 16 + 1 = 65, the letter A. A percent sign without two hex digits after it is
// kept, so "100%" stays as it is. The result is not decoded again: "%2541" gives "%41".
std::string percent_decode(std::string_view v) {
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '%' && i + 2 < v.size() && ostrel::encoding::hex_digit(v[i + 1]) >= 0 && ostrel::encoding::hex_digit(v[i + 2]) >= 0) {
            out.push_back(static_cast<char>(ostrel::encoding::hex_digit(v[i + 1]) * 16 + ostrel::encoding::hex_digit(v[i + 2])));
            i += 2;
        } else {
            out.push_back(v[i]);
        }
    }
    return out;
}

namespace {

// The path travels in a header because the body is the file's bytes. The checks run from header to
// path to body, and nothing is written unless they all pass.
Reply write_file(const Call& call) {
    auto header = call.headers.get("x-path");
    bool plain = header.has_value();
    if (header)
        for (unsigned char ch : *header)
            if (!(ch == '\t' || (ch >= 32 && ch <= 126))) plain = false;
    if (!plain) return Reply::error("write_file: missing x-path header");
    std::string path = percent_decode(*header);
    // A name that is not text would be written under another name than the
    // page asked for, so it is refused rather than repaired.
    if (!ostrel::encoding::is_valid_utf8(path))
        return Reply::error("write_file: the x-path header is not a valid UTF-8 path");
    if (!call.is_raw()) return Reply::error("write_file: expected a raw body");
    auto target = follow_links(path);
    // Too many links are reported with the error the system itself uses for a link loop.
    if (!target) return Reply::error(os_failure(path, ELOOP));
    auto w = ostrel::fs::write_file_atomic(target->string(), call.raw());
    if (!w) return Reply::error(path + ": " + w.error().message());
    // A save of this file that was killed halfway left its full-size
    // temporary beside it; nothing else removes it.
    ostrel::fs::remove_abandoned_temporaries(target->parent_path().string(), target->filename().string() + ".");
    return Reply::json(nullptr);
}

Reply make_dir(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return Reply::error(os_failure(path, ec.value()));
    // create_directories reports success for an existing non-folder on some
    // library versions; the command must not.
    if (!fs::is_directory(path, ec)) return Reply::error(os_failure(path, ENOTDIR));
    return Reply::json(nullptr);
}

// Removes the results that belong to a circuit file and returns the paths actually removed. For
// amp.asc these are amp.raw and amp.op.raw beside it; a file that cannot be removed is just left
// out of the list.
Json delete_sim_outputs(const std::string& path) {
    Json out = Json::array();
    fs::path p(path);
    // Results are looked for only beside these kinds of file. A path such as amp.raw itself yields
    // an empty list and deletes nothing.
    if (!one_of(lower_extension(p), {"asc", "cir", "net", "sp", "spi", "spice", "txt"})) return out;
    for (const char* ext : {"raw", "op.raw"}) {
        fs::path c = p;
        c.replace_extension(ext);
        struct stat st {};
        // stat follows links, so a link to a regular file passes, while unlink then removes the
        // link and leaves its target.
        if (::stat(c.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(c.c_str()) == 0) out.push_back(text_of(c));
    }
    return out;
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    // A variable that is not set differs from one set to an empty text, which is returned as such.
    if (!v) return std::nullopt;
    return std::string(v);
}

Json default_paths() {
    std::optional<std::string> home = env("HOME");
    if (!home) home = env("USERPROFILE");
    std::vector<fs::path> candidates;
    if (auto lib = env("OSTREL_LTSPICE_LIB")) candidates.emplace_back(*lib);
    if (home)
        for (const char* sub : {"Library/Application Support/LTspice/lib", "Documents/LTspice/lib",
                                "AppData/Local/LTspice/lib"})
            candidates.push_back(fs::path(*home) / sub);
    if (auto local = env("LOCALAPPDATA")) candidates.push_back(fs::path(*local) / "LTspice/lib");
    Json roots = Json::array();
    for (const auto& c : candidates) {
        std::error_code ec;
        // A candidate counts only when it holds a "sym" folder. The survivors keep the order
        // above, so the library named by OSTREL_LTSPICE_LIB comes first when it qualifies.
        if (fs::is_directory(c / "sym", ec)) roots.push_back(text_of(c));
    }
    Json out;
    out["home"] = home ? Json(ostrel::encoding::to_valid_utf8(*home)) : Json(nullptr);
    out["libRoots"] = std::move(roots);
    out["platform"] = "linux";
    return out;
}

Reply from(ostrel_app_engine::Result<std::string> r) {
    return r ? Reply::bytes(std::move(*r)) : Reply::error(r.error().message());
}

// Runs work on the blocking pool and answers with what it gives; a failure
// that escapes it still answers the call.
void blocking(App& app, Responder respond, std::function<Reply()> work) {
    app.shell.spawn_blocking([respond = std::move(respond), work = std::move(work)] {
        Reply r;
        try {
            r = work();
        } catch (const std::exception& e) {
            r = Reply::error(std::string("task failed: ") + e.what());
        } catch (...) {
            r = Reply::error("task failed");
        }
        // Outside the try block, so a result and a caught failure share this one answer and the
        // responder is not called a second time for the same work.
        respond(std::move(r));
    });
}

}  // namespace

// Each name here has a branch in dispatch. The two lists are kept in step by hand, so a new
// command needs an entry in both.
const std::vector<std::string>& command_names() {
    static const std::vector<std::string> names{
        "engine",         "read_file",   "write_file",  "file_exists",       "make_dir",
        "delete_sim_outputs", "default_paths", "take_pending_opens", "wave_open", "wave_live",
        "wave_open_lazy", "wave_column", "wave_watch", "wave_unwatch", "wave_live_take", "wave_taken", "wave_fastaccess", "mcp_command", "mcp_client_status", "mcp_client_set",
        "agent_status",   "agent_reply"};
    return names;
}

// True once a look finds no simulation running and the pool idle; false when the deadline passes
// first. A deadline already past still gets one look.
bool end_runs(App& app, BlockingPool& pool, std::chrono::steady_clock::time_point deadline) {
    // An agent's run waits for the page's answer, which no longer comes.
    app.agents.end(std::string(agent::NO_ANSWER));
    // Asked again on every look: a command already on the pool may start a
    // run after the first ask.
    constexpr std::chrono::milliseconds LOOK{10};
    for (;;) {
        const bool running = ostrel_app_engine::sim::stop_all();
        // Waits in slices of at most 10 ms, cut short at the deadline, so that stop_all is asked
        // again soon: with 25 ms left, a busy pool is waited on for about 10, 10 and 5 ms.
        const bool idle = pool.wait_idle(std::min(deadline, std::chrono::steady_clock::now() + LOOK));
        if (!running && idle) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

// False means that the name is unknown and that respond was not called, leaving the answer to the
// caller. True covers refused arguments too. Commands sent to the blocking pool are answered after
// this has returned.
bool dispatch(App& app, const Call& call, Responder respond) {
    const std::string& n = call.name;
    Args a(call);
    try {
        if (n == "engine") {
            std::string cmd = a.text("cmd");
            Json args = a.get("args");
            blocking(app, std::move(respond), [cmd = std::move(cmd), args = std::move(args)]() mutable {
                auto r = ostrel_app_engine::call(cmd, std::move(args));
                return r ? Reply::json(std::move(*r)) : Reply::error(r.error().message());
            });
        } else if (n == "read_file") {
            blocking(app, std::move(respond), [p = a.text("path")] { return read_file(p); });
        } else if (n == "write_file") {
            // A stalled disk must not hold the window's main thread.
            blocking(app, std::move(respond), [call] { return write_file(call); });
        } else if (n == "file_exists") {
            std::error_code ec;
            // With an error code passed in, a path that cannot be examined counts as not existing
            // instead of throwing.
            respond(Reply::json(fs::exists(a.text("path"), ec)));
        } else if (n == "make_dir") {
            respond(make_dir(a.text("path")));
        } else if (n == "delete_sim_outputs") {
            respond(Reply::json(delete_sim_outputs(a.text("path"))));
        } else if (n == "default_paths") {
            respond(Reply::json(default_paths()));
        } else if (n == "take_pending_opens") {
            // The reply is the list of paths alone, so the refused names follow as a separate
            // event, sent only when there are some.
            respond(Reply::json(app.opens.take()));
            Json refused = Json::array();
            for (const std::string& name : app.opens.take_refused()) refused.push_back(untextual_name_message(name));
            if (!refused.empty()) app.shell.emit_to("main", "open-refused", Json{{"messages", std::move(refused)}});
        } else if (n == "wave_open") {
            blocking(app, std::move(respond), [p = a.text("path")] { return from(wave::open(p)); });
        } else if (n == "wave_live") {
            blocking(app, std::move(respond),
                     [p = a.text("path"), h = a.unsigned_list("have")] { return from(wave::live(p, h)); });
        } else if (n == "wave_open_lazy") {
            const Json* axis = a.optional("axis");
            if (axis && !axis->is_boolean()) throw ArgError{"invalid args `axis` for command `wave_open_lazy`: expected a boolean"};
            // An axis that is absent or null means true; only an explicit false leaves the axis
            // out of the header.
            blocking(app, std::move(respond), [p = a.text("path"), with_axis = !axis || axis->get<bool>()] {
                return from(wave::open_lazy(p, with_axis));
            });
        } else if (n == "wave_column") {
            // The stamp of the header the page read the file's columns with.
            std::optional<ostrel::fs::FileStamp> held;
            // An unreadable stamp is refused rather than dropped, since without a stamp the column
            // would be read with no check that the file is still the one the page knows.
            if (const Json* st = a.optional("stamp")) {
                held = ostrel_app_engine::stamp_from_json(*st);
                if (!held) throw ArgError{"invalid args `stamp` for command `wave_column`: expected a file stamp"};
            }
            // A piece of the column when "from" and "count" are given.
            if (a.optional("from") || a.optional("count")) {
                blocking(app, std::move(respond),
                         [p = a.text("path"), v = a.unsigned_int("var"), f = a.unsigned_int("from"), c = a.unsigned_int("count"), held] {
                             return from(wave::column(p, v, f, c, held));
                         });
            } else {
                blocking(app, std::move(respond),
                         [p = a.text("path"), v = a.unsigned_int("var"), held] { return from(wave::column(p, v, held)); });
            }
        } else if (n == "wave_watch") {
            std::optional<LiveFeeds::Held> held;
            // What the page already holds counts only when both lists are given; one without the
            // other is ignored.
            if (a.optional("holding") && a.optional("have")) held = LiveFeeds::Held{a.unsigned_list("holding"), a.unsigned_list("have")};
            app.live.watch(a.text("path"), call.window, a.unsigned_list("columns"), a.unsigned_int("watch"),
                           std::move(held));
            respond(Reply::json(nullptr));
        } else if (n == "wave_unwatch") {
            app.live.unwatch(a.text("path"), a.unsigned_int("watch"));
            respond(Reply::json(nullptr));
        } else if (n == "wave_live_take") {
            auto bytes = app.live.take(a.text("path"), a.unsigned_int("watch"));
            respond(bytes ? Reply::bytes(std::move(*bytes)) : Reply::error("no live data to take for this watch"));
        } else if (n == "wave_taken") {
            app.live.taken(a.text("path"), a.unsigned_int("watch"));
            respond(Reply::json(nullptr));
        } else if (n == "wave_fastaccess") {
            blocking(app, std::move(respond), [p = a.text("path")]() -> Reply {
                auto r = wave::to_fastaccess(p);
                return r ? Reply::json(*r) : Reply::error(r.error().message());
            });
        } else if (n == "mcp_command") {
            // Does not go through blocking, because a failure here is still a normal JSON answer:
            // it offers the plain command "ostrel mcp" together with the error text.
            app.shell.spawn_blocking([respond = std::move(respond)] {
                Json reply;
                try {
                    reply = mcp_clients::resolve_command();
                } catch (const std::exception& e) {
                    reply = Json{{"os", "linux"}, {"command", "ostrel"}, {"args", Json::array({"mcp"})},
                                 {"version", nullptr}, {"error", std::string("task failed: ") + e.what()},
                                 {"transient", false}};
                }
                respond(Reply::json(std::move(reply)));
            });
        } else if (n == "mcp_client_status") {
            respond(Reply::json(mcp_clients::status(a.text("command"))));
        } else if (n == "mcp_client_set") {
            std::string client = a.text("client"), command = a.text("command");
            bool add = a.boolean("add");
            auto edited = mcp_clients::set(client, command, add);
            respond(edited ? Reply::json(*edited) : Reply::error(edited.error()));
        } else if (n == "agent_status") {
            // Asked by the main window's page once it listens for agents' requests.
            app.agents.page_back();
            respond(Reply::json(app.agents.attached()));
        } else if (n == "agent_reply") {
            std::uint64_t id = a.unsigned_int("id");
            const Json* result = a.optional("result");
            const Json* error = a.optional("error");
            if (error && !error->is_string()) throw ArgError{"invalid args `error` for command `agent_reply`: expected a string"};
            // A missing result is passed on as null. If both are given, ShellFrontend::request
            // looks at the error first and the result is dropped. A reply to a request no longer
            // waiting changes nothing and is still answered with null.
            app.agents.deliver(id, result ? *result : Json(nullptr),
                               error ? std::optional<std::string>(error->get<std::string>()) : std::nullopt);
            respond(Reply::json(nullptr));
        } else {
            return false;
        }
    } catch (const ArgError& e) {
        respond(Reply::error(e.text));
    }
    return true;
}

}  // namespace velmora
