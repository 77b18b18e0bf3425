// The worker pool behind split loads: a job's pieces are published on a
// Handout; each worker claims pieces until none are left, spins briefly for
// the next job and then sleeps on the job generation.
#include "pool.hpp"

#include <chrono>
#include <system_error>

namespace ostrel_sim::engine {

namespace {

// How long an idle worker keeps spinning, once the job is done, before it
// sleeps: longer than the serial work between two loads of a Newton
// iteration (solve, convergence test) of a circuit whose loads are worth
// splitting, so a busy run never pays the wake-up, and short beside the
// time step's own work (outputs, step control), which the workers sleep
// through (200 BSIM4 transistors: 10 % less processor time than at 200 us,
// the same wall time). Counted from the end of the worker's last piece, the
// wait for the slowest piece used it up: half the loads of that chain
// woke sleeping workers, twice the context switches.
constexpr auto SPIN = std::chrono::microseconds(50);

constexpr std::uint64_t ticket(std::uint32_t gen, std::size_t width, std::size_t n) {
    return std::uint64_t{gen} << 32 | std::uint64_t{width} << 8 | std::uint64_t{n};
}
constexpr std::uint32_t ticket_gen(std::uint64_t t) { return static_cast<std::uint32_t>(t >> 32); }
constexpr std::size_t ticket_width(std::uint64_t t) { return t >> 8 & 0xff; }
constexpr std::size_t ticket_pieces(std::uint64_t t) { return t & 0xff; }

}  // namespace

Pool* Pool::try_acquire(std::size_t threads) {
    if (threads < 2) return nullptr;
    // Never destroyed: the workers are detached and may outlive every
    // static destructor.
    static Pool* const pool = new Pool();
    if (pool->busy_.exchange(true, std::memory_order_acquire)) return nullptr;
    const std::size_t width = threads < MAX_THREADS ? threads : MAX_THREADS;
    if (!pool->grow(width - 1)) {
        pool->release();
        return nullptr;
    }
    pool->width_ = width;
    return pool;
}

bool Pool::grow(std::size_t workers) {
    std::lock_guard hold(grow_lock_);
    while (workers_ < workers) {
        try {
            std::thread(&Pool::work, this, workers_).detach();
        } catch (const std::system_error&) {
            break;
        }
        ++workers_;
    }
    return workers_ >= 1;
}

void Pool::run(std::size_t n, Fn fn, void* arg) {
    fn_ = fn;
    arg_ = arg;
    // Every piece of the last job was claimed: the handout stands at its end.
    first_ = pieces_.next();
    done_.store(0, std::memory_order_relaxed);
    const std::uint32_t gen = gen_.seen(std::memory_order_relaxed) + 1;
    ticket_.store(ticket(gen, width_, n), std::memory_order_release);
    pieces_.publish(first_ + n);
    gen_.ring(-1);
    take(gen, MAX_THREADS);
    while (done_.load(std::memory_order_acquire) < n) cpu_relax();
}

void Pool::take(std::uint32_t gen, std::size_t id) {
    const std::uint64_t t = ticket_.load(std::memory_order_acquire);
    // A worker past the job's width leaves it to the others; the caller
    // (id MAX_THREADS) always takes part.
    if (ticket_gen(t) != gen || (id < MAX_THREADS && id + 1 >= ticket_width(t))) return;
    // A worker that woke late may claim pieces of a later job: the claim
    // makes that job's fn_, arg_ and first_ visible, and the job cannot
    // end before its pieces are done.
    for (std::size_t i; (i = pieces_.claim()) != Handout::NONE;) {
        fn_(arg_, i - first_);
        done_.fetch_add(1, std::memory_order_release);
    }
}

void Pool::work(std::size_t id) {
    using Clock = std::chrono::steady_clock;
    std::uint32_t seen = gen_.seen(std::memory_order_acquire);
    for (;;) {
        std::uint32_t gen = gen_.seen(std::memory_order_acquire);
        if (gen == seen) {
            auto until = Clock::now() + SPIN;
            bool job_done = false;
            for (unsigned k = 1;; ++k) {
                cpu_relax();
                gen = gen_.seen(std::memory_order_acquire);
                if (gen != seen) break;
                if (k % 64 != 0) continue;
                const auto now = Clock::now();
                if (!job_done && done_.load(std::memory_order_relaxed) >= ticket_pieces(ticket_.load(std::memory_order_relaxed))) {
                    job_done = true;
                    until = now + SPIN;
                }
                if (now > until) break;
            }
        }
        if (gen == seen) {
            gen_.sleep(seen);
            continue;
        }
        seen = gen;
        take(gen, id);
    }
}

}  // namespace ostrel_sim::engine
