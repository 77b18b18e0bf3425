// Waiting in a test for another thread to reach a state: the state is
// looked at every `every` until it holds. The limit only ends a test that
// went wrong (the state never comes) instead of hanging the suite; it is
// no bound on how fast the state comes, which on a loaded machine can be
// slow.
#pragma once

#include <chrono>
#include <thread>

namespace ostrel_testing {

inline constexpr std::chrono::milliseconds WAIT_LIMIT{120'000};

// Whether pred() held within limit.
template <class Pred>
bool wait_until(Pred&& pred, std::chrono::milliseconds limit = WAIT_LIMIT,
                std::chrono::milliseconds every = std::chrono::milliseconds(1)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}

}  // namespace ostrel_testing
