// The system-variable name table: the name and id of each of the editor settings TARN programs
// read and assign, sorted by name in byte order ("HELP" first).
#pragma once

#include <cstdint>

namespace ko {

struct SysvarName {
    const char* name;
    int16_t id;
};

constexpr int SYSVAR_COUNT = 13;

extern const SysvarName sysvar_names[SYSVAR_COUNT];

}  // namespace ko
