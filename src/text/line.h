// Lines and the primitives every edit goes through. A buffer's text is a ring of LINEs closed by
// a header line that holds no text and stands for the end of the buffer. The primitives work at
// the current window's dot and keep every other window's dot and top line and the buffer's
// marks consistent.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ko {

struct BUFFER;

// The longest line: a bound that keeps the sum of two lengths, and every offset arithmetic on
// them, inside an int. Lines meet it only when memory runs out first.
constexpr int LINE_MAX_LENGTH = 0x3FFFFFFF;

struct LINE {
    LINE* next;
    LINE* prev;
    int32_t size : 31;     // capacity of text
    uint32_t in_slab : 1;  // cut from a slab rather than taken from the heap
    int32_t used;          // the line's length
    uint8_t text[];
};

// Lines made in bulk (a file read, a yank) are cut from slabs: blocks of pages shared by many
// lines, with no allocator header per line. Each slab starts with this record, and goes back to
// the system when the last of its lines is freed.
struct SLAB {
    size_t bytes;  // the whole block
    long live;     // lines cut from it and not yet freed
};

struct SlabState {
    SLAB* open = nullptr;   // the slab bulk lines are cut from now
    size_t cut = 0;         // bytes of it taken, its record included
    size_t live_bytes = 0;  // all slabs in use: the next one is as large, so slabs grow with use
};
extern SlabState slabs;

struct MARK {
    LINE* line = nullptr;  // null: not set
    int offset = 0;
};

struct EditSettings {
    int overstrike = 0;  // "overstrike": typed characters overwrite
};
extern EditSettings edit_settings;

// A new unlinked line of length n (text uninitialised); with spare, 6 to 21 bytes of room.
// Null after "Cannot allocate %d bytes", also for a length beyond LINE_MAX_LENGTH.
LINE* line_alloc(int n, bool spare);
// The same for lines made in bulk: cut from the open slab, the record's rounding slack as spare
// room; a long line comes from the heap. Null after "Cannot allocate %d bytes".
LINE* line_alloc_bulk(int n);
// Room for capacity bytes in an unlinked line from line_alloc, its text kept: the line, which
// may have moved, or null (and the line as it was) when memory runs out.
LINE* line_resize(LINE* line, int capacity);
void line_free(LINE* line);
// Links the chain first..last (already linked forward among themselves) into b's ring just
// before the line before; counts the chain's lines into b's.
void ring_link_before(BUFFER* b, LINE* first, LINE* last, LINE* before);
void ring_unlink(BUFFER* b, LINE* line);
// The number from 0 of target in the ring that header closes, which holds count lines (the
// header's number is count): walked outwards both ways from from, a line of the ring numbered
// from_number (from the header the walk starts again at the first line), and in from both ends
// at once, so it costs the distance to the nearest of the four. -1 when target is not in the
// ring.
long line_number_from(const LINE* header, long count, const LINE* target, const LINE* from,
                      long from_number);

// TRUE when a line of this length is allowed; FALSE after "Line too long".
int length_fits(long length);
// Whether the dot line can take count more bytes written at dot: in overstrike mode only what
// runs past the line's end makes it longer. FALSE after "Line too long".
int dot_line_takes(long count);

// Overstrike off for the life of the object, also when a program's abort unwinds through it.
// Rectangles keep the text beside them in its columns only when their blanks and rows are
// inserted, and inserted text must not overwrite what follows.
class InsertMode {
public:
    InsertMode() : saved_(edit_settings.overstrike) { edit_settings.overstrike = 0; }
    ~InsertMode() { edit_settings.overstrike = saved_; }
    InsertMode(const InsertMode&) = delete;
    InsertMode& operator=(const InsertMode&) = delete;

private:
    int saved_;
};

void mark_changed(int hint);
int insert_chars(int n, uint8_t c);
// Bytes 0x0A break the line as line_break does; overstrike is off meanwhile.
int insert_text(const uint8_t* text, long n);
int split_line();
// A line break at dot: at the end of a line followed by an empty one, dot just moves onto it;
// else the line is split there.
int line_break();
int delete_chars(long n, bool save);
int join_lines(LINE* first, LINE* second);
// Rewrites count bytes of a line of the current buffer in place, each XORed with its mask
// byte, or each through change. The caller marks the buffer changed.
void rewrite_bytes(LINE* line, int offset, const uint8_t* mask, int count);
void change_bytes(LINE* line, int offset, int count, uint8_t (*change)(uint8_t));

}  // namespace ko
