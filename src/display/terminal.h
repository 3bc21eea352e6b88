// Terminal and keyboard driver: the video rows, and keystrokes turned into key codes.
#pragma once

#include <cstdint>

namespace ko {

struct TerminalState {
    // While set (the command loop waiting for a command key), a change of the screen's size is
    // followed at once: the screen is fitted to it and redrawn. Elsewhere, inside a prompt for
    // one, it waits for the next command key.
    bool follow_resize = false;
};
extern TerminalState terminal;

void video_write_row(int row, const uint8_t* cells, uint8_t attribute);

// A raw key: a byte for keys with an ASCII code, else a key code with the function-key bit and
// modifiers. Waits for one.
int kbd_read();
bool kbd_waiting();
// True, and the key is taken, when the key waiting is C-G: lets long operations be stopped
// without reading other keys typed ahead.
bool kbd_interrupt();
// The key code of an extended key's scan code, or -1 when it has none.
int scan_to_key(uint8_t scan);

}  // namespace ko
