/*
 * Keeps the editor's buffers in one singly linked list ordered by name, and each buffer's text as
 * a ring of lines closed by a header line. An empty buffer is a header linked to itself, and a
 * position on the header means the end of the text. Windows point at buffers and hold their own
 * dot, so code here that changes what a window shows must keep window_count and the window flags
 * in step. The buffer's saved dot carries the position over while no window shows it.
 */
#include "text/buffer.h"

#include <cstring>

#include "base/message_line.h"
#include "base/result.h"
#include "platform/host.h"
#include "text/syntax.h"
#include "text/window.h"

namespace ko {

BufferState buffers;

namespace {

// Byte order with unsigned bytes; a prefix sorts first.
bool name_before(const char* a, const char* b) { return std::strcmp(a, b) < 0; }

// Walking a pointer to the link, not to the node, makes insertion at the head no special case. A
// name equal to one already listed goes in ahead of it.
void link_sorted(BUFFER* b) {
    BUFFER** place = &buffers.buffer_list;
    while (*place && name_before((*place)->name.text, b->name.text)) place = &(*place)->next;
    b->next = *place;
    *place = b;
}

void unlink_buffer(BUFFER* b) {
    for (BUFFER** place = &buffers.buffer_list; *place; place = &(*place)->next) {
        if (*place == b) {
            *place = b->next;
            return;
        }
    }
}

void free_lines(BUFFER* b) {
    LINE* header = b->header;
    for (LINE* line = header->next; line != header;) {
        // The successor must be read before the line holding it is freed.
        LINE* next = line->next;
        line_free(line);
        line = next;
    }
    // The header outlives its lines and is closed on itself, so the buffer is a valid empty one
    // again. The new ring stamp tells holders of line addresses that those are stale.
    header->next = header->prev = header;
    b->line_count = 0;
    ring_changed(b);
}

void release_buffer(BUFFER* b) {
    history_clear(b);
    highlight_free(b);
    free_lines(b);
    // The header goes after free_lines, which walks the ring from it.
    line_free(b->header);
    dstr_free(&b->file_name);
    dstr_free(&b->name);
    dstr_free(&b->recovered);
    heap_delete(b);
}

}  // namespace

void buffer_lose_window(BUFFER* b, const WINDOW* w) {
    // Only the last window to leave stores its dot; while others remain, a newcomer copies the dot
    // from one of them.
    if (--b->window_count == 0) b->saved_dot = w->dot;
}

void dstr_init(DSTRING* s) { *s = DSTRING{}; }

bool dstr_set(DSTRING* s, const char* text) {
    const size_t need = std::strlen(text) + 1;
    // The terminating NUL is counted: "ab" needs 3, so a capacity of 3 is reused. Capacity 0 is
    // always too small, so the shared empty text is never written to.
    if (static_cast<long>(need) > s->capacity) {
        char* storage = static_cast<char*>(host().heap_alloc(need));
        if (!storage) {
            // On failure the old text is given up too, leaving the string empty.
            dstr_free(s);
            return false;
        }
        if (s->capacity) host().heap_free(s->text);
        s->text = storage;
        s->capacity = static_cast<int>(need);
    }
    // The text may lie inside the string itself: it then fits the capacity, nothing was freed
    // above, and memmove copes with the overlap.
    std::memmove(s->text, text, need);
    return true;
}

void dstr_free(DSTRING* s) {
    if (s->capacity) host().heap_free(s->text);
    dstr_init(s);
}

// The flags apply only to a buffer created here; one that is found keeps its own.
BUFFER* buffer_find(const char* name, bool create, uint8_t flags) {
    for (BUFFER* b = buffers.buffer_list; b; b = b->next)
        if (std::strcmp(b->name.text, name) == 0) return b;
    if (!create) return nullptr;
    BUFFER* b = heap_new<BUFFER>();
    if (!b) return nullptr;
    b->header = line_alloc(0, false);
    if (!b->header) {
        heap_delete(b);
        return nullptr;
    }
    b->header->next = b->header->prev = b->header;
    ring_changed(b);
    b->saved_dot = {b->header, 0};
    b->flags = flags;
    dstr_set(&b->name, name);
    link_sorted(b);
    return b;
}

int buffer_rename(BUFFER* b, const char* name) {
    // Unlinking comes before the new name is set, since the list's order depends on it. If storing
    // fails, the buffer is linked again under an empty name.
    unlink_buffer(b);
    bool stored = dstr_set(&b->name, name);
    link_sorted(b);
    for (WINDOW* w = windows.window_list; w; w = w->next)
        if (w->buffer == b) w->flags |= WIN_MODE;
    return stored ? TRUE : FALSE;
}

void buffer_clear(BUFFER* b) {
    b->flags &= ~BF_CHANGED;
    for (MARK& m : b->marks) m = MARK{};
    // Windows are moved to the header, the one line that survives, before the lines they point at
    // are freed.
    for (WINDOW* w = windows.window_list; w; w = w->next) {
        if (w->buffer != b) continue;
        w->top_line = b->header;
        w->dot = {b->header, 0};
    }
    record_clear(b);
    free_lines(b);
    b->saved_dot = {b->header, 0};
}

void window_show_buffer(BUFFER* b, WINDOW* w, bool again) {
    if (w->buffer != b || again) {
        // The count rises here, but the buffer that w showed before is not told: that takes a
        // separate call of buffer_lose_window.
        if (b->window_count++ == 0) {
            w->dot = b->saved_dot;
        } else {
            for (WINDOW* other = windows.window_list; other; other = other->next) {
                if (other->buffer == b) {
                    w->dot = other->dot;
                    break;
                }
            }
        }
    }
    w->buffer = b;
    w->top_line = b->header->next;
    w->flags |= WIN_REFRAME | WIN_ALL | WIN_MODE;
}

void windows_to_top(BUFFER* b, bool make_current) {
    for (WINDOW* w = windows.window_list; w; w = w->next) {
        if (w->buffer != b) continue;
        if (make_current) {
            current_buffer() = b;
            current_window() = w;
            // Only the first window found becomes current; the others are just moved to the top.
            make_current = false;
        }
        w->top_line = b->header->next;
        w->dot = {b->header->next, 0};
        w->flags |= WIN_REFRAME | WIN_ALL | WIN_MODE;
    }
}

int popup_buffer(BUFFER* b, bool make_current) {
    if (b->window_count == 0) {
        WINDOW* w = window_for_popup();
        if (!w) return FALSE;
        // This must precede the change of w->buffer, because the old buffer may need to save w's
        // dot.
        buffer_lose_window(w->buffer, w);
        w->buffer = b;
        b->window_count = 1;
    }
    windows_to_top(b, make_current);
    return TRUE;
}

bool buffer_modified(const BUFFER* b) { return (b->flags & BF_CHANGED) != 0; }

void set_buffer_modified(BUFFER* b, bool changed) {
    if (changed) {
        b->flags |= BF_CHANGED;
    } else {
        b->flags &= ~BF_CHANGED;
    }
    for (WINDOW* w = windows.window_list; w; w = w->next)
        if (w->buffer == b) w->flags |= WIN_MODE;
}

bool any_buffer_changed() {
    for (BUFFER* b = buffers.buffer_list; b; b = b->next)
        if ((b->flags & BF_CHANGED) && !(b->flags & BF_DISPOSABLE)) return true;
    return false;
}

int buffer_append_bytes(const uint8_t* text, int length, BUFFER* b) {
    LINE* line = line_alloc_bulk(length);
    if (!line) return FALSE;
    std::memcpy(line->text, text, length);
    buffer_append(line, b);
    return TRUE;
}

void buffer_append(LINE* line, BUFFER* b) {
    // The change is recorded before the line is linked in, with the header as the place it goes in
    // front of.
    record_insert_lines(b, b->header, line, line);
    ring_link_before(b, line, line, b->header);
}

uint64_t buffer_text_bytes(const BUFFER* b, int line_end_bytes) {
    uint64_t size = 0;
    // The last line is charged a line end as well: lines "ab" and "" with 2-byte ends give 2 + 2 +
    // 0 + 2 = 6.
    for (const LINE* line = b->header->next; line != b->header; line = line->next)
        size += static_cast<uint64_t>(line->used) + line_end_bytes;
    return size;
}

int buffer_append_line(const char* text, BUFFER* b) {
    return buffer_append_bytes(reinterpret_cast<const uint8_t*>(text),
                               static_cast<int>(std::strlen(text)), b);
}

// Steps n buffers onward, wrapping at the list's end and not counting those with a flag in
// skip_mask. From A in the list A, H, B with H skipped, n = 1 gives B and n = 2 gives A again.
// With n zero or less, start is returned.
BUFFER* buffer_walk(BUFFER* start, int n, uint8_t skip_mask) {
    BUFFER* b = start;
    int counted = 0;
    while (n > 0) {
        b = b->next ? b->next : buffers.buffer_list;
        if ((b->flags & skip_mask) == 0) {
            --n;
            ++counted;
        } else if (b == start && counted == 0) {
            break;
        }
    }
    return b;
}

// Counts from 0; a buffer that is not in the list yields the list's length.
int buffer_index(const BUFFER* b) {
    int index = 0;
    for (const BUFFER* p = buffers.buffer_list; p && p != b; p = p->next) ++index;
    return index;
}

void buffer_delete(BUFFER* b) {
    unlink_buffer(b);
    release_buffer(b);
}

void buffers_free_all() {
    while (BUFFER* b = buffers.buffer_list) {
        // The head moves on first, as the release frees the node holding the link.
        buffers.buffer_list = b->next;
        release_buffer(b);
    }
    buffers.current_buffer = nullptr;
}

}  // namespace ko
