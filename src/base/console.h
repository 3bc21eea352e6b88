// The console: bytes and cursor sequences sent to the screen through the host, the cursor
// position last sent, and the screen's size that every layer above shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ko {

// What the console bytes have left on the message line, so that a repaint after the screen
// changed size can put back a prompt and its reply (or a message) as the user last saw them.
struct MessageLineCopy {
    // The cells from column 0, each in the bytes that were written for it; the right half of a
    // wide character is empty.
    std::vector<std::string> cells;
    int col = 0;  // the console cursor's column, in cells
};

struct ConsoleState {
    int16_t msg_row = 24;  // the message line's row; windows fill the rows above it
    int16_t screen_cols = 80;
    int16_t con_row = 1000;  // where move_cursor last put the cursor; 1000: always send the first
    int16_t con_col = 1000;
    int16_t beeper = 100;  // "beeper": 0 silences the bell
    // The console cursor's row as the editor placed it; -1 once a child program has had the
    // terminal, until the editor places it again.
    int cursor_row = -1;
    MessageLineCopy message_line;
    // False while the terminal shows what a child program left there: nothing is drawn over it
    // until the next full repaint.
    bool screen_owned = false;
    // The start of a UTF-8 character whose last bytes have not been written yet.
    std::string pending;
    // Whether a combining mark written now is drawn over the character before it: not over a
    // byte shown as a glyph, a control or a replacement.
    bool marks_join = false;
};
extern ConsoleState console;

// Control bytes are shown as ^X, two columns; the class table takes its control bit from here.
constexpr bool is_control(uint8_t c) { return c < 0x20 || c == 0x7F; }

// The terminal raw and the editor's screen up; con_close gives the user's terminal back.
void con_open();
void con_close();
// The keyboard raw again while the user's screen still shows (what a shell command printed).
void con_open_keyboard();
// Bytes to the screen. In UTF-8 a character may come a byte at a time: it is sent whole once
// complete, and bytes that begin no character are shown one cell each. Nothing is written past
// the last column.
void con_putc(uint8_t byte);
void con_write(const char* bytes, int count);
// The cells text takes when written in visible form (con_put_visible): a control byte two (^X),
// any other byte one in the PC encoding; in UTF-8 a character its width, and the marks that
// follow no character shown as itself one of their own.
int con_visible_cells(const char* text, int length);
// Text in visible form (visible_text.h): names and replies never reach the terminal raw.
void con_put_visible(const char* text, int length);
// What is written next is a text of its own: a mark at its start joins nothing before it.
void con_start_text();
void con_move(int row, int col);
void con_erase_eol();
void con_erase_eop();
void con_beep();
void con_flush();
// Places the console cursor; without force, only when it is not there already.
void move_cursor(int row, int col, bool force);

}  // namespace ko
