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
KEYCODE parse_key(const char* text, bool check_prefix);
void key_name(std::string& text, KEYCODE key);

}  // namespace ko
