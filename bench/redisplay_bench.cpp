// Redisplay of UTF-8 text against ASCII: a full repaint of the screen, and typing at the end of
// a line (the key, its insertion and the redraw of its row), on a screen of ASCII lines and on
// one of lines that are mostly CJK, with the UTF-8 switch on for both. Prints the time of each
// and the CJK / ASCII ratio of each (aim: within 1.5x), and a full repaint of accented Latin; the
// real host's row diff per row, for a row that is unchanged and one whose last cell changed; and
// the bytes the real host sends the terminal for each typed key; the cost of a key in a file
// of 1.6 million lines with the position in the mode line off and on. Then highlighting by the
// shipped C syntax: a full repaint of C with and without it (aim: within 1.5x), a typed key in
// the middle of a 100,000-line C file with and without it (aim: within 1.2x) beside a 10-line
// one, paging through the file (each screen new rows, which no faces kept from before spare a
// scan), and the first and a later jump to the end of 100 MB of C.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/console.h"
#include "base/utf8.h"
#include "bench_editor.h"
#include "commands/files.h"
#include "core/editor.h"
#include "display/redisplay.h"
#include "lang/program.h"
#include "platform/posix_host.h"
#include "support/fake_host.h"
#include "text/buffer.h"
#include "text/line.h"
#include "text/syntax.h"
#include "text/window.h"

namespace {

using namespace ko;

// Many short RUNS: on a shared machine the fastest of them is one that nothing interrupted.
constexpr int RUNS = 150;
constexpr int REPAINTS = 100;
constexpr int KEYS_PER_ROUND = 50;
constexpr int TYPING_ROUNDS = 2;
constexpr int ROW_WRITES = 200;
constexpr int PAGES_PER_ROUND = 20;

enum class Script { ASCII, CJK, LATIN };

// A screen of lines of 79 cells: ASCII letters; 26 CJK characters and a few ASCII ones; or
// Latin letters one in three of them accented (two bytes).
std::string screen_line(Script script, int n) {
    std::string line;
    if (script == Script::ASCII) {
        for (int i = 0; i < 79; ++i) line += static_cast<char>('a' + (i + n) % 26);
        return line;
    }
    if (script == Script::LATIN) {
        for (int i = 0; i < 79; ++i) {
            if (i % 3 != 2) {
                line += static_cast<char>('a' + (i + n) % 26);
                continue;
            }
            line += '\xC3';
            line += static_cast<char>(0xA0 + (i + n) % 0x20);  // U+00E0 to U+00FF
        }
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

void fill_screen(Script script, bool short_lines) {
    BUFFER* b = current_buffer();
    for (int i = 0; i < 30; ++i) {
        std::string line = screen_line(script, i);
        // Room to type on: the lines end well before the right edge, after a whole character.
        if (short_lines) line.resize(script == Script::CJK ? 12 * 3 : 24);
        buffer_append_line(line.c_str(), b);
    }
    LINE* line = b->header->next;
    for (int i = 0; i < 10; ++i) line = line->next;
    current_window()->dot = {line, line->used};
    current_window()->flags |= WIN_REFRAME | WIN_ALL | WIN_MODE;
    update();
}

// Takes a round of typed keys off the end of the dot line, so that the next round types
// where this one did.
void take_back_keys() {
    MARK& dot = current_window()->dot;
    dot.offset -= KEYS_PER_ROUND;
    dot.line->used -= KEYS_PER_ROUND;
    current_window()->flags |= WIN_LINE;
    update();
}

// Seconds per full repaint of the screen the editor shows now; the editor is reset after.
double seconds_per_repaint() {
    const double seconds = best_seconds(RUNS, [] {
        for (int i = 0; i < REPAINTS; ++i) {
            display.full_repaint = 1;
            windows_set_flag(WIN_ALL);
            update();
        }
    });
    editor_reset();
    set_host(nullptr);
    return seconds / REPAINTS;
}

// Seconds per full repaint.
double full_repaint(Script script) {
    FakeHost fake;
    start_bench_editor(fake);
    text_encoding.utf8 = true;
    fill_screen(script, false);
    return seconds_per_repaint();
}

// Seconds per key of x typed at dot and redisplayed, best of rounds; the editor is reset after.
double seconds_per_typed_key(FakeHost& fake, int rounds) {
    const double seconds = best_seconds(rounds, [&] {
        for (int round = 0; round < TYPING_ROUNDS; ++round) {
            for (int k = 0; k < KEYS_PER_ROUND; ++k) {
                fake.type("x");
                command_loop_step();
                update();
            }
            take_back_keys();
        }
    });
    editor_reset();
    set_host(nullptr);
    return seconds / (TYPING_ROUNDS * KEYS_PER_ROUND);
}

// Seconds per typed key.
double typing(Script script) {
    FakeHost fake;
    start_bench_editor(fake);
    text_encoding.utf8 = true;
    fill_screen(script, true);
    return seconds_per_typed_key(fake, RUNS);
}

// The standard output sent to a file for as long as it lives: what a real host writes to its
// terminal.
class TerminalFile {
public:
    TerminalFile() : sink_(std::tmpfile()), saved_(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        dup2(fileno(sink_), STDOUT_FILENO);
    }
    ~TerminalFile() {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        std::fclose(sink_);
    }
    TerminalFile(const TerminalFile&) = delete;
    TerminalFile& operator=(const TerminalFile&) = delete;

    double bytes() const {
        struct stat status {};
        fstat(fileno(sink_), &status);
        return static_cast<double>(status.st_size);
    }

private:
    FILE* sink_;
    int saved_;
};

// An editor showing a screen of lines through a real host whose terminal is a file.
struct RealScreen {
    TerminalFile terminal;
    PosixHost real;
    FakeHost fake{real.video_mode().rows, real.video_mode().cols};

    RealScreen(Script script, bool short_lines) {
        fake.terminal = &real;
        start_bench_editor(fake);
        text_encoding.utf8 = true;
        fill_screen(script, short_lines);
        con_flush();
    }
    ~RealScreen() {
        editor_reset();
        set_host(nullptr);
    }
    RealScreen(const RealScreen&) = delete;
    RealScreen& operator=(const RealScreen&) = delete;
};

// Types at the end of a line; the bytes the terminal received per key.
double terminal_bytes_per_key(Script script) {
    RealScreen screen(script, true);
    double bytes = 0;
    long keys = 0;
    auto type = [&] {
        screen.fake.type("x");
        command_loop_step();
        update();
        con_flush();
    };
    type();  // the first change marks the mode line too
    for (int round = 0; round < 4; ++round) {
        const double before = screen.terminal.bytes();
        for (int k = 0; k < KEYS_PER_ROUND; ++k) type();
        bytes += screen.terminal.bytes() - before;
        keys += KEYS_PER_ROUND;
        take_back_keys();
        con_flush();
    }
    return bytes / keys;
}

struct RowDiff {
    double same;      // seconds to find a row unchanged
    double one_cell;  // seconds to find and send the one cell that changed
};

// The real host's comparison of a text row with what its terminal shows, per row.
RowDiff row_diff(Script script) {
    RealScreen screen(script, false);
    PosixHost& real = screen.real;
    const int rows = current_window()->rows;
    const int cols = console.screen_cols;
    const double same = best_seconds(RUNS, [&] {
        for (int k = 0; k < ROW_WRITES; ++k)
            real.video_write_row(k % rows, row_cells(k % rows), cols, display.text_color);
    });
    // The last cell of the row, blank in both texts, alternately 'x'.
    std::vector<Cell> row(row_cells(0), row_cells(0) + cols);
    std::vector<Cell> changed = row;
    changed.back() = byte_cell('x');
    const double one_cell = best_seconds(RUNS, [&] {
        for (int k = 0; k < ROW_WRITES; ++k)
            real.video_write_row(0, (k % 2 ? row : changed).data(), cols, display.text_color);
        real.console_flush();
    });
    return {same / ROW_WRITES, one_cell / ROW_WRITES};
}

// A file of 1.6 million short lines read into the buffer, dot on its middle line; with two,
// a second window on the buffer with its dot on the line a quarter of the way in.
constexpr long BIG_LINES = 1600000;
constexpr int BIG_KEYS = 200;

void read_big_file(FakeHost& fake, bool second_window) {
    std::string text;
    text.reserve(static_cast<size_t>(BIG_LINES) * 11);
    for (long i = 0; i < BIG_LINES; ++i) text += "ten chars\n";
    fake.write_file("big.txt", text);
    read_into_buffer(fake.path("big.txt").c_str(), current_buffer());
    auto put_dot = [](long line) {
        LINE* l = current_header()->next;
        for (long i = 0; i < line; ++i) l = l->next;
        move_dot({l, 0});
    };
    if (second_window) {
        window_split();
        put_dot(BIG_LINES / 4);
        current_window() = current_window()->next ? current_window()->next : windows.window_list;
        current_buffer() = current_window()->buffer;
    }
    put_dot(BIG_LINES / 2);
    windows_set_flag(WIN_REFRAME | WIN_ALL | WIN_MODE);
    update();
}

// Microseconds per key of a script of keys, each followed by its redisplay, with the position in
// the mode line off or on.
double big_file_key(const char* key, bool position, bool second_window) {
    FakeHost fake;
    start_bench_editor(fake);
    display.mode_line_position = position ? 1 : 0;
    read_big_file(fake, second_window);
    const double seconds = best_seconds(5, [&] {
        for (int k = 0; k < BIG_KEYS; ++k) {
            fake.keys(key);
            while (fake.keys_left()) command_loop_step();
            update();
        }
    });
    editor_reset();
    set_host(nullptr);
    return seconds / BIG_KEYS;
}

// ---- Highlighting

// Lines of C as code has them: a block comment over three lines, preprocessor lines, keywords,
// strings, numbers and line comments.
const char* const c_lines[] = {
    "/* The table of widgets: each entry names one and says how",
    " * large it may grow, in bytes. \"quoted\" text stays comment.",
    " */",
    "#include <stdio.h>",
    "#define LIMIT 4096",
    "static const char* names[] = {\"alpha\", \"beta\", \"gamma\"};",
    "int widget_size(struct widget* w, unsigned int flags) {",
    "    if (w->size > LIMIT && (flags & 0x10) != 0) return -1;  // too large",
    "    for (int i = 0; i < 16; ++i) total += w->parts[i] * 3;",
    "    printf(\"%s: %d\\n\", names[w->kind], total);",
    "    return total;",
    "}",
};

// The current buffer holds count lines of C, highlighted by the shipped syntax when highlight.
void fill_c(FakeHost& fake, long count, bool highlight) {
    BUFFER* b = current_buffer();
    for (long i = 0; i < count; ++i) buffer_append_line(c_lines[i % std::size(c_lines)], b);
    if (highlight) {
        std::ifstream in(KO_SYNTAXES, std::ios::binary);
        fake.write_file("syntaxes.tnb", std::string(std::istreambuf_iterator<char>(in), {}));
        codefile_load_and_run("syntaxes", true);
        syntax_use(b, syntax_find("c"));
    }
    current_window()->dot = {b->header->next, 0};
    current_window()->flags |= WIN_REFRAME | WIN_ALL | WIN_MODE;
    update();
}

// Seconds per full repaint of a screen of C.
double c_repaint(bool highlight) {
    FakeHost fake;
    start_bench_editor(fake);
    fill_c(fake, 200, highlight);
    return seconds_per_repaint();
}

// Seconds per key typed at the end of the middle line of a file of C.
double c_typing(long lines, bool highlight) {
    FakeHost fake;
    start_bench_editor(fake);
    fill_c(fake, lines, highlight);
    LINE* line = current_buffer()->header->next;
    for (long i = 0; i < lines / 2; ++i) line = line->next;
    current_window()->dot = {line, line->used};
    current_window()->flags |= WIN_REFRAME;
    update();
    return seconds_per_typed_key(fake, RUNS / 3);
}

// Seconds per C-V through a file of C: each screen is of lines not drawn before.
double c_paging(bool highlight) {
    FakeHost fake;
    start_bench_editor(fake);
    fill_c(fake, 100000, highlight);
    const double seconds = best_seconds(RUNS / 3, [&] {
        for (int k = 0; k < PAGES_PER_ROUND; ++k) {
            fake.keys("C-V");
            command_loop_step();
            update();
        }
    });
    editor_reset();
    set_host(nullptr);
    return seconds / PAGES_PER_ROUND;
}

struct Jumps {
    double first;  // seconds of the first M-> and its redisplay
    double again;  // of a later one, back at the top in between
};

// Jumps to the end of 100 MB of C.
Jumps c_jump() {
    FakeHost fake;
    start_bench_editor(fake);
    const long lines = 100L * 1000 * 1000 / 56;
    fill_c(fake, lines, true);
    auto jump = [&](const char* keys) {
        const auto start = std::chrono::steady_clock::now();
        fake.keys(keys);
        command_loop_step();
        update();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    Jumps jumps{};
    jumps.first = jump("M->");
    jump("M-<");
    jumps.again = jump("M->");
    editor_reset();
    set_host(nullptr);
    return jumps;
}

}  // namespace

int main() {
    const double repaint_ascii = full_repaint(Script::ASCII);
    const double repaint_cjk = full_repaint(Script::CJK);
    const double repaint_latin = full_repaint(Script::LATIN);
    const double typing_ascii = typing(Script::ASCII);
    const double typing_cjk = typing(Script::CJK);
    std::printf("%-14s %12s %12s %8s\n", "", "ascii", "mostly cjk", "ratio");
    std::printf("%-14s %9.2f us %9.2f us %7.2fx\n", "full repaint", repaint_ascii * 1e6,
                repaint_cjk * 1e6, repaint_cjk / repaint_ascii);
    std::printf("%-14s %9.2f us %9.2f us %7.2fx\n", "typed key", typing_ascii * 1e6,
                typing_cjk * 1e6, typing_cjk / typing_ascii);
    std::printf("%-14s %9.2f us %9.2f us %7.2fx   (Latin, one letter in three accented)\n",
                "repaint latin", repaint_ascii * 1e6, repaint_latin * 1e6,
                repaint_latin / repaint_ascii);
    const RowDiff diff_ascii = row_diff(Script::ASCII);
    const RowDiff diff_cjk = row_diff(Script::CJK);
    std::printf("%-14s %9.3f us %9.3f us %7.2fx   (host row diff, row unchanged)\n", "row same",
                diff_ascii.same * 1e6, diff_cjk.same * 1e6, diff_cjk.same / diff_ascii.same);
    std::printf("%-14s %9.3f us %9.3f us %7.2fx   (host row diff, last cell changed)\n",
                "row one cell", diff_ascii.one_cell * 1e6, diff_cjk.one_cell * 1e6,
                diff_cjk.one_cell / diff_ascii.one_cell);
    std::printf("%-14s %12.1f %12.1f   (bytes to the terminal per typed key)\n", "sent per key",
                terminal_bytes_per_key(Script::ASCII), terminal_bytes_per_key(Script::CJK));
    std::printf(
        "\nmode-line-position, %ld lines, dot on the middle one (us per key, redisplay "
        "included)\n",
        BIG_LINES);
    std::printf("%-26s %10s %10s\n", "", "off", "on");
    const struct {
        const char* what;
        const char* key;
        bool second_window;
    } big_cases[] = {
        {"typed character", "x", false},
        {"C-N", "C-N", false},
        {"Return", "RET", false},
        {"C-V", "C-V", false},
        {"M-> M-<", "M-> M-<", false},
        {"typed, 2nd window far", "x", true},
        {"Return, 2nd window far", "RET", true},
    };
    for (const auto& c : big_cases)
        std::printf("%-26s %10.2f %10.2f\n", c.what,
                    big_file_key(c.key, false, c.second_window) * 1e6,
                    big_file_key(c.key, true, c.second_window) * 1e6);

    const double plain_repaint = c_repaint(false);
    const double coloured_repaint = c_repaint(true);
    const double plain_key = c_typing(100000, false);
    const double coloured_key = c_typing(100000, true);
    const double small_key = c_typing(10, true);
    std::printf("\n%-14s %12s %12s %8s\n", "C", "plain", "highlighted", "ratio");
    std::printf("%-14s %9.2f us %9.2f us %7.2fx\n", "full repaint", plain_repaint * 1e6,
                coloured_repaint * 1e6, coloured_repaint / plain_repaint);
    std::printf("%-14s %9.2f us %9.2f us %7.2fx   (100,000 lines, in the middle)\n", "typed key",
                plain_key * 1e6, coloured_key * 1e6, coloured_key / plain_key);
    std::printf("%-14s %12s %9.2f us %7.2fx   (10 lines, against 100,000 highlighted)\n",
                "typed key", "", small_key * 1e6, small_key / coloured_key);
    const double plain_page = c_paging(false);
    const double coloured_page = c_paging(true);
    std::printf("%-14s %9.2f us %9.2f us %7.2fx   (a screen of rows not drawn before)\n", "C-V",
                plain_page * 1e6, coloured_page * 1e6, coloured_page / plain_page);
    const Jumps jumps = c_jump();
    std::printf("%-14s %9.2f ms %9.2f ms   (100 MB of C: the first M->, and one later)\n",
                "jump to end", jumps.first * 1e3, jumps.again * 1e3);
    return 0;
}
