// The file channel: text files read and written a line at a time through one block. Only one
// file is open at a time.
//
// A file's lines end in LF or CR LF. Lines are byte strings: NUL bytes and lone CRs are text. A
// line is read whole, up to LINE_MAX_LENGTH bytes.
#pragma once

#include <cstdint>

#include "text/buffer.h"
#include "text/line.h"

namespace ko {

// Files move through the channel in blocks of this size: large enough that a big file costs
// few host reads and writes (1 KB blocks made reading 100 MB twice as slow).
constexpr int FILE_BLOCK_SIZE = 65536;

// Channel status codes.
constexpr int FIO_SUCCESS = 0;    // a line was read or written
constexpr int FIO_NOT_FOUND = 1;  // no file of that name to read
constexpr int FIO_END = 2;        // end of file
constexpr int FIO_FAILED = 3;     // an I/O error (its message shown), or no room for a line
// The file is there but cannot be read (no permission, a directory).
constexpr int FIO_UNREADABLE = 4;

constexpr int FILE_WRITING = 1;
constexpr int FILE_READING = 2;

// Where the last scan of the block left the line being read.
enum class ScanState : uint8_t {
    COMPLETE,  // the line ended
    IN_LINE,   // the block ran out inside the line
    AFTER_CR,  // the block ran out right after a CR, which is held back until the next byte
};

struct FileChannel {
    int handle = -1;
    int direction = 0;  // FILE_WRITING, FILE_READING, 0 when closed
    uint8_t block[FILE_BLOCK_SIZE] = {};
    int position = 0;    // next byte to take from, or to fill in, the block
    int bytes_left = 0;  // reading: bytes of the block not yet taken
    int room_left = 0;   // writing: free bytes in the block
    ScanState scan_state = ScanState::COMPLETE;
    bool crlf = false;                  // writing: lines end in CR LF
    LineEnd first_end = LineEnd::HOST;  // reading: the first line end met, HOST before any
    bool mixed_ends = false;            // reading: a line end other than the first met
    bool failed = false;                // writing: a block was written short
};

struct FileState {
    FileChannel channel;
    // A line that crosses a block is gathered in this unlinked line; it grows with the longest
    // such line and is released when the file closes, or handed over by file_take_line.
    LINE* line_area = nullptr;
    // The longest line the reader takes. Tests lower it, to meet it without a gigabyte of text;
    // never below FILE_BLOCK_SIZE, as a line within one block is not gathered.
    int line_limit = LINE_MAX_LENGTH;
    // Whether C-G was typed: the keyboard driver's check, which start-up hands over (the driver
    // sits above this layer). None: nothing stops a read or write.
    bool (*interrupt_typed)() = nullptr;
};
extern FileState files;

// file_report ends every whole-file operation.
int file_open_read(const char* name);              // FIO_SUCCESS, FIO_NOT_FOUND or FIO_UNREADABLE
int file_open_write(const char* name, bool crlf);  // FIO_SUCCESS or FIO_FAILED
// The text piped to the editor: FIO_SUCCESS, or FIO_NOT_FOUND when there is none.
int file_open_standard_input();
// The next line: *text points at it (in the block or in the line area) until the next read,
// *length is its length. FIO_FAILED after "Line too long: over %s bytes" (files.line_limit)
// as soon as it is longer than a line can be, or "Cannot allocate %d bytes" when it does not fit
// in memory.
int file_read_line(const uint8_t** text, int* length);
// The line just read as an unlinked line of its own, when it is long and was gathered in the
// line area: a long line is then never copied a second time. Null otherwise.
LINE* file_take_line(const uint8_t* text, int length);
int file_write_line(const uint8_t* text, int length);
int file_close();
// Closes the channel and shows "[%s %d line%s%s]", the last part a remark, unless something
// failed: TRUE or FALSE.
int file_report(const char* verb, long count, int status, const char* remark = "");

}  // namespace ko
