#include "display/terminal.h"

#include <cstdio>

#include "display/redisplay.h"
#include "platform/host.h"

namespace ko {

TerminalState terminal;

const ScanEntry scan_table[SCAN_TABLE_SIZE] = {
    {0x47, 0x0841},
    {0x77, 0x0941},
    {0x48, 0x0843},
    {0x50, 0x0844},
    {0x4B, 0x0846},
    {0x4D, 0x0845},
    {0x4F, 0x0842},
    {0x75, 0x0942},
    {0x53, 0x0848},
    {0x52, 0x0847},
    {0x51, 0x084A},
    {0x76, 0x094A},
    {0x49, 0x0849},
    {0x84, 0x0949},
    {0x44, 0x0830},
    {0x03, 0x0000},
    {0x81, 0x0230},
    // Alt and a letter, by the letter's place on the keyboard.
    {0x10, 0x0251},
    {0x11, 0x0257},
    {0x12, 0x0245},
    {0x13, 0x0252},
    {0x14, 0x0254},
    {0x15, 0x0259},
    {0x16, 0x0255},
    {0x17, 0x0249},
    {0x18, 0x024F},
    {0x19, 0x0250},
    {0x1E, 0x0241},
    {0x1F, 0x0253},
    {0x20, 0x0244},
    {0x21, 0x0246},
    {0x22, 0x0247},
    {0x23, 0x0248},
    {0x24, 0x024A},
    {0x25, 0x024B},
    {0x26, 0x024C},
    {0x2C, 0x025A},
    {0x2D, 0x0258},
    {0x2E, 0x0243},
    {0x2F, 0x0256},
    {0x30, 0x0242},
    {0x31, 0x024E},
    {0x32, 0x024D},
    {0x0F, 0x0249},
    {0x5D, 0x1830},
    {0x67, 0x0930},
    {0x71, 0x0A30},
};

namespace {

bool on_message_line() { return terminal.cursor_row == display.msg_row; }

// Follows a console byte's effect on the cursor and the message line.
void track_byte(uint8_t byte) {
    MessageLineCopy& line = terminal.message_line;
    switch (byte) {
        case '\r': line.col = 0; return;
        case '\n':
            if (terminal.cursor_row >= 0) ++terminal.cursor_row;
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
    MessageLineCopy& line = terminal.message_line;
    if (on_message_line()) {
        if (line.text.size() > static_cast<size_t>(line.col)) line.text.resize(line.col);
    } else if (rows_below && terminal.cursor_row >= 0 && terminal.cursor_row < display.msg_row) {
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
    terminal.cursor_row = -1;
    terminal.screen_owned = false;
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

void con_move(int row, int col) {
    char sequence[32];
    int length = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row + 1, col + 1);
    host().console_write(sequence, length);
    terminal.cursor_row = row;
    terminal.message_line.col = col;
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
    if (terminal.beeper) host().console_write("\a", 1);
}

// Output is buffered by the host and sent before any wait for a key.
void con_flush() { host().console_flush(); }

void video_write_row(int row, const uint8_t* cells, uint8_t attribute) {
    host().video_write_row(row, cells, display.screen_cols, attribute);
}

int scan_to_key(uint8_t scan) {
    if (scan >= 0x3B && scan <= 0x43) return 0x0800 | (scan - 0x0A);
    if (scan >= 0x54 && scan <= 0x5C) return 0x1800 | (scan - 0x23);
    if (scan >= 0x5E && scan <= 0x66) return 0x0900 | (scan - 0x2D);
    if (scan >= 0x68 && scan <= 0x70) return 0x0A00 | (scan - 0x37);
    if (scan >= 0x78 && scan <= 0x80) return 0x0200 | (scan - 0x47);
    for (const ScanEntry& entry : scan_table)
        if (entry.scan == scan) return entry.key;
    return -1;
}

int kbd_read() {
    for (;;) {
        VideoMode mode;
        if (host().video_mode_changed(&mode)) screen_follow_size(mode.rows, mode.cols);
        Keystroke k = host().read_key();
        if (k.ascii == 0 && k.scan == RESIZE_SCAN) continue;
        if (k.ascii == 0 && k.scan == PASTE_BEGIN_SCAN) return KEY_PASTE;
        if (k.ascii != 0) return k.ascii;
        if (int key = scan_to_key(k.scan); key >= 0) return key;
    }
}

bool kbd_waiting() { return host().key_waiting(); }

std::string kbd_read_paste() {
    std::string text;
    bool after_cr = false;
    for (;;) {
        const Keystroke k = host().read_key();
        if (k.ascii == 0 && k.scan == PASTE_END_SCAN) return text;
        // A change of size meanwhile is followed by the next kbd_read.
        if (k.ascii == 0 && k.scan == RESIZE_SCAN) continue;
        const char byte = static_cast<char>(k.ascii);
        if (byte == '\n' && after_cr) {
            after_cr = false;
            continue;
        }
        after_cr = byte == '\r';
        text += after_cr ? '\n' : byte;
    }
}

bool kbd_interrupt() {
    Keystroke k;
    if (!host().peek_key(&k) || k.ascii != 0x07) return false;
    host().read_key();
    return true;
}

}  // namespace ko
