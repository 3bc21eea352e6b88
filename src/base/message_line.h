// The message line: the bottom screen row, written straight through the console. Redisplay
// never paints it; the next command key clears what it shows.
#pragma once

namespace ko {

struct MessageState {
    int msg_showing = 0;  // the next key clears the message line
};
extern MessageState message;

// Clears the message line, the cursor left at its start.
void msg_erase();
// Formats %d and %x (16-bit numbers) and %s (text shown in visible form); anything else after
// '%' stands for itself.
void msg_write(const char* format, ...);
void msg_puts(const char* text);
// Bytes as they are, for the editor's own texts and the "puts" builtin's.
void msg_putraw(const char* text);
// Text in visible form (visible_text.h), as every name is shown.
void msg_putvis(const char* text);
void msg_putnum(int n, int base);

}  // namespace ko
