// The session's error type: how opening a document or a result, and the
// other session operations that touch files, report their failure.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace ostrel_session {

struct SessionError {
    enum class Kind : std::uint8_t { NotFound, Format, Os, Message };
    Kind kind = Kind::Message;
    std::string detail;

    static SessionError not_found(std::string detail) { return {Kind::NotFound, std::move(detail)}; }
    static SessionError format(std::string detail) { return {Kind::Format, std::move(detail)}; }
    static SessionError os(std::string text) { return {Kind::Os, std::move(text)}; }
    static SessionError plain(std::string text) { return {Kind::Message, std::move(text)}; }

    // "not found: ...", "format error: ...", or the text alone.
    std::string message() const;
    bool operator==(const SessionError&) const = default;
};

}  // namespace ostrel_session
