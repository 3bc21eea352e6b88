/*
 * Turns segment-and-offset addresses into native bytes and keeps the table of segments behind
 * them. A slot is taken while its base is non-null, and removing it gives a heap block back to the
 * host. Pins delay that for replaced code images: a retired segment goes with the unpin that
 * brings its count to zero.
 */
#include "lang/memory.h"

#include <cstring>

#include "lang/vm.h"
#include "platform/host.h"

namespace ko {

MemoryState memory;

void mem_bad_address() { pgm_abort("Bad address"); }

uint32_t mem_room(Addr a) {
    const Segment& s = memory.segments[addr_segment(a)];
    if (addr_offset(a) >= s.size) mem_bad_address();
    return s.size - addr_offset(a);
}

const char* mem_string(Addr a) {
    const uint32_t room = mem_room(a);
    const auto* text = reinterpret_cast<const char*>(mem_bytes(a, room));
    if (!std::memchr(text, '\0', room)) pgm_abort("String runs past its memory");
    return text;
}

int segment_add(uint8_t* base, uint32_t size, uint32_t code_size, bool heap) {
    for (int n = SEGMENT_FIRST_FREE; n < SEGMENT_COUNT; ++n) {
        Segment& s = memory.segments[n];
        if (s.base) continue;
        s = Segment{base, size, code_size, 0, false, heap};
        return n;
    }
    return -1;
}

void segment_remove(int segment) {
    Segment& s = memory.segments[segment];
    if (s.heap && s.base) host().heap_free(s.base);
    s = Segment{};
}

void segment_retire(int segment) {
    if (memory.segments[segment].pins > 0) {
        memory.segments[segment].retired = true;
    } else {
        segment_remove(segment);
    }
}

void segment_pin(int segment) { ++memory.segments[segment].pins; }

void segment_unpin(int segment) {
    Segment& s = memory.segments[segment];
    if (--s.pins == 0 && s.retired) segment_remove(segment);
}

// Starts at the command-line segment, below the range segment_add hands out, so a heap block there
// is freed too. Pins are ignored.
void memory_reset() {
    for (int n = SEGMENT_COMMAND_LINE; n < SEGMENT_COUNT; ++n) segment_remove(n);
    memory = MemoryState{};
}

}  // namespace ko
