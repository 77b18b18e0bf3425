// The agent bridge: agents attached to the running program work on the
// documents open in its window. At start the bridge publishes a token-guarded
// agent socket and the discovery record; each request of the live backend
// becomes an "agent-request" event to the main window, answered by the page
// through "agent_reply".
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel_live/live.hpp"
#include "ostrel_support/expected.hpp"
#include "ostrel_support/version.hpp"
#include "velmora/app.hpp"

namespace velmora {

// The window as the live backend sees it.
class ShellFrontend final : public ostrel_mcp::live::Frontend {
public:
    explicit ShellFrontend(App& app) : app_(app) {}

    ostrel::Expected<Json, std::string> request(std::string_view method, Json params,
                                                std::chrono::milliseconds limit) override;
    ostrel_session::config::SessionConfig config(const Json& lib) override;
    std::optional<ostrel_mcp::live::LiveProgress> progress(const std::string& path) override;
    std::optional<ostrel_session::RunSummary> last_summary(const std::string& path) override;
    std::optional<ostrel_session::RunSummary> run_summary(std::uint64_t run) override;
    bool cancel(const std::string& path) override;

private:
    App& app_;
};

namespace agent {

inline constexpr std::string_view NO_ANSWER = "the Velmora window did not answer";
// The version written into the discovery record.
inline constexpr std::string_view RECORD_VERSION = ostrel::VERSION;

// Publishes the socket and the record and serves agents until stop.
ostrel::Expected<void, std::string> start(App& app);
// Removes the record (while it still names this process) and the socket,
// and stops accepting agents. Never fails.
void stop(App& app);

}  // namespace agent
}  // namespace velmora
