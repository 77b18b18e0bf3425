// The window shell as the desktop program sees it: command calls in (JSON
// arguments, or a raw body with request headers), replies out (JSON, raw
// bytes or an error text), events to the page, a few window requests, a pool
// for blocking work and the program's folders. The GTK window implements it;
// tests use a fake.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora {

using Json = nlohmann::ordered_json;

// Request headers; names compare without regard to case.
class Headers {
public:
    void add(std::string name, std::string value) { items_.emplace_back(std::move(name), std::move(value)); }
    std::optional<std::string> get(std::string_view name) const;

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

struct Call {
    std::string name;
    // Exactly one of the two forms: JSON arguments or a raw byte body.
    std::variant<Json, std::string> body = Json::object();
    Headers headers;
    // The label of the calling window ("main", "float-...").
    std::string window;
    // Whether the calling page is one of the program's own.
    bool own_page = true;

    bool is_raw() const { return body.index() == 1; }
    const Json& args() const;
    const std::string& raw() const { return std::get<1>(body); }
};

struct Reply {
    enum class Kind { Json, Bytes, Error };
    Kind kind = Kind::Json;
    Json value;        // Kind::Json
    std::string data;  // Kind::Bytes: the bytes; Kind::Error: the text

    static Reply json(Json v) { return Reply{Kind::Json, std::move(v), {}}; }
    static Reply bytes(std::string b) { return Reply{Kind::Bytes, nullptr, std::move(b)}; }
    static Reply error(std::string text) { return Reply{Kind::Error, nullptr, std::move(text)}; }
    bool ok() const { return kind != Kind::Error; }
};

// Answers one call; may be called from any thread, exactly once.
using Responder = std::function<void(Reply)>;

class WindowShell {
public:
    virtual ~WindowShell() = default;

    // Events, to every window or to the window with the label.
    virtual void emit(const std::string& event, const Json& payload) = 0;
    virtual void emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;

    // Window requests; safe from any thread. False when no such window.
    virtual bool has_window(const std::string& label) = 0;
    virtual void unminimize(const std::string& label) = 0;
    virtual void focus(const std::string& label) = 0;

    // Runs work on the blocking pool; returns at once.
    virtual void spawn_blocking(std::function<void()> work) = 0;

    // The program's resource folder and its per-user data folder.
    virtual std::optional<std::filesystem::path> resource_dir() = 0;
    virtual std::optional<std::filesystem::path> data_dir() = 0;
};

}  // namespace velmora
