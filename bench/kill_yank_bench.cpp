// Killing a whole buffer of ~60-character lines into the kill buffer and yanking it back, at 1,
// 10 and 100 MB: milliseconds per MB for the kill, the yank and both, and how many times a plain
// memcpy of the same bytes that is. The figures per MB must not grow with the size. At 10 MB
// also without the undo history (history:0), to show what keeping it costs.
#include <cstdio>
#include <cstdlib>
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
constexpr double MB = 1024.0 * 1024.0;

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
    return best_seconds(3, [&] {
        std::memcpy(to.data(), from.data(), bytes);
        keep(to.data());
    });
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(EXIT_FAILURE);
}

// Kills the whole buffer of megabytes MB and yanks it back rounds times; one row of figures,
// the means of the rounds.
void kill_and_yank_back(long megabytes, bool history, int rounds) {
    FakeHost fake;
    start_bench_editor(fake);
    undo_state.recording = history;
    const long bytes = fill_buffer(megabytes * static_cast<long>(MB));
    BUFFER* b = current_buffer();
    WINDOW* w = current_window();

    double kill_seconds = 0;
    double yank_seconds = 0;
    for (int round = 0; round < rounds; ++round) {
        b->marks[0] = {b->header->next, 0};
        w->dot = {b->header, 0};
        editor.prev_cmd_flags = 0;
        BenchClock::time_point start = BenchClock::now();
        if (kill_region(FALSE, 1) != TRUE) fail("kill failed");
        kill_seconds += seconds_since(start);
        start = BenchClock::now();
        if (yank(FALSE, 1) != TRUE) fail("yank failed");
        yank_seconds += seconds_since(start);
        if (register_at(0).used != static_cast<size_t>(bytes)) fail("lost text");
    }

    const double size = bytes / MB;
    const double reference = memcpy_seconds(bytes);
    std::printf("%5ld %8d %7d %15.2f %15.2f %10.2f %17.3f %13.1f\n", megabytes, history ? 1 : 0,
                rounds, kill_seconds / rounds / size * 1000, yank_seconds / rounds / size * 1000,
                (kill_seconds + yank_seconds) / rounds / size * 1000, reference / size * 1000,
                (kill_seconds + yank_seconds) / rounds / reference);
    editor_reset();
    set_host(nullptr);
}

}  // namespace

int main() {
    std::printf("killing a whole buffer and yanking it back: the mean of the rounds, per MB\n");
    std::printf("%5s %8s %7s %15s %15s %10s %17s %13s\n", "MB", "history", "rounds",
                "kill_ms_per_MB", "yank_ms_per_MB", "ms_per_MB", "memcpy_ms_per_MB",
                "times_memcpy");
    kill_and_yank_back(1, true, 20);
    kill_and_yank_back(10, false, 5);
    kill_and_yank_back(10, true, 5);
    kill_and_yank_back(100, true, 2);
    return 0;
}
