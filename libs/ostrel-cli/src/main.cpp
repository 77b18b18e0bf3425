#include <csignal>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>

#include "app.hpp"
#include "huge_heap.hpp"

int main(int argc, char** argv) {
    // A reader that went away is an ordinary write error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    auto parsed = ostrel_cli::parse(argc, argv);
    if (auto* code = std::get_if<int>(&parsed)) return *code;
    const auto& cli = std::get<ostrel_cli::Cli>(parsed);
    if (std::holds_alternative<ostrel_cli::RunArgs>(cli.command)) ostrel_cli::prefer_huge_pages();
    int code = 0;
    ostrel_cli::Outcome outcome = 0;
    // Memory exhausted by a huge input is a failure to report, not a crash
    // (nor a core dump).
    auto out_of_memory = [&] {
        return ostrel_cli::Fail{"out of memory while running " + std::string(ostrel_cli::command_name(cli)), 1};
    };
    try {
        outcome = ostrel_cli::dispatch(cli);
    } catch (const std::bad_alloc&) {
        outcome = out_of_memory();
    } catch (const std::length_error&) {
        outcome = out_of_memory();
    }
    if (auto* c = std::get_if<int>(&outcome)) {
        code = *c;
    } else {
        const auto& fail = std::get<ostrel_cli::Fail>(outcome);
        if (cli.json) {
            nlohmann::ordered_json j;
            j["error"] = fail.message;
            j["exit_code"] = fail.code;
            ostrel_cli::print_json(j);
        } else {
            std::cerr << "ostrel: " << fail.message << "\n";
        }
        code = fail.code;
    }
    std::cout.flush();
    return code;
}
