// Precondition checks that stay on in optimised builds: a broken caller
// contract must stop the program with a readable message, never corrupt
// memory. Each check is one predictable branch outside the inner loops.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace ostrel_sparse::detail {

[[noreturn]] inline void contract_failed(const char* message) {
    std::fprintf(stderr, "ostrel_sparse: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

inline void require(bool ok, const char* message) {
    if (!ok) [[unlikely]]
        contract_failed(message);
}

}  // namespace ostrel_sparse::detail
