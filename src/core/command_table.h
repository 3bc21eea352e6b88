// The table of named editor commands.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

#include "core/command_list.h"

namespace ko {

// An editor command: f is whether an argument was given, n the argument (1 without one). TRUE
// when done; FALSE when it could not be done, having said why on the message line; ABORT when
// cancelled with C-G or abandoned. What each does is its documentation line.
using CommandFunction = int (*)(int f, int n);

struct COMMAND {
    const char* name;
    CommandFunction function;
    const char* documentation;  // one line
};

inline constexpr std::string_view command_names[] = {
#define COMMAND_NAME(index, name, function, documentation) name,
    COMMAND_LIST(COMMAND_NAME)
#undef COMMAND_NAME
};

constexpr int COMMAND_COUNT = static_cast<int>(std::size(command_names));
static_assert(
    [] {
        int next = 0;
#define COMMAND_IN_ORDER(index, name, function, documentation) \
    if (index != next++) return false;
        COMMAND_LIST(COMMAND_IN_ORDER)
#undef COMMAND_IN_ORDER
        return true;
    }(),
    "the commands' indexes run 0, 1, 2... in the list's order");
// The first commands are in name order and keep their indexes, which code files hold; commands
// added since follow them in the order they came.
constexpr int FIRST_COMMANDS = 75;
static_assert(COMMAND_COUNT >= FIRST_COMMANDS);
static_assert(std::is_sorted(std::begin(command_names), std::begin(command_names) + FIRST_COMMANDS),
              "the first commands' indexes follow their names");

// A command's name with its index, in name order: the halving search, and every list of
// commands shown to the user, go through this.
struct CommandByName {
    std::string_view name;
    int index;
};

inline constexpr auto commands_by_name = [] {
    std::array<CommandByName, COMMAND_COUNT> order{};
    for (int i = 0; i < COMMAND_COUNT; ++i) order[i] = {command_names[i], i};
    std::sort(order.begin(), order.end(),
              [](const CommandByName& a, const CommandByName& b) { return a.name < b.name; });
    return order;
}();
static_assert(std::adjacent_find(commands_by_name.begin(), commands_by_name.end(),
                                 [](const CommandByName& a, const CommandByName& b) {
                                     return a.name == b.name;
                                 }) == commands_by_name.end(),
              "command names are unique");

// The index of a command named at compile time.
consteval int command_index(std::string_view name) {
    for (int i = 0; i < COMMAND_COUNT; ++i)
        if (command_names[i] == name) return i;
    throw "no such command";
}

extern const COMMAND command_table[COMMAND_COUNT];

// Halving search by byte-wise comparison over commands_by_name.
bool command_lookup(const char* name, int* index);
// Runs a command of the table; used where one part of the editor runs another's command.
inline int call_command(int index, int f, int n) { return command_table[index].function(f, n); }

}  // namespace ko
