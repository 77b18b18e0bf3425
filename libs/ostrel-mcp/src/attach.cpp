// The attach client: connecting to an agent socket, the session.auth
// handshake, and the two-thread line relay.
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "net_io.hpp"
#include "ostrel_mcp/discovery.hpp"
#include "ostrel_mcp/protocol.hpp"
#include "ostrel_support/encoding.hpp"

namespace ostrel_mcp::discovery {

namespace {

// Lines from a server are bounded only to keep a broken server from
// filling memory; replies themselves are bounded far below this.
constexpr std::size_t RELAY_MAX_LINE = std::size_t{1} << 30;

// Reads errno at the moment of the call, so it must come right after the system call that failed,
// before anything else can change errno.
IoError last_error() { return IoError::os(errno); }

// Path components, with empty and "." ones (doubled and trailing
// separators) left out.
std::vector<std::string> components(const fs::path& p) {
    // "/run//a/./b/" gives "/", "run", "a", "b". A leading "." is kept because out is still empty
    // then, so "./a" and "a" differ here. ".." is kept too, as resolving it would need the file
    // system.
    std::vector<std::string> out;
    for (const auto& c : p) {
        const std::string& s = c.native();
        if (s.empty() || (s == "." && !out.empty())) continue;
        out.push_back(s);
    }
    return out;
}

}  // namespace

// ---- the stream ----

ostrel::Expected<Stream, IoError> Stream::try_clone() const {
    // The copy is a second descriptor for the same socket: a timeout or shutdown made through one
    // takes effect on both. Close-on-exec is set in the same call, so no child process can inherit
    // the copy in between.
    int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return ostrel::unexpected(last_error());
    return Stream(Fd(fd), kind_);
}

// Closes the sending half only: the peer reads end of input, while its replies can still be
// received.
ostrel::Expected<void, IoError> Stream::shutdown_write() {
    if (::shutdown(fd_.get(), SHUT_WR) != 0) return ostrel::unexpected(last_error());
    return {};
}

ostrel::Expected<void, IoError> Stream::set_read_timeout(std::optional<std::chrono::milliseconds> timeout) {
    // A zero timeval means "wait without limit" to SO_RCVTIMEO. No timeout therefore leaves it
    // zero, and a timeout of zero or less is raised to 1 ms so that it does not turn into an
    // endless wait. 1500 ms becomes 1 s and 500000 us.
    timeval tv{};
    if (timeout) {
        auto ms = timeout->count() > 0 ? timeout->count() : 1;
        tv.tv_sec = static_cast<time_t>(ms / 1000);
        tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    }
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        return ostrel::unexpected(last_error());
    return {};
}

ostrel::Expected<void, IoError> Stream::write_all(std::string_view bytes) {
    // The error code comes back as the return value, 0 for success, so errno is not consulted.
    if (int e = net::send_all(fd_.get(), bytes, std::nullopt); e != 0) return ostrel::unexpected(IoError::os(e));
    return {};
}

// ---- connecting ----

ostrel::Expected<Stream, IoError> connect_socket(const fs::path& path) {
    auto address = net::unix_address(path.native());
    if (!address) return ostrel::unexpected(address.error());
    sockaddr_un addr = *address;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return ostrel::unexpected(last_error());
    for (;;) {
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
        // A signal during the connect is no failure, so the loop tries again; any other error goes
        // to the caller.
        if (errno != EINTR) return ostrel::unexpected(last_error());
    }
    return Stream(std::move(fd), Stream::Kind::Unix);
}

ostrel::Expected<Stream, IoError> connect(const AppInfo& info) {
    // A recorded socket wins over a port when both are present; the port is used only without one.
    if (info.socket) return connect_socket(*info.socket);
    if (!info.port) return ostrel::unexpected(IoError(EBADMSG, "discovery file names no socket or port"));
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return ostrel::unexpected(last_error());
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(*info.port);
    // The discovery data supplies just the port. The address is fixed to loopback, so this never
    // reaches another machine.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return ostrel::unexpected(last_error());
    return Stream(std::move(fd), Stream::Kind::Tcp);
}

// Gives the recorded token only when the discovery data in folder names this very socket. Spelling
// is compared first, which needs no file access. Otherwise both paths are resolved, so a symlinked
// folder still matches; if either cannot be resolved, they count as different.
std::optional<std::string> token_for_socket(const fs::path& folder, const fs::path& socket) {
    auto info = read(folder);
    if (!info || !info->socket) return std::nullopt;
    bool same = components(*info->socket) == components(socket);
    if (!same) {
        std::error_code e1, e2;
        auto a = fs::canonical(*info->socket, e1);
        auto b = fs::canonical(socket, e2);
        same = !e1 && !e2 && a == b;
    }
    if (!same) return std::nullopt;
    return info->token;
}

// ---- the handshake ----

namespace {

// Step 4 of the handshake: reads until the reply to the request.
ostrel::Expected<void, IoError> await_auth_reply(const Stream& stream) {
    // The reader works on a duplicate of the socket, so the receive timeout that authenticate has
    // just set applies to it as well.
    auto reading = stream.try_clone();
    if (!reading) return ostrel::unexpected(reading.error());
    net::LineReader reader(reading->fd(), RELAY_MAX_LINE);
    std::string line;
    for (;;) {
        auto got = reader.next(line);
        if (got == net::LineReader::Got::End)
            return ostrel::unexpected(IoError(ECONNABORTED, "the server closed the connection"));
        if (got == net::LineReader::Got::Failed) return ostrel::unexpected(IoError::os(reader.error()));
        // Lines that are too long, do not parse or carry another id are passed over: the server
        // may send other messages before the reply.
        if (got == net::LineReader::Got::TooLong) continue;
        auto value = parse_line(line);
        if (!value) continue;
        const Json* id = member(*value, "id");
        if (!id || !id->is_string() || id->get_ref<const std::string&>() != "ostrel-auth") continue;
        const Json* err = member(*value, "error");
        // Acceptance is the absence of an "error" member; the content of any result is not looked
        // at.
        if (!err) return {};
        const Json* m = member(*err, "message");
        return ostrel::unexpected(IoError(EACCES, m && m->is_string() ? m->get<std::string>() : "unauthorized"));
    }
}

}  // namespace

// The order matters: peer check, then the token, then the wait under a timeout.
ostrel::Expected<void, IoError> authenticate(Stream& stream, std::string_view token) {
    // The token is proof for one server only: never hand it to a socket
    // that another user may have put in the recorded place.
    if (stream.kind() == Stream::Kind::Unix) {
        auto uid = net::peer_uid(stream.fd());
        if (!uid) return ostrel::unexpected(last_error());
        if (!net::same_user(*uid))
            return ostrel::unexpected(IoError(EACCES, "the socket belongs to another user (uid " +
                                                          std::to_string(*uid) + "); the token was not sent"));
    }
    Json request = Json::object();
    request["id"] = "ostrel-auth";
    request["jsonrpc"] = "2.0";
    request["method"] = "session.auth";
    request["params"] = Json{{"token", std::string(token)}};
    // The newline ends the message, as both sides read line by line.
    if (auto w = stream.write_all(compact(request) + "\n"); !w) return w;
    if (auto t = stream.set_read_timeout(auth_timeout); !t) return t;
    auto outcome = await_auth_reply(stream);
    // Lifted before the outcome is looked at, so a refused handshake also leaves the stream
    // without a timeout. Left in place, it would cut off a relay that is merely idle.
    if (auto t = stream.set_read_timeout(std::nullopt); !t) return t;
    return outcome;
}

// Finds, connects and authenticates in turn. Failure at any step gives nullopt and drops the
// reason, so a caller who needs the reason must call the steps itself.
std::optional<std::pair<AppInfo, Stream>> connect_live(const fs::path& folder) {
    auto info = find_live(folder);
    if (!info) return std::nullopt;
    auto stream = connect(*info);
    if (!stream) return std::nullopt;
    if (!authenticate(*stream, info->token)) return std::nullopt;
    return std::pair<AppInfo, Stream>(std::move(*info), std::move(*stream));
}

// ---- the relay ----

ostrel::Expected<void, IoError> proxy(Stream stream, std::istream& in, std::ostream& out) {
    // One descriptor is read by the second thread while this one writes to the other; both belong
    // to the same socket.
    auto reading = stream.try_clone();
    if (!reading) return ostrel::unexpected(reading.error());
    std::thread to_out;
    try {
        // The thread owns its descriptor but only refers to out, which is why proxy must join it
        // before returning.
        to_out = std::thread([r = std::move(*reading), &out]() {
            net::LineReader reader(r.fd(), RELAY_MAX_LINE);
            std::string line;
            for (;;) {
                auto got = reader.next(line);
                if (got == net::LineReader::Got::TooLong) continue;
                // End of stream, a read error or a line that is not UTF-8 ends this direction; an
                // overlong line is just dropped.
                if (got != net::LineReader::Got::Line || !ostrel::encoding::is_valid_utf8(line)) return;
                line.push_back('\n');
                out.write(line.data(), static_cast<std::streamsize>(line.size()));
                // Flushed for each line, as the client may be waiting for this reply before it
                // sends more.
                out.flush();
                if (!out) return;
            }
        });
    } catch (const std::system_error&) {
        return ostrel::unexpected(IoError(EAGAIN, "failed to spawn thread"));
    }
    std::optional<IoError> failure;
    std::string line;
    while (std::getline(in, line)) {
        // Input with CRLF endings is passed on with plain LF: "abc\r" goes out as "abc\n".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!ostrel::encoding::is_valid_utf8(line)) {
            failure = IoError(EILSEQ, "stream did not contain valid UTF-8");
            break;
        }
        line.push_back('\n');
        // A failed write ends the loop without setting failure, so a server that has gone away is
        // not reported as an error of the relay.
        if (!stream.write_all(line)) break;
    }
    // getline stops both at the end of input and on a broken stream; only bad() marks the second
    // as an error.
    if (!failure && in.bad()) failure = IoError::os(EIO);
    // The server sees the end of input, answers what is pending and closes;
    // the second thread ends with it. After a failed read nothing more is
    // awaited.
    (void)stream.shutdown_write();
    // Shutting both directions wakes the second thread from a blocking read. Without it the join
    // below would last until the server closed the connection.
    if (failure) ::shutdown(stream.fd(), SHUT_RDWR);
    to_out.join();
    if (failure) return ostrel::unexpected(*failure);
    return {};
}

}  // namespace ostrel_mcp::discovery
