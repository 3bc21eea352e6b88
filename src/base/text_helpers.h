// Small text helpers every layer shares: a number's decimal text, and a heap copy of a string.
#pragma once

#include <cstdint>

namespace ko {

constexpr int NUMBER_TEXT_AREA = 12;  // sign, ten digits, terminator

struct TextHelperState {
    char number_text[NUMBER_TEXT_AREA] = {};
};
extern TextHelperState text_helpers;

// The decimal text of n, in one shared area that the next call overwrites.
const char* long_to_text(int32_t n);
// A heap copy of text (freed with host().heap_free), or null.
char* string_duplicate(const char* text);

}  // namespace ko
