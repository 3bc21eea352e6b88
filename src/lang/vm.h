// The TARN virtual machine: an accumulator machine with three fixed stacks (argument values,
// variable bytes, open calls). Every call of a program, intrinsic, builtin or editor command is
// opened, given its arguments and made with CALL. Runs nest; an abort anywhere unwinds all of
// them to the outermost run, which reports failure.
#pragma once

#include <cstdint>
#include <string>

#include "lang/memory.h"
#include "lang/opcodes.h"

namespace ko {

struct VALUE {
    uint8_t type = TAG_VOID;
    uint32_t payload = 0;
};

constexpr int ARG_STACK_SIZE = 200;    // argument values
constexpr int VAR_STACK_SIZE = 1500;   // bytes of locals and argument-string copies
constexpr int OPSTACK_SIZE = 30;       // calls opened and not yet made
constexpr int TEXT_BUFFER_SIZE = 300;  // texts made by intrinsics, builtins and asking, with NUL
// Interpreter invocations that may nest (each program call is one): far below what exhausts
// the native stack, with editor commands and prompts between the levels.
constexpr int VM_NESTING_LIMIT = 100;
// Taken jumps between two looks for a waiting C-G: a few thousand instructions at the least.
constexpr int VM_POLL_INTERVAL = 1024;
constexpr int ABORT_TEXT_SIZE = 400;  // an error's message or place, cut to fit

struct CALL_RECORD {
    uint8_t kind = 0;
    uint32_t target = 0;
    int arg_mark = 0;
    int var_mark = 0;
};

// The registers saved around one call or program run.
struct FRAME {
    int arg_mark = 0;
    int arg_base = 0;
    int var_base = 0;
    int var_mark = 0;
    int arg_count = 0;
    int opstack_top = 0;
    Addr globals = 0;
};

// A call of a program of the running image, made in the caller's loop without nesting another:
// what its RETURN restores of the caller. Only what the call changes is kept: the globals are
// those of the same code block, and the open calls go back to the callee's floor.
struct INLINE_CALL {
    const uint8_t* return_ip = nullptr;  // the CALL
    const VALUE* pop_floor = nullptr;
    int arg_mark = 0;  // the argument stack's top when the call was opened
    int var_mark = 0;  // and the variable stack's
    int arg_base = 0;
    int arg_count = 0;
    int var_base = 0;
    int open_floor = 0;
    int poll_countdown = 0;
};

// The stack counters are plain ints: their limits keep them far inside 16 bits.
struct VmState {
    VALUE acc;
    Addr globals = 0;  // globals base of the running program's code block
    char text_buffer[TEXT_BUFFER_SIZE] = {};
    VALUE arg_stack[ARG_STACK_SIZE] = {};
    int arg_top = 0;
    int arg_base = 0;
    int arg_count = 0;
    uint8_t var_stack[VAR_STACK_SIZE] = {};
    int var_top = 0;
    int var_base = 0;
    CALL_RECORD opstack[OPSTACK_SIZE] = {};
    int opstack_top = 0;
    int nesting = 0;  // interpreter invocations and inline calls in progress
    INLINE_CALL inline_calls[VM_NESTING_LIMIT] = {};  // by nesting level
    // The error that ends the runs in progress: its message and where it was raised, found as
    // the invocations unwind; kept after the runs for who started them.
    bool error_raised = false;
    bool error_placed = false;
    char error_message[ABORT_TEXT_SIZE] = {};
    char error_place[ABORT_TEXT_SIZE] = {};
};
extern VmState vm;

// Ends every program run; the outermost run catches it and reports failure.
struct VmAbort {};
// Throws VmAbort: the command or builtin that calls it has shown why.
[[noreturn]] void vm_abort();

// Runs the instructions at code until their RETURN; re-entrant.
void vm_execute(Addr code);
// TRUE when the code ran to its RETURN, FALSE when the run was aborted. The outermost run is the
// recovery point.
int vm_run_protected(Addr code);
// Shows "PGM ABORT: " and the message, then ends every program run; the outermost run shows it
// again with the place, "(init.tarn:12:5, in open-files)", when the code's position map gives
// one.
[[noreturn]] void pgm_abort(const char* message);
// The last error that ended a run, with its place when known, as the outermost run showed it
// after "PGM ABORT: "; empty when the last run ended without one.
std::string vm_last_error();

// Runs code as a program whose arguments are the values pushed since frame was begun.
int vm_run_with_args(Addr code, Addr globals, const FRAME& frame);
void pgm_args_begin(FRAME* frame);
// Pushes an argument for a run; a STRING is copied onto the variable stack first.
void pgm_args_push(VALUE value);

// Argument n of the running call; false when it has none.
bool arg_get(int n, VALUE* out);
// The text form of a value. A number's text lives in a shared area until the next conversion.
const char* value_text(VALUE value);
// n fresh zeroed bytes on the variable stack, or "var stack overflow".
Addr var_alloc(int n);
Addr var_strdup(const char* text);
// Copies text into the text buffer, cut to fit; the STRING that points at it.
VALUE text_result(const char* text);

}  // namespace ko
