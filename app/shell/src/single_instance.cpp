/*
 * Keeps one running program per socket folder: a later start passes its arguments and working
 * folder over a Unix socket to the first and learns that it may end. claim either delivers a
 * one-line JSON message and waits for "ok", or binds the socket and becomes the listener. serve
 * then answers later starts on its own thread, and stop wakes and joins that thread before it
 * closes the descriptors and removes the socket file. Call claim first: serve does nothing without
 * its listening socket.
 */
#include "velmora/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "ostrel_support/encoding.hpp"
#include "ostrel_support/fs.hpp"
#include "ostrel_support/json_map.hpp"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// A hand-over is a few paths; anything longer is not one of ours.
constexpr std::size_t MAX_MESSAGE = 1 << 20;
constexpr int IO_TIMEOUT_MS = 5000;

std::string os_text(int err) { return ostrel::fs::os_error_text(err); }

bool fill_addr(const fs::path& p, sockaddr_un& a) {
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the zero byte after it must fit: with
    // Linux's 108 bytes, 107 pass and 108 fail.
    if (p.native().size() >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, p.c_str(), p.native().size());
    return true;
}

bool wait_io(int fd, short ev) {
    pollfd p{fd, ev, 0};
    return ::poll(&p, 1, IO_TIMEOUT_MS) == 1;
}

bool write_all(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        if (!wait_io(fd, POLLOUT)) return false;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could
        // end the program.
        ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads to the first newline (dropped) or the end.
std::optional<std::string> read_line(int fd) {
    std::string out;
    char buf[4096];
    while (out.size() <= MAX_MESSAGE) {
        if (!wait_io(fd, POLLIN)) return std::nullopt;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // The peer closed without a newline: what came so far is the line, and it may be empty.
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
        if (auto nl = out.find('\n'); nl != std::string::npos) {
            out.resize(nl);
            return out;
        }
    }
    return std::nullopt;
}

// The user id of the process at the other end.
bool peer_is_us(int fd) {
    // The kernel fills in these credentials, so the id is not something the peer states in its
    // message.
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// A name that is not UTF-8 cannot be a JSON string as it is: it travels as
// its bytes in hex, so the running program sees the very file that was named.
nlohmann::json word(const std::string& s) {
    // dump() throws on a string that is not UTF-8, so such a name must not go in directly. The
    // byte 0xE9 alone becomes {"bytes":"e9"}: 0xE9 >> 4 is 14, digit e, and 0xE9 & 15 is 9.
    if (ostrel::encoding::is_valid_utf8(s)) return s;
    static const char* digits = "0123456789abcdef";
    std::string hex;
    hex.reserve(s.size() * 2);
    for (unsigned char c : s) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return nlohmann::json{{"bytes", hex}};
}

// Reverses word: "e9" gives 14 * 16 + 9 = 233, the byte 0xE9. Any other shape, an odd number of
// digits or a character that is not hex gives nothing.
std::optional<std::string> unword(const nlohmann::json& w) {
    if (w.is_string()) return w.get<std::string>();
    if (!w.is_object() || w.size() != 1) return std::nullopt;
    auto b = w.find("bytes");
    if (b == w.end() || !b->is_string()) return std::nullopt;
    const auto& hex = b->get_ref<const std::string&>();
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = ostrel::encoding::hex_digit(hex[i]), lo = ostrel::encoding::hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

}  // namespace

std::string hand_over_message(const std::vector<std::string>& argv, const std::string& cwd) {
    nlohmann::json words = nlohmann::json::array();
    for (const auto& a : argv) words.push_back(word(a));
    // dump() without an indent writes no raw newline, and one inside a name is escaped, so the
    // newline that claim adds marks the end of the message.
    return nlohmann::json{{"argv", std::move(words)}, {"cwd", word(cwd)}}.dump();
}

std::optional<HandOver> parse_hand_over(std::string_view line) {
    auto j = ostrel::json_map::parse(line);
    if (!j || !j->is_object()) return std::nullopt;
    auto argv = j->find("argv");
    auto cwd = j->find("cwd");
    if (argv == j->end() || cwd == j->end() || !argv->is_array()) return std::nullopt;
    HandOver out;
    for (const auto& a : *argv) {
        auto w = unword(a);
        if (!w) return std::nullopt;
        out.argv.push_back(std::move(*w));
    }
    auto c = unword(*cwd);
    if (!c) return std::nullopt;
    out.cwd = std::move(*c);
    return out;
}

fs::path SingleInstance::default_dir() {
    // An unset or relative XDG_RUNTIME_DIR falls back to a folder in /tmp that carries the user
    // id, so users do not share one.
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt == '/') return fs::path(rt) / "velmora";
    return fs::path("/tmp") / ("velmora-" + std::to_string(::getuid()));
}

ostrel::Expected<void, std::string> private_dir(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return ostrel::unexpected(dir.string() + ": " + os_text(errno));
    struct stat st {};
    // lstat does not follow a symlink, so a link fails S_ISDIR even if it leads to a good folder.
    if (::lstat(dir.c_str(), &st) != 0) return ostrel::unexpected(dir.string() + ": " + os_text(errno));
    // 0750 & 077 is 050, so a folder that the group can enter is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return ostrel::unexpected(dir.string() + " is not a private folder of this user (mode 0700)");
    return {};
}

// True means the running program took the files and this one can end; false means this one now
// listens and can go on to serve.
ostrel::Expected<bool, std::string> SingleInstance::claim(const fs::path& dir, const std::vector<std::string>& argv,
                                                          const std::string& cwd) {
    if (auto ok = private_dir(dir); !ok) return ostrel::unexpected(ok.error());
    socket_ = dir / "instance.sock";
    sockaddr_un addr{};
    if (!fill_addr(socket_, addr)) return ostrel::unexpected(socket_.string() + ": the path is too long for a socket");

    // The second round is for a start that finds the address taken between its unlink and its
    // bind: connect can then reach the winner.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A running program answers: hand over and stop.
        int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c < 0) return ostrel::unexpected("socket: " + os_text(errno));
        if (::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            bool sent = peer_is_us(c) && write_all(c, hand_over_message(argv, cwd) + "\n");
            auto ack = sent ? read_line(c) : std::nullopt;
            ::close(c);
            if (ack && *ack == "ok") return true;
            return ostrel::unexpected(socket_.string() + ": the running Velmora did not take the files");
        }
        ::close(c);
        // Nobody listens: a socket file left by a program that ended goes.
        ::unlink(socket_.c_str());
        int l = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (l < 0) return ostrel::unexpected("socket: " + os_text(errno));
        if (::bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(l, 16) == 0) {
            ::chmod(socket_.c_str(), 0600);
            // Set only on success, so stop does not remove a socket file that belongs to another
            // running program.
            listen_fd_ = l;
            return false;
        }
        int err = errno;
        ::close(l);
        // Another start won the race: try handing over to it.
        if (err != EADDRINUSE) return ostrel::unexpected(socket_.string() + ": " + os_text(err));
    }
    return ostrel::unexpected(socket_.string() + ": could not reach or become the running Velmora");
}

void SingleInstance::serve(OnStart on_start) {
    if (listen_fd_ < 0 || thread_.joinable()) return;
    if (::pipe2(wake_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this, on_start = std::move(on_start)] {
        for (;;) {
            pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (p[1].revents) return;
            int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            if (!peer_is_us(c)) {
                ::close(c);
                continue;
            }
            auto line = read_line(c);
            auto msg = line ? parse_hand_over(*line) : std::nullopt;
            // The ok goes out before on_start runs, so the other start does not wait for the files
            // to open.
            if (msg) write_all(c, "ok\n");
            ::close(c);
            // Runs on this thread: later starts wait until it returns, and it must not call stop,
            // which joins this thread.
            if (msg) on_start(std::move(msg->argv), std::move(msg->cwd));
        }
    });
}

SingleInstance::~SingleInstance() { stop(); }

void SingleInstance::stop() {
    if (thread_.joinable()) {
        char b = 1;
        [[maybe_unused]] auto n = ::write(wake_[1], &b, 1);
        // Joined before the descriptors close, because the thread still polls them.
        thread_.join();
    }
    for (int& fd : wake_)
        if (fd >= 0) ::close(std::exchange(fd, -1));
    if (listen_fd_ >= 0) {
        ::close(std::exchange(listen_fd_, -1));
        ::unlink(socket_.c_str());
    }
}

}  // namespace velmora
