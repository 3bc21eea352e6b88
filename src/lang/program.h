// The TARN program table and the entry points through which the editor runs programs: by key,
// by name, from the two hooks and from code files. The table holds the programs of loaded code
// files; until one is loaded it is empty.
#pragma once

#include <cstdint>

namespace ko {

constexpr int PROGRAM_SLOTS = 150;

struct ProgramState {
    int program_count = 0;       // programs in the table
    int run_depth = 0;           // nested program runs in progress
    bool ask_from_args = false;  // prompts take their replies from the running program
    // The prefix argument the running program sees, and what it passes to commands it calls.
    int pgm_arg_flag = 0;
    int pgm_arg_count = 1;
    int cmd_flag = 0;
    int cmd_count = 1;
};
extern ProgramState programs;

// Ends every program run; the outermost run catches it and reports failure.
struct VmAbort {};
[[noreturn]] void vm_abort();

// The program number of a loaded program by name, or -1.
int pgm_lookup(const char* name);
// The name of program number, in name order; null past the end.
const char* pgm_name(int number);
bool pgm_slot_free(int number);
// Runs a program; TRUE when it ran to the end, FALSE when it was aborted.
int pgm_run(int number);
// Runs a program with one NUMBER argument (the key-pressed hook).
int pgm_run_with_number(int number, int32_t argument);
// The running program's next argument as text into area (cut to size - 1); ABORT when it has
// none left.
int arg_take_text(char* area, int size);
// Loads a code file and runs its start-up code; TRUE only when it was found, loaded and ran to
// the end. quiet: a missing file is not reported.
int codefile_load_and_run(const char* name, bool quiet);

}  // namespace ko
