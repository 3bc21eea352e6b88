// Buffers: named bodies of text with their marks, file name, flags and per-buffer settings, all
// in one list sorted by name; and the small dynamic string that holds names.
#pragma once

#include <cstdint>

#include "platform/host.h"
#include "text/line.h"
#include "text/undo.h"

namespace ko {

struct KEYTABLE;   // the local key table, owned and freed by the key tables
struct HIGHLIGHT;  // the syntax and the cached line states, text/syntax.h
// A heap string; capacity 0 owns nothing and points at one shared empty text.
struct DSTRING {
    int capacity = 0;
    char* text = const_cast<char*>("");
};

void dstr_init(DSTRING* s);
bool dstr_set(DSTRING* s, const char* text);
void dstr_free(DSTRING* s);

constexpr uint8_t BF_CHANGED = 0x01;
constexpr uint8_t BF_DISPOSABLE = 0x02;  // changes need no confirmation ("*Help*")
constexpr uint8_t BF_HIDDEN = 0x04;      // skipped by next-buffer, kill-buffer and completion

// How a buffer's file ends its lines. Host: as the host writes text files (LF on POSIX), until
// a file read into the buffer shows its own way.
enum class LineEnd : uint8_t { HOST, LF, CR_LF };

// The buffer's file as it was when last read or written, so that a save can tell when another
// program has changed it since.
struct DiskStamp {
    bool known = false;   // the buffer was read from or written to its file
    bool exists = false;  // the file was there then
    FileStatus status;
};

constexpr int MARK_COUNT = 10;
constexpr int BUFFER_VAR_COUNT = 10;

struct BUFFER {
    BUFFER* next = nullptr;
    LINE* header = nullptr;
    int window_count = 0;
    MARK saved_dot;
    MARK marks[MARK_COUNT];
    DSTRING file_name;
    DSTRING name;
    uint8_t flags = 0;
    KEYTABLE* local_keys = nullptr;
    int16_t tab_stops = 0;
    int16_t word_wrap = 0;
    int16_t vars[BUFFER_VAR_COUNT] = {};
    LineEnd line_end = LineEnd::HOST;
    DiskStamp disk;
    bool recovery_due = false;  // changed since its recovery file was last written
    // The recovery file of an editor that ended, taken in by recover-file: it goes once the
    // buffer is saved.
    DSTRING recovered;
    // The user chose to keep the other recovery files waiting for the buffer's file.
    bool recovery_kept = false;
    UNDO_HISTORY history;
    HIGHLIGHT* highlight = nullptr;  // null: plain text
    long line_count = 0;             // lines of text, the header not counted
    // When the ring last changed which lines it holds or where they lie in memory, on the clock
    // of all buffers' ring changes (so never again for another buffer): a line known by its
    // address and number stays so while this holds.
    uint64_t ring_stamp = 0;
};

struct BufferState {
    BUFFER* buffer_list = nullptr;
    BUFFER* current_buffer = nullptr;
    uint64_t ring_clock = 0;  // ring changes of every buffer so far
};
extern BufferState buffers;

// The buffer's ring changed: lines were linked in or out, or moved.
inline void ring_changed(BUFFER* b) { b->ring_stamp = ++buffers.ring_clock; }

inline BUFFER*& current_buffer() { return buffers.current_buffer; }

// A buffer current for the life of the object, also when a program's abort unwinds through it;
// the windows are left as they are.
class BufferCurrent {
public:
    explicit BufferCurrent(BUFFER* b) : saved_(buffers.current_buffer) {
        buffers.current_buffer = b;
    }
    ~BufferCurrent() { buffers.current_buffer = saved_; }
    BufferCurrent(const BufferCurrent&) = delete;
    BufferCurrent& operator=(const BufferCurrent&) = delete;

private:
    BUFFER* saved_;
};
// The current buffer's header line: the end of its text.
inline LINE* current_header() { return current_buffer()->header; }

struct WINDOW;

// The buffer of this name; with create, a new empty one when there is none (null when memory
// runs out). Creating runs no hook: that is for the code that creates a buffer for the user.
BUFFER* buffer_find(const char* name, bool create, uint8_t flags);
// Empties a buffer: its lines, marks and changed flag; its windows show the empty text.
void buffer_clear(BUFFER* b);
// The window count drops; the last window's dot is kept for the next one to show the buffer.
void buffer_lose_window(BUFFER* b, const WINDOW* w);
void window_show_buffer(BUFFER* b, WINDOW* w, bool again);
int popup_buffer(BUFFER* b, bool make_current);
void windows_to_top(BUFFER* b, bool make_current);
// Whether b's text differs from its file's (the changed flag the mode line shows).
bool buffer_modified(const BUFFER* b);
// Sets or clears the changed flag; b's mode lines are redrawn.
void set_buffer_modified(BUFFER* b, bool changed);
bool any_buffer_changed();
int buffer_append_line(const char* text, BUFFER* b);
// The bytes of the buffer's text with each line end taking line_end_bytes. Walks every line.
uint64_t buffer_text_bytes(const BUFFER* b, int line_end_bytes);
// As buffer_append_line, for text of a known length that may hold NUL bytes.
int buffer_append_bytes(const uint8_t* text, int length, BUFFER* b);
// Links an unlinked line at the end of b's text.
void buffer_append(LINE* line, BUFFER* b);
// Gives a buffer a new name, keeping the list sorted; FALSE when the name cannot be stored.
int buffer_rename(BUFFER* b, const char* name);
BUFFER* buffer_walk(BUFFER* start, int n, uint8_t skip_mask);
int buffer_index(const BUFFER* b);
// Takes a buffer out of the list and frees it with its lines; its local keys must be gone.
void buffer_delete(BUFFER* b);
// Frees every buffer and its lines; used when the editor is reset.
void buffers_free_all();

}  // namespace ko
