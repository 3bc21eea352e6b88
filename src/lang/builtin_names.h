// The builtin name table: the name and id of every builtin function TARN programs can call,
// sorted by name in byte order so that a call by name can halve it and completion can stop at
// the first name past its prefix.
#pragma once

#include <cstdint>

#include "lang/builtin_list.h"

namespace ko {

struct BuiltinName {
    const char* name;
    int16_t id;
};

#define BUILTIN_ONE(id, name, function, parameters, result) +1
constexpr int BUILTIN_COUNT = 0 BUILTIN_LIST(BUILTIN_ONE);
#undef BUILTIN_ONE
// Builtin ids lie in this range; ids below it in a call are editor-command indexes.
constexpr int BUILTIN_FIRST_ID = 501;
constexpr int BUILTIN_LAST_ID = 584;

extern const BuiltinName builtin_names[BUILTIN_COUNT];

}  // namespace ko
