// The message line and prompts. The bottom screen row is written straight through the console;
// redisplay never paints it.
#pragma once

#include <cstddef>

namespace ko {

struct MessageState {
    int msg_showing = 0;  // the next key clears the message line
};
extern MessageState message;

// Completion kinds of prompt_reply.
constexpr int COMPLETE_COMMANDS = 1;
constexpr int COMPLETE_PROGRAMS = 2;
constexpr int COMPLETE_BUILTINS = 4;
constexpr int COMPLETE_BUFFERS = 8;
constexpr int COMPLETE_SYSVARS = 16;
// File names from the file system, on the completion key alone ('?' is text in a file name); the
// completion key again, when it adds nothing, lists the candidates.
constexpr int COMPLETE_FILES = 32;

void msg_erase();
// Formats %d and %x (16-bit numbers) and %s (text shown in visible form); anything else after
// '%' stands for itself.
void msg_write(const char* format, ...);
void msg_puts(const char* text);
void msg_putraw(const char* text);
void msg_putvis(const char* text);
void msg_putnum(int n, int base);

// The reply editor: TRUE for a non-empty reply, FALSE for an empty one, ABORT for C-G. The area
// holds size - 1 characters and a terminator.
int prompt_reply(const char* prompt, char* area, int size, int completion_key, int kinds);
int prompt_yesno(const char* question);

}  // namespace ko
