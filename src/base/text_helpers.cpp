/*
 * Builds a number's decimal text in one shared area and copies strings into memory from the host's
 * heap.
 */
#include "base/text_helpers.h"

#include <cstring>

#include "platform/host.h"

namespace ko {

TextHelperState text_helpers;

// Digits come lowest first, so the text is built backwards from the area's end: 45 returns a
// pointer to its tenth byte, not its first.
const char* long_to_text(int32_t n) {
    char* end = text_helpers.number_text + NUMBER_TEXT_AREA - 1;
    char* p = end;
    *p = '\0';
    // Through unsigned, so that the most negative number has its digits too.
    uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (n < 0) *--p = '-';
    return p;
}

char* string_duplicate(const char* text) {
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(host().heap_alloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

}  // namespace ko
