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
#include "core/command_list.h"
#undef COMMAND
};

constexpr int COMMAND_COUNT = static_cast<int>(std::size(command_names));
// The commands whose indexes code files were first written against.
constexpr int FIRST_COMMAND_COUNT = 75;
static_assert(COMMAND_COUNT >= FIRST_COMMAND_COUNT);
static_assert(std::is_sorted(std::begin(command_names),
                             std::begin(command_names) + FIRST_COMMAND_COUNT),
              "the first commands keep their sorted places");

// Command indexes in name order: lookup halves over it, listings walk it.
inline constexpr std::array<int, COMMAND_COUNT> commands_by_name = [] {
    std::array<int, COMMAND_COUNT> order{};
    for (int i = 0; i < COMMAND_COUNT; ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [](int a, int b) { return command_names[a] < command_names[b]; });
    return order;
}();
static_assert(std::adjacent_find(commands_by_name.begin(), commands_by_name.end(),
                                 [](int a, int b) {
                                     return command_names[a] == command_names[b];
                                 }) == commands_by_name.end(),
              "command names are unique");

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
