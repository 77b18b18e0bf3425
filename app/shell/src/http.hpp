// HTTP for the program's own services (updates, usage reports): blocking
// requests through libsoup, each on its own session.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <string>

#include "ostrel_support/expected.hpp"

namespace velmora::http {

using ostrel::unexpected;

// A request on its own session and main context, so it can block any
// thread but the window's.
class Request {
public:
    Request(const char* method, const std::string& url, const std::string* json_body = nullptr) {
        ctx_ = g_main_context_new();
        g_main_context_push_thread_default(ctx_);
        session_ = soup_session_new_with_options("timeout", 60, "idle-timeout", 60, "user-agent", "Velmora", nullptr);
        msg_ = soup_message_new(method, url.c_str());
        if (msg_ && json_body) {
            GBytes* b = g_bytes_new(json_body->data(), json_body->size());
            soup_message_set_request_body_from_bytes(msg_, "application/json", b);
            g_bytes_unref(b);
        }
    }
    ~Request() {
        if (in_) g_object_unref(in_);
        if (msg_) g_object_unref(msg_);
        g_object_unref(session_);
        g_main_context_pop_thread_default(ctx_);
        g_main_context_unref(ctx_);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Sends the request; the error names the address. Only 200 counts, or
    // any 2xx when `any_success`.
    ostrel::Expected<void, std::string> send(const std::string& url, const char* what, bool any_success = false) {
        if (!msg_) return unexpected(std::string(what) + " address " + url + " is not a URL");
        GError* err = nullptr;
        in_ = soup_session_send(session_, msg_, nullptr, &err);
        if (!in_) {
            std::string m = err ? err->message : "no answer";
            g_clear_error(&err);
            return unexpected("cannot reach " + url + ": " + m);
        }
        guint status = soup_message_get_status(msg_);
        if (any_success ? (status < 200 || status > 299) : status != 200)
            return unexpected(std::string(any_success ? "the server" : "the update server") + " answered " + std::to_string(status) + " " +
                              (soup_message_get_reason_phrase(msg_) ? soup_message_get_reason_phrase(msg_) : "") +
                              " for " + url);
        return {};
    }
    // The size the server announced, 0 when it did not.
    std::uint64_t length() const {
        SoupMessageHeaders* h = soup_message_get_response_headers(msg_);
        if (soup_message_headers_get_encoding(h) != SOUP_ENCODING_CONTENT_LENGTH) return 0;
        return std::uint64_t(soup_message_headers_get_content_length(h));
    }
    // The next chunk into buf: its size, 0 at the end, or the error text.
    ostrel::Expected<std::size_t, std::string> read(char* buf, std::size_t size) {
        GError* err = nullptr;
        gssize n = g_input_stream_read(in_, buf, size, nullptr, &err);
        if (n < 0) {
            std::string m = err ? err->message : "read failed";
            g_clear_error(&err);
            return unexpected(m);
        }
        return std::size_t(n);
    }

private:
    GMainContext* ctx_ = nullptr;
    SoupSession* session_ = nullptr;
    SoupMessage* msg_ = nullptr;
    GInputStream* in_ = nullptr;
};

}  // namespace velmora::http
