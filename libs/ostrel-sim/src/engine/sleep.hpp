// Sleeping on a 32-bit atomic word until another thread changes it and wakes
// the sleepers. std::atomic::wait and the semaphores spin and yield the
// processor before they sleep, over and over on a thread that waits often:
// on a busy run that is most of the processor time its idle workers take.
// These sleep at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#endif

namespace ostrel_sim::engine {

using Word = std::atomic<std::uint32_t>;

#if defined(__linux__)
static_assert(sizeof(Word) == sizeof(std::uint32_t) && Word::is_always_lock_free);

inline std::uint32_t* futex_word(const Word& w) {
    return reinterpret_cast<std::uint32_t*>(const_cast<Word*>(&w));
}
#endif

// Sleeps while w holds seen (it may wake early: callers look again).
inline void sleep_while(const Word& w, std::uint32_t seen) {
#if defined(__linux__)
    (void)::syscall(SYS_futex, futex_word(w), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
#else
    w.wait(seen, std::memory_order_seq_cst);
#endif
}

// The same for at most `limit`.
inline void sleep_while_for(const Word& w, std::uint32_t seen, std::chrono::nanoseconds limit) {
    if (limit <= std::chrono::nanoseconds::zero()) return;
#if defined(__linux__)
    const auto ns = limit.count();
    const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    (void)::syscall(SYS_futex, futex_word(w), FUTEX_WAIT_PRIVATE, seen, &ts, nullptr, 0);
#else
    if (w.load(std::memory_order_seq_cst) == seen)
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(limit, std::chrono::microseconds(50)));
#endif
}

// Wakes at most n of the threads sleeping on w (all: n < 0).
inline void wake(Word& w, int n) {
#if defined(__linux__)
    (void)::syscall(SYS_futex, futex_word(w), FUTEX_WAKE_PRIVATE, n < 0 ? INT32_MAX : n, nullptr, nullptr, 0);
#else
    if (n == 1)
        w.notify_one();
    else
        w.notify_all();
#endif
}

}  // namespace ostrel_sim::engine
