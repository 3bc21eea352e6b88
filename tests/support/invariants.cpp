/*
 * Checks what a redisplay leaves behind and returns the first broken rule as text. The editor
 * check runs the text model's own check first, then walks the window list from the top of the
 * screen, adding up rows and comparing each shown position with one counted afresh from the
 * buffer's lines. The screen check reads the fake host's cells instead, so it judges what was
 * drawn and not what the editor believes.
 */
#include "support/invariants.h"

#include <cstdio>

#include "base/console.h"
#include "base/utf8.h"
#include "display/redisplay.h"
#include "support/fake_host.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/invariants.h"
#include "text/line.h"
#include "text/window.h"

namespace ko {

namespace {

// The number from 0 of line in b's ring, counted afresh; the header's is the line count.
long ring_number(const BUFFER* b, const LINE* line) {
    long number = 0;
    // The header also ends the walk, so a line missing from the ring gives the line count and not
    // an endless loop.
    for (const LINE* l = b->header->next; l != line && l != b->header; l = l->next) ++number;
    return number;
}

}  // namespace

std::string editor_invariant_violation() {
    if (std::string e = text_invariant_violation(); !e.empty()) return e;
    int row = 0;
    bool current_listed = false;
    for (const WINDOW* w = windows.window_list; w; w = w->next) {
        if (w->top_row != row) return "windows do not tile the screen";
        if (w->rows < 1) return "a window without rows";
        row += w->rows + 1;
        if (w == current_window()) current_listed = true;
        if (display.mode_line_position) {
            const long count = w->buffer->line_count;
            const long number = ring_number(w->buffer, w->dot.line);
            char shown[2 * POSITION_TEXT_AREA];  // room for any count, to show a wrong one
            // Dot in the third of 4 lines has number 2 and shows L3 and 50%. An empty buffer shows
            // 100%, which also avoids dividing by zero.
            std::snprintf(shown, sizeof shown, " L%ld C%d %ld%% ", number + 1,
                          line_column(w->dot.line, w->dot.offset) + 1,
                          count == 0 ? 100 : number * 100 / count);
            if (std::string(shown) != w->position_shown)
                return std::string("the mode line shows") + w->position_shown + "for" + shown;
        }
    }
    if (row != console.msg_row) return "windows do not reach the message line";
    if (!current_listed) return "the current window is not on the screen";
    const WINDOW* w = current_window();
    // The row at top_row + rows is already outside the window's text, hence >= there.
    if (display.cursor_row < w->top_row || display.cursor_row >= w->top_row + w->rows)
        return "dot is not inside its window after redisplay";
    return "";
}

std::string screen_invariant_violation(const FakeHost& fake) {
    const VideoMode mode = const_cast<FakeHost&>(fake).video_mode();
    for (int row = 0; row < mode.rows; ++row) {
        for (int col = 0; col < mode.cols; ++col) {
            const Cell& cell = fake.cell_at(row, col);
            const char* wrong = nullptr;
            // Column 0 is tested first, so the cell before it is never asked for.
            if (cell.kind == CellKind::WIDE_RIGHT &&
                (col == 0 || fake.cell_at(row, col - 1).kind != CellKind::CHAR))
                wrong = "a right half with no wide character before it";
            const auto* bytes = reinterpret_cast<const uint8_t*>(cell.text);
            // A cell may hold several characters, so its bytes are decoded one after another until
            // the first wrong one.
            for (int i = 0; cell.kind == CellKind::CHAR && i < cell.size && !wrong;) {
                const Utf8Char c = utf8_decode(bytes + i, cell.size - i);
                // One-byte characters are judged by range alone; code_point_show is asked just
                // about longer ones.
                if (!c.valid || c.code < 0x20 || c.code == 0x7F ||
                    (c.length > 1 && code_point_show(c.code) != CodeShow::DRAWN))
                    wrong = "a character the terminal would act on";
                i += c.length;
            }
            if (wrong) {
                return std::string(wrong) + " at " + std::to_string(row) + "," +
                       std::to_string(col) + ": " + std::string(cell.text, cell.size);
            }
        }
    }
    return "";
}

}  // namespace ko
