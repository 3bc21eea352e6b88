#include "commands/movement.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "base/message_line.h"
#include "base/result.h"
#include "base/utf8.h"
#include "commands/window_commands.h"
#include "core/editor.h"
#include "core/prompt.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"
#include "text/window.h"

namespace ko {

MovementState movement;

namespace {

constexpr int GOTO_LINE_AREA = 20;

// Leading blanks and a sign allowed, reading stops at the first non-digit; a number too large
// for an int stays at the largest.
int text_to_count(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = std::min<long>(value * 10 + (*text - '0'), INT_MAX);
    return static_cast<int>(negative ? -value : value);
}

// The mark a command names: mark 0 without an argument, else mark n; -1 when out of range.
int mark_number(int f, int n) {
    const int number = f ? n : 0;
    return number >= 0 && number < MARK_COUNT ? number : -1;
}

}  // namespace

int beginning_of_line(int, int) {
    dot().offset = 0;
    return TRUE;
}

int end_of_line(int, int) {
    dot().offset = dot().line->used;
    return TRUE;
}

int previous_character(int f, int n) {
    if (n < 0) return next_character(f, -n);
    for (int i = 0; i < n; ++i) {
        MARK& d = dot();
        if (d.offset == 0) {
            if (d.line->prev == current_header()) return FALSE;
            move_dot({d.line->prev, d.line->prev->used});
        } else {
            d.offset = char_start(d.line->text, d.offset);
        }
    }
    return TRUE;
}

int next_character(int f, int n) {
    if (n < 0) return previous_character(f, -n);
    for (int i = 0; i < n; ++i) {
        MARK& d = dot();
        if (d.offset == d.line->used) {
            if (d.line == current_header()) return FALSE;
            move_dot({d.line->next, 0});
        } else {
            d.offset = char_end(d.line->text, d.line->used, d.offset);
        }
    }
    return TRUE;
}

int beginning_of_buffer(int, int) {
    dot() = {current_header()->next, 0};
    current_window()->flags |= WIN_ALL;
    return TRUE;
}

int end_of_buffer(int, int) {
    dot() = {current_header(), 0};
    current_window()->flags |= WIN_ALL;
    return TRUE;
}

int goto_line(int f, int n) {
    if (!f) {
        char reply[GOTO_LINE_AREA];
        const int s = prompt_reply("Goto line: ", reply, GOTO_LINE_AREA, 0, 0);
        if (s == ABORT) return ABORT;
        n = s == TRUE ? text_to_count(reply) : 0;
    }
    if (n < 0) return FALSE;
    beginning_of_buffer(FALSE, 1);
    if (n > 0) --n;
    return forward_lines(n);
}

int next_line(int, int n) {
    // The dot's own column rather than the last redisplay's figure: redisplay does not run
    // between keys typed ahead or played from a macro, and its figure would then be stale.
    if (!(editor.prev_cmd_flags & LINE_MOVE_FLAG)) movement.goal_column = current_column();
    editor.cur_cmd_flags |= LINE_MOVE_FLAG;
    const int s = n >= 0 ? forward_lines(n) : backward_lines(-n);
    dot().offset = column_to_offset(dot().line, movement.goal_column);
    return s;
}

int previous_line(int f, int n) { return next_line(f, -n); }

namespace {

// The lines a page moves: without an argument all but two of the window's rows (at least one),
// so that two lines of the old page stay in view; with one, n whole windows.
int page_distance(const WINDOW* w, int f, int n) {
    return f ? n * w->rows : std::max(w->rows - 2, 1);
}

}  // namespace

int next_page(int f, int n) {
    if (f && n < 0) return previous_page(f, -n);
    WINDOW* w = current_window();
    const int distance = page_distance(w, f, n);
    dot() = {w->top_line, 0};
    const int s = forward_lines(distance);
    reposition_window(FALSE, s);
    return TRUE;
}

int previous_page(int f, int n) {
    if (f && n < 0) return next_page(f, -n);
    WINDOW* w = current_window();
    const int distance = page_distance(w, f, n);
    dot() = {w->top_line, 0};
    backward_lines(distance);
    reposition_window(FALSE, 1);
    return TRUE;
}

int set_mark(int f, int n) {
    const int number = mark_number(f, n);
    if (number < 0) return FALSE;
    set_mark_at_dot(number);
    return TRUE;
}

int exchange_dot_and_mark(int f, int n) {
    const int number = mark_number(f, n);
    MARK* mark = number < 0 ? nullptr : &current_buffer()->marks[number];
    if (!mark || !mark->line) {
        msg_write("No mark %d", f ? n : 0);
        return FALSE;
    }
    dot_to_mark(number, !f);
    return TRUE;
}

}  // namespace ko
