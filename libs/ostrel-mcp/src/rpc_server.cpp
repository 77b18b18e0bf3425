// The socket server: listeners, the accept loops, and one thread per
// connection that reads lines, guards them with the token and answers them.
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "dispatcher.hpp"
#include "net_io.hpp"
#include "ostrel_mcp/discovery.hpp"
#include "ostrel_mcp/rpc.hpp"
#include "ostrel_support/encoding.hpp"

namespace ostrel_mcp::rpc {

namespace {

IoError last_error() { return IoError::os(errno); }

// ---- connections and their writers ----

// One place among a server's open connections, given back when the socket
// closes.
class Slot {
public:
    explicit Slot(std::shared_ptr<std::atomic<std::size_t>> open) : open_(std::move(open)) {}
    Slot(Slot&&) noexcept = default;
    Slot& operator=(Slot&&) noexcept = default;
    ~Slot() {
        if (open_) open_->fetch_sub(1);
    }

private:
    std::shared_ptr<std::atomic<std::size_t>> open_;
};

// The writing side of a connection: whole lines under its mutex. A write
// that fails or times out closes the connection both ways, so its reader
// ends too and later writes fail at once instead of waiting again.
class Writer {
public:
    Writer(Fd fd, const ServeOptions& options, std::optional<Slot> slot)
        : fd_(std::move(fd)), sorted_(options.sorted_keys), timeout_(options.write_timeout),
          max_reply_(options.limits.max_reply), slot_(std::move(slot)) {}

    bool write(const Json& value) { return write_text(bounded_text(value, sorted_, max_reply_)); }

    bool write_text(std::string line) {
        line.push_back('\n');
        std::lock_guard lock(mutex_);
        if (broken_) return false;
        if (net::send_all(fd_.get(), line, timeout_) != 0) {
            broken_ = true;
            ::shutdown(fd_.get(), SHUT_RDWR);
            return false;
        }
        return true;
    }

    // The peer has closed the connection (or it broke); events need not
    // wait for a write to find out.
    bool gone() {
        {
            std::lock_guard lock(mutex_);
            if (broken_) return true;
        }
        pollfd p{fd_.get(), 0, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
    }

    int fd() const { return fd_.get(); }
    // The connection now counts in another place (authenticated).
    void hold(Slot slot) {
        std::lock_guard lock(mutex_);
        slot_ = std::move(slot);
    }

private:
    Fd fd_;
    std::mutex mutex_;
    bool broken_ = false;
    bool sorted_;
    std::chrono::milliseconds timeout_;
    std::size_t max_reply_;
    std::optional<Slot> slot_;
};

// Each connection is a client of its own, numbered from 1.
std::uint64_t next_client() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// Tells the backend when its connection has ended, after the last answer.
class ClientKept {
public:
    ClientKept(const SharedBackend& backend, std::uint64_t client) : backend_(backend), client_(client) {}
    ClientKept(const ClientKept&) = delete;
    ClientKept& operator=(const ClientKept&) = delete;
    ~ClientKept() { lock(backend_)->forget_client(client_); }

private:
    const SharedBackend& backend_;
    std::uint64_t client_;
};

// ---- the two socket-only steps ----

struct AuthOutcome {
    std::optional<Json> reply;
    bool accepted = false;
};

AuthOutcome authenticate(const Json& message, const std::optional<Json>& id,
                         const std::optional<std::string>& token) {
    std::string presented;
    if (const Json* params = member(message, "params"))
        if (const Json* t = member(*params, "token"); t && t->is_string()) presented = t->get<std::string>();
    AuthOutcome out;
    out.accepted = !token || discovery::token_eq(*token, presented);
    if (id)
        out.reply = out.accepted ? success_response(*id, Json{{"authenticated", true}})
                                 : error(*id, UNAUTHORIZED, "invalid token");
    return out;
}

// Forwards the backend's events to one connection until the stream ends
// or the connection is gone.
void forward(std::unique_ptr<EventStream> stream, std::shared_ptr<Writer> writer) {
    for (;;) {
        auto next = stream->next(std::chrono::milliseconds(500));
        if (next.ended) return;
        if (!next.event) {
            if (writer->gone()) return;
            continue;
        }
        Json n = Json::object();
        n["jsonrpc"] = "2.0";
        n["method"] = "event";
        n["params"] = std::move(*next.event);
        if (!writer->write(n)) return;
    }
}

// Gives whether the connection is subscribed afterwards; false with
// `failed` when the forwarding thread could not start.
bool subscribe(const SharedBackend& backend, const std::shared_ptr<Writer>& writer, bool& failed) {
    auto access = lock(backend);
    auto stream = access->subscribe();
    if (!stream) return false;
    try {
        std::thread(forward, std::move(stream), writer).detach();
    } catch (const std::system_error&) {
        failed = true;
        return false;
    }
    return true;
}

// The connections that have yet to present the token, oldest first, so
// that a new one can push out the oldest rather than be turned away: idle
// strangers must not keep the owner out.
class Waiting {
public:
    void add(int fd) {
        std::lock_guard lock(mutex_);
        fds_.push_back(fd);
    }
    void remove(int fd) {
        std::lock_guard lock(mutex_);
        fds_.remove(fd);
    }
    // Ends the oldest waiting connection (its thread sees the end of input
    // and gives its place back).
    void push_out_oldest() {
        std::lock_guard lock(mutex_);
        if (fds_.empty()) return;
        ::shutdown(fds_.front(), SHUT_RDWR);
        fds_.pop_front();
    }

private:
    std::mutex mutex_;
    std::list<int> fds_;
};

// How many connections a server has open, and how many of them have yet
// to present the token.
struct Counts {
    std::shared_ptr<std::atomic<std::size_t>> open = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<std::atomic<std::size_t>> pending = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<Waiting> waiting = std::make_shared<Waiting>();
};

// Keeps a connection among the waiting ones until it is trusted or ends; it
// leaves the list before its descriptor closes.
class WaitingEntry {
public:
    WaitingEntry(std::shared_ptr<Waiting> list, int fd) : list_(std::move(list)), fd_(fd) { list_->add(fd_); }
    WaitingEntry(const WaitingEntry&) = delete;
    WaitingEntry& operator=(const WaitingEntry&) = delete;
    ~WaitingEntry() { leave(); }
    void leave() {
        if (list_) list_->remove(fd_);
        list_.reset();
    }

private:
    std::shared_ptr<Waiting> list_;
    int fd_;
};

std::string busy_text(const ServeOptions& options) {
    return bounded_text(error(nullptr, INTERNAL_ERROR,
                              "too many connections (at most " + std::to_string(options.max_connections) +
                                  "); try again later"),
                        options.sorted_keys, options.limits.max_reply);
}

ostrel::Expected<void, IoError> serve_connection(const SharedBackend& backend, Fd connection,
                                                 const ServeOptions& options, std::optional<Slot> slot,
                                                 const Counts& counts,
                                                 std::unique_ptr<WaitingEntry> listed = nullptr) {
    // The reader works on its own descriptor so that the writer, shared with
    // notifications and events, can outlive this loop.
    Fd reading(::fcntl(connection.get(), F_DUPFD_CLOEXEC, 0));
    if (!reading.valid()) return ostrel::unexpected(last_error());
    auto writer = std::make_shared<Writer>(std::move(connection), options, std::move(slot));
    const std::uint64_t client = next_client();
    ClientKept kept(backend, client);
    // Requests are answered by the connection's worker, so that this thread
    // reads on while a call waits; it ends (answering what it was given)
    // before the backend forgets the client. A client that only stopped
    // sending (a piped script) is still answered in full, runs waited for
    // included; one that has gone has its waits stopped.
    detail::Dispatcher calls([&backend](const Json& message, Notifier& n) { return handle_rpc(backend, message, n); },
                             [writer](Json line) { return writer->write(line); }, client, options.limits, false,
                             [writer] { return writer->gone(); });
    net::LineReader reader(reading.get(), options.limits.max_line);
    bool authenticated = !options.token;
    // Until the token is shown, a line is small and a peer that does not
    // show it soon is let go: nothing a stranger sends can make the server
    // hold much, or for long.
    // Held here, after the writer, so that it leaves the list before the
    // descriptors close.
    std::unique_ptr<WaitingEntry> waiting = std::move(listed);
    if (!authenticated) {
        reader.guard(options.auth_max_line, std::chrono::steady_clock::now() + options.auth_idle);
        if (!waiting) waiting = std::make_unique<WaitingEntry>(counts.waiting, reading.get());
    }
    unsigned wrong_tokens = 0;
    bool subscribed = false;
    std::optional<Counted> active;
    std::string line;
    for (;;) {
        auto got = reader.next(line);
        if (got == net::LineReader::Got::End) {
            // The requests read are answered first; a reply that could not
            // be written is the connection's failure.
            calls.end();
            if (calls.failed()) return ostrel::unexpected(IoError::os(EPIPE));
            return {};
        }
        if (got == net::LineReader::Got::Failed) {
            if (!authenticated && reader.error() == ETIMEDOUT) return {};
            return ostrel::unexpected(IoError::os(reader.error()));
        }
        std::optional<Json> reply;
        if (got == net::LineReader::Got::TooLong && !authenticated) {
            (void)writer->write(error(nullptr, UNAUTHORIZED,
                                      "line too long before authentication (at most " +
                                          std::to_string(options.auth_max_line) + " bytes); closing"));
            return {};
        }
        if (got == net::LineReader::Got::TooLong) {
            calls.reply(line_too_long_reply(options.limits));
        } else {
            if (!ostrel::encoding::is_valid_utf8(line))
                return ostrel::unexpected(IoError(EILSEQ, "stream did not contain valid UTF-8"));
            if (is_blank_line(line)) continue;
            auto value = parse_line(line);
            if (!value) {
                calls.reply(parse_error_reply(value.error()));
            } else {
                const Json* m = member(*value, "method");
                std::string method = m && m->is_string() ? m->get<std::string>() : std::string();
                std::optional<Json> id;
                if (const Json* i = member(*value, "id")) id = *i;
                if (authenticated && !active && !method.empty() && !is_handshake(method) && options.on_active) {
                    (*options.on_active)(+1);
                    active.emplace(options.on_active);
                }
                if (method == "session.auth") {
                    auto outcome = authenticate(*value, id, options.token);
                    if (!authenticated && outcome.accepted) {
                        // From a place among the waiting to one among the open.
                        if (counts.open->fetch_add(1) >= options.max_connections) {
                            counts.open->fetch_sub(1);
                            (void)writer->write_text(busy_text(options));
                            return {};
                        }
                        writer->hold(Slot(counts.open));
                        reader.guard(options.limits.max_line, std::nullopt);
                        waiting.reset();
                    }
                    if (!authenticated && !outcome.accepted) {
                        // Guessing is slowed, then stopped.
                        ++wrong_tokens;
                        std::this_thread::sleep_for(options.wrong_token_delay * wrong_tokens);
                        if (wrong_tokens >= options.max_wrong_tokens) {
                            if (outcome.reply) (void)writer->write(*outcome.reply);
                            return {};
                        }
                    }
                    authenticated = authenticated || outcome.accepted;
                    reply = std::move(outcome.reply);
                } else if (!authenticated) {
                    if (id) reply = error(std::move(*id), UNAUTHORIZED, UNAUTHORIZED_TEXT);
                } else if (method == "session.subscribe") {
                    if (!subscribed) {
                        bool failed = false;
                        subscribed = subscribe(backend, writer, failed);
                        if (failed) return ostrel::unexpected(IoError(EAGAIN, "failed to spawn thread"));
                    }
                    if (id) reply = success_response(std::move(*id), Json{{"subscribed", subscribed}});
                } else {
                    calls.take(std::move(*value), line.size());
                }
            }
        }
        if (calls.failed() || (reply && !writer->write(*reply))) return ostrel::unexpected(IoError::os(EPIPE));
    }
}

// ---- accepting ----

bool loopback(const sockaddr_storage& addr) {
    if (addr.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
        return (ntohl(a.sin_addr.s_addr) >> 24) == 127;
    }
    if (addr.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
        // 127.0.0.0/8 reaching a dual-stack listener.
        return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
    }
    return false;
}

enum class Transport : unsigned char { Unix, Tcp };

// Whether the peer of a freshly accepted connection may be served: a TCP
// peer on this machine's loopback, a Unix-domain peer of this user.
bool peer_allowed(int fd, Transport transport) {
    if (transport == Transport::Unix) {
        auto uid = net::peer_uid(fd);
        return uid && net::same_user(*uid);
    }
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
    return loopback(addr);
}

IoError accept_loop(Fd listener, SharedBackend backend, ServeOptions options, Transport transport) {
    Counts counts;
    auto shared_options = std::make_shared<const ServeOptions>(std::move(options));
    for (;;) {
        int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors or memory for the moment: refusing would
            // end the server, so wait and try again.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            return last_error();
        }
        Fd conn(fd);
        if (!peer_allowed(conn.get(), transport)) continue;
        // A connection that must show the token first waits among the
        // pending ones, so strangers cannot take the owner's places.
        const bool pending = shared_options->token.has_value();
        const auto& counter = pending ? counts.pending : counts.open;
        if (pending && counter->load() >= shared_options->max_pending) {
            // The newest stranger takes the place of the oldest.
            counts.waiting->push_out_oldest();
        } else if (!pending && counter->load() >= shared_options->max_connections) {
            (void)net::send_all(conn.get(), busy_text(*shared_options) + "\n", std::chrono::milliseconds(0));
            continue;
        }
        counter->fetch_add(1);
        Slot slot(counter);
        // Listed before its thread runs, so the next stranger can push it out.
        auto listed = pending ? std::make_unique<WaitingEntry>(counts.waiting, conn.get()) : nullptr;
        try {
            std::thread([backend, shared_options, counts, conn = std::move(conn), slot = std::move(slot),
                         listed = std::move(listed)]() mutable {
                try {
                    (void)serve_connection(backend, std::move(conn), *shared_options, std::move(slot), counts,
                                           std::move(listed));
                } catch (const std::exception&) {
                    // A fault inside one request ends that connection only.
                }
            }).detach();
        } catch (const std::system_error&) {
            return IoError(EAGAIN, "failed to spawn thread");
        }
    }
}

// "host:port" into its parts; the host may be bracketed ("[::1]:80").
ostrel::Expected<std::pair<std::string, std::string>, IoError> split_address(std::string_view address) {
    auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return ostrel::unexpected(IoError(EINVAL, "invalid socket address"));
    std::string host(address.substr(0, colon));
    std::string_view port = address.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535)
        return ostrel::unexpected(IoError(EINVAL, "invalid port value"));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return std::pair{host, std::to_string(value)};
}

}  // namespace

ostrel::Expected<Fd, IoError> bind_unix(const fs::path& path) {
    auto address = net::unix_address(path.native());
    if (!address) return ostrel::unexpected(address.error());
    sockaddr_un addr = *address;
    const std::string& p = path.native();

    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) {
        // Only a socket left by an earlier run is replaced; a file of any
        // other kind, or a socket some server still answers on, stays.
        if (!S_ISSOCK(st.st_mode))
            return ostrel::unexpected(
                IoError(EEXIST, "exists and is not a socket; remove it or choose another path"));
        Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (probe.valid() && ::connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return ostrel::unexpected(IoError(EADDRINUSE, "a server is already listening on this socket"));
        if (::unlink(p.c_str()) != 0 && errno != ENOENT) return ostrel::unexpected(last_error());
    } else if (errno != ENOENT) {
        return ostrel::unexpected(last_error());
    }
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return ostrel::unexpected(last_error());
    // Between bind and chmod another user could connect; the accept loop
    // refuses peers of other users anyway.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return ostrel::unexpected(last_error());
    if (::listen(fd.get(), 128) != 0) return ostrel::unexpected(last_error());
    if (::chmod(p.c_str(), 0600) != 0) return ostrel::unexpected(last_error());
    return fd;
}

ostrel::Expected<Fd, IoError> bind_tcp(std::string_view address) {
    auto parts = split_address(address);
    if (!parts) return ostrel::unexpected(parts.error());
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = AF_UNSPEC;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(parts->first.c_str(), parts->second.c_str(), &hints, &found); rc != 0)
        return ostrel::unexpected(
            IoError(EINVAL, std::string("failed to lookup address information: ") + ::gai_strerror(rc)));
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, ::freeaddrinfo);
    std::optional<IoError> last;
    for (addrinfo* a = found; a; a = a->ai_next) {
        Fd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd.valid()) {
            last = last_error();
            continue;
        }
        int one = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd.get(), 128) != 0) {
            last = last_error();
            continue;
        }
        return fd;
    }
    if (last) return ostrel::unexpected(*last);
    return ostrel::unexpected(IoError(EINVAL, "could not resolve to any addresses"));
}

std::optional<std::uint16_t> local_port(const Fd& listener) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::nullopt;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in&>(addr).sin_port);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6&>(addr).sin6_port);
    return std::nullopt;
}

IoError serve_unix(const fs::path& path, SharedBackend backend) {
    auto listener = bind_unix(path);
    if (!listener) return listener.error();
    return serve_unix_with(std::move(*listener), std::move(backend), ServeOptions{});
}

IoError serve_unix_with(Fd listener, SharedBackend backend, ServeOptions options) {
    return accept_loop(std::move(listener), std::move(backend), std::move(options), Transport::Unix);
}

IoError serve_tcp(std::string_view address, SharedBackend backend) {
    auto listener = bind_tcp(address);
    if (!listener) return listener.error();
    return serve_tcp_with(std::move(*listener), std::move(backend), ServeOptions{});
}

IoError serve_tcp_with(Fd listener, SharedBackend backend, ServeOptions options) {
    return accept_loop(std::move(listener), std::move(backend), std::move(options), Transport::Tcp);
}

ostrel::Expected<void, IoError> serve_connection_with(const SharedBackend& backend, Fd connection,
                                                      const ServeOptions& options) {
    return serve_connection(backend, std::move(connection), options, std::nullopt, Counts{});
}

}  // namespace ostrel_mcp::rpc
