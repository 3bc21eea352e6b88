/*
 * Keeps the screen's windows in a singly linked list ordered from top to bottom, and moves dot
 * within the current one. A window takes its text rows plus one more row beneath them, which is
 * why sizes are added and split with a 1 to spare. Splitting and deleting keep three things in
 * step: the list links, the row ranges, and each buffer's count of windows. Nothing is drawn here:
 * changes leave flag bits on the windows they affect.
 */
#include "text/window.h"

#include <cstdlib>

#include "base/message_line.h"
#include "base/result.h"
#include "platform/host.h"
#include "text/buffer.h"
#include "text/undo.h"

namespace ko {

WindowState windows;

long window_dot_line_number(WINDOW* w) {
    const BUFFER* b = w->buffer;
    NumberedLine& known = w->dot_numbered;
    const LINE* target = w->dot.line;
    // The window's remembered line is followed only while its buffer and ring_stamp still match;
    // otherwise the number comes from the shared known line that line_number uses.
    const long number =
        known.buffer == b && known.ring_stamp == b->ring_stamp
            ? line_number_from(b->header, b->line_count, target, known.line, known.number)
            : line_number(b, target);
    known = {b, target, number, b->ring_stamp};
    return number;
}

WINDOW* window_above(const WINDOW* w) {
    for (WINDOW* p = windows.window_list; p; p = p->next)
        if (p->next == w) return p;
    return nullptr;
}

// Moves line up to n lines forward, stopping at the header.
LINE* lines_forward(LINE* line, const LINE* header, int n) {
    while (n-- > 0 && line != header) line = line->next;
    return line;
}

// Moves line up to n lines back, stopping at the buffer's first line.
LINE* lines_back(LINE* line, const LINE* header, int n) {
    while (n-- > 0 && line->prev != header) line = line->prev;
    return line;
}

void window_mark_resized(WINDOW* w) { w->flags |= WIN_ALL | WIN_MODE; }

void move_dot(MARK to) {
    dot() = to;
    current_window()->flags |= WIN_MOVED;
}

int forward_lines(int n) {
    LINE* line = dot().line;
    const LINE* header = current_buffer()->header;
    int steps = 0;
    // Reaching the header counts as a step, so dot can land just past the last line. When fewer
    // than n steps exist, dot still moves as far as it can and the result is FALSE.
    while (line != header && steps < n) {
        line = line->next;
        ++steps;
    }
    move_dot({line, 0});
    return steps == n ? TRUE : FALSE;
}

int backward_lines(int n) {
    LINE* line = dot().line;
    const LINE* header = current_buffer()->header;
    int steps = 0;
    while (line->prev != header && steps < n) {
        line = line->prev;
        ++steps;
    }
    move_dot({line, 0});
    return steps == n ? TRUE : FALSE;
}

void set_mark_at_dot(int number) {
    current_buffer()->marks[number] = dot();
    msg_write("[Mark %d set]", number);
}

void dot_to_mark(int number, bool swap) {
    MARK& mark = current_buffer()->marks[number];
    // Copied before the move, since move_dot overwrites dot and the swap needs the old value.
    const MARK old_dot = dot();
    move_dot(mark);
    if (swap) mark = old_dot;
}

void windows_set_flag(uint8_t bits) {
    for (WINDOW* w = windows.window_list; w; w = w->next) w->flags |= bits;
}

void windows_reframe_at_end(const BUFFER* b) {
    for (WINDOW* w = windows.window_list; w; w = w->next)
        if (w->top_line == b->header) w->flags |= WIN_REFRAME;
}

void windows_free_all() {
    while (WINDOW* w = windows.window_list) {
        windows.window_list = w->next;
        heap_delete(w);
    }
    windows.current_window = nullptr;
}

int window_delete(WINDOW* w) {
    if (windows.window_list == w && !w->next) return FALSE;
    BUFFER* b = w->buffer;
    // The last window on a buffer leaves its dot there, so the position outlives the window.
    if (--b->window_count == 0) b->saved_dot = w->dot;
    WINDOW* grown;
    if (windows.window_list == w) {
        grown = w->next;
        windows.window_list = grown;
        const LINE* header = grown->buffer->header;
        // The window below grows upwards: its top line goes back one line per row gained, so its
        // text keeps its place on the screen unless the buffer's first line comes sooner.
        while (grown->top_row > 0 && grown->top_line->prev != header) {
            grown->top_line = grown->top_line->prev;
            --grown->top_row;
        }
        grown->top_row = 0;
    } else {
        grown = window_above(w);
        grown->next = w->next;
    }
    grown->rows += w->rows + 1;
    window_mark_resized(grown);
    if (current_window() == w) {
        current_window() = grown;
        current_buffer() = grown->buffer;
    }
    heap_delete(w);
    return TRUE;
}

WINDOW* window_advance(WINDOW* w, int n) {
    while (n-- > 0) w = w->next ? w->next : windows.window_list;
    return w;
}

int window_index(const WINDOW* w) {
    int index = 0;
    for (const WINDOW* p = windows.window_list; p && p != w; p = p->next) ++index;
    return index;
}

WINDOW* window_for_popup() {
    if (!windows.window_list->next && window_split() != TRUE) return nullptr;
    for (WINDOW* w = windows.window_list; w; w = w->next)
        if (w != current_window()) return w;
    return nullptr;
}

void window_delete_others() {
    for (WINDOW* w = windows.window_list; w;) {
        // Read first, because window_delete frees w.
        WINDOW* next = w->next;
        if (w != current_window()) window_delete(w);
        w = next;
    }
}

int window_split() {
    WINDOW* c = current_window();
    const int rows = c->rows;
    if (rows < 3) {
        msg_write("Cannot split a %d line window", rows);
        return FALSE;
    }
    WINDOW* w = heap_new<WINDOW>();
    if (!w) {
        msg_write("Cannot allocate WINDOW");
        return ABORT;
    }
    BUFFER* b = current_buffer();
    ++b->window_count;
    w->buffer = b;
    w->dot = c->dot;

    // One row goes to the divide: 10 rows give 4 above and 5 below.
    const int upper = (rows - 1) / 2;
    const int lower = (rows - 1) - upper;
    const LINE* header = b->header;
    int k = 0;
    for (LINE* line = c->top_line; line != c->dot.line && line != header; line = line->next) ++k;
    LINE* top = c->top_line;
    // The current window keeps the half that holds dot. With 10 rows, dot 0 to 4 lines below the
    // top stays in the upper half; at exactly 4 it would fall just outside rows 0 to 3, so the top
    // moves on one line.
    if (k <= upper) {
        c->rows = upper;
        w->next = c->next;
        c->next = w;
        w->top_row = c->top_row + upper + 1;
        w->rows = lower;
        if (k == upper) top = lines_forward(top, header, 1);
    } else {
        if (WINDOW* above = window_above(c)) {
            above->next = w;
        } else {
            windows.window_list = w;
        }
        w->next = c;
        w->top_row = c->top_row;
        w->rows = upper;
        c->top_row += upper + 1;
        c->rows = lower;
        // Skipping the upper rows and the divide leaves the lower half's text on the rows where it
        // already stood.
        top = lines_forward(top, header, upper + 1);
    }
    c->top_line = w->top_line = top;
    window_mark_resized(c);
    window_mark_resized(w);
    return TRUE;
}

void windows_fit(int rows) {
    WINDOW* bottom = windows.window_list;
    while (bottom->next) bottom = bottom->next;
    // Negative when the screen shrinks: a bottom window at row 12 with 11 rows, fitted to 20,
    // gains -4 and keeps 7. If less than one row would remain, the current window takes the whole
    // height.
    const int gained = rows - (bottom->top_row + bottom->rows + 1);
    if (bottom->rows + gained >= 1) {
        bottom->rows += gained;
    } else {
        window_delete_others();
        current_window()->top_row = 0;
        current_window()->rows = rows - 1;
    }
    windows_set_flag(WIN_ALL | WIN_MODE);
}

}  // namespace ko
