// File commands and file I/O: reading and writing text files through one block channel, and
// the file-name operations the rest of the editor shares.
//
// A file's lines end in LF or CR LF; a buffer writes them back the way its file had them (the
// first line end read decides). Lines are byte strings: NUL bytes and lone CRs are text. A line
// longer than LINE_MAX_LENGTH is cut into lines of that length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/buffer.h"
#include "text/line.h"

namespace ko {

constexpr size_t BUFFER_NAME_MAX = 80;  // a buffer name made from a file name
// File-name replies and canonical names: the longest POSIX path and its terminator. A host with
// a shorter limit (Host::max_path) is held to its own.
constexpr size_t FILE_NAME_AREA = 4096;
// Files move through the channel in blocks of this size: large enough that a big file costs
// few host reads and writes (1 KB blocks made reading 100 MB twice as slow).
constexpr int FILE_BLOCK_SIZE = 65536;
constexpr int NUMBER_TEXT_AREA = 12;  // sign, ten digits, terminator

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
    Complete,  // the line ended
    InLine,    // the block ran out inside the line
    AfterCr,   // the block ran out right after a CR, which is held back until the next byte
};

struct FileChannel {
    int handle = -1;
    int direction = 0;  // FILE_WRITING, FILE_READING, 0 when closed
    uint8_t block[FILE_BLOCK_SIZE] = {};
    int position = 0;    // next byte to take from, or to fill in, the block
    int bytes_left = 0;  // reading: bytes of the block not yet taken
    int room_left = 0;   // writing: free bytes in the block
    ScanState scan_state = ScanState::Complete;
    bool crlf = false;                  // writing: lines end in CR LF
    LineEnd first_end = LineEnd::Host;  // reading: the first line end met, Host before any
    bool failed = false;                // writing: a block was written short
};

struct FileState {
    FileChannel channel;
    char number_text[NUMBER_TEXT_AREA] = {};
    uint8_t line_area[LINE_MAX_LENGTH] = {};  // the line being read
};
extern FileState files;

// Commands.
int save_buffer(int f, int n);
int read_file(int f, int n);
int insert_file(int f, int n);
int visit_file(int f, int n);
int write_file(int f, int n);

// Replaces the buffer's text with the file's lines and gives the buffer that file name. TRUE
// with "[New file]" when there is no such file; FALSE, and no file name, when the file cannot
// be read or was read only in part, so that saving cannot put the part over the whole.
int read_into_buffer(const char* name, BUFFER* b);
// Replaces the buffer's text with the text piped to the editor, leaving it without a file name.
int read_standard_input_into(BUFFER* b);
// The buffer that visits a file (a canonical name): the one that already has it ("[Old
// buffer]"), else a new one named after it, name<1> and on when that is taken, with the file read
// in. *result is TRUE, the read's result, or ABORT when no buffer could be made (then null).
BUFFER* visit_file_buffer(const char* name, int* result);
// Inserts the file's lines at dot in the current buffer; dot stays at the start of them.
int insert_file_at_dot(const char* name);
// Writes every line of the current buffer with the buffer's line end. A failed write leaves the
// old file as it was.
int write_current_buffer(const char* name);
// Used by the "file-name" builtin: a non-empty text is made canonical first (FALSE and nothing
// changes when it cannot be); an empty one leaves the buffer without a file.
int set_buffer_file_name(BUFFER* b, const char* text);

// The size of a file-name area on this host: the host's longest path and a terminator.
size_t file_name_area_size();
// The full, canonical form of a file name, into destination (size bytes with its terminator):
// absolute, "." and ".." resolved, never above the root. On a PC-style host also the drive
// letter, '/' for '\' and lower case after the colon. Null when the source is blank, the current
// directory is not to be had, or the result does not fit.
char* canonical_path(const char* source, char* destination, size_t size);
// The last path component, at most BUFFER_NAME_MAX characters; destination holds 81 bytes.
void buffer_name_for_file(char* destination, const char* path);
// Scanning back from the end: the last separator, or the position after the last ':' on a
// PC-style host; a separator that starts the path gives the position after it; else the start.
const char* path_last_separator(const char* path);
// The text after the last separator.
const char* path_base_name(const char* path);
// The first '.' of the last component, or the terminator when it has none.
const char* path_extension(const char* path);
// The path with its extension replaced by extension (which holds its dot); null, with
// destination empty, when that does not fit in size bytes.
char* path_with_extension(char* destination, const char* path, const char* extension, size_t size);
// The decimal text of n, in one shared area that the next call overwrites.
const char* long_to_text(int32_t n);
// A heap copy of text (freed with host().heap_free), or null.
char* string_duplicate(const char* text);

// The channel. Only one file is open at a time; file_report ends every whole-file operation.
int file_open_read(const char* name);              // FIO_SUCCESS, FIO_NOT_FOUND or FIO_UNREADABLE
int file_open_write(const char* name, bool crlf);  // FIO_SUCCESS or FIO_FAILED
// The next line, at most LINE_MAX_LENGTH bytes: *text points at it (in the block or in the line
// area) until the next read, *length is its length.
int file_read_line(const uint8_t** text, int* length);
int file_write_line(const uint8_t* text, int length);
int file_close();
// Closes the channel and shows "[%s %d line%s]" unless something failed: TRUE or FALSE.
int file_report(const char* verb, long count, int status);

// Start-up: names the first buffer after the command-line file and reads that file into it.
void read_command_line_file(const char* word);

}  // namespace ko
