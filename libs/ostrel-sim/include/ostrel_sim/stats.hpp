// Process-wide counters of the work all engines did, added to after every
// analysis. Atomic, so parallel step workers update them without locks.
#pragma once

#include <atomic>
#include <cstdint>

namespace ostrel_sim::engine {
class Engine;
}

namespace ostrel_sim::stats {

extern std::atomic<std::uint64_t> ANALYSES;
extern std::atomic<std::uint64_t> ITERATIONS;
extern std::atomic<std::uint64_t> FACTORIZATIONS;
extern std::atomic<std::uint64_t> REFACTORIZATIONS;
extern std::atomic<std::uint64_t> REFACTOR_SKIPPED;
extern std::atomic<std::uint64_t> STEPS_ACCEPTED;
extern std::atomic<std::uint64_t> STEPS_REJECTED;

// Adds one engine's counters (and one analysis).
void record(const engine::Engine& engine);

}  // namespace ostrel_sim::stats
