#include "text/region.h"

#include <cstring>

#include "core/message.h"
#include "core/result.h"
#include "platform/host.h"

namespace ko {

RegisterState register_state;

void register_clear(int number) {
    REGISTER& r = register_at(number);
    if (r.capacity > REGISTER_STEP) {
        host().heap_free(r.data);
        r.data = nullptr;
        r.capacity = 0;
    }
    r.type = 0;
    r.width = 0;
    r.height = 0;
    r.used = 0;
}

int register_append(int number, const uint8_t* bytes, size_t count) {
    REGISTER& r = register_at(number);
    if (r.used + count > r.capacity) {
        size_t steps = (r.used + count + REGISTER_STEP - 1) / REGISTER_STEP;
        size_t capacity = steps * REGISTER_STEP;
        void* grown = host().heap_resize(r.data, capacity);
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
