// A client end of a socket for the socket tests: lines out, JSON lines in,
// with a time limit on every wait so a fault cannot hang the test.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ostrel_mcp/net.hpp"
#include "ostrel_mcp/protocol.hpp"

namespace ostrel_mcp::test_support {

// Replies as plain JSON: objects compare equal whatever their key order.
using Plain = nlohmann::json;

class Client {
public:
    explicit Client(Fd fd) : fd_(std::move(fd)) {}

    void send(std::string line) {
        line.push_back('\n');
        std::size_t done = 0;
        while (done < line.size()) {
            ssize_t n = ::send(fd_.get(), line.data() + done, line.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    // The next line, or nothing when the peer closed or the wait passed.
    std::optional<std::string> line(std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
        for (;;) {
            auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string out = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return out;
            }
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
            char tmp[65536];
            ssize_t n = ::read(fd_.get(), tmp, sizeof tmp);
            if (n <= 0) return std::nullopt;
            buf_.append(tmp, static_cast<std::size_t>(n));
        }
    }

    std::optional<Plain> json(std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
        auto l = line(wait);
        if (!l) return std::nullopt;
        return Plain::parse(*l);
    }

    // Sends a request and gives the next line as JSON.
    Plain call(const std::string& request) {
        send(request);
        auto j = json();
        return j ? *j : Plain("no reply");
    }

    // The peer has closed: reading gives the end of input.
    bool closed(std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
        char c;
        return ::read(fd_.get(), &c, 1) <= 0;
    }

    int fd() const { return fd_.get(); }

private:
    Fd fd_;
    std::string buf_;
};

}  // namespace ostrel_mcp::test_support
