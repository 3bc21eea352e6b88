/*
 * Builds the table of commands by expanding COMMAND_LIST, and finds a command's index from its
 * name through commands_by_name. Callers keep the index and run the command by it.
 */
#include "core/command_table.h"

#include "base/name_lookup.h"
#include "commands/bind_commands.h"
#include "commands/buffer_commands.h"
#include "commands/editor_commands.h"
#include "commands/files.h"
#include "commands/help.h"
#include "commands/insertion.h"
#include "commands/isearch.h"
#include "commands/kill.h"
#include "commands/movement.h"
#include "commands/position.h"
#include "commands/regex_search.h"
#include "commands/search.h"
#include "commands/shell.h"
#include "commands/undo_commands.h"
#include "commands/window_commands.h"
#include "commands/words.h"
#include "core/editor.h"
#include "core/key_table.h"
#include "core/macro.h"
#include "lang/program.h"

namespace ko {

// The row macro drops its index argument, so a row's place comes from its order in COMMAND_LIST
// alone.
const COMMAND command_table[COMMAND_COUNT] = {
#define COMMAND_ROW(index, name, function, documentation) {name, function, documentation},
    COMMAND_LIST(COMMAND_ROW)
#undef COMMAND_ROW
};

bool command_lookup(const char* name, int* index) {
    const int found = name_lookup(std::span<const CommandByName>(commands_by_name), name);
    // On failure *index is left unset; callers must test the result first.
    if (found < 0) return false;
    *index = commands_by_name[found].index;
    return true;
}

}  // namespace ko
