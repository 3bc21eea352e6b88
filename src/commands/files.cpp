#include "commands/files.h"

#include <algorithm>
#include <cstring>

#include "text/buffer.h"

namespace ko {

const char* path_last_separator(const char* path) {
    const char* end = path + std::strlen(path);
    for (const char* p = end; p > path;) {
        --p;
        if (*p == ':') return p + 1;
        if (*p == '/' || *p == '\\') return p == path ? p + 1 : p;
    }
    return path;
}

const char* path_base_name(const char* path) {
    const char* p = path_last_separator(path);
    return (*p == '/' || *p == '\\') ? p + 1 : p;
}

void buffer_name_for_file(char* destination, const char* path) {
    const char* base = path_base_name(path);
    size_t length = std::min(std::strlen(base), BUFFER_NAME_MAX);
    std::memcpy(destination, base, length);
    destination[length] = '\0';
}

void read_command_line_file(const char* word) {
    char name[BUFFER_NAME_MAX + 1];
    buffer_name_for_file(name, word);
    buffer_rename(current_buffer(), name);
}

}  // namespace ko
