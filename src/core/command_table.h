// The table of named editor commands.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace ko {

using CommandFunction = int (*)(int f, int n);

struct COMMAND {
    const char* name;
    CommandFunction function;
};

inline constexpr std::string_view command_names[] = {
#define COMMAND(name, function) name,
#define PENDING(name) name,
#include "core/command_list.h"
#undef COMMAND
#undef PENDING
};

constexpr int COMMAND_COUNT = static_cast<int>(std::size(command_names));
constexpr int ORIGINAL_COMMAND_COUNT = 75;  // in name order; the ones added later follow
static_assert(COMMAND_COUNT == 76);
static_assert(std::is_sorted(std::begin(command_names),
                             std::begin(command_names) + ORIGINAL_COMMAND_COUNT),
              "the original commands keep their indexes in name order");

// Every command in name order, for the halving search and the listings.
struct CommandByName {
    const char* name;
    int index;
};
inline constexpr std::array<CommandByName, COMMAND_COUNT> commands_by_name = [] {
    std::array<CommandByName, COMMAND_COUNT> table{};
    for (int i = 0; i < COMMAND_COUNT; ++i) table[i] = {command_names[i].data(), i};
    std::sort(table.begin(), table.end(), [](const CommandByName& a, const CommandByName& b) {
        return std::string_view(a.name) < std::string_view(b.name);
    });
    return table;
}();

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
