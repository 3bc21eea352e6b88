#include "lang/builtins.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "lang/builtin_names.h"
#include "lang/vm.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {

namespace {

using BuiltinFunction = void (*)();

// 571 - 501 + 1 = 71 slots for 53 builtins, so 18 stay null.
constexpr int ID_SLOTS = BUILTIN_LAST_ID - BUILTIN_FIRST_ID + 1;

// One entry per id from the first to the last; ids without a builtin stay null.
constexpr std::array<BuiltinFunction, ID_SLOTS> dispatch_table() {
    std::array<BuiltinFunction, ID_SLOTS> table{};
#define BUILTIN_SLOT(id, name, function, parameters, result) \
    table[(id)-BUILTIN_FIRST_ID] = function;
    BUILTIN_LIST(BUILTIN_SLOT)
#undef BUILTIN_SLOT
    return table;
}

constexpr std::array<BuiltinFunction, ID_SLOTS> builtin_functions = dispatch_table();

}  // namespace

void builtin_dispatch(int id) {
    // The range tests come first to keep the index inside the table; the null test then catches
    // the gaps between ids.
    if (id < BUILTIN_FIRST_ID || id > BUILTIN_LAST_ID || !builtin_functions[id - BUILTIN_FIRST_ID])
        pgm_abort("invalid TARN token");
    builtin_functions[id - BUILTIN_FIRST_ID]();
}

void bad_arg(const char* name) {
    // The program ends here: nothing else needs the text buffer any more.
    std::snprintf(vm.text_buffer, TEXT_BUFFER_SIZE, "%s: Bad arg", name);
    pgm_abort(vm.text_buffer);
}

void arg0_expect(uint8_t type, const char* name) {
    VALUE argument;
    if (!arg_get(0, &argument) || argument.type != type) bad_arg(name);
    vm.acc = argument;
}

VALUE arg01_expect(uint8_t type0, uint8_t type1, const char* name) {
    arg0_expect(type0, name);
    VALUE argument;
    if (!arg_get(1, &argument) || argument.type != type1) bad_arg(name);
    return argument;
}

bool argn_optional(int n, uint8_t type, const char* name, VALUE* out) {
    if (!arg_get(n, out)) return false;
    if (out->type != type) bad_arg(name);
    return true;
}

int arg0_number_range(int low, int high, const char* name) {
    arg0_expect(TAG_NUMBER, name);
    const int n = number_low16(vm.acc.payload);
    // high itself is refused. The test sees the low 16 bits alone, so 65537 counts as 1.
    if (n < low || n >= high) bad_arg(name);
    return n;
}

const char* args_joined() {
    // The arguments may point into the text buffer itself: join aside, then copy.
    char joined[TEXT_BUFFER_SIZE];
    size_t length = 0;
    for (int i = 0; i < vm.arg_count; ++i) {
        VALUE argument;
        arg_get(i, &argument);
        const char* text = value_text(argument);
        while (*text && length < TEXT_BUFFER_SIZE - 1) joined[length++] = *text++;
    }
    // The loop stops at TEXT_BUFFER_SIZE - 1 characters, which leaves room for this NUL.
    joined[length] = '\0';
    std::memcpy(vm.text_buffer, joined, length + 1);
    return vm.text_buffer;
}

BUFFER* buffer_from_number(int n) {
    if (n == -1) return current_buffer();
    if (n < 0) return buffers.buffer_list;
    return buffer_walk(buffers.buffer_list, n, 0);
}

WINDOW* window_from_number(int n) {
    if (n == -1) return current_window();
    if (n < 0) return windows.window_list;
    return window_advance(windows.window_list, n);
}

void record_put(uint8_t* record, int offset, uint32_t value, int size) {
    // Lowest byte first: 0x1234 with size 2 is stored as 0x34, 0x12. Writing single bytes lets
    // offset be unaligned.
    for (int i = 0; i < size; ++i) record[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void result_number(int32_t n) { vm.acc = {TAG_NUMBER, static_cast<uint32_t>(n)}; }
// The payload is kept as given, so true can be a nonzero value other than 1.
void result_boolean(uint32_t payload) { vm.acc = {TAG_BOOLEAN, payload}; }
void result_void() { vm.acc.type = TAG_VOID; }
void result_text(const char* text) { vm.acc = text_result(text); }

}  // namespace ko
