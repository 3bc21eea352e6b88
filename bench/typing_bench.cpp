// Typing at the end of a line: keys per second and what redisplay hands the host per key (whole
// rows of cells; the bytes the real host then sends are in redisplay_bench), in a short and in a
// long buffer, with the undo history kept (1) and without (0). The cost of a key
// must not grow with the buffer, and keeping the history must cost little.
#include <algorithm>
#include <cstdio>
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

constexpr int KEYS_PER_ROUND = 50;
constexpr int ROUNDS_PER_RUN = 400;
constexpr int RUNS = 5;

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

struct Typing {
    double keys_per_second = 0;
    double host_cells_per_key = 0;
};

// The fastest of a few RUNS of rounds of keys, each key read, run and redisplayed.
Typing type_at_end_of_line(int lines, bool history) {
    FakeHost fake;
    start_bench_editor(fake);
    undo_state.recording = history;
    fill_buffer(lines);
    Typing typing;
    double best = 1e30;
    for (int run = 0; run < RUNS; ++run) {
        double seconds = 0;
        for (int round = 0; round < ROUNDS_PER_RUN; ++round) {
            fake.reset_bytes_sent();
            const BenchClock::time_point start = BenchClock::now();
            for (int key = 0; key < KEYS_PER_ROUND; ++key) {
                fake.type("x");
                command_loop_step();
                update();
            }
            seconds += seconds_since(start);
            typing.host_cells_per_key = static_cast<double>(fake.bytes_sent()) / KEYS_PER_ROUND;
            // Keep the line inside the screen so no key scrolls the window sideways.
            MARK& dot = current_window()->dot;
            dot.offset -= KEYS_PER_ROUND;
            dot.line->used -= KEYS_PER_ROUND;
            current_window()->flags |= WIN_LINE;
            update();
        }
        best = std::min(best, seconds);
    }
    typing.keys_per_second = KEYS_PER_ROUND * ROUNDS_PER_RUN / best;
    editor_reset();
    set_host(nullptr);
    return typing;
}

}  // namespace

int main() {
    std::printf("typing at the end of a line, %d keys a run, best of %d RUNS\n",
                KEYS_PER_ROUND * ROUNDS_PER_RUN, RUNS);
    std::printf("%8s %8s %16s %20s\n", "lines", "history", "keys_per_second", "host_cells_per_key");
    for (const int lines : {10, 100000}) {
        for (const bool history : {false, true}) {
            const Typing typing = type_at_end_of_line(lines, history);
            std::printf("%8d %8d %16.0f %20.1f\n", lines, history ? 1 : 0, typing.keys_per_second,
                        typing.host_cells_per_key);
        }
    }
    return 0;
}
