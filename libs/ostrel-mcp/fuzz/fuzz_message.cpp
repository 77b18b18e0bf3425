// Feeds arbitrary lines to the message reader and handler with a backend
// that offers an echo tool and, with their real schemas, the catalogue's
// tools (each echoing too), so parsing, batches, dispatch and the checking
// of arguments against a schema all get exercised.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ostrel_mcp/backend.hpp"
#include "ostrel_mcp/protocol.hpp"

namespace {

class EchoBackend final : public ostrel_mcp::Backend {
public:
    std::string_view server_name() const override { return "fuzz"; }
    std::vector<ostrel_mcp::ToolDef> tools() const override {
        static const auto catalogue = ostrel_mcp::backend::tool_defs();
        std::vector<ostrel_mcp::ToolDef> all{ostrel_mcp::ToolDef{"echo", "echo", ostrel_mcp::Json::object(), std::nullopt}};
        all.insert(all.end(), catalogue.begin(), catalogue.end());
        return all;
    }
    ostrel_mcp::ToolResult call_tool(std::string_view, ostrel_mcp::Json arguments,
                                     ostrel_mcp::Notifier& notifier) override {
        notifier.notify("notifications/progress", arguments);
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
    return 0;
}
