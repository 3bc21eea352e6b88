// Start-up, the command loop and key execution with prefix arguments.
#pragma once

#include <cstdint>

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
    int key_pressed_hook = -1;
    int buffer_created_hook = -1;
};
extern EditorState editor;

struct BUFFER;

int execute_key(KEYCODE key, int f, int n);
// The buffer of this name, created when there is none as for the user: a new buffer runs the
// buffer-created hook. Null when memory runs out.
BUFFER* buffer_find_or_create(const char* name, uint8_t flags);

// Start-up up to the command loop. Ends the process with status 1 when memory runs out.
void editor_startup(int argc, char** argv);
// One turn of the command loop: redisplay, read a key, execute it. Running out of memory stops
// the command with a message; the editor goes on.
void command_loop_step();
[[noreturn]] void editor_main(int argc, char** argv);
// Memory has run out: what the editor can do without goes, so that saving, its message and the
// redisplay find room. Every buffer's undo history, the kill buffer and the heap's reserve.
void free_spare_memory();
// Frees every buffer, window and table and restores every module's start state.
void editor_reset();

// The version banner, as the version command and --version show it.
const char* version_text();

int universal_argument(int f, int n);
int abort(int f, int n);
int exit(int f, int n);
int version(int f, int n);

}  // namespace ko
