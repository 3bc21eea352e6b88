// The keyboard driver: keystrokes turned into key codes, pastes and C-G checks; and the video
// rows written through the host.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"

namespace ko {

// Hands the host a whole screen row of cells (the screen's width of them) in one attribute.
void video_write_row(int row, const Cell* cells, uint8_t attribute);

// What kbd_read returns when text is pasted into the terminal: bit 15, which no key code has, so
// that no binding can take it. kbd_read has taken the text; kbd_read_paste hands it over.
constexpr int KEY_PASTE = 0x8000;

struct KeyboardState {
    std::string paste;  // the text of the last KEY_PASTE, until it is handed over
};
extern KeyboardState keyboard;

// A raw key: a byte for keys with an ASCII code, else a key code with the function-key bit and
// modifiers. Waits for one; a change of the screen's size meanwhile is followed at once (the
// screen fitted and repainted, the message line put back) and the wait goes on.
int kbd_read();
bool kbd_waiting();
// The text of the last KEY_PASTE, as it stands but for its line ends: CR LF, CR and LF each
// become one '\n'. Empty once handed over.
std::string kbd_read_paste();
// True, and the key is taken, when the key waiting is C-G: lets long operations be stopped
// without reading other keys typed ahead.
bool kbd_interrupt();
// The key code of an extended key's scan code, or -1 when it has none.
int scan_to_key(uint8_t scan);

}  // namespace ko
