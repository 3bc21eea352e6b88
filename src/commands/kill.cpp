/*
 * Kills, erases, copies and re-cases text by first measuring it as a count in which each line end
 * is one unit, then handing that count on. Kills and copies go through the append rule, so a run
 * of them gathers in register 0, which yank inserts. Both deletion paths check that a joined line
 * still fits before they remove text.
 */
#include "commands/kill.h"

#include <algorithm>

#include "base/message_line.h"
#include "base/result.h"
#include "core/editor.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"
#include "text/region.h"
#include "text/register.h"
#include "text/window.h"

namespace ko {

namespace {

int change_region_case(LetterCase to) {
    REGION r;
    if (!region_measure(&r)) return FALSE;
    mark_changed(WIN_ALL);
    LINE* line = r.line;
    int offset = r.offset;
    // A line end uses up one unit of the size. From offset 3 of a 5-byte line to offset 2 of the
    // next, the size is 5: a chunk of 2, the line end, a chunk of 2.
    for (long left = r.size; left > 0 && line != current_header();) {
        if (offset == line->used) {
            line = line->next;
            offset = 0;
            --left;
            continue;
        }
        const int chunk = static_cast<int>(std::min<long>(line->used - offset, left));
        change_case(line, offset, chunk, to);
        offset += chunk;
        left -= chunk;
    }
    return TRUE;
}

int delete_region(bool save) {
    REGION r;
    const int where = region_measure(&r);
    if (where == REGION_NO_MARK) return FALSE;
    if (save) kill_append_rule();
    // The start line joins what follows the region's end, which region_measure has just found.
    const MARK& end = where == REGION_MARK_AFTER ? current_buffer()->marks[0] : dot();
    // end may refer to dot itself, so this must run before move_dot. A region within one line only
    // shortens it and needs no check.
    if (where != REGION_ONE_LINE && end.line != current_header() &&
        !length_fits(static_cast<long>(r.offset) + end.line->used - end.offset))
        return FALSE;
    if (save) register_reserve(0, r.size);
    const MARK start{r.line, r.offset};
    move_dot(start);
    return delete_chars(r.size, save);
}

}  // namespace

void kill_append_rule() {
    if (!(editor.prev_cmd_flags & KILL_FLAG)) register_clear(0);
    editor.cur_cmd_flags |= KILL_FLAG;
}

int yank(int, int n) {
    if (n < 0) return FALSE;
    if (n == 0) return TRUE;
    return register_insert_copies(0, n);
}

int kill_line(int f, int n) {
    kill_append_rule();
    MARK& d = dot();
    long count;
    if (!f) {
        // With dot at offset 3 of 10 this takes 7 bytes; at the line's end it takes the line end,
        // joining the next line.
        count = d.line->used - d.offset;
        if (count == 0) count = 1;
    } else if (n == 0) {
        count = d.offset;
        d.offset = 0;
    } else if (n > 0) {
        count = d.line->used - d.offset + 1;
        const LINE* line = d.line;
        for (int i = 1; i < n; ++i) {
            if (line == current_header() || (line = line->next) == current_header()) return FALSE;
            count += line->used + 1;
        }
    } else {
        msg_write("neg kill");
        return FALSE;
    }
    if (!deletion_fits(d, count)) return FALSE;
    return delete_chars(count, true);
}

int kill_region(int, int) { return delete_region(true); }

int erase_region(int, int) { return delete_region(false); }

int copy_region(int, int) {
    REGION r;
    // Measured before the append rule, so a missing mark leaves register 0 as it was.
    if (!region_measure(&r)) return FALSE;
    kill_append_rule();
    return region_to_register(r, 0);
}

int case_region_lower(int, int) { return change_region_case(LetterCase::LOWER); }

int case_region_upper(int, int) { return change_region_case(LetterCase::UPPER); }

}  // namespace ko
