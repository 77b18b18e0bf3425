// How the work of a task grows with its size, told apart robustly on a
// loaded machine: the processor time of the calling thread only (not the
// wall clock), the least of a few runs of the small size, one of the
// large. A linear task grows by about the size ratio, a quadratic one by
// its square; a test asserts a bound well between the two.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstddef>

namespace ostrel_testing {

inline double thread_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The time of run(large) over the least time of run(small); run(n) does
// the task at size n.
template <class Run>
double growth(std::size_t small, std::size_t large, Run&& run) {
    auto timed = [&](std::size_t n) {
        const double t0 = thread_seconds();
        run(n);
        return thread_seconds() - t0;
    };
    double least = timed(small);
    for (int i = 0; i < 2; ++i) least = std::min(least, timed(small));
    return timed(large) / std::max(least, 1e-6);
}

}  // namespace ostrel_testing
