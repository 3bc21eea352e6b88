// Typing at the end of a line: keys per second and what redisplay hands the host per key (whole
// rows of cells; the bytes the real host then sends are in redisplay_bench), in a short and in a
// long buffer, with the undo history kept (1) and without (0). The cost of a key
// must not grow with the buffer, and keeping the history must cost little.
#include <benchmark/benchmark.h>

#include <string>

#include "app/startup.h"
#include "bench_editor.h"
#include "core/editor.h"
#include "display/redisplay.h"
#include "support/fake_host.h"
#include "text/buffer.h"
#include "text/line.h"
#include "text/undo.h"
#include "text/window.h"

namespace {

using namespace ko;

constexpr int keys_per_round = 50;

void fill_buffer(int lines) {
    BUFFER* b = current_buffer();
    for (int i = 0; i < lines; ++i) buffer_append_line("ten chars.", b);
    // Dot at the end of the middle line.
    LINE* line = b->header->next;
    for (int i = 0; i < lines / 2; ++i) line = line->next;
    current_window()->dot = {line, line->used};
    current_window()->flags |= WIN_REFRAME | WIN_ALL | WIN_MODE;
    update();
}

void BM_TypeAtEndOfLine(benchmark::State& state) {
    FakeHost fake;
    start_bench_editor(fake);
    undo_state.recording = state.range(1) != 0;
    fill_buffer(static_cast<int>(state.range(0)));
    fake.reset_bytes_sent();
    long keys = 0;
    for (auto _ : state) {
        fake.type("x");
        command_loop_step();
        update();
        // Keep the line inside the screen so no key scrolls the window sideways.
        if (++keys % keys_per_round == 0) {
            state.PauseTiming();
            const size_t sent = fake.bytes_sent();
            MARK& dot = current_window()->dot;
            dot.offset -= keys_per_round;
            dot.line->used -= keys_per_round;
            current_window()->flags |= WIN_LINE;
            update();
            fake.reset_bytes_sent();
            state.counters["host_cells_per_key"] = static_cast<double>(sent) / keys_per_round;
            state.ResumeTiming();
        }
    }
    state.counters["keys_per_second"] =
        benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kIsRate);
    editor_reset();
    set_host(nullptr);
}
BENCHMARK(BM_TypeAtEndOfLine)
    ->ArgsProduct({{10, 100000}, {0, 1}})
    ->ArgNames({"lines", "history"})
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
