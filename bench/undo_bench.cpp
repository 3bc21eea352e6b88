// Undoing a query-replace of 100,000 strings, one per line: milliseconds for the replace, for
// undoing it and for redoing it. Undo should take about as long as the change did.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/startup.h"
#include "bench_editor.h"
#include "core/editor.h"
#include "support/fake_host.h"
#include "text/buffer.h"
#include "text/window.h"

namespace {

using namespace ko;
using Clock = std::chrono::steady_clock;

constexpr int REPLACEMENTS = 100000;

// Runs the keys through the command loop; the seconds it took.
double run_keys(FakeHost& fake, const char* script) {
    fake.keys(script);
    const Clock::time_point start = Clock::now();
    while (fake.keys_left()) command_loop_step();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_UndoQueryReplace(benchmark::State& state) {
    FakeHost fake;
    start_bench_editor(fake);
    BUFFER* b = current_buffer();
    for (int i = 0; i < REPLACEMENTS; ++i) buffer_append_line("a foo and more text", b);
    windows_to_top(b, false);
    double replace = 0;
    double undo = 0;
    double redo = 0;
    for (auto _ : state) {
        current_window()->dot = {b->header->next, 0};
        replace += run_keys(fake, "M-Q foo RET barbaz RET !");
        current_window()->dot = {b->header->next, 0};
        undo += run_keys(fake, "C-X U");
        redo += run_keys(fake, "C-X R C-X U");
        if (b->header->next->text[2] != 'f') state.SkipWithError("not undone");
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["replace_ms"] = replace / rounds * 1000;
    state.counters["undo_ms"] = undo / rounds * 1000;
    state.counters["redo_and_undo_ms"] = redo / rounds * 1000;
    state.counters["undo_per_replace"] = undo / replace;
    editor_reset();
    set_host(nullptr);
}
BENCHMARK(BM_UndoQueryReplace)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
