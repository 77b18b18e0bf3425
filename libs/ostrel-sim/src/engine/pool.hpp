// The worker threads that take pieces of a device load or a truncation
// query off the engine's thread. Lifecycle:
//  1. The first engine that splits work starts the process-wide pool with
//     as many workers as it asks for (it grows, never shrinks, at most
//     MAX_THREADS in all); the workers live until the process ends.
//  2. An engine takes it for one job with try_acquire; while another engine
//     holds it the caller does the work on its own thread, so parallel .step
//     points and several desktop runs never wait for each other.
//  3. run hands out the pieces 0..n-1 through a Handout: every thread,
//     the caller's included, claims the lowest piece left until none is,
//     so a descheduled worker never holds a job up. run returns when all
//     are done. A piece is run by whichever thread claims it: callers make
//     pieces whose result does not depend on the thread.
//  4. Between jobs the workers spin for a short while, then sleep until the
//     next job wakes them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "handout.hpp"

namespace ostrel_sim::engine {

// A short pause in a spin wait, which keeps the core.
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

class Pool {
public:
    // Threads taking part in one job, the caller's included.
    static constexpr std::size_t MAX_THREADS = 8;
    // The most pieces one job can have.
    static constexpr std::size_t MAX_PIECES = 64;
    // Must not throw.
    using Fn = void (*)(void* arg, std::size_t piece);

    // The pool set up for jobs of `threads` threads (capped at MAX_THREADS),
    // held by the caller until release; null when threads < 2, when another
    // caller holds it or when no worker could be started.
    static Pool* try_acquire(std::size_t threads);
    void release() { busy_.store(false, std::memory_order_release); }

    // Runs fn(arg, i) for every i < n (n <= MAX_PIECES) and returns when all
    // have run.
    void run(std::size_t n, Fn fn, void* arg);
    std::size_t width() const { return width_; }

private:
    Pool() = default;
    bool grow(std::size_t workers);
    void work(std::size_t id);
    // Claims and runs pieces of job `gen` while there are any.
    void take(std::uint32_t gen, std::size_t id);

    std::atomic<bool> busy_{false};
    // Rung for every job, its word the job's generation; the workers sleep
    // on it.
    Bell gen_;
    // The open job: generation (bits 32-63), width (8-15), pieces (0-7).
    std::atomic<std::uint64_t> ticket_{0};
    // The pieces of every job in turn: job after job, its pieces are the
    // handout's indices first_..first_ + n - 1.
    Handout pieces_{0};
    std::atomic<std::uint32_t> done_{0};
    // Written by the holder before a job's pieces are published, read by
    // whoever claims one of them; unchanged until all its pieces are done.
    Fn fn_ = nullptr;
    void* arg_ = nullptr;
    std::size_t first_ = 0;
    std::size_t width_ = 1;
    std::mutex grow_lock_;
    std::size_t workers_ = 0;
};

}  // namespace ostrel_sim::engine
