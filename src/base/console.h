// The console: bytes and cursor sequences sent to the screen through the host, the cursor
// position last sent, and the screen's size that every layer above shares.
#pragma once

#include <cstdint>

namespace ko {

struct ConsoleState {
    int16_t msg_row = 24;  // the message line's row; windows fill the rows above it
    int16_t screen_cols = 80;
    int16_t con_row = 1000;  // 1000: the first placement is always sent
    int16_t con_col = 1000;
    int16_t beeper = 100;  // "beeper": 0 silences the bell
};
extern ConsoleState console;

// Control bytes are shown as ^X, two columns; the class table takes its control bit from here.
constexpr bool is_control(uint8_t c) { return c < 0x20 || c == 0x7F; }

void con_open();
void con_close();
void con_putc(uint8_t byte);
void con_write(const char* bytes, int count);
// A byte in visible form: a control byte as ^ and the byte with bit 0x40 flipped.
void con_put_visible(uint8_t byte);
void con_move(int row, int col);
void con_erase_eol();
void con_erase_eop();
void con_beep();
void con_flush();
// Places the console cursor; without force, only when it is not there already.
void move_cursor(int row, int col, bool force);

}  // namespace ko
