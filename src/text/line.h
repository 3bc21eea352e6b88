// Lines and the primitives every edit goes through. A buffer's text is a ring of LINEs closed by
// a header line that holds no text and stands for the end of the buffer. The primitives work at
// the current window's dot and keep every other window's dot and top line and the buffer's
// marks consistent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/line_store.h"

namespace ko {

struct BUFFER;

struct MARK {
    LINE* line = nullptr;  // null: not set
    int offset = 0;
};

struct EditSettings {
    int overstrike = 0;  // "overstrike": typed characters overwrite
};
extern EditSettings edit_settings;

// A new unlinked line of length n (text uninitialised); with spare, at least 6 bytes of room.
// Null after "Cannot allocate %d bytes", also for a length beyond LINE_MAX_LENGTH.
LINE* line_alloc(int n, bool spare);
// The same for lines made in bulk: cut from the open bulk chunk, the record's rounding to 4 as
// spare room; a long line comes from a size class. Null after "Cannot allocate %d bytes".
LINE* line_alloc_bulk(int n);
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
