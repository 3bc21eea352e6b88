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
constexpr uint8_t WIN_LINE = 0x04;     // only the dot line changed
constexpr uint8_t WIN_ALL = 0x08;      // redraw every text row
constexpr uint8_t WIN_MODE = 0x10;     // redraw the mode line

struct WINDOW {
    WINDOW* next = nullptr;
    BUFFER* buffer = nullptr;
    LINE* top_line = nullptr;
    MARK dot;
    int top_row = 0;
    int rows = 0;
    int8_t force_row = 0;  // >0 row from the top (1 first), <0 from the bottom, 0 middle
    int16_t left_col = 0;
    uint8_t flags = 0;
};

struct WindowState {
    WINDOW* window_list = nullptr;
    WINDOW* current_window = nullptr;
};
extern WindowState windows;

inline WINDOW*& current_window() { return windows.current_window; }

int window_delete(WINDOW* w);
WINDOW* window_advance(WINDOW* w, int n);
int window_index(const WINDOW* w);
WINDOW* window_for_popup();
void windows_set_flag(uint8_t bits);
// Frees every window; used when the editor is reset.
void windows_free_all();

int reposition_window(int f, int n);
int refresh_screen(int f, int n);
int next_window(int f, int n);
int previous_window(int f, int n);
int scroll_up(int f, int n);
int scroll_down(int f, int n);
int delete_other_windows(int f, int n);
int split_window(int f, int n);
int enlarge_window(int f, int n);
int shrink_window(int f, int n);

}  // namespace ko
