/*
 * Works out the TABs and spaces between two display columns and inserts them at dot, with one
 * calculation behind both the length and the insertion.
 */
#include "text/indent.h"

#include <algorithm>

#include "base/result.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"

namespace ko {

namespace {

constexpr int TAB_WIDTH = 8;

}  // namespace

Indentation indentation_between(int from, int col) {
    Indentation i;
    if (current_buffer()->tab_stops == 0 && (from + TAB_WIDTH) / TAB_WIDTH <= col / TAB_WIDTH) {
        // From 3 to 20: 2 - 1 + 1 = 2 TABs reach column 16, and 4 spaces follow.
        i.tabs = col / TAB_WIDTH - (from + TAB_WIDTH) / TAB_WIDTH + 1;
        from = (col / TAB_WIDTH) * TAB_WIDTH;
    }
    i.spaces = std::max(col - from, 0);
    return i;
}

int indentation_length(int from, int col) {
    const Indentation i = indentation_between(from, col);
    return i.tabs + i.spaces;
}

int indent_to_column(int col) {
    const Indentation i = indentation_between(current_column(), col);
    if (!dot_line_takes(i.tabs + i.spaces)) return FALSE;
    if (i.tabs > 0 && insert_chars(i.tabs, '\t') != TRUE) return FALSE;
    // Stopping here keeps a call with n = 0 from marking the buffer changed or adding a line at
    // its end.
    if (i.spaces <= 0) return TRUE;
    return insert_chars(i.spaces, ' ');
}

}  // namespace ko
