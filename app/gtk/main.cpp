// Velmora: the desktop program. Opens the window with the stored page and
// hands it the files named on the command line; a later start hands its
// files to the running program and ends. Started as "Velmora mcp ..." it
// becomes the command-line agent server.
#include <iostream>

#include "run.hpp"
#include "velmora/mcp_clients.hpp"

int main(int argc, char** argv) {
    // "Velmora mcp ..." is the command-line program beside this one, in this
    // very process, so an AI client can be pointed at this program.
    if (argc > 1 && std::string(argv[1]) == "mcp") {
        std::string failed = velmora::mcp_clients::run_cli(std::vector<std::string>(argv + 1, argv + argc));
        std::cerr << "Velmora: " << failed << "\n";
        return 1;
    }
    return velmora::run(std::vector<std::string>(argv, argv + argc));
}
