// The TARN program table and the entry points through which the editor runs programs: by key,
// by name, from the hooks and from code files. It owns the loaded code files (code blocks),
// the program slots that key bindings and hooks refer to by number, and the name index. What
// the layers below call of it is declared in core/program_calls.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/program_calls.h"
#include "lang/memory.h"
#include "lang/position_map.h"
#include "lang/vm.h"

namespace ko {

constexpr int PROGRAM_SLOTS = 150;
// Entry 0 is never used: at most 19 files are loaded at a time.
constexpr int CODE_BLOCKS = 20;
constexpr int LOAD_REPLY_AREA = 128;
constexpr int INIT_NOTICE_AREA = 160;
constexpr char TARN_ERRORS_BUFFER[] = "*TARN errors*";

enum class MapState : uint8_t { NONE, MATCHING, STALE };

// One loaded code file: its base name, the segment of its image and globals, and its position
// map when one matched it (STALE: the map beside it was of another code file).
struct CODE_BLOCK {
    char* name = nullptr;  // heap copy
    Addr globals = 0;
    int segment = SEGMENT_NONE;
    MapState map_state = MapState::NONE;
    PositionMap map;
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
    // What start-up shows on the message line once the command line's files are read, so that
    // their messages cannot hide it; empty for nothing.
    char init_notice[INIT_NOTICE_AREA] = {};

    std::string init_path;  // the init file loaded at start-up, which load reloads
    // The code of a hook switched off after an error, which stays off while it is loaded.
    Addr key_hook_off = 0;
    Addr buffer_hook_off = 0;
    Addr file_hook_off = 0;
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
// A code file's bytes loaded from memory (name gives the block's name as a file name does),
// with its position map when map is given and matches the bytes.
Addr codefile_load(const char* name, std::span<const uint8_t> code, const PositionMap* map);
int codefile_load_and_run(const char* name, std::span<const uint8_t> code, const PositionMap* map);
// Where in its source the code at offset of segment lies, as "init.tarn:12:5, in open-files",
// into area (cut to size); false when its code file has no position map.
bool code_place(int segment, uint32_t offset, char* area, size_t size);
// Start-up: the start-up file from $KO (a prefix, up to and with its separator) when it is set,
// else from the user's configuration directory ($XDG_CONFIG_HOME/ko/, else
// $HOME/.config/ko/); a relative value of any of the three is passed over, so the file never
// comes from the current directory. There init.tarn, when it is newer than init.tnb or init.tnb
// is missing, is compiled, written as init.tnb when that can be done (else run from memory)
// and run; otherwise init.tnb is loaded and run. A source that does not compile is not run: its
// errors go to *TARN errors* and programs.init_notice says so. A missing file is silent. TRUE
// only when the code ran to the end.
int init_file_load_and_run();
// Loads and runs the syntaxes shipped with the editor: beside the binary (its absolute name) as
// the build tree has them, else where they are installed. A missing file is silent.
void shipped_syntaxes_load(const char* binary);
// Visits the command line's files as KO does without a start-up code file: each FILE in a
// buffer of its own at its +LINE, "-" the piped text. Only the first call visits (true); the
// start-up (app/command_line.cpp) defines it.
bool visit_command_line();
// Fills *TARN errors* with text (lines ending in '\n') and shows it in a window; the current
// buffer stays. The buffer is made without the buffer-created hook.
void show_tarn_errors(const std::string& text);
// Compiles a TARN source (NAME.tarn as given, else through the "KO" prefix) and runs it from
// memory with its position map; compile errors go to *TARN errors*, the first also to the
// message line. complain: a missing file is reported.
int source_load_and_run(const char* name, bool complain);
// Looks up the hook programs again.
void hooks_lookup();

// Asks for a file: a code file, or a source (.tarn) compiled first; an empty reply loads the
// init file of the start-up again.
int load(int f, int n);
// Asks for statements or an expression, compiles them with the loaded programs known, runs them
// and shows an expression's value.
int eval_tarn(int f, int n);

// Frees every code block and restores the start state of the table and the machine.
void programs_reset();

}  // namespace ko
