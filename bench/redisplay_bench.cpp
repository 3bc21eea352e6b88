// Redisplay of UTF-8 text against ASCII: a full repaint of the screen, and typing at the end of
// a line (the key, its insertion and the redraw of its row), on a screen of ASCII lines and on
// one of lines that are mostly CJK, with the UTF-8 switch on for both. Prints the time of each
// and the CJK / ASCII ratio of each (aim: within 1.5x), and the bytes the real host sends the
// terminal for each typed key.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/console.h"
#include "bench_editor.h"
#include "core/editor.h"
#include "display/redisplay.h"
#include "platform/posix_host.h"
#include "support/fake_host.h"
#include "text/buffer.h"
#include "text/line.h"
#include "text/utf8.h"
#include "text/window.h"

namespace {

using namespace ko;

constexpr int repaints = 2000;
constexpr int keys_per_round = 50;
constexpr int typing_rounds = 40;

// A screen of lines: 79 ASCII bytes, or 26 CJK characters and a few ASCII ones (79 cells).
std::string screen_line(bool cjk, int n) {
    std::string line;
    if (!cjk) {
        for (int i = 0; i < 79; ++i) line += static_cast<char>('a' + (i + n) % 26);
        return line;
    }
    for (int i = 0; i < 26; ++i) {
        const unsigned code = 0x4E00 + (i * 37 + n) % 0x5000;
        line += static_cast<char>(0xE0 | (code >> 12));
        line += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        line += static_cast<char>(0x80 | (code & 0x3F));
        if (i % 4 == 3) line += ' ';
    }
    while (line.size() < 26 * 3 + 6 + 21) line += '.';
    return line;
}

void fill_screen(bool cjk, bool short_lines) {
    BUFFER* b = current_buffer();
    for (int i = 0; i < 30; ++i) {
        std::string line = screen_line(cjk, i);
        // Room to type on: the lines end well before the right edge.
        if (short_lines) line.resize(cjk ? 12 * 3 : 24);
        buffer_append_line(line.c_str(), b);
    }
    LINE* line = b->header->next;
    for (int i = 0; i < 10; ++i) line = line->next;
    current_window()->dot = {line, line->used};
    current_window()->flags |= WIN_REFRAME | WIN_ALL | WIN_MODE;
    update();
}

// Seconds per full repaint.
double full_repaint(bool cjk) {
    FakeHost fake;
    start_bench_editor(fake);
    text_encoding.utf8 = true;
    fill_screen(cjk, false);
    const double seconds = best_seconds(15, [] {
        for (int i = 0; i < repaints; ++i) {
            display.full_repaint = 1;
            windows_set_flag(WIN_ALL);
            update();
        }
    });
    editor_reset();
    set_host(nullptr);
    return seconds / repaints;
}

// Seconds per typed key.
double typing(bool cjk) {
    FakeHost fake;
    start_bench_editor(fake);
    text_encoding.utf8 = true;
    fill_screen(cjk, true);
    const double seconds = best_seconds(15, [&] {
        for (int round = 0; round < typing_rounds; ++round) {
            for (int k = 0; k < keys_per_round; ++k) {
                fake.type("x");
                command_loop_step();
                update();
            }
            MARK& dot = current_window()->dot;
            dot.offset -= keys_per_round;
            dot.line->used -= keys_per_round;
            current_window()->flags |= WIN_LINE;
            update();
        }
    });
    editor_reset();
    set_host(nullptr);
    return seconds / (typing_rounds * keys_per_round);
}

// Types at the end of a line with the screen going to a real host whose terminal is a file;
// the bytes it received per key.
double terminal_bytes_per_key(bool cjk) {
    FILE* sink = std::tmpfile();
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(sink), STDOUT_FILENO);
    auto sent = [&] {
        struct stat status {};
        fstat(fileno(sink), &status);
        return static_cast<double>(status.st_size);
    };
    double bytes = 0;
    long keys = 0;
    {
        PosixHost real;
        FakeHost fake(real.video_mode().rows, real.video_mode().cols);
        fake.terminal = &real;
        start_bench_editor(fake);
        text_encoding.utf8 = true;
        fill_screen(cjk, true);
        auto type = [&] {
            fake.type("x");
            command_loop_step();
            update();
            con_flush();
        };
        type();  // the first change marks the mode line too
        for (int round = 0; round < 4; ++round) {
            const double before = sent();
            for (int k = 0; k < keys_per_round; ++k) type();
            bytes += sent() - before;
            keys += keys_per_round;
            MARK& dot = current_window()->dot;
            dot.offset -= keys_per_round;
            dot.line->used -= keys_per_round;
            current_window()->flags |= WIN_LINE;
            update();
            con_flush();
        }
        editor_reset();
        set_host(nullptr);
    }
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(sink);
    return bytes / keys;
}

}  // namespace

int main() {
    const double repaint_ascii = full_repaint(false);
    const double repaint_cjk = full_repaint(true);
    const double typing_ascii = typing(false);
    const double typing_cjk = typing(true);
    std::printf("%-14s %12s %12s %8s\n", "", "ascii", "mostly cjk", "ratio");
    std::printf("%-14s %9.2f us %9.2f us %7.2fx\n", "full repaint", repaint_ascii * 1e6,
                repaint_cjk * 1e6, repaint_cjk / repaint_ascii);
    std::printf("%-14s %9.2f us %9.2f us %7.2fx\n", "typed key", typing_ascii * 1e6,
                typing_cjk * 1e6, typing_cjk / typing_ascii);
    std::printf("%-14s %12.1f %12.1f   (bytes to the terminal per typed key)\n", "sent per key",
                terminal_bytes_per_key(false), terminal_bytes_per_key(true));
    return 0;
}
