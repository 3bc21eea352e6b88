// The TARN machine's memory. Programs hold 32-bit addresses, not native pointers: the high byte
// names a segment, the low 24 bits are an offset in it. Segments are the variable stack, the
// text buffer, the command-line words and each loaded code image with its globals. Every access
// through an address is checked against its segment; a bad one ends the run.
#pragma once

#include <cstdint>

namespace ko {

using Addr = uint32_t;

constexpr int SEGMENT_COUNT = 256;
constexpr int SEGMENT_NONE = 0;  // address 0 and its neighbours are never valid
constexpr int SEGMENT_VAR_STACK = 1;
constexpr int SEGMENT_TEXT_BUFFER = 2;
constexpr int SEGMENT_COMMAND_LINE = 3;  // the editor's command-line words, made when first read
constexpr int SEGMENT_FIRST_FREE = 4;

struct Segment {
    uint8_t* base = nullptr;  // null: the segment is free
    uint32_t size = 0;        // bytes that may be read and written
    // Code images: the instructions are the first code_size bytes, the globals the rest. Zero
    // for data segments, where no instruction runs.
    uint32_t code_size = 0;
    int pins = 0;          // interpreter invocations running code of this image
    bool retired = false;  // replaced by a reload: freed when the last pin goes
    bool heap = false;     // base is a host heap block owned by the segment
};

struct MemoryState {
    Segment segments[SEGMENT_COUNT] = {};
};
extern MemoryState memory;

// An address: the segment number in the top 8 bits, the offset in the low 24.
constexpr Addr make_addr(int segment, uint32_t offset) {
    return static_cast<Addr>(segment) << 24 | (offset & 0xFFFFFF);
}
constexpr int addr_segment(Addr a) { return static_cast<int>(a >> 24); }
constexpr uint32_t addr_offset(Addr a) { return a & 0xFFFFFF; }
// The address count bytes further on in the same segment; the offset never carries into the
// segment number.
constexpr Addr addr_plus(Addr a, uint32_t count) {
    return make_addr(addr_segment(a), addr_offset(a) + count);
}

// Ends the program run with "Bad address".
[[noreturn]] void mem_bad_address();

// Native bytes behind an address for count bytes; ends the run with "Bad address" when they do
// not all lie inside one segment.
inline uint8_t* mem_bytes(Addr a, uint32_t count) {
    const Segment& s = memory.segments[addr_segment(a)];
    const uint32_t offset = addr_offset(a);
    if (offset >= s.size || count > s.size - offset) mem_bad_address();
    return s.base + offset;
}
// Bytes from a to the end of its segment (at least 1); "Bad address" when a lies outside.
uint32_t mem_room(Addr a);
// The NUL-terminated text at a; ends the run when it does not end inside its segment.
const char* mem_string(Addr a);

// A data or code segment over bytes; -1 when all segments are taken. A heap segment frees its
// block when it is removed.
int segment_add(uint8_t* base, uint32_t size, uint32_t code_size, bool heap);
void segment_remove(int segment);
// A replaced code image stays until no interpreter invocation runs its code.
void segment_retire(int segment);
void segment_pin(int segment);
void segment_unpin(int segment);
// Frees every heap segment and restores the start state.
void memory_reset();

}  // namespace ko
