#include "text/undo.h"

#include <algorithm>
#include <cstring>

#include "base/message_line.h"
#include "base/result.h"
#include "platform/host.h"
#include "text/buffer.h"
#include "text/region.h"
#include "text/syntax.h"
#include "text/window.h"

namespace ko {

UndoState undo_state;

namespace {

// An entry of the log: this head, count bytes, and the entry's whole size (uint64_t) after
// them, so that a step can be walked backwards. A rewrite's bytes are XOR masks.
constexpr int32_t ENTRY_INSERT = 1;
constexpr int32_t ENTRY_DELETE = 2;
constexpr int32_t ENTRY_REWRITE = 3;

struct EntryHead {
    int64_t line;
    int64_t count;
    int32_t offset;
    int32_t kind;
};
constexpr size_t HEAD_SIZE = sizeof(EntryHead);
constexpr size_t TAIL_SIZE = sizeof(uint64_t);
constexpr size_t ENTRY_ROOM = HEAD_SIZE + TAIL_SIZE;
// A deletion merges with the one after it (rubbing out backwards) only while it is small, as
// its bytes move each time.
constexpr int64_t PREPEND_LIMIT = 4096;

struct Position {
    long line;
    long offset;
    bool operator==(const Position&) const = default;
};

bool keeps_history(const BUFFER* b) { return undo_state.recording && !(b->flags & BF_DISPOSABLE); }

void forget_known(const BUFFER* b) {
    if (undo_state.known_buffer == b) undo_state.known_buffer = nullptr;
}

// Numbering in b starts from the known line, or from the header (just before line 0).
void number_in(const BUFFER* b) {
    UndoState& u = undo_state;
    if (u.known_buffer == b) return;
    u.known_buffer = b;
    u.known_line = b->header;
    u.known_number = -1;
}

// The line of this number (the header for the line count), or null.
LINE* line_numbered(const BUFFER* b, long number) {
    number_in(b);
    const UndoState& u = undo_state;
    LINE* line = u.known_line;
    long n = u.known_number;
    while (n < number) {
        line = line->next;
        ++n;
        if (line == b->header) return n == number ? line : nullptr;
    }
    while (n > number) {
        line = line->prev;
        --n;
        if (line == b->header) return nullptr;
    }
    return line;
}

// The known line becomes the one before a line about to change, which that change leaves alone.
void know_line_before(const BUFFER* b, const LINE* line, long number) {
    undo_state.known_buffer = b;
    undo_state.known_line = line->prev;
    undo_state.known_number = number - 1;
}

Position end_of(Position start, const uint8_t* bytes, long count) {
    const long lines = std::count(bytes, bytes + count, '\n');
    if (lines == 0) return {start.line, start.offset + count};
    const auto* last = static_cast<const uint8_t*>(memrchr(bytes, '\n', count));
    return {start.line + lines, bytes + count - last - 1};
}

EntryHead head_at(const UNDO_HISTORY& h, size_t at) {
    EntryHead e;
    std::memcpy(&e, h.log + at, HEAD_SIZE);
    return e;
}

void put_tail(UNDO_HISTORY& h, size_t entry, const EntryHead& e) {
    std::memcpy(h.log + entry, &e, HEAD_SIZE);
    const uint64_t size = ENTRY_ROOM + e.count;
    std::memcpy(h.log + entry + HEAD_SIZE + e.count, &size, TAIL_SIZE);
    h.used = entry + size;
    h.steps[h.count - 1].end = h.used;
}

// Drops the oldest steps until the log and more bytes fit in three quarters of the limit (so
// that dropping is rare), keeping the newest step.
void drop_oldest(UNDO_HISTORY& h, size_t more) {
    int k = 0;
    while (k < h.count - 1 && h.used - h.steps[k].begin + more > HISTORY_LIMIT / 4 * 3) ++k;
    if (k == 0) return;
    const size_t shift = h.steps[k].begin;
    std::memmove(h.log, h.log + shift, h.used - shift);
    h.used -= shift;
    std::memmove(h.steps, h.steps + k, sizeof(UNDO_STEP) * (h.count - k));
    h.count -= k;
    h.applied -= k;
    h.saved = h.saved >= k ? h.saved - k : -1;
    for (int i = 0; i < h.count; ++i) {
        h.steps[i].begin -= shift;
        h.steps[i].end -= shift;
    }
}

// Grows a host block to hold at least need bytes: doubling, or exactly when that fails.
template <typename T>
bool grow(T*& block, size_t& capacity, size_t need, size_t unit) {
    if (need <= capacity) return true;
    for (const size_t bytes : {std::max({need, capacity * 2, size_t{4096} / unit}), need}) {
        void* grown =
            block ? host().heap_resize(block, bytes * unit) : host().heap_alloc(bytes * unit);
        if (grown) {
            block = static_cast<T*>(grown);
            capacity = bytes;
            return true;
        }
    }
    return false;
}

bool log_reserve(UNDO_HISTORY& h, size_t more) {
    if (h.used + more > HISTORY_LIMIT) drop_oldest(h, more);
    return grow(h.log, h.capacity, h.used + more, 1);
}

// The change could not be kept: the history goes, and the rest of this command's changes to
// the buffer are not logged either.
void history_fails(BUFFER* b) {
    history_clear(b);
    b->history.saved = -1;
    undo_state.failed_buffer = b;
    undo_state.failed_group = undo_state.group;
    msg_write("[Change too large to undo]");
}

// The history a change of b at (line, offset) goes to, its step open, or null when the change
// is not logged. The position's number is in *number either way.
UNDO_HISTORY* history_for_change(BUFFER* b, const LINE* line, int offset, long* number) {
    UndoState& u = undo_state;
    UNDO_HISTORY& h = b->history;
    const bool logged = !u.replaying && !(u.failed_buffer == b && u.failed_group == u.group);
    const bool open = h.count > 0 && h.applied == h.count && h.steps[h.count - 1].group == u.group;
    long dot_line = -1;
    if (logged && !open && b == u.start_buffer) dot_line = line_number(b, u.start_dot.line);
    *number = line_number(b, line);
    if (*number >= 0) know_line_before(b, line, *number);
    if (!logged) return nullptr;
    if (*number < 0) {
        history_fails(b);
        return nullptr;
    }
    if (open) return &h;

    if (h.applied < h.count) {  // a new change drops what could have been redone
        h.used = h.steps[h.applied].begin;
        h.count = h.applied;
        if (h.saved > h.applied) h.saved = -1;
    }
    size_t room = static_cast<size_t>(h.room);
    if (!grow(h.steps, room, static_cast<size_t>(h.count) + 1, sizeof(UNDO_STEP))) {
        history_fails(b);
        return nullptr;
    }
    h.room = static_cast<int>(room);
    UNDO_STEP& s = h.steps[h.count++];
    s = UNDO_STEP{h.used, h.used, u.group, *number, offset};
    if (dot_line >= 0) {
        s.dot_line = dot_line;
        s.dot_offset = u.start_dot.offset;
    }
    h.applied = h.count;
    return &h;
}

void set_tail(UNDO_HISTORY& h, Position end) {
    h.tail_line = end.line;
    h.tail_offset = static_cast<int>(end.offset);
}

// Where the newest entry ends, found from where its first tail_bytes bytes end: an insertion's
// bytes are read only when the next insertion asks, and each of them once.
Position newest_end(UNDO_HISTORY& h, const EntryHead& e, const uint8_t* bytes) {
    if (h.tail_bytes < e.count) {
        const Position from{h.tail_line, h.tail_offset};
        set_tail(h, end_of(from, bytes + h.tail_bytes, e.count - h.tail_bytes));
        h.tail_bytes = e.count;
    }
    return {h.tail_line, h.tail_offset};
}

// The newest entry ends at end, all its bytes read.
void tail_at(UNDO_HISTORY& h, Position end, int64_t count) {
    set_tail(h, end);
    h.tail_bytes = count;
}

// Logs an entry of count bytes that fill(destination) writes, merging it with the step's last
// entry where the two make one run. end is where an insertion or rewrite ends.
template <typename End, typename Fill>
void log_entry(BUFFER* b, int32_t kind, const LINE* line, int offset, long count, End end_from,
               Fill fill) {
    if (undo_state.paused) return;
    if (!keeps_history(b)) {
        forget_known(b);
        return;
    }
    long number;
    UNDO_HISTORY* h = history_for_change(b, line, offset, &number);
    if (!h || count <= 0) return;
    const Position start{number, offset};
    // Where the bytes end, their line counted from the start's: for an insertion or rewrite,
    // and for a deletion only when it might run up to the last one.
    const auto end = [&] {
        Position e = end_from();
        e.line += number;
        return e;
    };
    if (!log_reserve(*h, ENTRY_ROOM + count)) {
        history_fails(b);
        return;
    }
    const UNDO_STEP& s = h->steps[h->count - 1];
    if (s.end > s.begin) {
        uint64_t size;
        std::memcpy(&size, h->log + h->used - TAIL_SIZE, TAIL_SIZE);
        const size_t last = h->used - size;
        EntryHead e = head_at(*h, last);
        const Position last_start{static_cast<long>(e.line), e.offset};
        uint8_t* bytes = h->log + last + HEAD_SIZE;
        if (e.kind == kind && kind != ENTRY_DELETE && start == newest_end(*h, e, bytes)) {
            fill(bytes + e.count);
            e.count += count;
            put_tail(*h, last, e);
            if (kind == ENTRY_REWRITE) tail_at(*h, end(), e.count);
            return;
        }
        if (e.kind == kind && kind == ENTRY_DELETE && start == last_start) {
            fill(bytes + e.count);
            e.count += count;
            put_tail(*h, last, e);
            return;
        }
        if (e.kind == kind && kind == ENTRY_DELETE && e.count < PREPEND_LIMIT &&
            end() == last_start) {
            std::memmove(bytes + count, bytes, e.count);
            fill(bytes);
            e.count += count;
            e.line = number;
            e.offset = offset;
            put_tail(*h, last, e);
            return;
        }
    }
    const EntryHead e{number, count, offset, kind};
    const size_t at = h->used;
    fill(h->log + at + HEAD_SIZE);
    put_tail(*h, at, e);
    if (kind == ENTRY_REWRITE) {
        tail_at(*h, end(), count);
    } else {
        tail_at(*h, start, 0);
    }
}

// Where bytes inserted at offset end, their line counted from the start line.
Position relative_end(int offset, const uint8_t* bytes, long count) {
    return end_of({0, offset}, bytes, count);
}

// An entry's bytes put in at dot, exactly: unlike typing, a line break always splits the line.
int insert_exact(const uint8_t* bytes, long count) {
    if (std::memchr(bytes, '\n', count)) return text_insert_block(bytes, count);
    return insert_text(bytes, count);
}

// Makes one entry again (forward) or takes it back, with dot at its position first.
int replay_entry(BUFFER* b, const EntryHead& e, const uint8_t* bytes, bool forward) {
    LINE* line = line_numbered(b, e.line);
    if (!line || e.offset > line->used) return FALSE;
    move_dot({line, e.offset});
    if (e.kind == ENTRY_REWRITE) {
        if (e.offset + e.count > line->used) return FALSE;
        rewrite_bytes(line, e.offset, bytes, static_cast<int>(e.count));
        mark_changed(WIN_ALL);
        return TRUE;
    }
    if ((e.kind == ENTRY_INSERT) == forward) return insert_exact(bytes, e.count);
    return delete_chars(e.count, false);
}

int replay_step(BUFFER* b, const UNDO_STEP& s, bool forward) {
    struct Replaying {
        Replaying() { undo_state.replaying = true; }
        ~Replaying() { undo_state.replaying = false; }
        Replaying(const Replaying&) = delete;
        Replaying& operator=(const Replaying&) = delete;
    } replaying;
    const UNDO_HISTORY& h = b->history;
    if (forward) {
        for (size_t at = s.begin; at < s.end;) {
            const EntryHead e = head_at(h, at);
            if (replay_entry(b, e, h.log + at + HEAD_SIZE, true) != TRUE) return FALSE;
            at += ENTRY_ROOM + e.count;
        }
        return TRUE;
    }
    for (size_t at = s.end; at > s.begin;) {
        uint64_t size;
        std::memcpy(&size, h.log + at - TAIL_SIZE, TAIL_SIZE);
        at -= size;
        if (replay_entry(b, head_at(h, at), h.log + at + HEAD_SIZE, false) != TRUE) return FALSE;
    }
    return TRUE;
}

void put_dot_at(const BUFFER* b, long number, int offset) {
    if (LINE* line = line_numbered(b, number)) move_dot({line, std::min<int>(offset, line->used)});
}

// Takes back (forward false) or makes again n steps.
int replay_steps(int n, bool forward) {
    BUFFER* b = current_buffer();
    UNDO_HISTORY& h = b->history;
    int result = TRUE;
    int done = 0;
    for (; done < n; ++done) {
        if (forward ? h.applied == h.count : h.applied == 0) {
            msg_write(forward ? "Nothing to redo" : "Nothing to undo");
            result = FALSE;
            break;
        }
        UNDO_STEP& s = h.steps[forward ? h.applied : h.applied - 1];
        if (replay_step(b, s, forward) != TRUE) {
            // The text is as far as the step got; the history no longer matches it.
            history_clear(b);
            h.saved = -1;
            msg_write("[Undo history dropped]");
            return FALSE;
        }
        s.group = -1;
        h.applied += forward ? 1 : -1;
        if (!forward) {
            put_dot_at(b, s.dot_line, s.dot_offset);
        } else if (s.after_line >= 0) {
            put_dot_at(b, s.after_line, s.after_offset);
        }
    }
    if (done > 0) set_buffer_modified(b, h.applied != h.saved);
    return result;
}

// Logs the text of the lines first..last, each with its line end, as one entry at (at, 0).
void log_lines(BUFFER* b, int32_t kind, const LINE* at, const LINE* first, const LINE* last) {
    // A file read unlogged passes here once a line: no need to measure what is not logged.
    if (undo_state.paused) return;
    long count = 0;
    long lines = 0;
    for (const LINE* l = first;; l = l->next) {
        count += l->used + 1;
        ++lines;
        if (l == last) break;
    }
    log_entry(
        b, kind, at, 0, count,
        [&] {
            return Position{lines, 0};
        },
        [&](uint8_t* to) {
            for (const LINE* l = first;; l = l->next) {
                std::memcpy(to, l->text, l->used);
                to[l->used] = '\n';
                to += l->used + 1;
                if (l == last) break;
            }
        });
}

// Highlighting keeps the states of lines before the change; with none cached, the line's number
// is not needed (a buffer filled a line at a time would be numbered over and over).
void note_change(BUFFER* b, const LINE* line, bool shifts) {
    const HIGHLIGHT* h = b->highlight;
    if (h && (h->valid > 0 || h->stale > 0)) syntax_changed(b, line_number(b, line), shifts);
}

bool has_line_end(const uint8_t* bytes, long count) {
    return count > 0 && std::memchr(bytes, '\n', static_cast<size_t>(count)) != nullptr;
}

}  // namespace

long line_number(const BUFFER* b, const LINE* line) {
    number_in(b);
    return line_number_from(b->header, b->line_count, line, undo_state.known_line,
                            undo_state.known_number);
}

void record_insert(BUFFER* b, const LINE* line, int offset, const uint8_t* bytes, long count) {
    note_change(b, line, has_line_end(bytes, count));
    log_entry(
        b, ENTRY_INSERT, line, offset, count, [&] { return relative_end(offset, bytes, count); },
        [&](uint8_t* to) { std::memcpy(to, bytes, count); });
}

void record_insert_block(BUFFER* b, const LINE* line, int offset, const uint8_t* bytes,
                         long count) {
    const bool adds_line_end = line == b->header && count > 0 && bytes[count - 1] != '\n';
    note_change(b, line, adds_line_end || has_line_end(bytes, count));
    log_entry(
        b, ENTRY_INSERT, line, offset, count + (adds_line_end ? 1 : 0),
        [&] {
            Position end = relative_end(offset, bytes, count);
            return adds_line_end ? Position{end.line + 1, 0} : end;
        },
        [&](uint8_t* to) {
            std::memcpy(to, bytes, count);
            if (adds_line_end) to[count] = '\n';
        });
}

void record_insert_lines(BUFFER* b, const LINE* before, const LINE* first, const LINE* last) {
    note_change(b, before, true);
    log_lines(b, ENTRY_INSERT, before, first, last);
}

void record_delete(BUFFER* b, const LINE* line, int offset, const uint8_t* bytes, long count) {
    note_change(b, line, has_line_end(bytes, count));
    log_entry(
        b, ENTRY_DELETE, line, offset, count, [&] { return relative_end(offset, bytes, count); },
        [&](uint8_t* to) { std::memcpy(to, bytes, count); });
}

void record_delete_lines(BUFFER* b, const LINE* first, const LINE* last) {
    note_change(b, first, true);
    log_lines(b, ENTRY_DELETE, first, first, last);
}

void record_clear(BUFFER* b) {
    if (b->header->next == b->header) {
        forget_known(b);
        return;
    }
    record_delete_lines(b, b->header->next, b->header->prev);
}

void record_rewrite(BUFFER* b, const LINE* line, int offset, const uint8_t* mask, long count) {
    note_change(b, line, false);
    log_entry(
        b, ENTRY_REWRITE, line, offset, count,
        [&] {
            return Position{0, offset + count};
        },
        [&](uint8_t* to) { std::memcpy(to, mask, count); });
}

void history_boundary() {
    UndoState& u = undo_state;
    u.previous_group = u.group;
    u.group = u.next_group++;
    u.start_buffer = current_buffer();
    u.start_dot = dot();
}

void history_typing(bool joins) {
    UndoState& u = undo_state;
    if (!keeps_history(current_buffer())) return;
    if (joins && u.typing_group == u.previous_group && u.typing_buffer == current_buffer() &&
        u.typed < TYPING_RUN_LIMIT && u.typing_line == line_number(current_buffer(), dot().line)) {
        u.group = u.typing_group;
    } else {
        u.typed = 0;
    }
    u.typing_group = u.group;
    u.typing_buffer = current_buffer();
    ++u.typed;
}

void history_command_done() {
    BUFFER* b = current_buffer();
    if (!keeps_history(b)) return;
    UNDO_HISTORY& h = b->history;
    if (h.count == 0 || h.applied != h.count) return;
    UNDO_STEP& s = h.steps[h.count - 1];
    if (s.group != undo_state.group) return;
    const long number = line_number(b, dot().line);
    if (number < 0) return;
    s.after_line = number;
    s.after_offset = dot().offset;
    if (undo_state.typing_group == s.group) undo_state.typing_line = number;
}

void history_lost(BUFFER* b) {
    if (!undo_state.replaying && keeps_history(b)) history_fails(b);
}

void history_saved(BUFFER* b) { b->history.saved = b->history.applied; }

void history_clear(BUFFER* b) {
    UNDO_HISTORY& h = b->history;
    if (h.log) host().heap_free(h.log);
    if (h.steps) host().heap_free(h.steps);
    h = UNDO_HISTORY{};
    h.saved = (b->flags & BF_CHANGED) ? -1 : 0;
    forget_known(b);
}

int history_undo(int n) { return replay_steps(n, false); }
int history_redo(int n) { return replay_steps(n, true); }

}  // namespace ko
