// The table of named editor commands.
#pragma once

#include <algorithm>
#include <string_view>

namespace ko {

using CommandFunction = int (*)(int f, int n);

struct COMMAND {
    const char* name;
    CommandFunction function;
};

inline constexpr std::string_view command_names[] = {
#define COMMAND(name, function) name,
#include "core/command_list.h"
#undef COMMAND
};

constexpr int COMMAND_COUNT = static_cast<int>(std::size(command_names));
static_assert(COMMAND_COUNT == 75);
static_assert(std::is_sorted(std::begin(command_names), std::end(command_names)),
              "command_table is searched by halving and must stay sorted by name");

// The index of a command named at compile time.
consteval int command_index(std::string_view name) {
    for (int i = 0; i < COMMAND_COUNT; ++i)
        if (command_names[i] == name) return i;
    throw "no such command";
}

extern const COMMAND command_table[COMMAND_COUNT];

// Halving search by byte-wise comparison.
bool command_lookup(const char* name, int* index);
// Runs a command of the table; used where one part of the editor runs another's command.
inline int call_command(int index, int f, int n) { return command_table[index].function(f, n); }

}  // namespace ko
