// Feeds arbitrary lines to the message reader and handler with a backend
// that offers an echo tool and, with their real schemas, the catalogue's
// tools (each echoing too), so parsing, batches, dispatch and the checking
// of arguments against a schema all get exercised. The same bytes then go
// to the line server as many lines, where a "wait" tool waits as a waited
// run does (until it is cancelled or the input ends), so that pings, job
// queries and cancellations read meanwhile reach the dispatcher; every line
// it writes must read back as JSON.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "ostrel_mcp/backend.hpp"
#include "ostrel_mcp/protocol.hpp"

namespace {

class EchoBackend final : public ostrel_mcp::Backend {
public:
    std::string_view server_name() const override { return "fuzz"; }
    std::vector<ostrel_mcp::ToolDef> tools() const override {
        static const auto catalogue = ostrel_mcp::backend::tool_defs();
        std::vector<ostrel_mcp::ToolDef> all{ostrel_mcp::ToolDef{"echo", "echo", ostrel_mcp::Json::object(), std::nullopt},
                                             ostrel_mcp::ToolDef{"wait", "wait", ostrel_mcp::Json::object(), std::nullopt}};
        all.insert(all.end(), catalogue.begin(), catalogue.end());
        return all;
    }
    ostrel_mcp::ToolResult call_tool(std::string_view name, ostrel_mcp::Json arguments,
                                     ostrel_mcp::Notifier& notifier) override {
        notifier.notify("notifications/progress", arguments);
        if (name == "wait") {
            notifier.waiting();
            // Bounded, should the end of the input never reach the call.
            for (int i = 0; i < 2000 && !notifier.cancelled(); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (ostrel_mcp::member(arguments, "fault")) {
            ostrel_mcp::ToolResult r = ostrel_mcp::ToolResult::failure("fault");
            r.argument_fault = "'fault' is wrong";
            return r;
        }
        return ostrel_mcp::ToolResult::json(std::move(arguments));
    }
    std::vector<ostrel_mcp::ResourceDef> resources() const override { return {}; }
    std::optional<std::pair<std::string, std::string>> read_resource(std::string_view) const override {
        return std::nullopt;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EchoBackend backend;
    ostrel_mcp::NullNotifier notifier;
    ostrel_mcp::Limits limits;
    limits.max_line = 1 << 16;
    std::string_view line(reinterpret_cast<const char*>(data), size);
    if (auto reply = ostrel_mcp::handle_line(backend, line, notifier, limits)) (void)ostrel_mcp::compact(*reply);

    std::istringstream in{std::string(line)};
    std::ostringstream out;
    (void)ostrel_mcp::serve(backend, in, out, limits, (size & 1) != 0);
    std::istringstream written(out.str());
    for (std::string reply; std::getline(written, reply);)
        if (!ostrel_mcp::parse_line(reply)) std::abort();
    return 0;
}
