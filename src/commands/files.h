// File commands and file I/O: reading and writing text files through one block channel, and
// the file-name operations the rest of the editor shares.
#pragma once

#include <cstddef>

namespace ko {

constexpr size_t BUFFER_NAME_MAX = 80;  // a buffer name made from a file name

const char* path_last_separator(const char* path);
const char* path_base_name(const char* path);
// The last path component, at most BUFFER_NAME_MAX characters; destination holds 81 bytes.
void buffer_name_for_file(char* destination, const char* path);
// Start-up: names the first buffer after the command-line file.
void read_command_line_file(const char* word);

}  // namespace ko
