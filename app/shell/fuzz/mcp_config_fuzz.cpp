// AI clients' configuration files, as the registration reads and rewrites
// them: any text must give an error or a document that still parses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velmora/mcp_clients.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    namespace mc = velmora::mcp_clients;
    for (const auto& command : {std::optional<std::string>("/opt/v/ostrel"), std::optional<std::string>()}) {
        if (auto t = mc::edit_toml_text("config.toml", in, command); t && *t) {
            // A second edit finds its work done: the same text, or nothing
            // to remove.
            auto again = mc::edit_toml_text("config.toml", **t, command);
            if (!again || (command ? *again != *t : again->has_value())) __builtin_trap();
        }
        (void)mc::edit_json_text("c.json", in, command);
    }
    return 0;
}
