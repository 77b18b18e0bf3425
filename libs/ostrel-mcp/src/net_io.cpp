/*
 * Moves bytes over socket descriptors under optional time limits, and sets up and checks
 * Unix-domain connections. `next` cuts lines out of a buffer that `fill` reloads only once it is
 * used up, so `pos_`, `len_`, `eof_` and `error_` carry over between calls. `guard` changes the
 * terms for later calls and leaves buffered bytes in place. System failures come back as error
 * numbers or empty results, not exceptions.
 */
#include "net_io.hpp"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ostrel_mcp/net.hpp"
#include "ostrel_support/fs.hpp"

namespace ostrel_mcp {

IoError IoError::os(int code) { return IoError(code, ostrel::fs::os_error_text(code)); }

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        // The descriptor held so far is closed before the new one is taken; `o` is left at -1, so
        // just one object closes it.
        reset();
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace net {

void LineReader::guard(std::size_t max_line, std::optional<std::chrono::steady_clock::time_point> deadline) {
    max_line_ = max_line;
    deadline_ = deadline;
    // Giving a deadline also selects stopping at an overlong line; giving none restores reading on
    // to its end.
    drop_long_ = !deadline;
}

bool LineReader::fill() {
    for (;;) {
        if (deadline_) {
            // Rounded up, so 0.3 ms left waits 1 ms instead of counting as expired.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            // A passed deadline takes the same path as a poll timeout, even if bytes are waiting.
            // Lines already buffered never get here and are still returned.
            int r = left.count() <= 0 ? 0 : ::poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                error_ = r == 0 ? ETIMEDOUT : errno;
                return false;
            }
        }
        ssize_t n = ::read(fd_, buf_, sizeof buf_);
        if (n > 0) {
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0) {
            eof_ = true;
            return false;
        }
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
    }
}

LineReader::Got LineReader::next(std::string& line) {
    line.clear();
    bool any = false;
    bool overlong = false;
    for (;;) {
        if (pos_ == len_) {
            if (eof_ || !fill()) {
                if (error_) return Got::Failed;
                // `any` and not `line.empty()` decides, since an overlong last line has been
                // cleared by now and must still give TooLong.
                if (!any) return Got::End;
                break;
            }
        }
        any = true;
        const char* start = buf_ + pos_;
        const void* nl = std::memchr(start, '\n', len_ - pos_);
        std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : len_ - pos_;
        // Past the limit the rest of the line is read and dropped.
        if (!overlong && line.size() + take > max_line_) {
            overlong = true;
            line.clear();
            if (!drop_long_) {
                pos_ += take;
                return Got::TooLong;
            }
        }
        if (!overlong) line.append(start, take);
        pos_ += take;
        if (nl) {
            ++pos_;
            break;
        }
    }
    if (overlong) {
        line.clear();
        return Got::TooLong;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Got::Line;
}

int send_all(int fd, std::string_view bytes, std::optional<std::chrono::milliseconds> limit) {
    using Clock = std::chrono::steady_clock;
    // Set once for the whole call: partial sends do not extend it.
    auto deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done,
                           MSG_NOSIGNAL | (limit ? MSG_DONTWAIT : 0));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return EPIPE;
        if (errno == EINTR) continue;
        if (!limit || (errno != EAGAIN && errno != EWOULDBLOCK)) return errno;
        // The peer's buffers are full: wait for room, but not past the limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        // An interrupted poll goes round again, and the time left is worked out afresh.
        if (r < 0 && errno != EINTR) return errno;
        if (r == 0) return ETIMEDOUT;
    }
    return 0;
}

ostrel::Expected<sockaddr_un, IoError> unix_address(const std::string& path) {
    if (path.find('\0') != std::string::npos)
        return ostrel::unexpected(IoError(EINVAL, "paths must not contain interior null bytes"));
    sockaddr_un addr{};
    // Equality is refused too, as the terminating NUL copied below needs the last byte.
    if (path.size() >= sizeof addr.sun_path)
        return ostrel::unexpected(IoError(EINVAL, "path must be shorter than SUN_LEN"));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

std::optional<uid_t> peer_uid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
    return cred.uid;
}

bool same_user(uid_t uid) { return uid == ::geteuid() || uid == 0; }

}  // namespace net
}  // namespace ostrel_mcp
