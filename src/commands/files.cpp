#include "commands/files.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/message_line.h"
#include "commands/buffer_commands.h"
#include "core/editor.h"
#include "core/prompt.h"
#include "base/result.h"
#include "platform/host.h"
#include "text/window.h"

namespace ko {

FileState files;

namespace {

bool pc_paths() { return host().path_style() == PathStyle::Pc; }

bool is_separator(char c, bool pc) { return c == '/' || (pc && c == '\\'); }

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A file-name area filled from the front; past its end it only remembers that it overflowed.
struct PathWriter {
    char* area;
    size_t size;
    size_t length = 0;
    bool overflow = false;

    void put(char c) {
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
        size_t cut = length - 1;
        while (cut > root && area[cut - 1] != '/') --cut;
        length = std::max(cut, root + 1);
    }
};

void copy_name(char* area, const char* name) {
    const size_t length = std::min(std::strlen(name), FILE_NAME_AREA - 1);
    std::memcpy(area, name, length);
    area[length] = '\0';
}

bool host_writes_crlf() { return pc_paths(); }

bool writes_crlf(const BUFFER* b) {
    return b->line_end == LineEnd::CrLf || (b->line_end == LineEnd::Host && host_writes_crlf());
}

// Every field but the block, which is filled before it is read.
void open_channel(int handle, int direction) {
    FileChannel& ch = files.channel;
    ch.handle = handle;
    ch.direction = direction;
    ch.position = 0;
    ch.bytes_left = 0;
    ch.room_left = FILE_BLOCK_SIZE;
    ch.scan_state = ScanState::Complete;
    ch.crlf = false;
    ch.first_end = LineEnd::Host;
    ch.failed = false;
}

void note_line_end(LineEnd end) {
    if (files.channel.first_end == LineEnd::Host) files.channel.first_end = end;
}

// Writes the filled part of the block; false after "Write I/O error".
bool flush_block() {
    FileChannel& ch = files.channel;
    const long filled = FILE_BLOCK_SIZE - ch.room_left;
    ch.position = 0;
    ch.room_left = FILE_BLOCK_SIZE;
    if (filled == 0) return true;
    if (host().file_write(ch.handle, ch.block, static_cast<size_t>(filled)) != filled) {
        ch.failed = true;
        msg_write("Write I/O error");
        return false;
    }
    return true;
}

bool put_bytes(const uint8_t* bytes, int count) {
    FileChannel& ch = files.channel;
    while (count > 0) {
        const int chunk = std::min(count, ch.room_left);
        std::memcpy(ch.block + ch.position, bytes, chunk);
        ch.position += chunk;
        ch.room_left -= chunk;
        bytes += chunk;
        count -= chunk;
        if (ch.room_left == 0 && !flush_block()) return false;
    }
    return true;
}

// The prompt of the four commands that ask for a file name.
int ask_file_name(const char* prompt, char* area) {
    return prompt_reply(prompt, area, static_cast<int>(file_name_area_size()), 0, 0);
}

// Puts the detached lines first..last into the current buffer at dot, the text before dot
// joined to the first of them; dot ends at the start of the inserted text.
int link_lines_at_dot(LINE* first, LINE* last) {
    WINDOW* cw = current_window();
    BUFFER* b = current_buffer();
    LINE* at = cw->dot.line;
    const int offset = cw->dot.offset;
    if (at == b->header) {
        first->prev = at->prev;
        at->prev->next = first;
        last->next = at;
        at->prev = last;
        cw->dot = {first, 0};
        mark_changed(WIN_ALL);
        return TRUE;
    }
    if (split_line() != TRUE) return FALSE;
    LINE* head = at->prev;  // the text before dot
    head->next = first;
    first->prev = head;
    last->next = at;
    at->prev = last;
    LINE* after_first = first->next;
    if (join_lines(head, first) != TRUE) {
        cw->dot = {first, 0};
        return FALSE;
    }
    cw->dot = {after_first->prev, offset};
    return TRUE;
}

void free_detached(LINE* first) {
    while (first) {
        LINE* next = first->next;
        line_free(first);
        first = next;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Names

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
        if (!host().current_directory(pc ? letter - 'A' + 1 : 0, directory)) return nullptr;
        const char* d = directory.c_str();
        if (pc) {
            // DOS leaves the root out of a drive's directory; a host may put it in.
            out.put('/');
            while (*d == '\\' || *d == '/') ++d;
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
        if (source[0] == '.' && source[1] == '.' && (!source[2] || is_separator(source[2], pc))) {
            out.drop_component(root);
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
    return is_separator(*p, pc_paths()) ? p + 1 : p;
}

void buffer_name_for_file(char* destination, const char* path) {
    const char* base = path_base_name(path);
    const size_t length = std::min(std::strlen(base), BUFFER_NAME_MAX);
    std::memcpy(destination, base, length);
    destination[length] = '\0';
}

const char* path_extension(const char* path) {
    const char* p = path_last_separator(path);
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
    std::memmove(destination, path, stem);
    std::memcpy(destination + stem, extension, tail + 1);
    return destination;
}

const char* long_to_text(int32_t n) {
    char* end = files.number_text + NUMBER_TEXT_AREA - 1;
    char* p = end;
    *p = '\0';
    // Through unsigned, so that the most negative number has its digits too.
    uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (n < 0) *--p = '-';
    return p;
}

char* string_duplicate(const char* text) {
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(host().heap_alloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// The channel

int file_open_read(const char* name) {
    if (!*name) return FIO_NOT_FOUND;
    OpenError error = OpenError::None;
    const int handle = host().file_open_read(name, &error);
    if (handle < 0) return error == OpenError::NotFound ? FIO_NOT_FOUND : FIO_UNREADABLE;
    open_channel(handle, FILE_READING);
    return FIO_SUCCESS;
}

int file_open_write(const char* name, bool crlf) {
    if (!*name) return FIO_FAILED;
    const int handle = host().file_create(name);
    if (handle < 0) return FIO_FAILED;
    open_channel(handle, FILE_WRITING);
    files.channel.crlf = crlf;
    return FIO_SUCCESS;
}

int file_read_line(const uint8_t** text, int* length) {
    FileChannel& ch = files.channel;
    uint8_t* area = files.line_area;
    constexpr int size = LINE_MAX_LENGTH;
    *text = area;
    int n = 0;
    for (;;) {
        if (ch.bytes_left == 0) {
            const long got = host().file_read(ch.handle, ch.block, FILE_BLOCK_SIZE);
            if (got < 0) {
                // Not the end of the file: what was read is only part of it.
                msg_write("Read I/O error");
                *length = n;
                return FIO_FAILED;
            }
            ch.position = 0;
            ch.bytes_left = static_cast<int>(got);
            if (got == 0) {
                // A CR that ends the file is text: only CR LF is a line end.
                if (ch.scan_state == ScanState::AfterCr && n < size) {
                    area[n++] = '\r';
                    ch.scan_state = ScanState::Complete;
                }
                *length = n;
                return n > 0 || ch.scan_state == ScanState::AfterCr ? FIO_SUCCESS : FIO_END;
            }
        }
        const uint8_t* start = ch.block + ch.position;
        if (ch.scan_state == ScanState::AfterCr) {
            if (start[0] == '\n') {
                ++ch.position;
                --ch.bytes_left;
                ch.scan_state = ScanState::Complete;
                note_line_end(LineEnd::CrLf);
                *length = n;
                return FIO_SUCCESS;
            }
            if (n == size) {  // the held CR starts the next piece
                *length = n;
                return FIO_SUCCESS;
            }
            area[n++] = '\r';
            ch.scan_state = ScanState::InLine;
        }

        const auto* lf = static_cast<const uint8_t*>(std::memchr(start, '\n', ch.bytes_left));
        const int before_lf = lf ? static_cast<int>(lf - start) : ch.bytes_left;
        int used = before_lf;  // bytes of the line in this block
        bool crlf = false;
        bool hold_cr = false;
        if (lf && used > 0 && start[used - 1] == '\r') {
            --used;
            crlf = true;
        } else if (!lf && start[used - 1] == '\r') {
            --used;
            hold_cr = true;
        }
        const int room = size - n;
        if (used > room) {
            // Too long for a line: cut it here and go on with the rest as the next line.
            std::memcpy(area + n, start, room);
            ch.position += room;
            ch.bytes_left -= room;
            ch.scan_state = ScanState::InLine;
            *length = size;
            return FIO_SUCCESS;
        }
        if (lf && n == 0) {
            *text = start;  // the whole line is in the block: no copy
        } else {
            std::memcpy(area + n, start, used);
        }
        n += used;
        if (lf) {
            const int taken = before_lf + 1;
            ch.position += taken;
            ch.bytes_left -= taken;
            ch.scan_state = ScanState::Complete;
            note_line_end(crlf ? LineEnd::CrLf : LineEnd::Lf);
            *length = n;
            return FIO_SUCCESS;
        }
        ch.position += ch.bytes_left;
        ch.bytes_left = 0;
        ch.scan_state = hold_cr ? ScanState::AfterCr : ScanState::InLine;
    }
}

int file_write_line(const uint8_t* text, int length) {
    static constexpr uint8_t crlf[] = {'\r', '\n'};
    FileChannel& ch = files.channel;
    if (!put_bytes(text, length)) return FIO_FAILED;
    if (!(ch.crlf ? put_bytes(crlf, 2) : put_bytes(crlf + 1, 1))) return FIO_FAILED;
    return FIO_SUCCESS;
}

int file_close() {
    FileChannel& ch = files.channel;
    const int direction = ch.direction;
    const int handle = ch.handle;
    if (direction == 0) return FIO_SUCCESS;
    // A created file that failed is dropped, so the old file stays whole.
    const bool dropped = direction == FILE_WRITING && (ch.failed || !flush_block());
    ch.direction = 0;
    ch.handle = -1;
    if (dropped) {
        host().file_abandon(handle);
        return FIO_FAILED;
    }
    if (!host().file_close(handle)) {
        msg_write("Error closing file");
        return FIO_FAILED;
    }
    return FIO_SUCCESS;
}

int file_report(const char* verb, long count, int status) {
    if (file_close() != FIO_SUCCESS) return FALSE;
    if (status == FIO_FAILED) return FALSE;
    // The count as text: a file's lines can be more than a 16-bit %d shows.
    msg_write("[%s %s line%s]", verb, long_to_text(static_cast<int32_t>(count)),
              count >= 2 ? "s" : "");
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Whole files

int read_into_buffer(const char* name, BUFFER* b) {
    char path[FILE_NAME_AREA];
    copy_name(path, name);  // the name may be the buffer's own file name
    int s = buffer_discard(b);
    if (s != TRUE) return s;
    b->flags &= ~BF_CHANGED;
    b->line_end = LineEnd::Host;
    if (!dstr_set(&b->file_name, path)) {
        msg_write("Cannot allocate %d bytes", static_cast<int>(std::strlen(path) + 1));
        windows_to_top(b, false);
        return FALSE;
    }

    const int opened = file_open_read(path);
    if (opened != FIO_SUCCESS) {
        windows_to_top(b, false);
        if (opened == FIO_NOT_FOUND) {
            msg_write("[New file]");
            return TRUE;
        }
        // Not a new file: saving an empty buffer under its name would replace it.
        dstr_set(&b->file_name, "");
        msg_write("Cannot read %s", path);
        return FALSE;
    }

    msg_write("[Reading file]");
    long count = 0;
    int status;
    for (;;) {
        const uint8_t* text;
        int length;
        status = file_read_line(&text, &length);
        if (status != FIO_SUCCESS) break;
        if (buffer_append_bytes(text, length, b) != TRUE) {
            status = FIO_FAILED;
            break;
        }
        ++count;
    }
    b->line_end = files.channel.first_end;
    // Part of a file: saving it under the file's name would cut the file short.
    if (status == FIO_FAILED) dstr_set(&b->file_name, "");
    windows_to_top(b, false);
    return file_report("Read", count, status);
}

int insert_file_at_dot(const char* name) {
    const int opened = file_open_read(name);
    if (opened == FIO_NOT_FOUND) {
        msg_write("%s not found.", name);
        return FALSE;
    }
    if (opened == FIO_UNREADABLE) {
        msg_write("Cannot read %s", name);
        return FALSE;
    }
    msg_write("[Inserting file]");
    LINE* first = nullptr;
    LINE* last = nullptr;
    long count = 0;
    int status;
    for (;;) {
        const uint8_t* text;
        int length;
        status = file_read_line(&text, &length);
        if (status != FIO_SUCCESS) break;
        LINE* line = line_alloc(length, false);
        if (!line) {
            status = FIO_FAILED;
            break;
        }
        std::memcpy(line->text, text, length);
        line->next = nullptr;
        line->prev = last;
        if (last) {
            last->next = line;
        } else {
            first = line;
        }
        last = line;
        ++count;
    }
    // Lines read before a failure are kept, as every edit keeps what it has done.
    if (first && link_lines_at_dot(first, last) != TRUE) {
        if (!first->prev) free_detached(first);
        status = FIO_FAILED;
    }
    return file_report("Inserted", count, status);
}

int write_current_buffer(const char* name) {
    BUFFER* b = current_buffer();
    if (file_open_write(name, writes_crlf(b)) != FIO_SUCCESS) {
        msg_write("Cannot open file for writing");
        return FALSE;
    }
    msg_write("[Writing file]");
    long count = 0;
    int status = FIO_SUCCESS;
    for (LINE* line = b->header->next; line != b->header; line = line->next) {
        status = file_write_line(line->text, line->used);
        if (status != FIO_SUCCESS) break;
        ++count;
    }
    return file_report("Wrote", count, status);
}

int set_buffer_file_name(BUFFER* b, const char* text) {
    char canonical[FILE_NAME_AREA];
    const char* name = "";
    if (*text) {
        if (!canonical_path(text, canonical, file_name_area_size())) return FALSE;
        name = canonical;
    }
    if (!dstr_set(&b->file_name, name)) return FALSE;
    for (WINDOW* w = windows.window_list; w; w = w->next)
        if (w->buffer == b) w->flags |= WIN_MODE;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Commands

int save_buffer(int, int) {
    BUFFER* b = current_buffer();
    if (!(b->flags & BF_CHANGED)) return TRUE;
    if (!b->file_name.text[0]) {
        msg_write("No file name for buffer %s.", b->name.text);
        return FALSE;
    }
    const int s = write_current_buffer(b->file_name.text);
    if (s == TRUE) buffer_modified(b, true, FALSE);
    return s;
}

namespace {

// Asks for a file and makes the reply canonical; an empty reply names the current buffer's own
// file. TRUE with the name in name, FALSE when it cannot be made canonical, or ABORT.
int ask_canonical_name(const char* prompt, char* name) {
    char reply[FILE_NAME_AREA];
    int s = ask_file_name(prompt, reply);
    if (s == ABORT) return ABORT;
    if (s == FALSE) {
        copy_name(name, current_buffer()->file_name.text);
        return TRUE;
    }
    return canonical_path(reply, name, file_name_area_size()) ? TRUE : FALSE;
}

}  // namespace

int read_file(int, int) {
    char name[FILE_NAME_AREA];
    int s = ask_canonical_name("Read file: ", name);
    return s == TRUE ? read_into_buffer(name, current_buffer()) : s;
}

int insert_file(int, int) {
    char name[FILE_NAME_AREA];
    int s = ask_canonical_name("Insert file: ", name);
    return s == TRUE ? insert_file_at_dot(name) : s;
}

int visit_file(int, int) {
    char reply[FILE_NAME_AREA];
    int s = ask_file_name("Visit file: ", reply);
    if (s != TRUE) return s;
    char name[FILE_NAME_AREA];
    if (!canonical_path(reply, name, file_name_area_size())) return FALSE;

    for (BUFFER* b = buffers.buffer_list; b; b = b->next) {
        if (std::strcmp(b->file_name.text, name) == 0) {
            msg_write("[Old buffer]");
            return popup_buffer(b, true);
        }
    }

    char base[BUFFER_NAME_MAX + 1];
    buffer_name_for_file(base, name);
    char candidate[BUFFER_NAME_MAX + NUMBER_TEXT_AREA + 2];
    std::strcpy(candidate, base);
    for (int32_t n = 1; buffer_find(candidate, false, 0); ++n) {
        char* p = candidate + std::strlen(base);
        *p++ = '<';
        const char* digits = long_to_text(n);
        const size_t length = std::strlen(digits);
        std::memcpy(p, digits, length);
        p[length] = '>';
        p[length + 1] = '\0';
    }
    BUFFER* b = buffer_find_or_create(candidate, 0);
    if (!b) {
        msg_write("Cannot create buffer");
        return ABORT;
    }
    s = read_into_buffer(name, b);
    if (s != TRUE) return s;
    return popup_buffer(b, true);
}

int write_file(int, int) {
    char reply[FILE_NAME_AREA];
    int s = ask_file_name("Write file: ", reply);
    if (s == ABORT) return ABORT;
    BUFFER* b = current_buffer();
    if (s == FALSE) {
        if (!b->file_name.text[0]) return FALSE;
        copy_name(reply, b->file_name.text);
    }
    s = write_current_buffer(reply);
    if (s == TRUE) buffer_modified(b, true, FALSE);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Start-up

void read_command_line_file(const char* word) {
    char name[BUFFER_NAME_MAX + 1];
    buffer_name_for_file(name, word);
    buffer_rename(current_buffer(), name);
    char path[FILE_NAME_AREA];
    if (canonical_path(word, path, file_name_area_size())) read_into_buffer(path, current_buffer());
}

}  // namespace ko
