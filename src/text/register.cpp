/*
 * Grows, fills and empties the byte stores in register_state, with their memory taken from the
 * host heap. Reserving and appending both size a block in whole steps with at least one byte
 * beyond the contents, and record the new pointer and capacity only once a resize succeeds.
 */
#include "text/register.h"

#include <algorithm>
#include <cstring>

#include "base/message_line.h"
#include "base/result.h"
#include "platform/host.h"

namespace ko {

RegisterState register_state;

namespace {

size_t round_up_to_step(size_t bytes) {
    // Exact multiples stay as they are: 1024 gives 1024, 1025 gives 2048.
    return (bytes + REGISTER_STEP - 1) / REGISTER_STEP * REGISTER_STEP;
}

}  // namespace

void register_reserve(int number, long count) {
    REGISTER& r = register_at(number);
    const size_t capacity = round_up_to_step(r.used + count + 1);
    if (capacity <= r.capacity) return;
    if (void* grown = host().heap_resize(r.data, capacity)) {
        r.data = static_cast<uint8_t*>(grown);
        r.capacity = capacity;
    }
}

void register_clear(int number) {
    REGISTER& r = register_at(number);
    // A one-step block is kept for the next fill; after a larger one is freed, the null pointer
    // and zero capacity make the next append allocate afresh.
    if (r.capacity > REGISTER_STEP) {
        host().heap_free(r.data);
        r.data = nullptr;
        r.capacity = 0;
    }
    r.type = REGISTER_TEXT;
    r.width = 0;
    r.height = 0;
    r.used = 0;
}

int register_append(int number, const uint8_t* bytes, size_t count) {
    REGISTER& r = register_at(number);
    if (r.used + count >= r.capacity) {
        // Growing by half again keeps a long run of appends linear; the exact step is the
        // fallback when that much memory is not there.
        const size_t exact = round_up_to_step(r.used + count + 1);
        // At capacity 4096 with 4095 used, one more byte gives exact 5120 and ample 6144.
        const size_t ample = std::max(exact, round_up_to_step(r.capacity + r.capacity / 2));
        size_t capacity = ample;
        void* grown = host().heap_resize(r.data, capacity);
        if (!grown && ample > exact) grown = host().heap_resize(r.data, capacity = exact);
        if (!grown) {
            msg_write("Could not allocate register!");
            return FALSE;
        }
        r.data = static_cast<uint8_t*>(grown);
        r.capacity = capacity;
    }
    if (count) std::memcpy(r.data + r.used, bytes, count);
    r.used += count;
    return TRUE;
}

void registers_free_all() {
    for (REGISTER& r : register_state.registers) {
        if (r.data) host().heap_free(r.data);
        r = REGISTER{};
    }
}

}  // namespace ko
