// Feeds arbitrary bytes to a socket connection (framing, the token gate,
// socket methods, tools by name) and to the discovery record reader. The
// first byte picks which.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "ostrel_mcp/discovery.hpp"
#include "ostrel_mcp/rpc.hpp"

namespace {

using ostrel_mcp::Json;

// Echoes arguments, as an error for the tool `fail`. It has no members of its own, so one instance
// can serve successive inputs.
class FuzzBackend final : public ostrel_mcp::RpcBackend {
public:
    std::string_view server_name() const override { return "fuzz"; }
    std::vector<ostrel_mcp::ToolDef> tools() const override {
        return {ostrel_mcp::ToolDef{"echo", "echo", Json::object(), std::nullopt},
                ostrel_mcp::ToolDef{"fail", "fail", Json::object(), std::nullopt}};
    }
    ostrel_mcp::ToolResult call_tool(std::string_view name, Json arguments, ostrel_mcp::Notifier& n) override {
        n.notify("notifications/progress", arguments);
        if (name == "fail") {
            ostrel_mcp::ToolResult r;
            r.content.emplace_back(ostrel_mcp::TextContent{ostrel_mcp::compact(arguments)});
            r.is_error = true;
            return r;
        }
        return ostrel_mcp::ToolResult::json(std::move(arguments));
    }
    std::vector<ostrel_mcp::ResourceDef> resources() const override { return {}; }
    std::optional<std::pair<std::string, std::string>> read_resource(std::string_view) const override {
        return std::nullopt;
    }
    std::unique_ptr<ostrel_mcp::EventStream> subscribe() override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte is read below as flags, so there must be one. Bit 0 picks the record reader;
    // otherwise bit 1 turns the token on, so 2 means a connection with a token.
    if (size == 0) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        (void)ostrel_mcp::discovery::parse_record(bytes);
        return 0;
    }
    static auto backend = ostrel_mcp::rpc::share(std::make_unique<FuzzBackend>());
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
    ostrel_mcp::rpc::ServeOptions options;
    if (data[0] & 2) options.token = "secret";
    // No delay, so that inputs with a wrong token do not slow the run.
    options.wrong_token_delay = std::chrono::milliseconds(0);
    // A low limit lets short inputs reach the handling of overlong lines.
    options.limits.max_line = 4096;
    std::thread server([&] { (void)ostrel_mcp::rpc::serve_connection_with(backend, ostrel_mcp::Fd(sv[0]), options); });
    // Replies are read while the input goes out, so neither side blocks.
    std::thread drain([&] {
        char buf[4096];
        while (::read(sv[1], buf, sizeof buf) > 0) {
        }
    });
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A send may take only part of the bytes, hence the loop. The server may close first;
        // MSG_NOSIGNAL turns that into an error return instead of a fatal SIGPIPE.
        ssize_t n = ::send(sv[1], bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::shutdown(sv[1], SHUT_WR);
    // The shutdown above ends the server's input while its replies can still be read. sv[1] is
    // closed only after both joins, because `drain` reads from it until the server's end closes.
    server.join();
    drain.join();
    ::close(sv[1]);
    return 0;
}
