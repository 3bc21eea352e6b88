// The key bindings the editor starts with, in their stored order: describe-bindings lists them
// this way.
#pragma once

#include "base/key_codes.h"

namespace ko {

// The first 84 keep their order; bindings added since follow them.
constexpr int FIRST_DEFAULT_BINDINGS = 84;
constexpr int DEFAULT_BINDING_COUNT = 89;

struct DefaultBinding {
    KEYCODE key;
    int command;
};
extern const DefaultBinding default_bindings[DEFAULT_BINDING_COUNT];

}  // namespace ko
