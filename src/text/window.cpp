#include "text/window.h"

#include <cstdlib>

#include "base/message_line.h"
#include "base/result.h"
#include "display/redisplay.h"
#include "platform/host.h"
#include "text/buffer.h"

namespace ko {

WindowState windows;

namespace {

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

void mark_resized(WINDOW* w) { w->flags |= WIN_ALL | WIN_MODE; }

}  // namespace

void windows_set_flag(uint8_t bits) {
    for (WINDOW* w = windows.window_list; w; w = w->next) w->flags |= bits;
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
    if (--b->window_count == 0) b->saved_dot = w->dot;
    WINDOW* grown;
    if (windows.window_list == w) {
        grown = w->next;
        windows.window_list = grown;
        const LINE* header = grown->buffer->header;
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
    mark_resized(grown);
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
    if (!windows.window_list->next && split_window(FALSE, 1) != TRUE) return nullptr;
    for (WINDOW* w = windows.window_list; w; w = w->next)
        if (w != current_window()) return w;
    return nullptr;
}

int reposition_window(int, int n) {
    current_window()->force_row = static_cast<int8_t>(n);
    current_window()->flags |= WIN_REFRAME;
    return TRUE;
}

int refresh_screen(int f, int) {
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
        for (long i = 0; i < -static_cast<long>(n) && top != header; ++i) top = top->next;
    }
    w->top_line = top;
    w->flags |= WIN_ALL;
    LINE* line = top;
    for (int row = 0; row < w->rows; ++row) {
        if (line == w->dot.line) return TRUE;
        if (line == header) break;
        line = line->next;
    }
    w->dot = {lines_forward(top, header, w->rows / 2), 0};
    return TRUE;
}

int scroll_down(int f, int n) { return scroll_up(f, -n); }

int delete_other_windows(int, int) {
    for (WINDOW* w = windows.window_list; w;) {
        WINDOW* next = w->next;
        if (w != current_window()) window_delete(w);
        w = next;
    }
    return TRUE;
}

int split_window(int, int) {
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

    const int upper = (rows - 1) / 2;
    const int lower = (rows - 1) - upper;
    const LINE* header = b->header;
    int k = 0;
    for (LINE* line = c->top_line; line != c->dot.line && line != header; line = line->next) ++k;
    LINE* top = c->top_line;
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
        top = lines_forward(top, header, upper + 1);
    }
    c->top_line = w->top_line = top;
    mark_resized(c);
    mark_resized(w);
    return TRUE;
}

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
        if (!(a > n || b > n)) {
            msg_write("Impossible change");
            return FALSE;
        }
        moved = n;
        receiver = c;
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
    mark_resized(receiver);
    mark_resized(giver);
    return TRUE;
}

int shrink_window(int f, int n) { return enlarge_window(f, -n); }

}  // namespace ko
