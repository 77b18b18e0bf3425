/*
 * Lets agents work through the running window, and manages the socket and discovery record by
 * which they find it. A request is registered with the app's agent state, emitted to the main
 * window as an event, and waited for until the page's reply or the deadline; questions about runs
 * go straight to the simulation engine. Starting binds a private socket, hands it to a detached
 * serving thread, and only then writes the record, so a record never names a socket that is not
 * yet bound. What was published is kept in the agent state, from which stopping takes it back.
 */
#include "velmora/agent.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "ostrel_app_engine/sim.hpp"
#include "ostrel_mcp/discovery.hpp"
#include "ostrel_mcp/rpc.hpp"
#include "ostrel_support/encoding.hpp"

namespace velmora {

namespace fs = std::filesystem;
namespace disc = ostrel_mcp::discovery;
namespace rpc = ostrel_mcp::rpc;
namespace live = ostrel_mcp::live;

// ---- the window as a front end ----------------------------------------------

ostrel::Expected<Json, std::string> ShellFrontend::request(std::string_view method, Json params,
                                                           std::chrono::milliseconds limit) {
    // Shared between this call and the registered callback, because an answer may arrive after the
    // call has timed out and returned; the callback's own reference keeps the waiter alive until
    // then.
    struct Waiter {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        Json value;
        std::optional<std::string> error;
    };
    // A page being loaded again hears nothing sent before it listens.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The deadline is fixed before this wait, so time spent on a reloading page comes out of the
    // same limit: with 5 s allowed and 2 s spent here, 3 s remain for the answer.
    if (!app_.agents.wait_page(limit)) return ostrel::unexpected(std::string(agent::NO_ANSWER));
    auto w = std::make_shared<Waiter>();
    // Registered before the event is emitted, so even an immediate reply finds its id. If the
    // agent state has already ended, the callback runs inside this call and the wait below returns
    // at once.
    std::uint64_t id = app_.agents.wait_for([w](Json value, std::optional<std::string> error) {
        std::lock_guard lock(w->mu);
        w->value = std::move(value);
        w->error = std::move(error);
        w->done = true;
        w->cv.notify_all();
    });
    Json payload = Json::object();
    payload["id"] = id;
    payload["method"] = std::string(method);
    payload["params"] = std::move(params);
    try {
        app_.shell.emit_to("main", "agent-request", payload);
    } catch (const std::exception& e) {
        app_.agents.forget(id);
        return ostrel::unexpected(std::string(e.what()));
    }
    bool answered;
    {
        std::unique_lock lock(w->mu);
        answered = w->cv.wait_until(lock, deadline, [&] { return w->done; });
    }
    // After a timeout this drops the callback, so a late reply with this id is ignored. After an
    // answer the entry is already gone and nothing happens.
    app_.agents.forget(id);
    if (!answered) return ostrel::unexpected(std::string(agent::NO_ANSWER));
    std::lock_guard lock(w->mu);
    if (w->error) return ostrel::unexpected(std::move(*w->error));
    return std::move(w->value);
}

ostrel_session::config::SessionConfig ShellFrontend::config(const Json& lib) {
    return ostrel_app_engine::sim::config_for(lib);
}

std::optional<live::LiveProgress> ShellFrontend::progress(const std::string& path) {
    auto p = ostrel_app_engine::sim::running(fs::path(path));
    // No running simulation for this path gives nothing, as distinct from a run that has made no
    // progress.
    if (!p) return std::nullopt;
    live::LiveProgress out;
    out.x_end = p->xEnd;
    out.fraction = p->fraction;
    out.x = p->x;
    out.step = p->step;
    out.steps = p->steps;
    out.paused = p->paused;
    return out;
}

std::optional<ostrel_session::RunSummary> ShellFrontend::last_summary(const std::string& path) {
    return ostrel_app_engine::sim::last_summary(fs::path(path));
}

std::optional<ostrel_session::RunSummary> ShellFrontend::run_summary(std::uint64_t run) {
    return ostrel_app_engine::sim::run_summary(run);
}

bool ShellFrontend::cancel(const std::string& path) { return ostrel_app_engine::sim::stop_path(fs::path(path)); }

// ---- start and stop ---------------------------------------------------------

namespace agent {

namespace {

std::string text_of(const fs::path& p) { return ostrel::encoding::to_valid_utf8(p.native()); }

std::string failure(const fs::path& p, const ostrel_mcp::IoError& e) { return text_of(p) + ": " + e.message(); }

// Files and folders made while it lives are private to this user, with no
// moment in which another could open them.
class PrivateMask {
public:
    // A mask of 077 strips group and other permissions: a file asked for as 0666 is made as 0600,
    // a folder asked for as 0777 as 0700. The old mask returns on every way out of the scope,
    // including the early error returns.
    PrivateMask() : old_(::umask(077)) {}
    ~PrivateMask() { ::umask(old_); }
    PrivateMask(const PrivateMask&) = delete;
    PrivateMask& operator=(const PrivateMask&) = delete;

private:
    mode_t old_;
};

}  // namespace

// Returns the reason when agents cannot be served. The app must outlive the serving thread, since
// the activity callback holds it by reference.
ostrel::Expected<void, std::string> start(App& app) {
    auto folder = disc::dir();
    if (!folder) return ostrel::unexpected(std::string("no home directory for the discovery file"));
    const auto pid = static_cast<std::uint32_t>(::getpid());
    // A record alone does not block the start; its process must also accept a connection. A record
    // left by a program that no longer answers is passed over.
    if (auto other = disc::find_live(*folder); other && other->pid != pid)
        if (disc::connect(*other))
            return ostrel::unexpected("another Velmora (pid " + std::to_string(other->pid) +
                                      ") already serves agents");

    std::string token = disc::new_token();
    auto frontend = std::make_shared<ShellFrontend>(app);
    auto shared = rpc::share(std::make_unique<live::LiveBackend>(frontend, ostrel_app_engine::sim::keeper()));
    rpc::ServeOptions options;
    options.token = token;
    options.sorted_keys = false;
    // Called with the change in active agents; the page is told the resulting total. A failed emit
    // is swallowed so that it cannot disturb the serving thread.
    options.on_active = std::make_shared<const rpc::ActiveCallback>([&app](std::int32_t delta) {
        std::int64_t n = app.agents.change_attached(delta);
        try {
            app.shell.emit("agent-status", n);
        } catch (const std::exception&) {
        }
    });

    fs::path socket_dir;
    std::optional<fs::path> own_socket_dir;
    if (disc::dir_overridden()) {
        // The folder named is the user's, perhaps shared: the socket goes
        // into a private folder of our own inside it.
        if (auto made = disc::create_private_dir(*folder); !made)
            return ostrel::unexpected(failure(*folder, made.error()));
        auto priv = disc::make_private_dir_in(*folder, "agent-");
        if (!priv) return ostrel::unexpected(failure(*folder / "agent-", priv.error()));
        socket_dir = *priv;
        own_socket_dir = *priv;
    } else if (auto data = app.shell.data_dir()) {
        socket_dir = *data;
    } else {
        return ostrel::unexpected(std::string("the program's data folder is unknown"));
    }

    AgentState::Published pub;
    pub.discovery_dir = *folder;
    ostrel_mcp::Fd listener;
    {
        PrivateMask mask;
        if (auto made = disc::create_private_dir(socket_dir); !made)
            return ostrel::unexpected(failure(socket_dir, made.error()));
        pub.socket = socket_dir / "agent.sock";
        pub.socket_dir = own_socket_dir;
        auto bound = rpc::bind_unix(pub.socket);
        if (!bound) {
            // A path too long for a socket, say: a private folder of its own
            // under the temporary folder, never the shared folder itself.
            std::string name = "velmora-agent-" + std::to_string(pid) + ".sock";
            auto priv = disc::make_private_temp_dir("velmora-agent-");
            if (!priv) return ostrel::unexpected(failure(fs::temp_directory_path() / name, priv.error()));
            std::error_code gone;
            // The first folder was made only for the socket that could not be bound, so it goes
            // before the fallback folder replaces it in the published state.
            if (own_socket_dir) fs::remove(*own_socket_dir, gone);
            pub.socket = *priv / name;
            pub.socket_dir = *priv;
            bound = rpc::bind_unix(pub.socket);
            if (!bound) {
                std::error_code ec;
                fs::remove(*priv, ec);
                return ostrel::unexpected(failure(pub.socket, bound.error()));
            }
        }
        listener = std::move(*bound);
    }
    // The serving thread takes ownership of the listener itself. This duplicate refers to the same
    // open socket, which lets stop shut it down from another thread.
    pub.listener = ::dup(listener.get());

    std::thread([listener = std::move(listener), shared, options = std::move(options)]() mutable {
        (void)rpc::serve_unix_with(std::move(listener), std::move(shared), std::move(options));
    }).detach();

    disc::AppInfo info;
    info.pid = pid;
    info.socket = pub.socket;
    info.token = token;
    info.version = std::string(RECORD_VERSION);
    if (auto written = disc::write(*folder, info); !written) {
        // The listener serves on, but without a record no agent finds it;
        // the socket itself still goes at exit.
        pub.discovery_dir.clear();
        // Published even on failure, so that stop still closes the listener and removes the
        // socket. The cleared folder tells stop that there is no record to remove.
        app.agents.publish(std::move(pub));
        return ostrel::unexpected(failure(*folder, written.error()));
    }
    app.agents.publish(std::move(pub));
    return {};
}

void stop(App& app) {
    // Taking the state empties it, so a second stop returns here without touching any file or
    // descriptor.
    auto pub = app.agents.take_published();
    if (!pub) return;
    // The record goes first, so no agent is pointed at a socket that is about to close. The
    // process id limits the removal to our own record.
    if (!pub->discovery_dir.empty()) disc::remove_if_owner(pub->discovery_dir, static_cast<std::uint32_t>(::getpid()));
    if (pub->listener >= 0) {
        ::shutdown(pub->listener, SHUT_RDWR);
        ::close(pub->listener);
    }
    std::error_code ec;
    fs::remove(pub->socket, ec);
    // The folder goes after the socket because fs::remove deletes a folder only when it is empty.
    if (pub->socket_dir) fs::remove(*pub->socket_dir, ec);
}

}  // namespace agent
}  // namespace velmora
