// Keys as the running editor reads and names them: the four prefix keys, reading a key with
// its prefix, and key text with the prefix keys of the moment.
#pragma once

#include <string>

#include "base/key_codes.h"

namespace ko {

struct PrefixState {
    PrefixKey prefix_keys[PREFIX_SLOTS] = {DEFAULT_PREFIX_KEYS[0], DEFAULT_PREFIX_KEYS[1],
                                           DEFAULT_PREFIX_KEYS[2], DEFAULT_PREFIX_KEYS[3]};
};
extern PrefixState prefixes;

// The next key, a prefix key and the key after it read as one code.
KEYCODE get_key();
// The bytes of the character a typed byte begins. In UTF-8 a lead byte takes the continuation
// bytes of its sequence that already wait after it (a terminal sends a character's bytes
// together): from a playing macro or the keyboard, recorded into a macro being recorded; or,
// with keyboard_only, straight from the keyboard. Else the byte alone.
std::string typed_char(uint8_t first, bool keyboard_only);
KEYCODE parse_key(const char* text, bool check_prefix);
void key_name(std::string& text, KEYCODE key);

}  // namespace ko
