// The TARN program table and the entry points through which the editor runs programs: by key,
// by name, from the two hooks and from code files. It owns the loaded code files (code blocks),
// the program slots that key bindings and hooks refer to by number, and the name index. What
// the layers below call of it is declared in core/program_calls.h.
#pragma once

#include <cstdint>

#include "core/program_calls.h"
#include "lang/memory.h"
#include "lang/vm.h"

namespace ko {

constexpr int PROGRAM_SLOTS = 150;
// Entry 0 is never used: at most 19 files are loaded at a time.
constexpr int CODE_BLOCKS = 20;
constexpr int LOAD_REPLY_AREA = 128;

// One loaded code file: its base name, the segment of its image and globals.
struct CODE_BLOCK {
    char* name = nullptr;  // heap copy
    Addr globals = 0;
    int segment = SEGMENT_NONE;
};

struct PGM_SLOT {
    int16_t block = 0;  // 0: the slot is free
    Addr code = 0;
};

struct PGM_NAME {
    const char* name = nullptr;  // in the image of the slot's block
    int16_t slot = 0;
};

struct ProgramState {
    CODE_BLOCK code_blocks[CODE_BLOCKS] = {};
    int16_t block_count = 1;
    PGM_SLOT pgm_slots[PROGRAM_SLOTS] = {};
    PGM_NAME pgm_names[PROGRAM_SLOTS] = {};  // the first pgm_count sorted by name, byte order
    int16_t pgm_count = 0;
    int16_t pgm_next_slot = 0;  // where the search for a free slot starts

    int run_depth = 0;           // nested program runs in progress
    bool ask_from_args = false;  // prompts take their replies from the running program
    // The prefix argument the running program sees, and what it passes to commands it calls.
    int pgm_arg_flag = 0;
    int pgm_arg_count = 1;
    int cmd_flag = 0;
    int cmd_count = 1;
};
extern ProgramState programs;

// The program's first instruction; makes its block's globals the machine's. number is in use.
Addr pgm_select(int number);
// Registers one program; false after "pgm table OD".
bool pgm_add(const char* name, int block, Addr code);
// The block index of a file by base name, replacing the image of a file loaded before; -1
// after "Can't add code block".
int block_add(const char* name, int segment);
void pgm_remove_block(int block);

// Runs a program whose arguments were pushed since pgm_args_begin (frame).
int pgm_run_with_args(int number, const FRAME& frame);

// Loads a code file (name with ".tnb", as given, else through the "KO" prefix): the address of
// its start-up code, or 0. complain: a missing file is reported.
Addr codefile_load(const char* name, bool complain);
// TRUE only when the file was found, loaded and its start-up code ran to the end.
int codefile_load_and_run(const char* name, bool complain);
// Start-up: "init.tnb" through the "KO" prefix when it is set, else in the user's
// configuration directory ($XDG_CONFIG_HOME/ko, else $HOME/.config/ko); a relative value of
// any of the three is passed over, so the file never comes from the current directory. A
// missing file is silent.
int init_file_load_and_run();
// Loads and runs the syntaxes shipped with the editor: beside the binary (its absolute name) as
// the build tree has them, else where they are installed. A missing file is silent.
void shipped_syntaxes_load(const char* binary);
// Looks up the two hook programs again.
void hooks_lookup();

int load(int f, int n);

// Frees every code block and restores the start state of the table and the machine.
void programs_reset();

}  // namespace ko
