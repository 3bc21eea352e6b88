// Regions, the kill buffer and the registers. Register 0 is the kill buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ko {

constexpr int REGISTER_COUNT = 5;
constexpr size_t REGISTER_STEP = 1024;  // registers grow in steps of this many bytes

struct REGISTER {
    uint8_t type = 0;  // 0 text, 1 rectangle
    int16_t width = 0;
    int16_t height = 0;
    size_t used = 0;
    size_t capacity = 0;
    uint8_t* data = nullptr;
};

struct RegisterState {
    REGISTER registers[REGISTER_COUNT];
};
extern RegisterState register_state;

inline REGISTER& register_at(int number) { return register_state.registers[number]; }

void register_clear(int number);
// FALSE after "Could not allocate register!" when the register cannot grow.
int register_append(int number, const uint8_t* bytes, size_t count);
// Releases every register's storage; used when the editor is reset.
void registers_free_all();

}  // namespace ko
