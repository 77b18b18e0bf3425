// `ostrel mcp` and `ostrel serve`: the agent server on standard input and
// output over a private session, the relay to a running server's agent
// socket, and the socket daemon.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "app.hpp"
#include "ostrel_mcp/backend.hpp"
#include "ostrel_mcp/discovery.hpp"
#include "ostrel_mcp/rpc.hpp"
#include "ostrel_support/encoding.hpp"

namespace ostrel_cli {

namespace dsc = ostrel_mcp::discovery;
namespace rpc = ostrel_mcp::rpc;
using ostrel_mcp::Json;
using ostrel_mcp::member;

namespace {

// Made absolute against the current folder without touching the file
// system: "." components and doubled separators go, ".." and a trailing
// separator stay.
fs::path absolute_lexically(const fs::path& p) {
    if (p.empty()) return p;
    fs::path base = p;
    if (p.is_relative()) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (ec) return p;
        base = cwd / p;
    }
    fs::path out = base.root_path();
    bool trailing = false;
    for (const auto& c : base.relative_path()) {
        trailing = c.empty();
        if (c.empty() || c == ".") continue;
        out /= c;
    }
    if (trailing) out += "/";
    return out;
}

// Reads lines until the reply with this id; lines that are not JSON and
// other messages are passed over.
std::variant<Json, Fail> await_reply(std::istream& in, const std::string& id) {
    std::string line;
    while (std::getline(in, line)) {
        auto value = ostrel_mcp::parse_line(line);
        if (!value) continue;
        const Json* got = member(*value, "id");
        if (got && got->is_string() && got->get_ref<const std::string&>() == id) return std::move(*value);
    }
    if (in.bad()) return Fail::io_text(std::strerror(EIO));
    return Fail::io_text("the server closed the connection");
}

// A stream buffer reading a descriptor, for the replies to open requests.
class FdBuf : public std::streambuf {
public:
    explicit FdBuf(ostrel_mcp::discovery::Stream stream) : stream_(std::move(stream)) {}

protected:
    int_type underflow() override {
        for (;;) {
            ssize_t n = ::read(stream_.fd(), buf_, sizeof buf_);
            if (n > 0) {
                setg(buf_, buf_, buf_ + n);
                return traits_type::to_int_type(buf_[0]);
            }
            if (n < 0 && errno == EINTR) continue;
            return traits_type::eof();
        }
    }

private:
    ostrel_mcp::discovery::Stream stream_;
    char buf_[8192];
};

Outcome attach_stdio(dsc::Stream stream, const std::vector<fs::path>& open) {
    if (!open.empty()) {
        auto clone = stream.try_clone();
        if (!clone) return Fail::io_text(clone.error().message());
        FdBuf buf(std::move(*clone));
        std::istream replies(&buf);
        for (std::size_t i = 0; i < open.size(); ++i) {
            std::string abs = absolute_lexically(open[i]).string();
            if (!ostrel::encoding::is_valid_utf8(abs))
                return Fail::io_text(path_text(open[i]) + ": the path is not valid UTF-8 and cannot be sent");
            std::string id = "ostrel-open-" + std::to_string(i);
            Json request = Json::object();
            request["id"] = id;
            request["jsonrpc"] = "2.0";
            request["method"] = "open_design";
            request["params"] = Json{{"path", abs}};
            if (auto w = stream.write_all(ostrel_mcp::compact(request) + "\n"); !w)
                return Fail::io_text(w.error().message());
            auto reply = await_reply(replies, id);
            if (auto* f = std::get_if<Fail>(&reply)) return *f;
            const Json& r = std::get<Json>(reply);
            if (const Json* err = member(r, "error")) {
                const Json* m = member(*err, "message");
                return Fail::io_text(path_text(open[i]) + ": " +
                                     (m && m->is_string() ? m->get<std::string>() : std::string("failed")));
            }
        }
    }
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    auto relayed = dsc::proxy(std::move(stream), std::cin, std::cout);
    if (!relayed) return Fail::io_text(relayed.error().message());
    return 0;
}

std::optional<std::string> env_token() {
    const char* v = std::getenv("OSTREL_TOKEN");
    if (!v || !ostrel::encoding::is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

// ---- the daemon's token file ----

// Where a generated token lives, so a stopped daemon can remove it. Fixed
// buffers: the signal handler may only make async-signal-safe calls.
char token_file[4096];
char token_dir[4096];

extern "C" void remove_token_and_stop(int sig) {
    if (token_file[0]) ::unlink(token_file);
    if (token_dir[0]) ::rmdir(token_dir);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// A fresh token in a 0600 file of a new private folder.
std::variant<std::pair<std::string, fs::path>, Fail> generated_token() {
    auto folder = dsc::make_private_temp_dir("ostrel-serve-");
    if (!folder) return Fail::io_text("cannot make a folder for the token: " + folder.error().message());
    std::string token = dsc::new_token();
    fs::path file = *folder / "token";
    ostrel_mcp::Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    std::string text = token + "\n";
    if (!fd.valid() || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return Fail::io_text(path_text(file) + ": " + std::strerror(errno));
    if (file.native().size() < sizeof token_file && folder->native().size() < sizeof token_dir) {
        std::strcpy(token_file, file.c_str());
        std::strcpy(token_dir, folder->c_str());
        std::signal(SIGINT, remove_token_and_stop);
        std::signal(SIGTERM, remove_token_and_stop);
        std::signal(SIGHUP, remove_token_and_stop);
    }
    return std::pair{token, file};
}

// ---- standard input that a stop signal ends ----

// A stop signal (a client's SIGTERM after closing our input, a closed
// terminal, Ctrl-C) ends the input as its end does: waits end at once, the
// runs are stopped as a cancel stops them (what was computed is kept, their
// temporary files go) and the program ends. The handler only writes a byte.
int stop_pipe[2] = {-1, -1};
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void note_stop(int sig) {
    stop_signal = sig;
    const char byte = 1;
    const int saved = errno;
    (void)!::write(stop_pipe[1], &byte, 1);
    errno = saved;
}

bool catch_stop_signals() {
    if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = note_stop;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
    return true;
}

// Standard input, read until its end or a stop signal.
class StdinBuf : public std::streambuf {
protected:
    int_type underflow() override {
        for (;;) {
            pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
            int ready = ::poll(fds, stop_pipe[0] >= 0 ? 2 : 1, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || (fds[1].revents & POLLIN)) return traits_type::eof();
            ssize_t n = ::read(STDIN_FILENO, buf_, sizeof buf_);
            if (n > 0) {
                setg(buf_, buf_, buf_ + n);
                return traits_type::to_int_type(buf_[0]);
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return traits_type::eof();
        }
    }

private:
    char buf_[65536];
};

}  // namespace

Outcome cmd_mcp(const Cli& cli, const McpArgs& a) {
    if (a.attach) {
        const std::string where = path_text(*a.attach);
        auto stream = dsc::connect_socket(*a.attach);
        if (!stream) return Fail::io_text(where + ": " + stream.error().message());
        std::optional<std::string> token = a.token;
        if (!token) token = env_token();
        if (!token)
            if (auto folder = dsc::dir()) token = dsc::token_for_socket(*folder, *a.attach);
        if (token)
            if (auto authed = dsc::authenticate(*stream, *token); !authed)
                return Fail::io_text(where + ": " + authed.error().message());
        return attach_stdio(std::move(*stream), a.open);
    }
    if (!a.headless)
        if (auto folder = dsc::dir())
            if (auto live = dsc::connect_live(*folder)) return attach_stdio(std::move(live->second), a.open);

    const bool stoppable = catch_stop_signals();
    {
        ostrel_mcp::backend::SessionBackend backend(config(cli));
        for (const auto& path : a.open)
            if (auto opened = backend.session().open(path); !opened) return Fail::from(opened.error());
        // Standard output carries protocol lines only.
        std::ios::sync_with_stdio(false);
        std::cin.tie(nullptr);
        StdinBuf input_buf;
        std::istream input(&input_buf);
        auto served = ostrel_mcp::serve(backend, stoppable ? input : std::cin, std::cout);
        // Leaving the block stops the runs still going and waits for them.
        if (!served && !stop_signal) return Fail::io_text(served.error().message());
    }
    if (const int sig = stop_signal) {
        // Ended as the signal ends a program, now that the runs are put away.
        std::cout.flush();
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    return 0;
}

Outcome cmd_serve(const Cli& cli, const ServeArgs& a) {
    if (!a.tcp && !a.socket) return Fail{"use --socket PATH or --tcp ADDR", 2};
    // An empty token would let anyone in who sends an empty one.
    if (a.token && a.token->empty()) return Fail{"--token must not be empty", 2};
    auto session = std::make_unique<ostrel_mcp::backend::SessionBackend>(config(cli));
    // Agents on one daemon do not act on each other's designs by default.
    session->keep_active_per_client(true);
    auto backend = rpc::share(std::move(session));
    rpc::ServeOptions options;
    options.token = a.token;
    if (a.tcp) {
        // Announced only once the address is really served.
        auto listener = rpc::bind_tcp(*a.tcp);
        if (!listener) return Fail::io_text(*a.tcp + ": " + listener.error().message());
        std::cerr << "ostrel: serving JSON-RPC on tcp://" << *a.tcp << "\n";
        if (auto port = rpc::local_port(*listener)) std::cerr << "ostrel: listening on port " << *port << "\n";
        // Any local user can reach a TCP port, so it is never served
        // without a token.
        if (!options.token) {
            auto made = generated_token();
            if (auto* f = std::get_if<Fail>(&made)) return *f;
            auto& [token, file] = std::get<std::pair<std::string, fs::path>>(made);
            options.token = token;
            std::cerr << "ostrel: token in " << path_text(file) << "\n";
        }
        return Fail::io_text(rpc::serve_tcp_with(std::move(*listener), backend, std::move(options)).message());
    }
    auto listener = rpc::bind_unix(*a.socket);
    if (!listener) return Fail::io_text(path_text(*a.socket) + ": " + listener.error().message());
    std::cerr << "ostrel: serving JSON-RPC on " << path_text(*a.socket) << "\n";
    return Fail::io_text(rpc::serve_unix_with(std::move(*listener), backend, std::move(options)).message());
}

}  // namespace ostrel_cli
