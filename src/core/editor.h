// The command loop and key execution with prefix arguments.
#pragma once

#include <cstdint>
#include <string>

#include "base/key_codes.h"

namespace ko {

constexpr int LINE_MOVE_FLAG = 0x01;  // a following line motion keeps the goal column
constexpr int KILL_FLAG = 0x02;       // a following kill appends to register 0

struct EditorState {
    KEYCODE this_key = 0;
    int cur_cmd_flags = 0;
    int prev_cmd_flags = 0;
    int saved_argc = 0;
    char** saved_argv = nullptr;
    // A program called "argc" or "argv": start-up code that does owns the command line.
    bool command_line_read = false;
    // The command line's files were visited as KO visits them, which happens once.
    bool command_line_visited = false;
    int key_pressed_hook = -1;
    int buffer_created_hook = -1;
    int file_read_hook = -1;
};
extern EditorState editor;

struct BUFFER;

// Runs key with the argument f, n as the user's key: pasted text goes in whole, a bound key
// runs its binding, an unbound character is typed. Its result (TRUE, FALSE or ABORT); FALSE for
// an unbound key that is no character.
int execute_key(KEYCODE key, int f, int n);
// What execute_key does with the keys no binding takes, defined among the commands
// (commands/insertion.cpp). A printable key: n copies of its character at dot, after word wrap.
// Pasted text: at dot byte for byte, no binding, word wrap, indentation or overstrike. Each '\n'
// is a line end, so at the end of the buffer a paste that ends in one adds no empty line after
// it. FALSE, changing nothing, when a line would grow too long.
int insert_typed(KEYCODE key, int n);
int insert_pasted_text(const std::string& text);
// The buffer of this name, created when there is none as for the user: a new buffer runs the
// buffer-created hook. Null when memory runs out.
BUFFER* buffer_find_or_create(const char* name, uint8_t flags);

// Runs the file-read hook, when there is one, on b, which has just had a file read into it: b is
// current and shown in the current window while it runs, so that dot is b's. The window shows
// what it showed before again, however the hook ends, unless the hook changed what it shows.
void run_file_read_hook(BUFFER* b);

// One turn of the command loop: redisplay, read a key, execute it. Running out of memory stops
// the command with a message; the editor goes on.
void command_loop_step();
// Memory has run out: what the editor can do without goes, so that saving, its message and the
// redisplay find room. Every buffer's undo history, the kill buffer and the heap's reserve.
void free_spare_memory();

}  // namespace ko
