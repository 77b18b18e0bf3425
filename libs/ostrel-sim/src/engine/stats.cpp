/*
 * Adds one engine's counters to process-wide totals, kept as atomics so that several threads can
 * record at once. Each call adds whole counts, so recording the same engine twice counts its work
 * twice.
 */
#include "ostrel_sim/stats.hpp"

#include "ostrel_sim/engine.hpp"

namespace ostrel_sim::stats {

std::atomic<std::uint64_t> ANALYSES{0};
std::atomic<std::uint64_t> ITERATIONS{0};
std::atomic<std::uint64_t> FACTORIZATIONS{0};
std::atomic<std::uint64_t> REFACTORIZATIONS{0};
std::atomic<std::uint64_t> REFACTOR_SKIPPED{0};
std::atomic<std::uint64_t> STEPS_ACCEPTED{0};
std::atomic<std::uint64_t> STEPS_REJECTED{0};

void record(const engine::Engine& e) {
    // Relaxed adds lose no count but order nothing between the totals, so a reader may see a
    // record half added.
    constexpr auto relaxed = std::memory_order_relaxed;
    ANALYSES.fetch_add(1, relaxed);
    ITERATIONS.fetch_add(e.newton_iters, relaxed);
    if (e.lu) {
        const auto& s = e.lu->stats();
        FACTORIZATIONS.fetch_add(s.factor_count, relaxed);
        REFACTORIZATIONS.fetch_add(s.refactor_count, relaxed);
        REFACTOR_SKIPPED.fetch_add(s.skipped_count, relaxed);
    }
    STEPS_ACCEPTED.fetch_add(e.steps_accepted, relaxed);
    STEPS_REJECTED.fetch_add(e.steps_rejected, relaxed);
}

}  // namespace ostrel_sim::stats
