// Redisplay: fills a virtual screen from the windows that are marked, then copies each changed
// row to the video screen. The message line below it is written by the message-line code.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace ko {

struct WINDOW;

constexpr uint8_t ROW_CHANGED = 0x01;
constexpr uint8_t ROW_MODELINE = 0x02;

struct DisplayState {
    // One allocation: console.msg_row row flags, then that many rows of console.screen_cols
    // cells (a Cell needs no alignment).
    uint8_t* virt_screen = nullptr;
    int virt_rows = 0;
    int virt_cols = 0;
    int16_t virt_row = 0;
    int16_t virt_col = 0;
    int cursor_col = 0;  // display column of dot, the goal column of line motion
    int16_t cursor_row = 0;
    int full_repaint = 1;
    // Settings.
    int16_t horizontal_scroll = 16;
    int16_t text_color = 7;
    int16_t modeline_color = 0x60;
    int16_t mode_line_position = 0;  // non-zero: each mode line shows where its window's dot is
};
extern DisplayState display;

uint8_t& row_flags(int row);
Cell* row_cells(int row);

void virt_init(bool again);
// Takes a new screen size: the windows are fitted to it and the screen is redrawn whole.
void screen_resize(int rows, int cols);
// The terminal changed size while the editor waits for a key: fits the windows, repaints the
// screen and puts the message line back as it was (a prompt and its reply, or a message), with
// the cursor where the wait left it.
void screen_follow_size(int rows, int cols);
void virt_tidy();
// Releases the virtual screen; used when the editor is reset.
void virt_free();
void update();
// Text in visible form over the windows at (row, col), the rest of the row erased; the row is
// painted again at the next update.
void screen_puts_at(int row, int col, const char* text);
void mode_line(WINDOW* w);

void virt_move(int row, int col);
void virt_putc(uint8_t byte);
// Text at the virtual cursor, UTF-8 characters whole when the text is UTF-8; what does not fit
// ends in '$' at the last cell.
void virt_puts(const char* text);
// A line of text from display column left on: tabs to the next multiple of 8, control bytes as
// ^X, wide characters in two cells; '$' at an edge beyond which the line goes on. Each cell
// takes the face of its character's first byte from faces, when given.
void virt_putline(const uint8_t* text, int length, int left, const uint8_t* faces = nullptr);
void virt_blank_row();

}  // namespace ko
