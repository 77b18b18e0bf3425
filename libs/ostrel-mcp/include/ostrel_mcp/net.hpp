// What the socket server and the attach client share: an operating-system
// error value with its text, and an owned descriptor.
#pragma once

#include <string>
#include <utility>

namespace ostrel_mcp {

// An error kind (an errno value: EINVAL for invalid input, EBADMSG for
// invalid data, ECONNABORTED, EACCES, or whatever the system reported) and
// the text a user reads.
class IoError {
public:
    IoError() = default;
    IoError(int code, std::string text) : code_(code), text_(std::move(text)) {}
    // The system's own text: "No such file or directory (os error 2)".
    static IoError os(int code);
    int code() const { return code_; }
    const std::string& message() const { return text_; }

private:
    int code_ = 0;
    std::string text_;
};

// A descriptor closed when its owner goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset();

private:
    int fd_ = -1;
};

}  // namespace ostrel_mcp
