// The builtin functions TARN programs call by id or by name: the dispatch over their ids, the
// argument checks they share, and the builtins themselves (in builtins_*.cpp by group). Each runs
// on the arguments of the running call and leaves its result in the machine's accumulator; any
// trouble ends the program through the machine's abort.
#pragma once

#include <cstdint>

#include "lang/builtin_list.h"
#include "lang/vm.h"

namespace ko {

struct BUFFER;
struct WINDOW;

// Runs builtin `id`; an id that names no builtin ends the program with "invalid TARN token".
void builtin_dispatch(int id);

// Argument checks. Each takes the builtin's name for "name: Bad arg"; tags must match exactly.

// Argument 0 must exist and have this type; it is loaded into the accumulator.
void arg0_expect(uint8_t type, const char* name);
// As arg0_expect, and argument 1 must have type1: it is returned.
VALUE arg01_expect(uint8_t type0, uint8_t type1, const char* name);
// True, with argument n in *out, when the call has it (it must have the type); false when the
// call has fewer arguments.
bool argn_optional(int n, uint8_t type, const char* name, VALUE* out);
// Argument 0, a NUMBER whose low 16 bits lie in low .. high - 1.
int arg0_number_range(int low, int high, const char* name);
[[noreturn]] void bad_arg(const char* name);

// Helpers of the builtins.

// The low 16 bits of a number, as every builtin reads numbers.
inline int number_low16(uint32_t payload) { return static_cast<int16_t>(payload & 0xFFFF); }
// The text forms of all the call's arguments joined into the text buffer, cut to fit; returns
// the text.
const char* args_joined();
// A buffer or window number: -1 the current one, 0 and up counting from the first and wrapping,
// any other negative number the first.
BUFFER* buffer_from_number(int n);
WINDOW* window_from_number(int n);
// Stores the low size bytes of value, little-endian, at offset in a statistics record. The
// record's bytes come from mem_bytes, which ends the run when a BLOB points at less memory than
// the record needs.
void record_put(uint8_t* record, int offset, uint32_t value, int size);
// Results.
void result_number(int32_t n);
void result_boolean(uint32_t payload);
void result_void();
void result_text(const char* text);

#define BUILTIN_DECLARE(id, name, function, parameters, result) void function();
BUILTIN_LIST(BUILTIN_DECLARE)
#undef BUILTIN_DECLARE

}  // namespace ko
