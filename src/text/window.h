// Windows: the screen above the message line, divided into windows stacked in screen order, each
// showing one buffer from a top line on and ending in a mode line.
#pragma once

#include <cstdint>

#include "text/line.h"

namespace ko {

struct BUFFER;

// Redisplay hints.
constexpr uint8_t WIN_REFRAME = 0x01;  // re-frame by force_row even when dot is visible
constexpr uint8_t WIN_MOVED = 0x02;    // dot moved to another line
constexpr uint8_t WIN_LINE = 0x04;     // only one line changed, changed_line
constexpr uint8_t WIN_ALL = 0x08;      // redraw every text row
constexpr uint8_t WIN_MODE = 0x10;     // redraw the mode line

// A line whose number was found, and the ring stamp of its buffer then: the number holds while
// the stamp does.
struct NumberedLine {
    const BUFFER* buffer = nullptr;
    const LINE* line = nullptr;
    long number = 0;
    uint64_t ring_stamp = 0;
};

constexpr int POSITION_TEXT_AREA = 48;  // " L<line> C<column> <N>% " and its terminator

struct WINDOW {
    WINDOW* next = nullptr;
    BUFFER* buffer = nullptr;
    LINE* top_line = nullptr;
    MARK dot;
    int top_row = 0;
    int rows = 0;
    int8_t force_row = 0;  // >0 row from the top (1 first), <0 from the bottom, 0 middle
    int left_col = 0;
    uint8_t flags = 0;
    LINE* changed_line = nullptr;  // the row WIN_LINE redraws: the line of the in-line change
    NumberedLine dot_numbered;     // dot's line when its number was last asked
    // The position the mode line shows, when it shows one.
    char position_shown[POSITION_TEXT_AREA] = {};
};

struct WindowState {
    WINDOW* window_list = nullptr;
    WINDOW* current_window = nullptr;
};
extern WindowState windows;

inline WINDOW*& current_window() { return windows.current_window; }
// The current window's dot: where the text primitives work.
inline MARK& dot() { return current_window()->dot; }
// Puts dot elsewhere; redisplay then checks that it is still in view.
void move_dot(MARK to);
// Dot to the start of the line n (>= 0) lines further on; FALSE when the end of the buffer
// stopped the walk first (reaching it with the last step is success).
int forward_lines(int n);
// Dot to the start of the line n (>= 0) lines back; FALSE when the first line came first.
int backward_lines(int n);
// The number from 0 of the line dot is on in w: walked from the line it was on when last asked,
// while its buffer's ring is as it was then, else from where the last change was.
long window_dot_line_number(WINDOW* w);
// Mark number of the current buffer takes dot's place, with "[Mark %d set]".
void set_mark_at_dot(int number);
// Dot goes to mark number, which must be set; with swap the mark goes to where dot was.
void dot_to_mark(int number, bool swap);

// Deletes w, the window above it (or, for the top one, below) taking its rows and, when w was
// current, becoming current; FALSE, deleting nothing, for the only window.
int window_delete(WINDOW* w);
// Deletes every window but the current one, which takes their rows.
void window_delete_others();
// Splits the current window in two, dot's half staying current; FALSE after "Cannot split a %d
// line window", ABORT when memory runs out.
int window_split();
// Fits the windows to rows screen rows above the message line: the bottom window takes the rows
// gained or lost, or, when it would be left with none, the current window alone fills them.
void windows_fit(int rows);
// The window above w, or null for the top one.
WINDOW* window_above(const WINDOW* w);
void window_mark_resized(WINDOW* w);
// Moves line up to n lines forward, stopping at the header.
LINE* lines_forward(LINE* line, const LINE* header, int n);
// Moves line up to n lines back, stopping at the buffer's first line.
LINE* lines_back(LINE* line, const LINE* header, int n);
WINDOW* window_advance(WINDOW* w, int n);
int window_index(const WINDOW* w);
WINDOW* window_for_popup();
void windows_set_flag(uint8_t bits);
// Lines were added at the end of b. A window whose top line is the header showed only the end
// of the buffer, and its dot may be back there after the lines: it is re-framed around its dot
// at the next redisplay, so that it shows them.
void windows_reframe_at_end(const BUFFER* b);
// Frees every window; used when the editor is reset.
void windows_free_all();

}  // namespace ko
