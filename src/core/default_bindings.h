// The key bindings the editor starts with, in their stored order: describe-bindings lists them
// this way.
#pragma once

#include "base/key_codes.h"

namespace ko {

constexpr int DEFAULT_BINDING_COUNT = 86;

struct DefaultBinding {
    KEYCODE key;
    int command;
};
extern const DefaultBinding default_bindings[DEFAULT_BINDING_COUNT];

}  // namespace ko
