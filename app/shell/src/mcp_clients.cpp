/*
 * Registers this program's command as an MCP server in the configuration files of other programs,
 * and reports how each of them stands. resolve_command works out the command and tries the bundled
 * program; status compares a command with the entries that json_entry and toml_entry read; set
 * adds or removes an entry. An edit reads the file, builds the whole new text in memory and only
 * then lets replace_file back up and write, so a file that cannot be edited is refused before
 * anything on disk changes. No state is shared: environment and files are read afresh on each
 * call.
 */
#include "velmora/mcp_clients.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <toml++/toml.h>

#include "ostrel_session/kicad/names.hpp"
#include "ostrel_support/encoding.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_support/json_map.hpp"

extern char** environ;

namespace velmora::mcp_clients {

namespace {

// For messages and JSON, which need valid UTF-8 while a Linux path may hold other bytes. Where
// bytes were replaced, the result no longer names the file, so files are opened through the path
// itself.
std::string text_of(const fs::path& p) { return ostrel::encoding::to_valid_utf8(p.native()); }

std::string os_failure(const fs::path& p, int code) { return text_of(p) + ": " + ostrel::fs::os_error_text(code); }

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to nothing counts as unset, so an empty HOME falls through to the password
    // database.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// The user's home folder; empty (names relative to the current folder)
// when it cannot be told.
fs::path home() {
    if (auto h = env("HOME")) return *h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return {};
}

fs::path config_home() {
    // A relative XDG_CONFIG_HOME is ignored. With no home folder either, the result is empty and
    // names built on it are relative to the current folder.
    if (auto x = env("XDG_CONFIG_HOME"); x && fs::path(*x).is_absolute()) return *x;
    fs::path h = home();
    return h.empty() ? fs::path() : h / ".config";
}

std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(s.substr(b, e - b + 1));
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

// A configuration file's text; a missing file is none.
ostrel::Expected<std::optional<std::string>, std::string> read_config(const fs::path& file) {
    auto r = ostrel::fs::read_input_file(file.native());
    if (!r) {
        // Only a missing file reads as none. Another failure, such as denied access, must stay an
        // error: edit_file takes none as empty text and would replace a file it could not read.
        if (r.error().code() == ENOENT) return std::optional<std::string>();
        return ostrel::unexpected(text_of(file) + ": " + r.error().message());
    }
    return std::optional<std::string>(std::move(*r));
}

// ---- the child that reports its version ----

struct ChildOutput {
    int status = 0;
    std::string out;
    std::string err;
};

// Runs the program with one argument and collects what it writes, keeping at
// most 64 KiB of each stream and giving it 10 seconds.
ostrel::Expected<ChildOutput, int> run_child(const fs::path& program, const char* arg) {
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the pipe ends out of other programs started meanwhile, which could hold
    // a write end open and delay the end of file. The copies that dup2 makes on 1 and 2 do not
    // carry the flag, so this child keeps those.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return ostrel::unexpected(errno);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return ostrel::unexpected(e);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    std::string p = program.native();
    char* argv[] = {p.data(), const_cast<char*>(arg), nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error code instead of setting errno, so rc is what the caller gets.
    int rc = ::posix_spawn(&pid, p.c_str(), &actions, nullptr, argv, environ);
    // The parent's write ends are closed right after this, whether or not the start worked: while
    // one stays open here, the reads below cannot reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return ostrel::unexpected(rc);
    }
    constexpr std::size_t cap = 64 * 1024;
    ChildOutput result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    // The steady clock keeps the limit at 10 seconds even when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Once killed, the child has no normal exit, so WIFEXITED is false and resolve_command
        // reports a failed run.
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        int n = ::poll(fds, 2, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        // A timeout goes back to the top, where the deadline check ends the loop.
        if (n <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up without data must be read too: the read that returns 0 is what marks the
            // stream as finished.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                // poll skips negative descriptors, so the finished stream no longer wakes the loop
                // while the other one is still read.
                fds[i].fd = -1;
                --open;
            } else if (sinks[i]->size() < cap) {
                // Past the cap, bytes are still read but dropped, so the child does not stall on a
                // full pipe. With 65,000 bytes held and 4,096 read, 65,536 - 65,000 = 536 are
                // kept.
                sinks[i]->append(buf, std::min<std::size_t>(static_cast<std::size_t>(got), cap - sinks[i]->size()));
            }
        }
    }
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // Collects the exit status and lets the system forget the child; a signal that interrupts the
    // wait only repeats it.
    while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

std::string lossy(std::string_view bytes) { return ostrel::encoding::to_valid_utf8(std::string(bytes)); }

// ---- reading entries ----

std::optional<Entry> entry_of_json(const Json& server) {
    // A command or args of the wrong type is left as if it were absent. args is created only for
    // an array, so an empty list stays distinct from no list.
    Entry e;
    if (auto c = server.find("command"); c != server.end() && c->is_string()) e.command = c->get<std::string>();
    if (auto a = server.find("args"); a != server.end() && a->is_array()) {
        e.args.emplace();
        for (const Json& v : *a)
            if (v.is_string()) e.args->push_back(v.get<std::string>());
    }
    return e;
}

std::string toml_error(const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return std::string(e.description()) + " at line " + std::to_string(at.line) + " column " +
           std::to_string(at.column);
}

// ---- the TOML editor ----

// A line of the file as written, its ending included.
struct Line {
    // Points into the text given to split_lines and is valid only as long as that text lives.
    std::string_view text;
    // For a table header: its key path.
    std::optional<std::vector<std::string>> header;
};

// The dotted key of a table header ("[a.\"b c\".d]" or "[[a.b]]"), or none
// when the line is no header.
std::optional<std::vector<std::string>> header_keys(std::string_view line) {
    // Looks at one line alone, so a line inside a multi-line string or array can pass for a
    // header; edit_toml_text catches the edits this would spoil. Spaces around names are allowed:
    // [ mcp_servers . "velmora" ] gives mcp_servers and velmora.
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos || line[i] != '[') return std::nullopt;
    ++i;
    if (i < line.size() && line[i] == '[') ++i;
    std::vector<std::string> keys;
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) return std::nullopt;
        std::string key;
        if (line[i] == '"' || line[i] == '\'') {
            char q = line[i++];
            while (i < line.size() && line[i] != q) {
                // In double quotes a backslash is dropped and the next character taken as it
                // stands, so an escaped quote does not end the key. Single-quoted keys are literal
                // in TOML and have no escapes.
                if (q == '"' && line[i] == '\\' && i + 1 < line.size()) ++i;
                key += line[i++];
            }
            if (i >= line.size()) return std::nullopt;
            ++i;
        } else {
            while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_' ||
                                       line[i] == '-'))
                key += line[i++];
            if (key.empty()) return std::nullopt;
        }
        keys.push_back(std::move(key));
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i < line.size() && line[i] == '.') {
            ++i;
            continue;
        }
        // The first closing bracket settles it; a second one or a comment after it is not looked
        // at.
        if (i < line.size() && line[i] == ']') return keys;
        return std::nullopt;
    }
}

std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        // Each line keeps its newline, so the lines joined again give the text byte for byte:
        // "a\nb" splits into "a\n" and "b". rewrite_entry relies on this to leave other tables
        // untouched.
        std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        Line l{text.substr(start, end - start), std::nullopt};
        l.header = header_keys(l.text);
        lines.push_back(l);
        start = end;
    }
    return lines;
}

bool content_line(std::string_view line) {
    std::string t = trim(line);
    return !t.empty() && t[0] != '#';
}

bool names_entry(const std::vector<std::string>& keys) {
    // Longer paths count as well, so [mcp_servers.velmora.env] belongs to the entry while
    // [mcp_servers] alone does not.
    return keys.size() >= 2 && keys[0] == "mcp_servers" && keys[1] == "velmora";
}

// The text with every table of the entry ([mcp_servers.velmora] and its
// sub-tables) taken out, and the new table put where the first one was (or
// at the end). Comments and blank lines after a table's last key stay.
std::string rewrite_entry(std::string_view text, const std::optional<std::string>& block) {
    auto lines = split_lines(text);
    std::string out;
    bool placed = false;
    for (std::size_t i = 0; i < lines.size();) {
        if (!lines[i].header || !names_entry(*lines[i].header)) {
            out += lines[i++].text;
            continue;
        }
        std::size_t end = i + 1;
        while (end < lines.size() && !lines[end].header) ++end;
        // last ends on the table's final key line, or on the header when it has none. With the
        // header at index 4, keys at 5 and 6, a blank at 7, a comment at 8 and the next header at
        // 9, end is 9 and last is 6; copying resumes at 7, so the blank and the comment survive.
        std::size_t last = i;
        for (std::size_t k = i + 1; k < end; ++k)
            if (content_line(lines[k].text)) last = k;
        // Only the first table of the entry is replaced; the later ones, such as its sub-tables,
        // are taken out with nothing in their place.
        if (block && !placed) {
            out += *block;
            placed = true;
        }
        i = last + 1;
    }
    if (block && !placed) {
        // Without this newline the new header would join an unterminated last line. The second
        // newline sets the table apart with an empty line, which a blank file does not need.
        if (!out.empty() && out.back() != '\n') out += '\n';
        if (!blank(out)) out += '\n';
        out += *block;
    }
    return out;
}

}  // namespace

// ---- the command-line program ----------------------------------------------

ostrel::Expected<fs::path, std::string> sidecar() {
    std::error_code ec;
    // The link names the running executable whatever the current folder or PATH is. Whether
    // "ostrel" exists beside it is not checked here; resolve_command does that.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return ostrel::unexpected(ostrel::fs::os_error_text(ec.value()));
    if (!exe.has_parent_path()) return ostrel::unexpected(std::string("the app's folder is unknown"));
    return exe.parent_path() / "ostrel";
}

// On success execv replaces this process and nothing returns, so a returned string is always the
// reason why the program did not start.
std::string run_cli(const std::vector<std::string>& args) {
    auto cli = sidecar();
    if (!cli) return cli.error();
    std::string p = cli->native();
    std::vector<char*> argv;
    argv.push_back(p.data());
    // execv wants writable character pointers, which the const args cannot give. The copy must
    // stay unchanged once argv points into it.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(p.c_str(), argv.data());
    return text_of(*cli) + ": " + ostrel::fs::os_error_text(errno);
}

std::string own_command(const ostrel::Expected<fs::path, std::string>& cli) {
    // Only an AppImage that is there and runs counts: the variable alone
    // could point anywhere.
    if (auto image = env("APPIMAGE")) {
        std::error_code ec;
        // The image file is named instead of the program inside it, because an AppImage's contents
        // are mounted only while it runs and their path would be gone for a client that starts it
        // later.
        if (fs::is_regular_file(*image, ec) && ::access(image->c_str(), X_OK) == 0) return lossy(*image);
    }
    if (cli) return text_of(*cli);
    // Reached only when the app's folder cannot be told; the bare name leaves the search to
    // whoever runs it.
    return "ostrel";
}

// Tells whether the command lies in a place it is likely to vanish from, such as a mounted image
// or the downloads folder. Backslashes become slashes first so that one set of patterns serves
// both: C:\a\Downloads\b turns into C:/a/Downloads/b and matches "/Downloads/".
bool transient(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.find("/AppTranslocation/") != std::string::npos) return true;
    if (path.size() >= 9 && path.rfind("/Volumes/", 0) == 0) return true;
    if (path.find("/Downloads/") != std::string::npos) return true;
    return path.find("/tmp/.mount_") != std::string::npos;
}

Json resolve_command() {
    auto cli = sidecar();
    // Failures are put into "error" instead of being returned, and the command is filled in either
    // way. "version" stays null unless the program ran and exited with 0.
    Json out = Json::object();
    out["os"] = "linux";
    out["command"] = "ostrel";
    out["args"] = Json::array({"mcp"});
    out["version"] = nullptr;
    out["error"] = nullptr;
    if (!cli) {
        out["error"] = cli.error();
    } else {
        std::error_code ec;
        if (!fs::is_regular_file(*cli, ec)) {
            out["error"] = text_of(*cli) + " is missing";
        } else if (auto ran = run_child(*cli, "--version"); !ran) {
            out["error"] = text_of(*cli) + " doesn't run: " + ostrel::fs::os_error_text(ran.error());
        } else if (!WIFEXITED(ran->status) || WEXITSTATUS(ran->status) != 0) {
            out["error"] = text_of(*cli) + " --version failed: " + trim(lossy(ran->err));
        } else {
            // Seven is the length of the name with its space; the loop also takes off a repeated
            // name.
            std::string v = trim(lossy(ran->out));
            while (v.rfind("ostrel ", 0) == 0) v.erase(0, 7);
            out["version"] = v;
        }
    }
    // This may be the AppImage, although the version above came from the program beside the
    // executable.
    std::string command = own_command(cli);
    out["command"] = command;
    out["transient"] = transient(command);
    return out;
}

// ---- reading entries --------------------------------------------------------

ostrel::Expected<std::optional<Entry>, std::string> json_entry(const fs::path& file) {
    auto text = read_config(file);
    if (!text) return ostrel::unexpected(text.error());
    // An empty file is not valid JSON, so it is taken as having no entry before the parser can
    // refuse it.
    if (!*text || blank(**text)) return std::optional<Entry>();
    auto doc = ostrel::json_map::parse(**text);
    if (!doc) return ostrel::unexpected(text_of(file) + " isn't valid JSON: " + doc.error().message());
    if (!doc->is_object()) return std::optional<Entry>();
    auto servers = doc->find("mcpServers");
    if (servers == doc->end() || !servers->is_object()) return std::optional<Entry>();
    auto v = servers->find("velmora");
    if (v == servers->end()) return std::optional<Entry>();
    // An entry of the wrong type is still an entry: the empty Entry makes client_status say
    // "outdated" instead of "missing".
    if (!v->is_object()) return std::optional<Entry>(Entry{});
    return entry_of_json(*v);
}

ostrel::Expected<std::optional<Entry>, std::string> toml_entry(const fs::path& file) {
    auto text = read_config(file);
    if (!text) return ostrel::unexpected(text.error());
    // Needs no check for blank text as in json_entry, because an empty document is valid TOML.
    if (!*text) return std::optional<Entry>();
    toml::table doc;
    try {
        doc = toml::parse(**text, file.native());
    } catch (const toml::parse_error& e) {
        return ostrel::unexpected(text_of(file) + " isn't valid TOML: " + toml_error(e));
    }
    const toml::table* servers = doc["mcp_servers"].as_table();
    if (!servers) return std::optional<Entry>();
    const toml::node* v = servers->get("velmora");
    if (!v) return std::optional<Entry>();
    // Stays empty when the value is not a table, which reads as an outdated entry, just as in
    // json_entry.
    Entry e;
    if (const toml::table* t = v->as_table()) {
        if (auto c = (*t)["command"].value<std::string>()) e.command = *c;
        if (const toml::array* a = (*t)["args"].as_array()) {
            e.args.emplace();
            for (const auto& item : *a)
                if (auto s = item.value<std::string>()) e.args->push_back(*s);
        }
    }
    return std::optional<Entry>(e);
}

// ---- the clients --------------------------------------------------------------

fs::path claude_code_file() {
    if (auto d = env("CLAUDE_CONFIG_DIR")) return fs::path(*d) / ".claude.json";
    return home() / ".claude.json";
}

std::pair<std::vector<fs::path>, bool> claude_desktop_files() {
    fs::path folder = config_home() / "Claude";
    std::error_code ec;
    // Presence is told by the folder, since the configuration file may not exist yet when the
    // client is already set up.
    return {{folder / "claude_desktop_config.json"}, fs::is_directory(folder, ec)};
}

fs::path codex_file() {
    if (auto d = env("CODEX_HOME")) return fs::path(*d) / "config.toml";
    return home() / ".codex" / "config.toml";
}

namespace {

using Reader = ostrel::Expected<std::optional<Entry>, std::string> (*)(const fs::path&);

Json client_status(std::string_view id, const std::vector<fs::path>& files, bool present, Reader read,
                   const std::string& command) {
    Json error = nullptr;
    Json names = Json::array();
    // These sum up the files that could be read; an unreadable one only sets the error, where the
    // last one wins. If one file holds the right entry and another has none, all_current and
    // all_missing are both false and the state is "outdated". If none could be read, any stays
    // false and the state is "missing" beside the error.
    bool any = false, all_current = true, all_missing = true;
    for (const fs::path& f : files) {
        names.push_back(text_of(f));
        auto e = read(f);
        if (!e) {
            error = e.error();
            continue;
        }
        any = true;
        if (!*e) {
            all_current = false;
            continue;
        }
        all_missing = false;
        // Current means the same command text and exactly one argument, "mcp"; an extra argument
        // makes the entry outdated.
        bool current = (*e)->command == command && (*e)->args && *(*e)->args == std::vector<std::string>{"mcp"};
        all_current = all_current && current;
    }
    Json o = Json::object();
    o["id"] = std::string(id);
    o["present"] = present;
    o["state"] = !any || all_missing ? "missing" : all_current ? "current" : "outdated";
    o["files"] = std::move(names);
    o["error"] = std::move(error);
    return o;
}

}  // namespace

Json status(const std::string& command) {
    Json out = Json::array();
    std::error_code ec;
    fs::path code = claude_code_file();
    // This client is present when its file exists, while the two below are judged by their folder.
    out.push_back(client_status("claude-code", {code}, fs::is_regular_file(code, ec), json_entry, command));
    auto [desktop, present] = claude_desktop_files();
    out.push_back(client_status("claude-desktop", desktop, present, json_entry, command));
    fs::path codex = codex_file();
    bool codex_present = fs::is_directory(codex.has_parent_path() ? codex.parent_path() : fs::path("."), ec);
    out.push_back(client_status("codex", {codex}, codex_present, toml_entry, command));
    return out;
}

// ---- editing ------------------------------------------------------------------

ostrel::Expected<void, std::string> replace_file(const fs::path& path, std::string_view content) {
    // The order matters: the folder first, then the backup, then the new content. A failure in the
    // first two returns before the file itself is touched.
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) return ostrel::unexpected(os_failure(path, ec.value()));
    }
    if (fs::is_regular_file(path, ec)) {
        fs::path backup = path;
        backup += ".velmora.bak";
        // There is one backup for each file, so it holds the state before the latest write, not
        // before the first.
        fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec);
        // The backup holds what the file held, readable by whom it was.
        if (!ec) fs::permissions(backup, fs::status(path, ec).permissions(), ec);
        if (ec) return ostrel::unexpected(os_failure(path, ec.value()));
    }
    if (auto w = ostrel::fs::write_file_atomic(path.native(), content); !w)
        return ostrel::unexpected(os_failure(path, w.error().code()));
    return {};
}

// Works on text alone and writes nothing. It gives the new text, none when there is nothing to
// remove, or an error; a blank file is edited as an empty object.
Edited edit_json_text(const fs::path& file, std::string_view text, const std::optional<std::string>& command) {
    Json doc = Json::object();
    if (!blank(text)) {
        // Checked by our reader first: bounded depth and its message.
        if (auto checked = ostrel::json_map::parse(text); !checked)
            return ostrel::unexpected(text_of(file) + " isn't valid JSON (" + checked.error().message() +
                                      "); fix it, or set Velmora up by hand");
        try {
            doc = Json::parse(text);
        } catch (const std::exception& e) {
            return ostrel::unexpected(text_of(file) + " isn't valid JSON (" + e.what() +
                                      "); fix it, or set Velmora up by hand");
        }
        if (!doc.is_object()) return ostrel::unexpected(text_of(file) + " isn't a JSON object");
    }
    if (command) {
        if (!doc.contains("mcpServers")) doc["mcpServers"] = Json::object();
        Json& servers = doc["mcpServers"];
        // A value of another type is refused instead of being overwritten, since it is the user's.
        if (!servers.is_object()) return ostrel::unexpected("mcpServers in " + text_of(file) + " isn't an object");
        Json entry = Json::object();
        entry["command"] = *command;
        entry["args"] = Json::array({"mcp"});
        // Replaces the whole entry, so other keys it held, such as an environment, are dropped.
        servers["velmora"] = std::move(entry);
    } else {
        auto servers = doc.find("mcpServers");
        if (servers == doc.end() || !servers->is_object() || !servers->contains("velmora"))
            return std::optional<std::string>();
        // Only the entry goes; mcpServers stays even when that leaves it empty.
        servers->erase("velmora");
    }
    // The whole document is written out anew with an indent of two, so the file's own spacing is
    // not kept.
    return std::optional<std::string>(doc.dump(2) + "\n");
}

namespace {

using TextEditor = Edited (*)(const fs::path&, std::string_view, const std::optional<std::string>&);

ostrel::Expected<void, std::string> edit_file(const fs::path& file, const std::optional<std::string>& command,
                                              TextEditor edit) {
    auto text = read_config(file);
    if (!text) return ostrel::unexpected(text.error());
    // A missing file is edited as empty text, so adding an entry creates the file.
    auto after = edit(file, text->value_or(""), command);
    if (!after) return ostrel::unexpected(after.error());
    // Nothing to change: returning here leaves both the file and its earlier backup as they are.
    if (!*after) return {};
    return replace_file(file, **after);
}

}  // namespace

ostrel::Expected<void, std::string> edit_json(const fs::path& file, const std::optional<std::string>& command) {
    return edit_file(file, command, edit_json_text);
}

ostrel::Expected<void, std::string> edit_toml(const fs::path& file, const std::optional<std::string>& command) {
    return edit_file(file, command, edit_toml_text);
}

// Edits the text by lines, which keeps the user's comments and layout, then parses the result and
// compares it with the change made on the parsed document. The text is given back only when both
// agree.
Edited edit_toml_text(const fs::path& file, std::string_view before, const std::optional<std::string>& command) {
    toml::table doc;
    try {
        doc = toml::parse(before, file.native());
    } catch (const toml::parse_error& e) {
        return ostrel::unexpected(text_of(file) + " isn't valid TOML (" + toml_error(e) +
                                  "); fix it, or set Velmora up by hand");
    }
    toml::node* servers = doc.get("mcp_servers");
    if (command) {
        // TOML does not let a later [mcp_servers.velmora] header extend an inline table, so this
        // is refused before any text is built.
        if (servers && (!servers->is_table() || servers->as_table()->is_inline()))
            return ostrel::unexpected("mcp_servers in " + text_of(file) + " isn't a table");
    } else if (!servers || !servers->is_table() || !servers->as_table()->contains("velmora")) {
        return std::optional<std::string>();
    }

    std::optional<std::string> block;
    // A TOML basic string escapes as these quoted texts do.
    if (command)
        block = "[mcp_servers.velmora]\ncommand = " + ostrel_session::kicad::quoted_text(*command) +
                "\nargs = [\"mcp\"]\n";
    std::string after = rewrite_entry(before, block);

    // What the new text must hold: the old document with only the entry
    // changed. Anything else (an entry written inline, a table header inside
    // a multi-line string) is left for the user.
    toml::table expected = doc;
    if (!expected.contains("mcp_servers")) expected.insert("mcp_servers", toml::table{});
    // as_table cannot be null here: the checks above return when mcp_servers exists as something
    // else, and the line before adds it when absent.
    toml::table& want = *expected["mcp_servers"].as_table();
    if (command)
        want.insert_or_assign("velmora", toml::table{{"command", *command}, {"args", toml::array{"mcp"}}});
    else
        want.erase("velmora");
    // Stays false when the new text does not parse, so that case is refused as well. Removing from
    // mcp_servers = { velmora = {} } also ends there: no header is found, the text stays the same
    // and still holds the entry.
    bool same = false;
    try {
        toml::table got = toml::parse(after, file.native());
        // Taking out the only [mcp_servers.velmora] table leaves no mcp_servers in the text, while
        // expected holds an empty one; adding it here makes the two comparable.
        if (!got.contains("mcp_servers") && want.empty()) got.insert("mcp_servers", toml::table{});
        same = got == expected;
    } catch (const toml::parse_error&) {
    }
    if (!same)
        return ostrel::unexpected("Velmora can't edit the velmora entry of " + text_of(file) +
                                  " as it is written; fix it, or set Velmora up by hand");
    return std::optional<std::string>(std::move(after));
}

ostrel::Expected<std::vector<std::string>, std::string> set(const std::string& client, const std::string& command,
                                                            bool add) {
    // "claude-code" appears in status but is refused here, for removal as well as for adding.
    if (client != "codex" && client != "claude-desktop")
        return ostrel::unexpected("Velmora can't set up " + client + " itself");
    // Only this program's own command is written into another program's
    // configuration: the page cannot make a client run something else.
    if (add) {
        std::string own = own_command(sidecar());
        if (command != own)
            return ostrel::unexpected("Velmora registers only its own command (" + own + "), not " + command);
    }
    // None asks the editors to remove the entry.
    std::optional<std::string> entry;
    if (add) entry = command;
    std::vector<std::string> edited;
    if (client == "codex") {
        fs::path f = codex_file();
        if (auto e = edit_toml(f, entry); !e) return ostrel::unexpected(e.error());
        edited.push_back(text_of(f));
        return edited;
    }
    auto [files, present] = claude_desktop_files();
    // Checked only for adding; removal from a client that is not there finds no entry and
    // succeeds.
    if (add && !present)
        return ostrel::unexpected(std::string(
            "Claude Desktop isn't installed here (or hasn't been opened yet). Install it, open it once, then try "
            "again."));
    for (const fs::path& f : files) {
        // The first failure ends the loop. A file is listed also when the edit found nothing to
        // change in it.
        if (auto e = edit_json(f, entry); !e) return ostrel::unexpected(e.error());
        edited.push_back(text_of(f));
    }
    return edited;
}

}  // namespace velmora::mcp_clients
