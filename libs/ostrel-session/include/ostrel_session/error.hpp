// The error of the session's operations; its message is what front ends show.
// The command line maps the first three kinds to "file missing or
// unreadable" and the others to a general failure.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

namespace ostrel_session {

class SessionError {
public:
    enum class Kind : std::uint8_t { NotFound, Io, Format, Message, Op, NoActive };

    // An empty message; results of nothing (Expected<void, ...>) need one.
    SessionError() : kind_(Kind::Message) {}

    static SessionError not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
    // `text` is the operating system's own error text.
    static SessionError io(std::string text) { return {Kind::Io, std::move(text)}; }
    static SessionError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
    static SessionError format(std::string text) { return {Kind::Format, std::move(text)}; }
    static SessionError message_only(std::string text) { return {Kind::Message, std::move(text)}; }
    static SessionError op(std::string text) { return {Kind::Op, std::move(text)}; }
    static SessionError no_active() { return {Kind::NoActive, {}}; }

    Kind kind() const { return kind_; }
    const std::string& detail() const { return text_; }
    std::string message() const {
        switch (kind_) {
            case Kind::NotFound: return "not found: " + text_;
            case Kind::Format: return "format error: " + text_;
            case Kind::NoActive: return "no active design";
            default: return text_;
        }
    }
    bool operator==(const SessionError&) const = default;

private:
    SessionError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

}  // namespace ostrel_session
