// The agent protocol on Unix-domain and loopback TCP sockets: many clients
// at once, each connection on a thread of its own, every backend request
// served one at a time under one mutex. Besides the protocol methods a
// socket offers "session.auth", "session.subscribe", "rpc.discover" and the
// tools called directly by name.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel_mcp/net.hpp"
#include "ostrel_mcp/protocol.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_mcp {

// A backend's events, one JSON value at a time, movable to another thread.
class EventStream {
public:
    virtual ~EventStream() = default;
    struct Next {
        std::optional<Json> event;  // nothing: the wait passed, or the end
        bool ended = false;         // the source of events has gone away
    };
    virtual Next next(std::chrono::milliseconds wait) = 0;
};

// What a backend offers beyond Backend to be served on a socket.
class RpcBackend : public Backend {
public:
    // A new, independent stream of every event from now on; null when the
    // backend has no events. Called under the backend mutex; returns at once.
    virtual std::unique_ptr<EventStream> subscribe() = 0;
};

namespace rpc {

namespace fs = std::filesystem;

// The backend shared by a server and all its connections.
struct Shared {
    std::mutex mutex;
    std::unique_ptr<RpcBackend> backend;
};
using SharedBackend = std::shared_ptr<Shared>;
SharedBackend share(std::unique_ptr<RpcBackend> backend);

// A backend's mutex held by this thread for one request, except inside
// `outside_backend_lock` on the same thread.
class Hold {
public:
    explicit Hold(std::mutex& mutex);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
    std::unique_lock<std::mutex>* outer_;  // the thread's hold before this one
};

// Exclusive access to the backend while it lives, as Hold gives it.
class Access {
public:
    explicit Access(Shared& s);
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    RpcBackend& operator*() const { return backend_; }
    RpcBackend* operator->() const { return &backend_; }

private:
    Hold hold_;
    RpcBackend& backend_;
};
Access lock(const SharedBackend& backend);

}  // namespace rpc

// Runs work with the backend's mutex let go, when this thread holds it for a
// request, so that other clients are served meanwhile: for waiting on a run
// or checking a copy of a design. The work must not touch the backend. The
// mutex is held again when it returns. Without such a hold, runs work.
void outside_backend_lock(const std::function<void()>& work);

namespace rpc {

using ActiveCallback = std::function<void(std::int32_t)>;

struct ServeOptions {
    // When present, a connection must present it with "session.auth" first.
    std::optional<std::string> token;
    // Told +1 when a connection becomes active, -1 when it ends.
    std::shared_ptr<const ActiveCallback> on_active;
    // Object keys in name order (the command line) or as built (the desktop).
    bool sorted_keys = true;
    // Bounds on what clients can make the server hold: open connections
    // (further ones are told so and closed), the length of a line, and how
    // long a reply may wait for a client that stopped reading before that
    // client is dropped.
    std::size_t max_connections = 256;
    Limits limits;
    std::chrono::milliseconds write_timeout{10000};
    // Before a connection has presented the token it is held to less: it
    // counts among `max_pending` (not the open connections above; one more
    // pushes out the oldest of them), its lines
    // may be `auth_max_line` bytes, it is closed when it has not shown the
    // token `auth_idle` after connecting, and after `max_wrong_tokens` wrong
    // tokens (the n-th answered after n times `wrong_token_delay`).
    std::size_t max_pending = 64;
    std::size_t auth_max_line = 4096;
    std::chrono::milliseconds auth_idle{10000};
    unsigned max_wrong_tokens = 3;
    std::chrono::milliseconds wrong_token_delay{250};
};

// Tells on_active -1 when it goes.
class Counted {
public:
    explicit Counted(std::shared_ptr<const ActiveCallback> cb) : cb_(std::move(cb)) {}
    Counted(Counted&&) noexcept = default;
    Counted& operator=(Counted&&) noexcept = default;
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() {
        if (cb_ && *cb_) (*cb_)(-1);
    }

private:
    std::shared_ptr<const ActiveCallback> cb_;
};

bool is_handshake(std::string_view method);

// ---- listeners and serving ----

// Binds a listening Unix-domain socket (mode 0600). Something already at
// the path is removed only when it is a socket that no server answers on.
ostrel::Expected<Fd, IoError> bind_unix(const fs::path& path);
// Binds a TCP listener to "host:port" (port 0: one the system picks).
ostrel::Expected<Fd, IoError> bind_tcp(std::string_view address);
// The port a TCP listener is bound to.
std::optional<std::uint16_t> local_port(const Fd& listener);

// These serve until accepting fails and return that error.
IoError serve_unix(const fs::path& path, SharedBackend backend);
IoError serve_unix_with(Fd listener, SharedBackend backend, ServeOptions options);
IoError serve_tcp(std::string_view address, SharedBackend backend);
IoError serve_tcp_with(Fd listener, SharedBackend backend, ServeOptions options);

// Serves one connected socket until its input ends or it fails.
ostrel::Expected<void, IoError> serve_connection_with(const SharedBackend& backend, Fd connection,
                                                      const ServeOptions& options);

// ---- methods ----

Json error(Json id, std::int64_t code, std::string_view message);

inline constexpr std::int64_t TOOL_FAILED = -32000;
inline constexpr std::int64_t UNAUTHORIZED = -32001;
inline constexpr std::string_view UNAUTHORIZED_TEXT =
    "unauthorized: send session.auth {token} first (the token is in the discovery file)";

// The reply to a request that the connection loop does not answer itself.
std::optional<Json> handle_rpc(const SharedBackend& backend, const Json& message, Notifier& notifier);

}  // namespace rpc
}  // namespace ostrel_mcp
