#include "base/console.h"

#include <cstdio>

#include "platform/host.h"

namespace ko {

ConsoleState console;

void con_open() { host().set_break_checking(false); }

void con_close() {
    host().console_flush();
    host().set_break_checking(true);
}

void con_putc(uint8_t byte) {
    const char c = static_cast<char>(byte);
    host().console_write(&c, 1);
}

void con_write(const char* bytes, int count) { host().console_write(bytes, count); }

void con_put_visible(uint8_t byte) {
    if (is_control(byte)) {
        con_putc('^');
        con_putc(byte ^ 0x40);
    } else {
        con_putc(byte);
    }
}

void con_move(int row, int col) {
    char sequence[32];
    int length = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row + 1, col + 1);
    host().console_write(sequence, length);
}

void con_erase_eol() { host().console_write("\x1b[K", 3); }

void con_erase_eop() { host().console_write("\x1b[J", 3); }

void con_beep() {
    if (console.beeper) host().console_write("\a", 1);
}

// Output is buffered by the host and sent before any wait for a key.
void con_flush() { host().console_flush(); }

void move_cursor(int row, int col, bool force) {
    if (!force && row == console.con_row && col == console.con_col) return;
    con_move(row, col);
    console.con_row = static_cast<int16_t>(row);
    console.con_col = static_cast<int16_t>(col);
}

}  // namespace ko
