/*
 * A negative count runs the opposite history call with its sign flipped.
 */
#include "commands/undo_commands.h"

#include "text/undo.h"

namespace ko {

int undo(int, int n) { return n < 0 ? history_redo(-n) : history_undo(n); }

int redo(int, int n) { return n < 0 ? history_undo(-n) : history_redo(n); }

}  // namespace ko
