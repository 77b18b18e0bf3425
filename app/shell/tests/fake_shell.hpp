// A window shell that records what the program asks of it and runs blocking
// work at once, so a command's reply is there when dispatch returns.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_testing/temp_dir.hpp"
#include "velmora/app.hpp"

namespace velmora::testing {

// Events and window requests go into two separate lists, each in call order. The shell never
// clears them, so a test that looks only for later events empties the list itself.
class FakeShell : public WindowShell {
public:
    std::vector<std::pair<std::string, Json>> events;
    std::vector<std::string> requests;  // "unminimize main", "focus main"
    std::set<std::string> windows{"main"};
    std::optional<std::filesystem::path> resources;

    void emit(const std::string& e, const Json& p) override { events.emplace_back(e, p); }
    // The window label is joined to the event name, so "wave-live" sent to "main" is stored as
    // "main:wave-live" and stays distinct from a bare name stored by emit.
    void emit_to(const std::string& l, const std::string& e, const Json& p) override {
        events.emplace_back(l + ":" + e, p);
    }
    bool has_window(const std::string& l) override { return windows.count(l) > 0; }
    void unminimize(const std::string& l) override { requests.push_back("unminimize " + l); }
    void focus(const std::string& l) override { requests.push_back("focus " + l); }
    // The work runs on the caller's thread before this returns, so work that waits for a later
    // step of the same test would hang.
    void spawn_blocking(std::function<void()> work) override { work(); }
    std::optional<std::filesystem::path> resource_dir() override { return resources; }
    std::optional<std::filesystem::path> data_dir() override { return std::nullopt; }
};

// Calls one command and returns its reply.
inline Reply call(App& app, const std::string& name, Json args = Json::object()) {
    // This preset comes back when dispatch accepts the command but has not replied by the time it
    // returns. The callback writes to this local by reference, so a reply must not arrive later.
    Reply out = Reply::error("no reply");
    Call c{name, std::move(args), {}, "main", true};
    if (!dispatch(app, c, [&](Reply r) { out = std::move(r); })) return Reply::error("not handled");
    return out;
}

inline Reply call_raw(App& app, const std::string& name, std::string body, Headers headers) {
    Reply out = Reply::error("no reply");
    Call c{name, std::move(body), std::move(headers), "main", true};
    // The result of dispatch is dropped here, so an unhandled command gives "no reply", not "not
    // handled" as in call.
    dispatch(app, c, [&](Reply r) { out = std::move(r); });
    return out;
}

using ostrel_testing::TempDir;

inline void touch(const std::filesystem::path& p, const std::string& text = "x") {
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets (or unsets, with nullptr) an environment variable for one scope.
class Env {
public:
    Env(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // A variable that was unset leaves old_ empty, and the destructor then unsets it again.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~Env() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object; a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace velmora::testing
