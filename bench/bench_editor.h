// A fresh editor on a FakeHost for a benchmark, with redisplay running after every key, and the
// timing every benchmark shares: each prints its figures from the best of a few rounds.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>

#include "app/startup.h"
#include "platform/host.h"
#include "support/fake_host.h"

namespace ko {

inline void start_bench_editor(FakeHost& fake) {
    set_host(&fake);
    editor_reset();
    char name[] = "ko";
    char* argv[] = {name, nullptr};
    editor_startup(1, argv);
    fake.report_waiting = false;
}

using BenchClock = std::chrono::steady_clock;

inline double seconds_since(BenchClock::time_point start) {
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// Keeps the compiler from dropping work whose result nothing reads (a copy, a count).
inline void keep(const void* result) { asm volatile("" : : "g"(result) : "memory"); }

// Seconds of the fastest of rounds runs of work, for the benchmarks that time whole runs: by
// the wall clock, or as the processor time of this process (what a peer that times itself with
// clock() reports, unskewed by other work on a loaded machine).
inline double best_seconds(int rounds, const std::function<void()>& work, bool cpu_time = false) {
    auto now = [cpu_time] {
        if (cpu_time) return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const double start = now();
        work();
        best = std::min(best, now() - start);
    }
    return best;
}

}  // namespace ko
