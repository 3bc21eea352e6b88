// File commands and whole-file operations: reading a file into a buffer or at dot, writing a
// buffer, visiting files. A buffer writes its lines back the way its file had them (the first
// line end read decides).
#pragma once

#include "text/buffer.h"

namespace ko {

// Commands.
int save_buffer(int f, int n);
int read_file(int f, int n);
int insert_file(int f, int n);
int visit_file(int f, int n);
int write_file(int f, int n);
// Reads the current buffer's recovery file into it, marked changed, its file name kept.
int recover_file(int f, int n);
// Visits a file in the current window; the reply starts with the current buffer's directory.
int find_file(int f, int n);
// Writes the buffer to a file, which it then visits: it takes the file's name, and the buffer
// name a visit of the file would give.
int save_as(int f, int n);
// Asks about each changed buffer, its file named, whether to save it.
int save_some_buffers(int f, int n);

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

}  // namespace ko
