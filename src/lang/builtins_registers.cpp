// Builtins of the registers (0 is the kill buffer) and of the rectangle between dot and mark 0.
// An operation that fails has shown why; the program then ends without a message of its own.
#include <cstring>

#include "base/result.h"
#include "lang/builtins.h"
#include "lang/vm.h"
#include "text/region.h"
#include "text/register.h"

namespace ko {

namespace {

// One byte, two 2-byte fields and a 4-byte field: 1 + 2 + 2 + 4 = 9.
constexpr uint32_t REGISTER_STATS_SIZE = 9;

int register_arg(const char* name) { return arg0_number_range(0, REGISTER_COUNT, name); }

void or_abort(int result) {
    // Anything but TRUE ends the program, so the callers go on only after success.
    if (result != TRUE) vm_abort();
}

}  // namespace

void builtin_append_to_register() {
    const int number = register_arg("append-to-register");
    VALUE optional;
    // With a second argument its text is appended; without one the region between dot and mark
    // goes to the register, which needs the mark to be set.
    if (argn_optional(1, TAG_STRING, "append-to-register", &optional)) {
        const char* text = mem_string(optional.payload);
        or_abort(
            register_append(number, reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
    } else {
        REGION r;
        if (region_measure(&r) == REGION_NO_MARK) vm_abort();
        or_abort(region_to_register(r, number));
    }
    result_void();
}

void builtin_clear_register() { register_clear(register_arg("clear-register")); }

void builtin_insert_register() {
    or_abort(register_insert(register_arg("insert-register")));
    result_void();
}

void builtin_register_stats() {
    const int number = register_arg("register-stats");
    VALUE blob;
    // The register number has already been range-checked by register_arg, so argument 1 is checked
    // here by itself; a missing one and one of another type end alike.
    if (!arg_get(1, &blob) || blob.type != TAG_BLOB) bad_arg("register-stats");
    uint8_t* record = mem_bytes(blob.payload, REGISTER_STATS_SIZE);
    const REGISTER& r = register_at(number);
    // The fields are packed without padding, at offsets 0, 1, 3 and 5; a program reading the BLOB
    // depends on them.
    record_put(record, 0, is_rectangle(r) ? 1 : 0, 1);
    record_put(record, 1, static_cast<uint32_t>(r.width), 2);
    record_put(record, 3, static_cast<uint32_t>(r.height), 2);
    record_put(record, 5, static_cast<uint32_t>(r.used), 4);
    result_void();
}

void builtin_copy_rectangle() {
    or_abort(rect_copy(register_arg("copy-rectangle")));
    result_void();
}

void builtin_erase_rectangle() {
    arg0_expect(TAG_BOOLEAN, "erase-rectangle");
    // Any nonzero payload counts as true, since BOOLEAN values need not be 1.
    or_abort(rect_erase(vm.acc.payload != 0));
    result_void();
}

}  // namespace ko
