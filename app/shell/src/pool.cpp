/*
 * Runs blocking work on detached threads that start on demand, up to a limit. spawn queues the
 * work and either starts a thread or wakes a waiting one. The queue, the counters and the stop
 * flag sit in one State guarded by mu, which each thread co-owns, so it outlives the pool object.
 */
#include "velmora/pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace velmora {

struct BlockingPool::State {
    std::mutex mu;
    std::condition_variable cv;
    // Told when the last running work ends with nothing waiting.
    std::condition_variable idle_cv;
    std::deque<std::function<void()>> queue;
    std::size_t idle = 0, live = 0, max = 0, busy = 0;
    bool stop = false;
};

namespace {

void pool_worker(std::shared_ptr<BlockingPool::State> s) {
    std::unique_lock l(s->mu);
    for (;;) {
        ++s->idle;
        // wait_for gives false only when ten seconds pass with the queue still empty, so front()
        // below has an item.
        bool got = s->cv.wait_for(l, std::chrono::seconds(10), [&] { return s->stop || !s->queue.empty(); });
        --s->idle;
        if (s->stop || !got) {
            --s->live;  // idle long enough, or the pool is gone
            return;
        }
        auto work = std::move(s->queue.front());
        s->queue.pop_front();
        ++s->busy;
        // The lock is free while work runs, so work may itself call spawn.
        l.unlock();
        work();
        // What the work held goes before the pool counts it done.
        work = nullptr;
        l.lock();
        if (--s->busy == 0 && s->queue.empty()) s->idle_cv.notify_all();
    }
}

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads) : s_(std::make_shared<State>()) { s_->max = max_threads; }

BlockingPool::~BlockingPool() {
    // Drops the waiting work, but does not wait for work that is running.
    std::lock_guard l(s_->mu);
    s_->stop = true;
    s_->queue.clear();
    s_->cv.notify_all();
}

void BlockingPool::spawn(std::function<void()> work) {
    std::lock_guard l(s_->mu);
    s_->queue.push_back(std::move(work));
    if (s_->idle == 0 && s_->live < s_->max) {
        // Counted here under the lock, not in the new thread, so two quick spawns cannot both pass
        // the limit.
        ++s_->live;
        std::thread(pool_worker, s_).detach();
    } else {
        s_->cv.notify_one();
    }
}

bool BlockingPool::wait_idle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock l(s_->mu);
    return s_->idle_cv.wait_until(l, deadline, [&] { return s_->busy == 0 && s_->queue.empty(); });
}

}  // namespace velmora
