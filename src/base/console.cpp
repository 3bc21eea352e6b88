#include "base/console.h"

#include <cstdio>

#include "platform/host.h"

namespace ko {

ConsoleState console;

namespace {

bool on_message_line() { return console.cursor_row == console.msg_row; }

// Follows a console byte's effect on the cursor and the message line.
void track_byte(uint8_t byte) {
    MessageLineCopy& line = console.message_line;
    switch (byte) {
        case '\r': line.col = 0; return;
        case '\n':
            if (console.cursor_row >= 0) ++console.cursor_row;
            return;
        case '\b':
            if (line.col > 0) --line.col;
            return;
        case '\a': return;
        default: break;
    }
    if (!on_message_line()) return;
    const size_t col = static_cast<size_t>(line.col);
    if (line.text.size() <= col) line.text.resize(col + 1, ' ');
    line.text[col] = static_cast<char>(byte);
    ++line.col;
}

// The console erased from the cursor to the end of its row (and below, with rows_below).
void forget_from_cursor(bool rows_below) {
    MessageLineCopy& line = console.message_line;
    if (on_message_line()) {
        if (line.text.size() > static_cast<size_t>(line.col)) line.text.resize(line.col);
    } else if (rows_below && console.cursor_row >= 0 && console.cursor_row < console.msg_row) {
        line.text.clear();
    }
}

}  // namespace

void con_open() {
    host().set_break_checking(false);
    host().set_editor_screen(true);
}

void con_open_keyboard() { host().set_break_checking(false); }

void con_close() {
    host().console_flush();
    host().set_break_checking(true);
    // Whatever runs now owns the terminal and its cursor.
    console.cursor_row = -1;
    console.screen_owned = false;
}

void con_putc(uint8_t byte) {
    const char c = static_cast<char>(byte);
    host().console_write(&c, 1);
    track_byte(byte);
}

void con_write(const char* bytes, int count) {
    host().console_write(bytes, count);
    for (int i = 0; i < count; ++i) track_byte(static_cast<uint8_t>(bytes[i]));
}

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
    console.cursor_row = row;
    console.message_line.col = col;
}

void con_erase_eol() {
    host().console_write("\x1b[K", 3);
    forget_from_cursor(false);
}

void con_erase_eop() {
    host().console_write("\x1b[J", 3);
    forget_from_cursor(true);
}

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
