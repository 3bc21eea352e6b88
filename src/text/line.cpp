/*
 * Inserts, deletes, splits, joins and rewrites text in the current buffer, whose lines form a ring
 * closed by a header that stands for the end of the text. An edit makes sure of its room, logs the
 * change while the old bytes are still there, alters the text, then moves window dots, marks and
 * the windows' line pointers. A line is freed after those positions have left it. mark_changed
 * tells the windows what to redraw. delete_chars finishes through join_lines, and insert_text
 * works through insert_chars and line_break.
 */
#include "text/line.h"

#include <algorithm>
#include <cstring>

#include "base/message_line.h"
#include "base/result.h"
#include "platform/host.h"
#include "text/buffer.h"
#include "text/register.h"
#include "text/undo.h"
#include "text/window.h"

namespace ko {

EditSettings edit_settings;

namespace {

// Calls visit(MARK&) for every position the primitives keep consistent: the dot of every window
// and the marks of the current buffer. Windows on other buffers never point into this ring.
template <typename Visit>
void for_each_position(Visit visit) {
    // Dots of windows on other buffers are visited too, so a visitor must compare m.line before it
    // changes anything.
    for (WINDOW* w = windows.window_list; w; w = w->next) visit(w->dot, w == current_window());
    for (MARK& m : current_buffer()->marks) visit(m, false);
}

// The lines windows start at or are to redraw, when a line takes another's place.
void retarget_window_lines(const LINE* from, LINE* to) {
    for (WINDOW* w = windows.window_list; w; w = w->next) {
        if (w->top_line == from) w->top_line = to;
        if (w->changed_line == from) w->changed_line = to;
    }
}

// Puts replacement into the current buffer's ring in the place of old.
void replace_in_ring(LINE* old, LINE* replacement) {
    // The line count stays the same, and old keeps its own links; the caller frees it once nothing
    // points at it.
    ring_changed(current_buffer());
    replacement->next = old->next;
    replacement->prev = old->prev;
    old->prev->next = replacement;
    old->next->prev = replacement;
}

constexpr uint8_t line_end[] = {'\n'};
constexpr int RUN = 64;  // bytes logged at a time from a stack area

// Logs n copies of c about to go in at (line, offset).
void record_copies(BUFFER* b, const LINE* line, int offset, uint8_t c, int n) {
    uint8_t run[RUN];
    std::memset(run, c, sizeof run);
    // 150 copies are logged as runs of 64, 64 and 22 at rising offsets.
    for (int done = 0; done < n; done += RUN)
        record_insert(b, line, offset + done, run, std::min(n - done, RUN));
}

// Positions inside a deleted range move to its start; those after it move left.
void fix_deleted_range(const LINE* line, int start, int count) {
    for_each_position([&](MARK& m, bool) {
        if (m.line != line || m.offset < start) return;
        // With start 5 and count 3, offsets 6 and 8 both become 5, and 10 becomes 7.
        m.offset = m.offset < start + count ? start : m.offset - count;
    });
}

}  // namespace

int length_fits(long length) {
    if (length <= LINE_MAX_LENGTH) return TRUE;
    msg_write("Line too long");
    return FALSE;
}

int dot_line_takes(long count) {
    const MARK& d = dot();
    long length = d.line->used + count;
    // Overstrike lengthens the line only by what runs past its end: with 10 bytes used, dot at 8
    // and count 5 the length is 13, not 15.
    if (edit_settings.overstrike) length = std::max<long>(d.line->used, d.offset + count);
    return length_fits(length);
}

LINE* line_alloc(int n, bool spare) {
    // Leaves at least 6 spare bytes unless the maximum length cuts them: n = 10 gives 16, n = 11
    // gives 32. Typing can then go on in place for a while.
    int capacity = spare ? ((n + 21) / 16) * 16 : n;
    if (n > LINE_MAX_LENGTH) {
        msg_write("Line too long");
        return nullptr;
    }
    capacity = std::min(capacity, LINE_MAX_LENGTH);
    LINE* line = store_alloc(capacity);
    if (!line) {
        msg_write("Cannot allocate %d bytes", capacity);
        return nullptr;
    }
    line->used = n;
    return line;
}

LINE* line_alloc_bulk(int n) {
    // Lines too long for the bulk store get a block of exactly n bytes, without spare room.
    if (n > BULK_LINE_MAX) return line_alloc(n, false);
    LINE* line = store_cut_bulk(n);
    if (!line) msg_write("Cannot allocate %d bytes", n);
    return line;
}

void ring_link_before(BUFFER* b, LINE* first, LINE* last, LINE* before) {
    long count = 1;
    // The lines from first to last must already be linked to each other, as only the chain's two
    // ends are joined to the ring here.
    for (const LINE* line = first; line != last; line = line->next) ++count;
    b->line_count += count;
    ring_changed(b);
    first->prev = before->prev;
    // The old predecessor is reached through before->prev, so that link is replaced last.
    before->prev->next = first;
    last->next = before;
    before->prev = last;
}

void ring_unlink(BUFFER* b, LINE* line) {
    --b->line_count;
    ring_changed(b);
    // The line keeps its own links and its memory; freeing it is left to the caller.
    line->prev->next = line->next;
    line->next->prev = line->prev;
}

// Walks in step both ways from a line of known number and both ways from the header, so the cost
// follows the nearest of them: with from at 500, target 503 is met in the third round. Lines count
// from 0, the header has number count, and a target that is not on the ring gives -1.
long line_number_from(const LINE* header, long count, const LINE* target, const LINE* from,
                      long from_number) {
    if (target == header) return count;
    if (target == from) return from_number;
    // Walking on from the header begins again at the first line.
    if (from == header) from_number = -1;
    const LINE* up = from;
    long up_number = from_number;
    // Going back from the header is what tail does already.
    const LINE* down = from == header ? nullptr : from;
    long down_number = from_number;
    const LINE* head = header;
    long head_number = -1;
    const LINE* tail = header;
    long tail_number = count;
    // The walk in from the start meets every line within count steps; the walks from from stop
    // at the header.
    for (;;) {
        if (up) {
            up = up->next;
            ++up_number;
            if (up == target) return up_number;
            if (up == header) up = nullptr;
        }
        if (down) {
            down = down->prev;
            --down_number;
            if (down == target) return down_number;
            if (down == header) down = nullptr;
        }
        head = head->next;
        ++head_number;
        if (head == target) return head_number;
        // The forward walk has come round the whole ring without meeting target.
        if (head == header) return -1;
        tail = tail->prev;
        --tail_number;
        if (tail == target) return tail_number;
    }
}

void mark_changed(int hint) {
    BUFFER* b = current_buffer();
    b->recovery_due = true;
    if (!(b->flags & BF_CHANGED)) {
        // The first change to an unchanged buffer also asks for the mode line; later ones find
        // BF_CHANGED set and do not.
        hint |= WIN_MODE;
        b->flags |= BF_CHANGED;
    }
    // The changed line is taken from dot, so callers that pass WIN_LINE need dot on the line they
    // change.
    LINE* line = current_window()->dot.line;
    for (WINDOW* w = windows.window_list; w; w = w->next) {
        if (w->buffer != b) continue;
        if (hint & WIN_LINE) {
            // One row shows the changes only while all of them since the window was last drawn
            // are on one line: keys typed ahead or a command may have changed others before.
            if ((w->flags & WIN_LINE) && w->changed_line != line) w->flags |= WIN_ALL;
            w->changed_line = line;
        }
        w->flags |= hint;
    }
}

int insert_chars(int n, uint8_t c) {
    WINDOW* cw = current_window();
    BUFFER* b = current_buffer();
    LINE* line = cw->dot.line;
    const int d = cw->dot.offset;
    mark_changed(WIN_LINE);

    // Text put in at the header gets a line of its own before it. The copies and then a line end
    // are logged, since the buffer grows by both.
    if (line == b->header) {
        LINE* added = line_alloc(n, true);
        if (!added) return FALSE;
        record_copies(b, line, 0, c, n);
        record_insert(b, line, n, line_end, 1);
        ring_link_before(b, added, added, b->header);
        std::memset(added->text, c, n);
        cw->dot = {added, n};
        for (MARK& m : b->marks)
            if (m.line == b->header) m.line = added;
        // The change is the new line's, not the end's.
        for (WINDOW* w = windows.window_list; w; w = w->next)
            if (w->changed_line == b->header) w->changed_line = added;
        windows_reframe_at_end(b);
        return TRUE;
    }

    // Overstrike writes over the text up to the line's end and makes the line longer only by
    // what runs past it.
    const bool overstrike = edit_settings.overstrike != 0;
    const int used = line->used;
    // With 10 bytes used, dot at 8 and n = 5, two bytes are overwritten and the line grows by
    // three.
    const int overwritten = overstrike ? std::min(n, used - d) : 0;
    const int grows = n - overwritten;
    LINE* result = line;
    if (grows > 0) {
        if (!length_fits(static_cast<long>(used) + grows)) return FALSE;
        // Room is found before anything is logged, so a failed allocation leaves both the text and
        // the history as they were.
        if (used + grows > line_capacity(line) && !store_grow_in_place(line, used + grows)) {
            result = line_alloc(used + grows, true);
            if (!result) return FALSE;
        }
    }
    // The masks are computed from the old bytes, so this has to come before the memset below
    // writes over them.
    for (int done = 0; done < overwritten; done += RUN) {
        uint8_t mask[RUN];
        const int k = std::min(overwritten - done, RUN);
        for (int i = 0; i < k; ++i) mask[i] = line->text[d + done + i] ^ c;
        record_rewrite(b, line, d + done, mask, k);
    }
    if (grows > 0) record_copies(b, line, d + overwritten, c, grows);

    if (result == line) {
        // When inserting, this opens a gap of n bytes at d. In overstrike, whatever moves is
        // covered by the memset.
        std::memmove(line->text + d + grows, line->text + d, used - d);
        line->used = used + grows;
    } else {
        std::memcpy(result->text, line->text, d);
        std::memcpy(result->text + d + grows, line->text + d, used - d);
        replace_in_ring(line, result);
    }
    std::memset(result->text + d, c, n);

    if (result != line) retarget_window_lines(line, result);
    for_each_position([&](MARK& m, bool is_current_dot) {
        if (m.line != line) return;
        m.line = result;
        if (is_current_dot) {
            // The current dot ends up after the new text; another window's dot or a mark exactly
            // at d stays before it.
            m.offset += n;
        } else if (!overstrike && m.offset > d) {
            m.offset += n;
        }
    });
    if (result != line) line_free(line);
    return TRUE;
}

int insert_text(const uint8_t* text, long n) {
    const InsertMode insert_mode;
    int result = TRUE;
    for (long i = 0; i < n && result == TRUE; ++i) {
        // Stops at the first failure, and what went in before it stays.
        result = text[i] == '\n' ? line_break() : insert_chars(1, text[i]);
    }
    return result;
}

// The new line takes the d bytes before dot and goes in ahead; the old line object keeps the rest.
// At the header this adds one empty line before it.
int split_line() {
    WINDOW* cw = current_window();
    LINE* line = cw->dot.line;
    const int d = cw->dot.offset;
    mark_changed(WIN_ALL);
    LINE* first = line_alloc(d, false);
    if (!first) return FALSE;
    record_insert(current_buffer(), line, d, line_end, 1);
    std::memcpy(first->text, line->text, d);
    std::memmove(line->text, line->text + d, line->used - d);
    line->used -= d;
    ring_link_before(current_buffer(), first, first, line);

    // At the end, a top line moved to the new empty line would show it alone, with nothing of
    // the text above.
    if (line == current_buffer()->header) {
        windows_reframe_at_end(current_buffer());
    } else {
        // The new line holds the start of the old text, so windows that began at the old line must
        // begin there.
        retarget_window_lines(line, first);
    }
    for (WINDOW* w = windows.window_list; w; w = w->next) {
        if (w->dot.line != line) continue;
        // A dot exactly at d goes to the start of the second line, while a mark at d stays at the
        // end of the first: splitting "abcdef" at 3 leaves such a mark after "abc" and the dot
        // before "def".
        if (w->dot.offset < d) {
            w->dot.line = first;
        } else {
            w->dot.offset -= d;
        }
    }
    for (MARK& m : current_buffer()->marks) {
        if (m.line != line) continue;
        if (m.offset <= d) {
            m.line = first;
        } else {
            m.offset -= d;
        }
    }
    return TRUE;
}

int line_break() {
    const MARK& d = dot();
    // Steps onto an empty line that already follows instead of adding another. An empty header
    // counts as one, so at the end of the last line dot moves to the end of the buffer.
    if (d.offset == d.line->used && d.line != current_buffer()->header && d.line->next->used == 0) {
        move_dot({d.line->next, 0});
        return TRUE;
    }
    return split_line();
}

// Deletes n bytes from dot on, a line end counting as one. The first line is cut from dot, lines
// covered whole leave the ring, the last loses its beginning, and join_lines closes the gap. With
// "abc", "def", "ghi", dot at 1 and n = 7, "bc", a line end, "def" and a line end go, leaving
// "aghi".
int delete_chars(long n, bool save) {
    BUFFER* b = current_buffer();
    const MARK start = current_window()->dot;
    LINE* line = start.line;
    int d = start.offset;
    bool first_line = true;
    int hint = 0;
    int result = TRUE;
    const LINE* logged_to = nullptr;  // the last line of a run of whole lines already logged

    while (line != b->header) {
        LINE* next = line->next;
        const int rest = line->used - d;
        const int chunk = static_cast<int>(std::min<long>(rest, n));
        const bool passes_line_end = n > chunk;
        // Save before deleting, line end included, so a failed save loses nothing.
        if (save) {
            REGISTER& kill = register_at(0);
            const size_t before = kill.used;
            if ((chunk > 0 && !register_append(0, line->text + d, chunk)) ||
                (passes_line_end && !register_append(0, line_end, 1))) {
                // Drops a half-saved piece, so the register gains just the pieces that were
                // deleted.
                kill.used = before;
                result = FALSE;
                if (logged_to) history_lost(b);  // the run logged will not all go
                break;
            }
        }
        // Dot's line is cut but kept even when all its text goes, because the positions of deleted
        // lines move to it and the join needs it.
        if (n <= rest || first_line) {
            if (chunk > 0) {
                record_delete(b, line, d, line->text + d, chunk);
                std::memmove(line->text + d, line->text + d + chunk, rest - chunk);
                line->used -= chunk;
                n -= chunk;
                hint = WIN_LINE;
                fix_deleted_range(line, d, chunk);
            }
            if (n <= 0) break;
            first_line = false;
            d = 0;
        } else {
            for_each_position([&](MARK& m, bool) {
                if (m.line == line) m = start;
            });
            retarget_window_lines(line, start.line);
            if (!logged_to) {
                // The lines deleted whole one after the other go into the history at once.
                const LINE* last = line;
                // left is what remains to delete after last and its line end; the next line goes
                // whole only if left exceeds its length. With n = 10 and lines of 3 bytes, left is
                // 6, then 2, so the run is two lines.
                for (long left = n - last->used - 1;
                     last->next != b->header && left > last->next->used; left -= last->used + 1)
                    last = last->next;
                record_delete_lines(b, line, last);
                logged_to = last;
            }
            // Cleared before the line is freed, so the next whole line would start a new run.
            if (line == logged_to) logged_to = nullptr;
            n -= rest;
            ring_unlink(b, line);
            line_free(line);
        }
        line = next;
        n -= 1;
    }

    if (line != start.line) {
        hint = WIN_ALL;
        if (join_lines(start.line, line) != TRUE) result = FALSE;
    }
    if (hint) mark_changed(hint);
    return result;
}

int join_lines(LINE* first, LINE* second) {
    BUFFER* b = current_buffer();
    // No text follows to join. A first line with text stays as the last line; an empty one is
    // removed and its positions go to the header.
    if (second == b->header) {
        first->next = second;
        second->prev = first;
        if (first->used == 0) {
            record_delete(b, first, 0, line_end, 1);
            for_each_position([&](MARK& m, bool) {
                if (m.line == first) m = {b->header, 0};
            });
            retarget_window_lines(first, b->header);
            ring_unlink(b, first);
            line_free(first);
        }
        return TRUE;
    }

    const int first_length = first->used;
    LINE* result = first;
    if (!length_fits(static_cast<long>(first->used) + second->used)) {
        // The two lines stay separate neighbours, with their text and positions untouched.
        first->next = second;
        second->prev = first;
        return FALSE;
    }
    const int joined = first->used + second->used;
    if (joined <= line_capacity(first) || store_grow_in_place(first, joined)) {
        record_delete(b, first, first->used, line_end, 1);
        std::memcpy(first->text + first->used, second->text, second->used);
        first->used += second->used;
    } else if (joined <= line_capacity(second)) {
        // The second line has the room: the first goes into it, so nothing is allocated.
        record_delete(b, first, first->used, line_end, 1);
        std::memmove(second->text + first_length, second->text, second->used);
        std::memcpy(second->text, first->text, first_length);
        second->used = joined;
        for_each_position([&](MARK& m, bool) {
            // This test must come before the next: a position from first, once moved to second,
            // would otherwise be shifted as well. With first_length 4, offset 2 in second becomes
            // 6, and offset 2 in first stays 2.
            if (m.line == second) m.offset += first_length;
            if (m.line == first) m.line = second;
        });
        retarget_window_lines(first, second);
        ring_unlink(b, first);
        line_free(first);
        return TRUE;
    } else {
        result = line_alloc(first->used + second->used, true);
        if (!result) {
            first->next = second;
            second->prev = first;
            return FALSE;
        }
        record_delete(b, first, first->used, line_end, 1);
        std::memcpy(result->text, first->text, first->used);
        std::memcpy(result->text + first->used, second->text, second->used);
        // replace_in_ring copies the links of first, so they must be right before it runs.
        first->next = second;
        second->prev = first;
        replace_in_ring(first, result);
        for_each_position([&](MARK& m, bool) {
            if (m.line == first) m.line = result;
        });
        retarget_window_lines(first, result);
        line_free(first);
    }
    retarget_window_lines(second, result);
    for_each_position([&](MARK& m, bool) {
        // Uses the saved first_length, since first->used has already grown when the text was
        // joined in place.
        if (m.line == second) m = {result, m.offset + first_length};
    });
    ring_unlink(b, second);
    line_free(second);
    return TRUE;
}

void rewrite_bytes(LINE* line, int offset, const uint8_t* mask, int count) {
    // Logged first, as in the other edits. XORing the same mask a second time gives the old bytes
    // back, and as the length stays the same no position has to move.
    record_rewrite(current_buffer(), line, offset, mask, count);
    for (int i = 0; i < count; ++i) line->text[offset + i] ^= mask[i];
}

void change_bytes(LINE* line, int offset, int count, uint8_t (*change)(uint8_t)) {
    for (int done = 0; done < count; done += RUN) {
        uint8_t mask[RUN];
        const int k = std::min(count - done, RUN);
        for (int i = 0; i < k; ++i) {
            const uint8_t c = line->text[offset + done + i];
            // Changing 'a' to 'A' gives mask 0x20; a byte that change leaves alone gives 0.
            mask[i] = c ^ change(c);
        }
        rewrite_bytes(line, offset + done, mask, k);
    }
}

}  // namespace ko
