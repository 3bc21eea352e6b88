// A fresh editor on a FakeHost for a benchmark, with redisplay running after every key.
#pragma once

#include <algorithm>
#include <chrono>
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

// Seconds of the fastest of rounds runs of work, for the benchmarks that time whole runs.
inline double best_seconds(int rounds, const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace ko
