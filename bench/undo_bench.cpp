// Undoing a query-replace of 100,000 strings, one per line: milliseconds for the replace, for
// undoing it and for redoing it. Undo should take about as long as the change did.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/startup.h"
#include "bench_editor.h"
#include "core/editor.h"
#include "support/fake_host.h"
#include "text/buffer.h"
#include "text/window.h"

namespace {

using namespace ko;

constexpr int REPLACEMENTS = 100000;
constexpr int ROUNDS = 3;

// Runs the keys through the command loop; the seconds it took.
double run_keys(FakeHost& fake, const char* script) {
    fake.keys(script);
    const BenchClock::time_point start = BenchClock::now();
    while (fake.keys_left()) command_loop_step();
    return seconds_since(start);
}

}  // namespace

int main() {
    FakeHost fake;
    start_bench_editor(fake);
    BUFFER* b = current_buffer();
    for (int i = 0; i < REPLACEMENTS; ++i) buffer_append_line("a foo and more text", b);
    windows_to_top(b, false);
    double replace = 1e30;
    double undo = 1e30;
    double redo = 1e30;
    for (int round = 0; round < ROUNDS; ++round) {
        current_window()->dot = {b->header->next, 0};
        replace = std::min(replace, run_keys(fake, "M-Q foo RET barbaz RET !"));
        current_window()->dot = {b->header->next, 0};
        undo = std::min(undo, run_keys(fake, "C-X U"));
        redo = std::min(redo, run_keys(fake, "C-X R C-X U"));
        if (b->header->next->text[2] != 'f') {
            std::fprintf(stderr, "the replace was not undone\n");
            return EXIT_FAILURE;
        }
    }
    std::printf("query-replace of %d strings, one per line, best of %d rounds\n", REPLACEMENTS,
                ROUNDS);
    std::printf("%-18s %10.1f ms\n", "replace", replace * 1000);
    std::printf("%-18s %10.1f ms\n", "undo", undo * 1000);
    std::printf("%-18s %10.1f ms\n", "redo and undo", redo * 1000);
    std::printf("%-18s %10.2f\n", "undo per replace", undo / replace);
    editor_reset();
    set_host(nullptr);
    return 0;
}
