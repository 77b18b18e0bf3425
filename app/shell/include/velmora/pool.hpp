// Threads for work that blocks (engine commands, whole simulation runs,
// waveform reading): grows while every thread is busy, up to a bound, and
// lets idle threads go.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace velmora {

class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads = 64);
    // Idle threads end and work not yet begun is dropped; a thread still
    // running work (a whole simulation run) finishes it on its own, holding
    // the shared state.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;
    void spawn(std::function<void()> work);
    // Waits until no work is waiting or running, or the deadline passes;
    // whether the pool is idle.
    bool wait_idle(std::chrono::steady_clock::time_point deadline);

    struct State;

private:
    std::shared_ptr<State> s_;
};

}  // namespace velmora
