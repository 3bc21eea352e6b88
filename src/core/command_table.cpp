/*
 * Holds the table that maps a command's index to its function, and turns a command name into that
 * index. A command without a working function yet gets one that says so on the message line and
 * returns FALSE.
 */
#include "core/command_table.h"

#include <cstring>

#include "commands/files.h"
#include "commands/help.h"
#include "commands/insertion.h"
#include "commands/movement.h"
#include "commands/regex.h"
#include "commands/search.h"
#include "commands/shell.h"
#include "commands/words.h"
#include "core/editor.h"
#include "core/keys.h"
#include "core/macro.h"
#include "core/message.h"
#include "core/result.h"
#include "text/buffer.h"
#include "text/region.h"
#include "text/window.h"

namespace ko {

namespace {

// The answer of a command whose part of the editor is not built yet.
template <int Index>
int not_available(int, int) {
    // A CommandFunction receives only f and n, so the index comes in as the template argument:
    // each instance can then name its own command.
    msg_write("%s is not available yet", command_table[Index].name);
    return FALSE;
}

}  // namespace

const COMMAND command_table[COMMAND_COUNT] = {
#define COMMAND(name, function) {name, function},
#define PENDING(name) {name, not_available<command_index(name)>},
#include "core/command_list.h"
#undef COMMAND
#undef PENDING
};

// Stores to index only on a match, so the caller must test the result before reading it.
bool command_lookup(const char* name, int* index) {
    int low = 0;
    int high = COMMAND_COUNT - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        int order = std::strcmp(name, command_table[mid].name);
        if (order > 0) {
            low = mid + 1;
        } else if (order < 0) {
            high = mid - 1;
        } else {
            *index = mid;
            return true;
        }
    }
    return false;
}

}  // namespace ko
