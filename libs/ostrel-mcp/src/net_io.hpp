// Line input and bounded output on socket descriptors, shared by the socket
// server and the attach client.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>
#include <sys/un.h>

#include "ostrel_mcp/net.hpp"
#include "ostrel_support/expected.hpp"

namespace ostrel_mcp::net {

// Reads lines from a descriptor through a buffer of 8192 bytes. A line ends
// at a line feed, which is removed with a carriage return before it; a last
// line without a line feed still counts. A line longer than `max_line` is
// read to its end and dropped.
class LineReader {
public:
    enum class Got : unsigned char { Line, End, TooLong, Failed };

    LineReader(int fd, std::size_t max_line) : fd_(fd), max_line_(max_line) {}
    Got next(std::string& line);
    // Stricter terms for a peer not yet trusted: a line over `max_line` ends
    // the reading at once (TooLong, without reading on to its end), and
    // reading past `deadline` fails with ETIMEDOUT. Without a deadline, the
    // usual terms.
    void guard(std::size_t max_line, std::optional<std::chrono::steady_clock::time_point> deadline);
    // The error number of the last Failed.
    int error() const { return error_; }

private:
    bool fill();

    int fd_;
    std::size_t max_line_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool drop_long_ = true;  // read an overlong line to its end
    char buf_[8192];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool eof_ = false;
    int error_ = 0;
};

// Writes every byte, retrying interrupted and partial sends, without the
// broken-pipe signal. With a time limit, a peer that takes no bytes for that
// long fails the write with ETIMEDOUT. Gives 0 or the error number.
int send_all(int fd, std::string_view bytes, std::optional<std::chrono::milliseconds> limit);

// The address of a Unix-domain socket path; paths holding a NUL byte, or
// too long for the address, are refused as invalid input.
ostrel::Expected<sockaddr_un, IoError> unix_address(const std::string& path);

// The user id of the process at the other end of a Unix-domain socket.
std::optional<uid_t> peer_uid(int fd);

// Whether a peer of this user may be trusted: the same user, or the
// superuser.
bool same_user(uid_t uid);

}  // namespace ostrel_mcp::net
