// The system-variable name table: the name and id of each of the editor settings TARN programs
// read and assign, sorted by name in byte order ("HELP" first).
#pragma once

#include <cstdint>

#include "lang/sysvar_list.h"

namespace ko {

struct SysvarName {
    const char* name;
    int16_t id;
};

#define SYSVAR_ONE(id, name, variable, effect) +1
constexpr int SYSVAR_COUNT = 0 SYSVAR_LIST(SYSVAR_ONE);
#undef SYSVAR_ONE

extern const SysvarName sysvar_names[SYSVAR_COUNT];

}  // namespace ko
