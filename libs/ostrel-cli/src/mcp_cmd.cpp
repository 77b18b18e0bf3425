// `ostrel mcp`: the agent server on standard input and output, over a
// private session.
#include <iostream>

#include "app.hpp"
#include "ostrel_mcp/backend.hpp"

namespace ostrel_cli {

Outcome cmd_mcp(const Cli& cli, const McpArgs& a) {
    // Relaying to a running desktop program or daemon needs the socket
    // client, which this build does not have; looking for the desktop
    // program finds none, so the server always runs here.
    if (a.attach) return Fail{"unsupported: mcp --attach: attaching to an agent socket is not built yet", 3};
    ostrel_mcp::backend::SessionBackend backend(config(cli));
    for (const auto& path : a.open)
        if (auto opened = backend.session().open(path); !opened) return Fail::from(opened.error());
    // Standard output carries protocol lines only.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    auto served = ostrel_mcp::serve(backend, std::cin, std::cout);
    if (!served) return Fail::io_text(served.error().message());
    return 0;
}

}  // namespace ostrel_cli
