// Undo and redo: the commands over each buffer's history of changes.
#pragma once

namespace ko {

// Takes back the last n steps of the current buffer; a negative count redoes.
int undo(int f, int n);
// Makes again n steps that undo took back; a negative count undoes.
int redo(int f, int n);

}  // namespace ko
