// The life of the desktop program around its window: files to open from the
// command line or a second start, the program's state, and the command
// dispatcher the page calls.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velmora/live_feed.hpp"
#include "velmora/pool.hpp"
#include "velmora/shell.hpp"

namespace velmora {

// Paths handed to the program, waiting for the page to take them.
class AppState {
public:
    void append(const std::vector<std::string>& paths);
    std::vector<std::string> take();
    // Files that cannot be opened because their names are not text, as
    // they are shown; the page is told of them when it takes its paths.
    void refuse(const std::vector<std::string>& names);
    std::vector<std::string> take_refused();

private:
    std::mutex mu_;
    std::vector<std::string> pending_;
    std::vector<std::string> refused_;
};

// What the agent bridge shares with the page: the number of attached agents,
// the requests waiting for the page's answer and the files to remove at exit.
class AgentState {
public:
    // Never below 0.
    std::int64_t attached() const;
    // Adds the change and gives the new count, never below 0.
    std::int64_t change_attached(std::int32_t delta);
    // Delivers the page's answer; an id that is not waiting is dropped.
    void deliver(std::uint64_t id, Json result, std::optional<std::string> error);
    // A request waiting for the page; its answer goes to `done`.
    std::uint64_t wait_for(std::function<void(Json, std::optional<std::string>)> done);
    // The request no longer waits: a late answer finds nothing.
    void forget(std::uint64_t id);
    // No page answers any more (the program is ending): every request
    // waiting is answered with the error, and so is every later one, at once.
    void end(const std::string& error);
    // The main window's page died: every request waiting for it is answered
    // with the error at once, and later requests wait (`wait_page`) until a
    // page listens again (`page_back`), since one sent meanwhile reaches none.
    void page_gone(const std::string& error);
    void page_back();
    // False when no page listened within `limit`.
    bool wait_page(std::chrono::milliseconds limit);

    struct Published {
        std::filesystem::path discovery_dir;
        std::filesystem::path socket;
        // The private folder of a fallback socket, removed with it.
        std::optional<std::filesystem::path> socket_dir;
        // A second descriptor of the listener, shut down to stop accepting.
        int listener = -1;
    };
    void publish(Published p);
    std::optional<Published> take_published();

private:
    std::atomic<std::int64_t> attached_{0};
    std::atomic<std::uint64_t> next_{1};
    std::mutex mu_;
    std::map<std::uint64_t, std::function<void(Json, std::optional<std::string>)>> waiting_;
    std::optional<std::string> ended_;
    bool page_down_ = false;
    std::condition_variable page_cv_;
    std::mutex files_mu_;
    std::optional<Published> published_;
};

struct App {
    WindowShell& shell;
    AppState opens;
    AgentState agents;
    LiveFeeds live;
    explicit App(WindowShell& s) : shell(s), live(s) {}
};

// The 14 extensions of files the program opens.
bool openable_extension(const std::filesystem::path& p);
// The largest file read_file hands the page: the editors hold what they
// open whole.
inline constexpr std::size_t READ_FILE_LIMIT = std::size_t{64} << 20;

// The arguments that name files to open, as absolute (or base-relative)
// paths, in argument order: options, other extensions, missing files and
// folders are dropped.
std::vector<std::string> openable_args(const std::vector<std::string>& args, const std::filesystem::path& base);
// The files among the arguments that openable_args leaves out only because
// their names are not valid UTF-8 (the page could not name them back), in
// the form they are shown in.
std::vector<std::string> untextual_args(const std::vector<std::string>& args, const std::filesystem::path& base);
// Tells the page (at its next take of pending paths) that these files were
// not opened; nothing happens for an empty list.
void refuse_opens(App& app, const std::vector<std::string>& names);
// What the page shows for such a file.
std::string untextual_name_message(const std::string& shown);

// Queues paths for the page, tells it with "open-files" and brings the main
// window forward. Nothing happens for an empty list.
void queue_opens(App& app, const std::vector<std::string>& paths);

// A second start handed over its arguments (program name first) and its
// working folder.
void second_start(App& app, const std::vector<std::string>& argv, const std::string& cwd);

// Moves the settings folder of the previous identifier to the current one
// when only the old one exists; the message to print when the move failed.
std::optional<std::string> migrate_settings(const std::filesystem::path& config_dir, const std::string& old_id,
                                            const std::string& new_id);

// At the program's exit, once the window's loop has ended: requests of
// agents waiting for the page are answered that it did not answer, every
// run still going is stopped as the page's Stop does (a run begun meanwhile
// too), and the runs and the rest of the pool's work are waited for until
// the deadline. False when something still runs then.
inline constexpr std::chrono::milliseconds EXIT_WAIT{5000};
bool end_runs(App& app, BlockingPool& pool, std::chrono::steady_clock::time_point deadline);

// Handles a call of one of the program's own commands; false when the name
// is none of them (the shell then rejects the call itself).
bool dispatch(App& app, const Call& call, Responder respond);

// The x-path header's encoding undone: "%" and two hexadecimal digits give
// that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view v);

// The command names dispatch() handles.
const std::vector<std::string>& command_names();

}  // namespace velmora
