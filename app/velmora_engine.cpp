// velmora-engine CMD [JSON]: runs one engine command the way the desktop
// window calls it and prints the answer (JSON on standard output, or the
// error text on standard error with exit code 1). velmora-engine --commands
// prints every command with the argument fields it reads, for the page's
// check of its own declarations.
#include <cstdio>
#include <iostream>
#include <string>

#include "ostrel_app_engine/args.hpp"
#include "ostrel_app_engine/engine.hpp"
#include "ostrel_support/json_map.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: velmora-engine CMD [JSON] | --commands\n";
        return 2;
    }
    if (argc == 2 && std::string(argv[1]) == "--commands") {
        std::cout << ostrel_app_engine::command_schemas().dump(2) << "\n";
        return 0;
    }
    ostrel_app_engine::Json args = nullptr;
    if (argc == 3) {
        auto parsed = ostrel::json_map::parse(argv[2]);
        if (!parsed) {
            std::cerr << "velmora-engine: arguments are not JSON: " << parsed.error().message() << "\n";
            return 2;
        }
        args = std::move(*parsed);
    }
    auto r = ostrel_app_engine::call(argv[1], std::move(args));
    if (!r) {
        std::cerr << r.error().message() << "\n";
        return 1;
    }
    std::cout << r->dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return 0;
}
