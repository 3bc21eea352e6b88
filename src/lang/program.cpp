#include "lang/program.h"

#include "base/result.h"

namespace ko {

ProgramState programs;

void vm_abort() { throw VmAbort{}; }

int pgm_lookup(const char*) { return -1; }

const char* pgm_name(int) { return nullptr; }

bool pgm_slot_free(int number) { return number < 0 || number >= programs.program_count; }

int pgm_run(int number) { return pgm_slot_free(number) ? FALSE : TRUE; }

int pgm_run_with_number(int number, int32_t) { return pgm_run(number); }

int arg_take_text(char* area, int size) {
    if (size > 0) area[0] = '\0';
    return ABORT;
}

int codefile_load_and_run(const char*, bool) { return FALSE; }

}  // namespace ko
