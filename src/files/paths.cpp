/*
 * Builds canonical paths and takes paths apart, with the host's path style deciding what separates
 * components. canonical_path makes one pass from the source into a bounded writer: the drive, the
 * current directory when the name is relative, then the components, where ".." cuts back what is
 * already written. The functions for the parts of a path rest on path_last_separator, whose result
 * may be a separator or the position after one.
 */
#include "files/paths.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/utf8.h"
#include "platform/host.h"

namespace ko {

namespace {

bool pc_paths() { return host().path_style() == PathStyle::PC; }

bool is_separator(char c, bool pc) { return c == '/' || (pc && c == '\\'); }

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A file-name area filled from the front; past its end it only remembers that it overflowed.
struct PathWriter {
    char* area;
    size_t size;
    size_t length = 0;
    bool overflow = false;

    void put(char c) {
        // One byte stays free for the terminator: an area of 10 takes 9 characters. The flag stays
        // set even if drop_component makes room later, as characters are already lost.
        if (length + 1 >= size) {
            overflow = true;
            return;
        }
        area[length++] = c;
    }
    void put_text(const char* text) {
        while (*text) put(*text++);
    }
    char last() const { return length ? area[length - 1] : '\0'; }
    // Takes away the last directory component and its slash, never the root slash at root.
    void drop_component(size_t root) {
        if (length <= root + 1) return;
        // Starts before the trailing slash: with root 0, "/a/b/" is cut from 5 to 3, leaving
        // "/a/".
        size_t cut = length - 1;
        while (cut > root && area[cut - 1] != '/') --cut;
        length = std::max(cut, root + 1);
    }
};

}  // namespace

size_t file_name_area_size() { return std::min(FILE_NAME_AREA, host().max_path() + 1); }

char* canonical_path(const char* source, char* destination, size_t size) {
    if (size == 0) return nullptr;
    destination[0] = '\0';
    const bool pc = pc_paths();
    while (is_blank(*source)) ++source;
    if (!*source) return nullptr;

    PathWriter out{destination, size};
    size_t root = 0;  // where the root slash goes
    char letter = 0;
    if (pc) {
        if (source[1] == ':') {
            letter = source[0] >= 'a' && source[0] <= 'z' ? source[0] - 0x20 : source[0];
            source += 2;
        } else {
            const int drive = host().current_drive();
            if (drive < 0) return nullptr;
            letter = static_cast<char>('A' + drive);
        }
        out.put(letter);
        out.put(':');
        root = 2;
    }

    if (*source && !is_separator(*source, pc)) {
        std::string directory;
        // Drives count from 1 here but from 0 in current_drive: 'C' asks for 3.
        if (!host().current_directory(pc ? letter - 'A' + 1 : 0, directory)) return nullptr;
        const char* d = directory.c_str();
        if (pc) {
            // DOS leaves the root out of a drive's directory; a host may put it in.
            out.put('/');
            while (*d == '\\' || *d == '/') ++d;
            // At the drive's root nothing is left, and the slash already written is enough.
            if (*d) {
                for (; *d; ++d) out.put(*d == '\\' ? '/' : *d);
                out.put('/');
            }
        } else {
            if (*d != '/') out.put('/');
            out.put_text(d);
            if (out.last() != '/') out.put('/');
        }
    }

    bool dropped = false;  // the last component was "." or ".."
    while (*source) {
        if (source[0] == '.' && is_separator(source[1], pc)) {
            source += 2;
            dropped = true;
            continue;
        }
        // Each turn starts at a component, so the dots in "a..b" stay text.
        if (source[0] == '.' && source[1] == '.' && (!source[2] || is_separator(source[2], pc))) {
            out.drop_component(root);
            // At the end of the name a third step would pass the terminator.
            source += source[2] ? 3 : 2;
            dropped = true;
            continue;
        }
        dropped = false;
        // "a//b" is "a/b" to POSIX, and "a//.." its parent.
        if (!pc && *source == '/' && out.last() == '/') {
            ++source;
            continue;
        }
        while (*source && !is_separator(*source, pc)) out.put(*source++);
        if (*source) {
            out.put('/');
            ++source;
        }
    }
    // "/a/b/.." has left "/a/" and becomes "/a", while "/a/.." keeps its root slash. A slash typed
    // after a name, as in "/a/", also stays.
    if (dropped && out.length > root + 1 && out.last() == '/') --out.length;

    if (out.overflow) {
        destination[0] = '\0';
        return nullptr;
    }
    destination[out.length] = '\0';
    if (pc) {
        for (char* p = destination + root; *p; ++p)
            if (*p >= 'A' && *p <= 'Z') *p += 0x20;
    }
    return destination;
}

const char* path_last_separator(const char* path) {
    const bool pc = pc_paths();
    for (const char* p = path + std::strlen(path); p > path;) {
        --p;
        if (pc && *p == ':') return p + 1;
        if (is_separator(*p, pc)) return p == path ? p + 1 : p;
    }
    return path;
}

const char* path_base_name(const char* path) {
    const char* p = path_last_separator(path);
    // For "/a" or, on a PC-style host, "c:a", p is already at the "a", so nothing is skipped.
    return is_separator(*p, pc_paths()) ? p + 1 : p;
}

void buffer_name_for_file(char* destination, const char* path) {
    const char* base = path_base_name(path);
    const size_t whole = std::strlen(base);
    // A plain cut at the limit could split a UTF-8 character.
    const auto length = static_cast<size_t>(
        char_boundary_before(reinterpret_cast<const uint8_t*>(base), static_cast<int>(whole),
                             static_cast<int>(std::min(whole, BUFFER_NAME_MAX))));
    std::memcpy(destination, base, length);
    destination[length] = '\0';
}

const char* path_extension(const char* path) {
    const char* p = path_last_separator(path);
    // Searching from the last component ignores dots in directories: "/a.d/b" has no extension,
    // and "x.tar.gz" gives ".tar.gz".
    const char* dot = std::strchr(p, '.');
    return dot ? dot : p + std::strlen(p);
}

char* path_with_extension(char* destination, const char* path, const char* extension, size_t size) {
    const size_t stem = static_cast<size_t>(path_extension(path) - path);
    const size_t tail = std::strlen(extension);
    if (stem + tail + 1 > size) {
        if (size) destination[0] = '\0';
        return nullptr;
    }
    // memmove allows destination to be path itself; extension must not overlap the bytes written.
    // Its terminator is copied with it.
    std::memmove(destination, path, stem);
    std::memcpy(destination + stem, extension, tail + 1);
    return destination;
}

}  // namespace ko
