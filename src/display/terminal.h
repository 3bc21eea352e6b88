// Terminal and keyboard driver: the video rows, and keystrokes turned into key codes.
#pragma once

#include <cstdint>

namespace ko {

void video_write_row(int row, const uint8_t* cells, uint8_t attribute);

// A raw key: a byte for keys with an ASCII code, else a key code with the function-key bit and
// modifiers. Waits for one; a change of the screen's size meanwhile is followed at once (the
// screen fitted and repainted, the message line put back) and the wait goes on.
int kbd_read();
bool kbd_waiting();
// True, and the key is taken, when the key waiting is C-G: lets long operations be stopped
// without reading other keys typed ahead.
bool kbd_interrupt();
// The key code of an extended key's scan code, or -1 when it has none.
int scan_to_key(uint8_t scan);

}  // namespace ko
