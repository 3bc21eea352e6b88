// The registers: five growable byte stores, register 0 being the kill buffer that the deleting
// commands fill and yank inserts. A register holds text, or a rectangle of equal-width rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ko {

constexpr int REGISTER_COUNT = 5;
constexpr size_t REGISTER_STEP = 1024;  // registers grow in steps of this many bytes

constexpr uint8_t REGISTER_TEXT = 0;  // plain bytes, 0x0A between lines
constexpr uint8_t REGISTER_RECT = 1;  // height rows of exactly width bytes, no separators
// In UTF-8: height rows of width cells of whole characters, each row followed by 0x0A, since
// rows of as many cells can take different numbers of bytes.
constexpr uint8_t REGISTER_RECT_LINES = 2;

// Any amount of text fits; TARN sees the low 16 bits of width and height.
struct REGISTER {
    uint8_t type = REGISTER_TEXT;
    int width = 0;
    int height = 0;
    size_t used = 0;
    size_t capacity = 0;
    uint8_t* data = nullptr;
};

struct RegisterState {
    REGISTER registers[REGISTER_COUNT];
};
extern RegisterState register_state;

// Register number (0: the kill buffer), which must be below REGISTER_COUNT.
inline REGISTER& register_at(int number) { return register_state.registers[number]; }
inline bool is_rectangle(const REGISTER& r) { return r.type != REGISTER_TEXT; }

// Empties register number as a text register, a grown block given back.
void register_clear(int number);
// FALSE after "Could not allocate register!" when the register cannot grow; the register then
// holds what it held before the call.
int register_append(int number, const uint8_t* bytes, size_t count);
// Room for count more bytes in one step, so that a long kill does not grow the register piece
// by piece. Without that much memory the appends grow it as far as it goes.
void register_reserve(int number, long count);
// Releases every register's storage; used when the editor is reset.
void registers_free_all();

}  // namespace ko
