// Killing a whole buffer of ~60-character lines into the kill buffer and yanking it back, at 1,
// 10 and 100 MB: milliseconds per MB for the kill, the yank and both, and how many times a plain
// memcpy of the same bytes that is. The figures per MB must not grow with the size. At 10 MB
// also without the undo history (history:0), to show what keeping it costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/result.h"
#include "bench_editor.h"
#include "commands/kill.h"
#include "core/editor.h"
#include "support/fake_host.h"
#include "text/buffer.h"
#include "text/line.h"
#include "text/region.h"
#include "text/register.h"
#include "text/undo.h"
#include "text/window.h"

namespace {

using namespace ko;
using Clock = std::chrono::steady_clock;

constexpr double MB = 1024.0 * 1024.0;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Fills the current buffer with lines of 50 to 70 characters up to about bytes bytes.
long fill_buffer(long bytes) {
    BUFFER* b = current_buffer();
    std::string line;
    long total = 0;
    for (long i = 0; total < bytes; ++i) {
        line.assign("line ");
        line += std::to_string(i);
        line += ' ';
        line.resize(50 + i % 21, static_cast<char>('a' + i % 26));
        buffer_append_line(line.c_str(), b);
        total += static_cast<long>(line.size()) + 1;
    }
    return total;
}

// The fastest of a few plain copies of bytes bytes.
double memcpy_seconds(long bytes) {
    std::vector<char> from(bytes, 'x');
    std::vector<char> to(bytes, 'y');
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const Clock::time_point start = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

void BM_KillAndYankBack(benchmark::State& state) {
    FakeHost fake;
    start_bench_editor(fake);
    undo_state.recording = state.range(1) != 0;
    const long bytes = fill_buffer(state.range(0) * static_cast<long>(MB));
    BUFFER* b = current_buffer();
    WINDOW* w = current_window();

    double kill_seconds = 0;
    double yank_seconds = 0;
    for (auto _ : state) {
        b->marks[0] = {b->header->next, 0};
        w->dot = {b->header, 0};
        editor.prev_cmd_flags = 0;
        Clock::time_point start = Clock::now();
        if (kill_region(FALSE, 1) != TRUE) state.SkipWithError("kill failed");
        kill_seconds += seconds_since(start);
        start = Clock::now();
        if (yank(FALSE, 1) != TRUE) state.SkipWithError("yank failed");
        yank_seconds += seconds_since(start);
        if (register_at(0).used != static_cast<size_t>(bytes)) state.SkipWithError("lost text");
    }

    const double megabytes = bytes / MB;
    const double rounds = static_cast<double>(state.iterations());
    const double reference = memcpy_seconds(bytes);
    state.counters["kill_ms_per_MB"] = kill_seconds / rounds / megabytes * 1000;
    state.counters["yank_ms_per_MB"] = yank_seconds / rounds / megabytes * 1000;
    state.counters["ms_per_MB"] = (kill_seconds + yank_seconds) / rounds / megabytes * 1000;
    state.counters["memcpy_ms_per_MB"] = reference / megabytes * 1000;
    state.counters["times_memcpy"] = (kill_seconds + yank_seconds) / rounds / reference;
    editor_reset();
    set_host(nullptr);
}
BENCHMARK(BM_KillAndYankBack)
    ->ArgNames({"MB", "history"})
    ->Args({1, 1})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KillAndYankBack)
    ->ArgNames({"MB", "history"})
    ->ArgsProduct({{10}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KillAndYankBack)
    ->ArgNames({"MB", "history"})
    ->Args({100, 1})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
