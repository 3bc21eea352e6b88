// Undo history. The line primitives log every change of a buffer's text, before they make it,
// as runs of inserted, deleted or rewritten bytes at (line number, offset) positions, which
// survive lines being reallocated. The command loop cuts the log into steps; undo replays a
// step's inverse, redo the step itself, through the same primitives, so that marks, other
// windows' dots and the redisplay hints stay right.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/line.h"

namespace ko {

struct BUFFER;

// Bytes of log a buffer keeps before its oldest steps are dropped; the newest step stays
// whatever its size, as long as the heap can hold it.
constexpr size_t HISTORY_LIMIT = size_t{8} << 20;
// Typed characters that make one step at most.
constexpr int TYPING_RUN_LIMIT = 20;

struct UNDO_STEP {
    size_t begin = 0;  // the step's entries in the log
    size_t end = 0;
    long group = -1;    // the command that made it; -1 once undone or redone
    long dot_line = 0;  // dot before the step
    int dot_offset = 0;
    long after_line = -1;  // dot after it; -1 when not known
    int after_offset = 0;
};

// One buffer's history: steps 0 to applied - 1 are in effect, the rest can be redone.
struct UNDO_HISTORY {
    uint8_t* log = nullptr;
    size_t used = 0;
    size_t capacity = 0;
    UNDO_STEP* steps = nullptr;
    int count = 0;
    int room = 0;  // capacity of steps
    int applied = 0;
    int saved = 0;        // the applied count whose text was last read or written; -1 none
    long tail_line = 0;   // where the first tail_bytes bytes of the newest entry end, for
    int tail_offset = 0;  // merging the next insertion or rewrite with it
    int64_t tail_bytes = 0;
};

struct UndoState {
    bool recording = true;   // false: no buffer keeps history
    bool replaying = false;  // undo or redo at work: changes are not logged
    int paused = 0;          // an operation logged whole is making its steps
    long group = 0;          // the command whose changes are logged now
    long previous_group = -1;
    long next_group = 1;
    BUFFER* start_buffer = nullptr;  // the current buffer and its dot when the command began
    MARK start_dot;
    long typing_group = -1;  // the command that typed last: its buffer and dot line, and how
    const BUFFER* typing_buffer = nullptr;  // many characters the run has
    long typing_line = -1;
    int typed = 0;
    const BUFFER* failed_buffer = nullptr;  // whose change of this group could not be kept
    long failed_group = -1;
    // A line whose number is known, so that numbering walks only from near it. It lies before
    // every line the next change can touch, so that change cannot free or move it.
    const BUFFER* known_buffer = nullptr;
    LINE* known_line = nullptr;
    long known_number = -1;
};
extern UndoState undo_state;

// The number from 0 of a line of b, the header's being the line count, or -1 for a line not in
// b: walked from the line whose number the last change left known, which lies where the editing
// is, and from both ends of the buffer.
long line_number(const BUFFER* b, const LINE* line);

// Logging, called by the primitives just before the change, with the position in the text
// as it is then. Lines inserted at `before` all go in ahead of it.
void record_insert(BUFFER* b, const LINE* line, int offset, const uint8_t* bytes, long count);
void record_insert_lines(BUFFER* b, const LINE* before, const LINE* first, const LINE* last);
void record_delete(BUFFER* b, const LINE* line, int offset, const uint8_t* bytes, long count);
// The lines first..last, each with its line end, are about to go.
void record_delete_lines(BUFFER* b, const LINE* first, const LINE* last);
// A block of bytes is about to go in at (line, offset), with the line end that the end of the
// buffer adds after a last line of its own.
void record_insert_block(BUFFER* b, const LINE* line, int offset, const uint8_t* bytes, long count);
// The whole text is about to go.
void record_clear(BUFFER* b);
// Bytes of a line about to be rewritten in place: each is XORed with its mask byte.
void record_rewrite(BUFFER* b, const LINE* line, int offset, const uint8_t* mask, long count);

// Nothing is logged while one lives: the operation that makes the steps has logged itself.
class HistoryPaused {
public:
    HistoryPaused() { ++undo_state.paused; }
    ~HistoryPaused() { --undo_state.paused; }
    HistoryPaused(const HistoryPaused&) = delete;
    HistoryPaused& operator=(const HistoryPaused&) = delete;
};
// An operation that logged itself whole failed part way: the history no longer matches the
// text and goes.
void history_lost(BUFFER* b);

// A command begins: its changes make a new step in each buffer they touch.
void history_boundary();
// A character typed from the keyboard: it joins the step of the characters typed just before
// it on the same line, unless joins is false or the run is long enough.
void history_typing(bool joins);
// The command has ended: its step in the current buffer learns where dot ended.
void history_command_done();
// The buffer's text is now the file's.
void history_saved(BUFFER* b);
// Forgets a buffer's history and frees it.
void history_clear(BUFFER* b);

// Take back or make again n steps of the current buffer's history; FALSE after "Nothing to
// undo" or "Nothing to redo" when fewer were there.
int history_undo(int n);
int history_redo(int n);

}  // namespace ko
