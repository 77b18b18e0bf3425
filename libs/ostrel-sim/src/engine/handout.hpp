// Handing work to threads that sleep while there is none.
//  - Bell: a word the idle threads sleep on until it moves. Whoever
//    publishes work rings it; it wakes sleepers only when one announced
//    itself, so a busy run pays no system call for it.
//  - Handout: indices handed out in order, each to one thread, as they are
//    published: a thread claims the next index below the published bound,
//    and sleeps on the handout's bell while there is none.
// The worker pool (its job generation, its pieces), the spread AC sweep
// (its loaded points, its finished points) and the stepped runs are built
// on them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "sleep.hpp"

namespace ostrel_sim::engine {

class Bell {
public:
    // The word as it stands. Read before looking for work: work published
    // after the look moves it, and the sleep that follows does not begin.
    std::uint32_t seen(std::memory_order order = std::memory_order_seq_cst) const { return word_.load(order); }

    // Moves the word and wakes at most n sleepers (all: n < 0); the word's
    // new value.
    std::uint32_t ring(int n) {
        const std::uint32_t now = word_.fetch_add(1, std::memory_order_seq_cst) + 1;
        if (sleepers_.load(std::memory_order_seq_cst) != 0) wake(word_, n);
        return now;
    }

    // Sleeps while the word holds seen; it may return early (callers look
    // again). Announced before the last look, so a ring after that look
    // either is seen here or wakes this thread.
    void sleep(std::uint32_t seen) {
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        if (word_.load(std::memory_order_seq_cst) == seen) sleep_while(word_, seen);
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }

    // The same for at most `limit`.
    void sleep_for(std::uint32_t seen, std::chrono::nanoseconds limit) {
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        if (word_.load(std::memory_order_seq_cst) == seen) sleep_while_for(word_, seen, limit);
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }

private:
    Word word_{0};
    std::atomic<std::uint32_t> sleepers_{0};
};

class Handout {
public:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    explicit Handout(std::size_t first) : published_(first), next_(first) {}

    // Indices below bound may be claimed; wakes one sleeper for them.
    void publish(std::size_t bound) {
        published_.store(bound, std::memory_order_release);
        bell_.ring(1);
    }
    std::size_t published(std::memory_order order = std::memory_order_acquire) const { return published_.load(order); }
    // The next index to hand out.
    std::size_t next() const { return next_.load(std::memory_order_relaxed); }

    // The next published index nobody has claimed, or NONE.
    std::size_t claim() {
        std::size_t p = next_.load(std::memory_order_relaxed);
        while (p < published_.load(std::memory_order_acquire))
            if (next_.compare_exchange_weak(p, p + 1, std::memory_order_relaxed)) return p;
        return NONE;
    }
    // Index i itself, when it is published and nobody has claimed it.
    bool claim_exactly(std::size_t i) {
        std::size_t p = i;
        return p < published_.load(std::memory_order_acquire) &&
               next_.compare_exchange_strong(p, i + 1, std::memory_order_relaxed);
    }

    // Wakes every sleeper, to look at something else than the bound (the
    // end of the work).
    void wake_all() { bell_.ring(-1); }
    std::uint32_t seen() const { return bell_.seen(); }
    void sleep(std::uint32_t seen) { bell_.sleep(seen); }

private:
    std::atomic<std::size_t> published_;
    std::atomic<std::size_t> next_;
    Bell bell_;
};

}  // namespace ostrel_sim::engine
