// File names: the canonical form of a path, its parts, the buffer name made from it, on either
// path style of the host.
#pragma once

#include <cstddef>

namespace ko {

constexpr size_t BUFFER_NAME_MAX = 80;  // a buffer name made from a file name
// File-name replies and canonical names: the longest POSIX path and its terminator. A host with
// a shorter limit (Host::max_path) is held to its own.
constexpr size_t FILE_NAME_AREA = 4096;
// The size of a file-name area on this host: the host's longest path and a terminator.
size_t file_name_area_size();
// The full, canonical form of a file name, into destination (size bytes with its terminator):
// absolute, "." and ".." resolved, never above the root. On a PC-style host also the drive
// letter, '/' for '\' and lower case after the colon. Null when the source is blank, the current
// directory is not to be had, or the result does not fit.
char* canonical_path(const char* source, char* destination, size_t size);
// The last path component, at most BUFFER_NAME_MAX bytes of whole characters; destination holds
// 81 bytes.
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

}  // namespace ko
