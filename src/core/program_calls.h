// What the layers below the language know of TARN programs: whether one is running and answers
// its prompts from its arguments, and finding, naming and running one by number. Key bindings,
// the command loop's hooks, prompts, completion and the commands go through this alone; the
// language layer defines it (lang/program.cpp, and the machine's arg_take_text), so that none of
// them includes a header of lang/.
#pragma once

#include <cstdint>

namespace ko {

// A program is running: the commands it calls leave the user alone where it answers for them.
bool program_running();
// Prompts take their replies from the running program's arguments.
bool program_asks_from_args();
// The running call's next argument as text into area (cut to size - 1), then dropped from its
// view. "not that many args" and ABORT when it has none left.
int arg_take_text(char* area, int size);
// Within a program run, ends the run at its recovery point (it throws past the caller); else
// does nothing.
void abort_running_program();

// The program number of a loaded program by name, or -1.
int pgm_lookup(const char* name);
// The name of the index-th program in name order; null past the end.
const char* pgm_name(int index);
bool pgm_slot_free(int number);
// Runs a program with no arguments; TRUE when it ran to the end, FALSE when it was aborted.
int pgm_run(int number);
// Runs a program with one NUMBER argument (the key-pressed hook).
int pgm_run_with_number(int number, int32_t argument);
// Runs a hook program, with the key for the key-pressed hook; a hook whose run ends in an error
// is switched off (hook -1) until the next load looks the hooks up again, and the message line
// says so.
void run_hook(int& hook, const char* name, const int32_t* key);
// Runs a program as a key binding or KO-command does: TRUE when it ran to the end.
int run_program_as_command(int number, int f, int n);

// The name of the index-th builtin function, and of the index-th system variable, in name
// order; null past the end.
const char* builtin_name(int index);
const char* sysvar_name(int index);

}  // namespace ko
