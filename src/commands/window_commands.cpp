/*
 * Commands that change the window records in place and leave the drawing to a later screen update,
 * which they request through window flags or full_repaint. Opposite commands share one body: the
 * reverse one negates the count and calls its partner. Resizing passes rows between the current
 * window and one neighbour, so their total stays the same.
 */
#include "commands/window_commands.h"

#include "base/message_line.h"
#include "base/result.h"
#include "display/redisplay.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {

int reposition_window(int, int n) {
    current_window()->force_row = static_cast<int8_t>(n);
    current_window()->flags |= WIN_REFRAME;
    return TRUE;
}

int refresh_screen(int f, int) {
    // With an argument there is no full repaint; the current window is only asked to reframe, with
    // force_row 0.
    if (!f) {
        display.full_repaint = 1;
        return TRUE;
    }
    return reposition_window(FALSE, 0);
}

int next_window(int, int n) {
    if (n >= 0) {
        current_window() = window_advance(current_window(), n);
    } else {
        const int count = window_index(nullptr);
        // Wraps past the front of the list: with 3 windows, index 0 and n = -4, 4 % 3 is 1, so m
        // goes to -1 and then 2.
        int m = window_index(current_window()) - static_cast<int>((-static_cast<long>(n)) % count);
        if (m < 0) m += count;
        current_window() = window_advance(windows.window_list, m);
    }
    current_buffer() = current_window()->buffer;
    return TRUE;
}

int previous_window(int f, int n) { return next_window(f, -n); }

int scroll_up(int, int n) {
    WINDOW* w = current_window();
    const LINE* header = w->buffer->header;
    LINE* top = w->top_line;
    if (n >= 0) {
        for (int i = 0; i < n && top->prev != header; ++i) top = top->prev;
    } else {
        // Scrolling this way may stop on the header, past the last line; the other way stops at
        // the first line.
        for (long i = 0; i < -static_cast<long>(n) && top != header; ++i) top = top->next;
    }
    w->top_line = top;
    w->flags |= WIN_ALL;
    LINE* line = top;
    for (int row = 0; row < w->rows; ++row) {
        // Tested before the header, since dot may itself be on the header line.
        if (line == w->dot.line) return TRUE;
        if (line == header) break;
        line = line->next;
    }
    // Dot scrolled out of view, so it moves to the middle: 10 lines below the top in a 20-row
    // window.
    w->dot = {lines_forward(top, header, w->rows / 2), 0};
    return TRUE;
}

int scroll_down(int f, int n) { return scroll_up(f, -n); }

int delete_other_windows(int, int) {
    window_delete_others();
    return TRUE;
}

int split_window(int, int) { return window_split(); }

int enlarge_window(int, int n) {
    if (n == 0) return TRUE;
    if (!windows.window_list->next) {
        msg_write("Only one window");
        return FALSE;
    }
    WINDOW* c = current_window();
    WINDOW* above = window_above(c);
    WINDOW* below = c->next;
    const int a = above ? above->rows : 0;
    const int b = below ? below->rows : 0;
    WINDOW* giver;
    WINDOW* receiver;
    int moved;
    if (n > 0) {
        // Strictly more, so that the giver keeps a row: for n = 3 a neighbour needs at least 4.
        if (!(a > n || b > n)) {
            msg_write("Impossible change");
            return FALSE;
        }
        moved = n;
        receiver = c;
        // The larger neighbour gives, the lower one on a tie.
        if (b >= a) {
            giver = below;
            giver->top_line = lines_forward(giver->top_line, giver->buffer->header, n);
            giver->top_row += n;
        } else {
            giver = above;
            c->top_line = lines_back(c->top_line, c->buffer->header, n);
            c->top_row -= n;
        }
    } else {
        const long m = -static_cast<long>(n);
        if (!(c->rows > m)) {
            msg_write("Impossible change");
            return FALSE;
        }
        moved = static_cast<int>(m);
        giver = c;
        // The smaller neighbour receives, the lower one on a tie. With none above, one below must
        // exist, as there are at least two windows.
        if (!above || (below && a >= b)) {
            receiver = below;
            receiver->top_line = lines_back(receiver->top_line, receiver->buffer->header, moved);
            receiver->top_row -= moved;
        } else {
            receiver = above;
            c->top_line = lines_forward(c->top_line, c->buffer->header, moved);
            c->top_row += moved;
        }
    }
    receiver->rows += moved;
    giver->rows -= moved;
    window_mark_resized(receiver);
    window_mark_resized(giver);
    return TRUE;
}

int shrink_window(int f, int n) { return enlarge_window(f, -n); }

}  // namespace ko
