// Terminal and keyboard driver: console bytes and cursor sequences, the video rows, and
// keystrokes turned into key codes.
#pragma once

#include <cstdint>
#include <string>

namespace ko {

// Extended-key scan codes the fixed ranges do not cover, as (scan, key code).
struct ScanEntry {
    uint8_t scan;
    uint16_t key;
};

// What the console bytes have left on the message line, so that a repaint after the screen
// changed size can put back a prompt and its reply (or a message) as the user last saw them.
struct MessageLineCopy {
    std::string text;  // the cells from column 0, in the bytes that were written
    int col = 0;       // the console cursor's column while it is on the message line
};

struct TerminalState {
    int16_t beeper = 100;  // "beeper": 0 silences the bell
    // The console cursor's row as the editor placed it; -1 once a child program has had the
    // terminal, until the editor places it again.
    int cursor_row = -1;
    MessageLineCopy message_line;
    // False while the terminal shows what a child program left there: nothing is drawn over it
    // until the next full repaint.
    bool screen_owned = false;
};
extern TerminalState terminal;

// Extended keys the fixed ranges do not cover.
constexpr int SCAN_TABLE_SIZE = 47;
extern const ScanEntry scan_table[SCAN_TABLE_SIZE];

// The terminal raw and the editor's screen up; con_close gives the user's terminal back.
void con_open();
void con_close();
// The keyboard raw again while the user's screen still shows (what a shell command printed).
void con_open_keyboard();
void con_putc(uint8_t byte);
void con_write(const char* bytes, int count);
void con_move(int row, int col);
void con_erase_eol();
void con_erase_eop();
void con_beep();
void con_flush();
void video_write_row(int row, const uint8_t* cells, uint8_t attribute);

// What kbd_read returns when text is pasted into the terminal: bit 15, which no key code has, so
// that no binding can take it. The text follows through kbd_read_paste.
constexpr int KEY_PASTE = 0x8000;

// A raw key: a byte for keys with an ASCII code, else a key code with the function-key bit and
// modifiers. Waits for one; a change of the screen's size meanwhile is followed at once (the
// screen fitted and repainted, the message line put back) and the wait goes on.
int kbd_read();
bool kbd_waiting();
// The pasted text after KEY_PASTE, up to its end, as it stands but for its line ends: CR LF, CR
// and LF each become one '\n'.
std::string kbd_read_paste();
// True, and the key is taken, when the key waiting is C-G: lets long operations be stopped
// without reading other keys typed ahead.
bool kbd_interrupt();
// The key code of an extended key's scan code, or -1 when it has none.
int scan_to_key(uint8_t scan);

}  // namespace ko
