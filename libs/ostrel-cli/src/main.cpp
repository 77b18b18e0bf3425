#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "app.hpp"

namespace {

// A simulation's results touch hundreds of megabytes once. On small pages
// every 4 KB of them is a fault, and on a virtual machine the faults cost
// more than computing and writing the values. glibc backs its heap with
// transparent huge pages only when its tunables say so at start: the
// program restarts itself once with them set. When the restart fails, the
// run goes on as it is. A hugetlb tunable already set (any value) keeps the
// program as started, and so does a run under valgrind, which would lose
// the restarted program.
void prefer_huge_pages(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
    constexpr const char* kTunables = "glibc.malloc.hugetlb=1";
    const char* have = std::getenv("GLIBC_TUNABLES");
    if (have && std::strstr(have, "glibc.malloc.hugetlb")) return;
    if (const char* pre = std::getenv("LD_PRELOAD"); pre && std::strstr(pre, "valgrind")) return;
    const std::string value = have && *have ? std::string(have) + ":" + kTunables : std::string(kTunables);
    if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
    ::execv("/proc/self/exe", argv);
#else
    (void)argv;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that went away is an ordinary write error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    auto parsed = ostrel_cli::parse(argc, argv);
    if (auto* code = std::get_if<int>(&parsed)) return *code;
    const auto& cli = std::get<ostrel_cli::Cli>(parsed);
    if (std::holds_alternative<ostrel_cli::RunArgs>(cli.command)) prefer_huge_pages(argv);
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
