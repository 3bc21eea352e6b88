#include "commands/recovery.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/message_line.h"
#include "base/result.h"
#include "commands/files.h"
#include "commands/paths.h"
#include "core/editor.h"
#include "core/macro.h"
#include "platform/host.h"

namespace ko {

RecoveryState recovery;

namespace {

constexpr int WRITE_BLOCK = 16384;
// A recovery file's name is the escaped path; one longer than this keeps its end and a hash.
constexpr size_t RECOVERY_NAME_MAX = 200;
constexpr size_t RECOVERY_NAME_KEPT = 150;
constexpr unsigned NEW_FILE_MODE = 0600;

bool is_set(const char* value) { return value && *value; }

// The buffer's text as its file would hold it, written to an open handle.
bool write_text(int handle, const BUFFER* b) {
    const bool crlf = b->line_end == LineEnd::CrLf ||
                      (b->line_end == LineEnd::Host && host().path_style() == PathStyle::Pc);
    uint8_t block[WRITE_BLOCK];
    size_t filled = 0;
    auto put = [&](const uint8_t* bytes, size_t count) {
        while (count > 0) {
            if (filled == sizeof block) {
                if (host().file_write(handle, block, filled) != static_cast<long>(filled))
                    return false;
                filled = 0;
            }
            const size_t chunk = std::min(count, sizeof block - filled);
            std::memcpy(block + filled, bytes, chunk);
            filled += chunk;
            bytes += chunk;
            count -= chunk;
        }
        return true;
    };
    static constexpr uint8_t line_end[] = {'\r', '\n'};
    for (const LINE* line = b->header->next; line != b->header; line = line->next) {
        if (!put(line->text, line->used)) return false;
        if (!(crlf ? put(line_end, 2) : put(line_end + 1, 1))) return false;
    }
    return filled == 0 || host().file_write(handle, block, filled) == static_cast<long>(filled);
}

// Creates a file that was not there, writes the text and closes it; false, with nothing left
// behind, when any of that fails.
bool write_new_file(const char* path, unsigned mode, const BUFFER* b) {
    const int handle = host().file_create_new(path, mode);
    if (handle < 0) return false;
    if (!write_text(handle, b)) {
        host().file_abandon(handle);
        return false;
    }
    if (host().file_close(handle)) return true;
    host().file_delete(path);
    return false;
}

// The first free name of base, base.1, base.2 ... that takes the text, into saved. False when
// the directory takes none of them.
bool save_beside(const char* base, unsigned mode, const BUFFER* b, char* saved, size_t size) {
    FileStatus status;
    for (int n = 0; n <= EMERGENCY_SUFFIXES; ++n) {
        const int length = n == 0 ? std::snprintf(saved, size, "%s", base)
                                  : std::snprintf(saved, size, "%s.%d", base, n);
        if (length < 0 || static_cast<size_t>(length) >= size) return false;
        if (host().file_status(saved, &status)) continue;  // taken
        return write_new_file(saved, mode, b);
    }
    return false;
}

// Allocates as little as it can: memory may be what ran out.
bool emergency_save(const BUFFER* b, char* saved, size_t size) {
    char base[FILE_NAME_AREA + 16];
    const char* file = b->file_name.text;
    FileStatus status;
    if (*file) {
        const unsigned mode = host().file_status(file, &status) ? status.mode : NEW_FILE_MODE;
        std::snprintf(base, sizeof base, "%s.save", file);
        if (save_beside(base, mode, b, saved, size)) return true;
    }
    std::string directory;
    if (host().current_directory(0, directory)) {
        std::snprintf(base, sizeof base, "%s/ko.save", directory.c_str());
        if (save_beside(base, NEW_FILE_MODE, b, saved, size)) return true;
    }
    const char* home = host().get_env("HOME");
    if (!is_set(home)) return false;
    std::snprintf(base, sizeof base, "%s/ko.save", home);
    return save_beside(base, NEW_FILE_MODE, b, saved, size);
}

// The directory of the recovery files, made (readable by the user alone) when make is set.
bool recovery_directory(std::string& directory, bool make) {
    const char* state = host().get_env("XDG_STATE_HOME");
    const char* home = host().get_env("HOME");
    std::string parents[3];
    int count = 0;
    // A relative XDG_STATE_HOME is to be ignored.
    if (is_set(state) && state[0] == '/') {
        parents[count++] = state;
    } else if (is_set(home)) {
        parents[count++] = std::string(home) + "/.local";
        parents[count++] = parents[0] + "/state";
    } else {
        return false;
    }
    directory = parents[count - 1] + "/ko";
    parents[count++] = directory;
    if (!make) return true;
    for (int i = 0; i < count; ++i)
        if (!host().make_directory(parents[i].c_str())) return false;
    return true;
}

// FNV-1a: a short, stable name for a path too long to spell out.
uint64_t path_hash(const char* path) {
    uint64_t hash = 14695981039346656037ull;
    for (const char* p = path; *p; ++p) {
        hash ^= static_cast<uint8_t>(*p);
        hash *= 1099511628211ull;
    }
    return hash;
}

// The full path in one name: '%' doubled, '/' as '%'.
std::string recovery_leaf(const char* path) {
    std::string leaf;
    for (const char* p = path; *p; ++p) {
        if (*p == '%') leaf += '%';
        leaf += *p == '/' ? '%' : *p;
    }
    if (leaf.size() <= RECOVERY_NAME_MAX) return leaf;
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(path_hash(path)));
    return leaf.substr(leaf.size() - RECOVERY_NAME_KEPT) + "-" + hash;
}

// Where the recovery file of a buffer's file is kept; false when the buffer has no file or there
// is no state directory (neither XDG_STATE_HOME nor HOME is set).
bool recovery_file_name(const BUFFER* b, std::string& path) {
    if (!b->file_name.text[0] || !recovery_directory(path, false)) return false;
    path += "/" + recovery_leaf(b->file_name.text);
    return true;
}

// Writes the buffer's recovery file now; false when it could not be written.
bool recovery_write(BUFFER* b) {
    std::string directory;
    std::string path;
    if (!recovery_file_name(b, path) || !recovery_directory(directory, true)) return false;
    // Written aside and renamed, so that a crash while writing keeps the last one whole.
    const std::string fresh = path + ".new";
    host().file_delete(fresh.c_str());  // left by a crash
    if (!write_new_file(fresh.c_str(), NEW_FILE_MODE, b)) return false;
    if (!host().file_rename(fresh.c_str(), path.c_str())) {
        host().file_delete(fresh.c_str());
        return false;
    }
    b->recovery_due = false;
    return true;
}

bool wants_recovery(const BUFFER* b) {
    return (b->flags & BF_CHANGED) && !(b->flags & BF_DISPOSABLE) && b->file_name.text[0];
}

// Best effort: a recovery file that cannot be written now is tried again at the next pause, and
// never keeps the next key from being read.
void write_due_recovery_files() {
    recovery.keys = 0;
    for (BUFFER* b = buffers.buffer_list; b; b = b->next) {
        if (!b->recovery_due || !wants_recovery(b)) continue;
        try {
            recovery_write(b);
        } catch (const std::bad_alloc&) {
        }
    }
}

}  // namespace

void emergency_save_buffers() {
    // The editor is ending: all it can do without makes room for the text.
    free_spare_memory();
    for (const BUFFER* b = buffers.buffer_list; b; b = b->next) {
        if (!(b->flags & BF_CHANGED) || (b->flags & BF_DISPOSABLE)) continue;
        char saved[FILE_NAME_AREA + 16];
        bool ok = false;
        try {
            ok = emergency_save(b, saved, sizeof saved);
        } catch (const std::bad_alloc&) {
        }
        char line[sizeof saved + 128];
        if (ok) {
            std::snprintf(line, sizeof line, "ko: buffer %s saved in %s", b->name.text, saved);
        } else {
            std::snprintf(line, sizeof line, "ko: buffer %s could not be saved", b->name.text);
        }
        host().report(line);
    }
}

void recovery_before_key() {
    // A macro plays its keys at once: no pause to wait for, and nothing typed.
    if (macro.mode == MACRO_PLAYING) return;
    bool due = false;
    for (const BUFFER* b = buffers.buffer_list; b && !due; b = b->next)
        due = b->recovery_due && wants_recovery(b);
    if (!due) {
        recovery.keys = 0;
        return;
    }
    if (++recovery.keys >= RECOVERY_KEYS) {
        if (!host().key_waiting()) write_due_recovery_files();
        return;
    }
    if (!host().wait_for_key(RECOVERY_IDLE_MS)) write_due_recovery_files();
}

void recovery_forget(BUFFER* b) {
    b->recovery_due = false;
    std::string path;
    if (recovery_file_name(b, path)) host().file_delete(path.c_str());
}

void recovery_forget_all() {
    for (BUFFER* b = buffers.buffer_list; b; b = b->next) recovery_forget(b);
}

bool recovery_is_newer(const BUFFER* b) {
    std::string path;
    FileStatus recovered;
    if (!recovery_file_name(b, path) || !host().file_status(path.c_str(), &recovered)) return false;
    FileStatus file;
    return !host().file_status(b->file_name.text, &file) ||
           recovered.modified_ns > file.modified_ns;
}

int recover_file(int, int) {
    BUFFER* b = current_buffer();
    std::string path;
    FileStatus status;
    if (!recovery_file_name(b, path) || !host().file_status(path.c_str(), &status)) {
        msg_write("No recovery file for buffer %s", b->name.text);
        return FALSE;
    }
    char name[FILE_NAME_AREA];
    std::snprintf(name, sizeof name, "%s", b->file_name.text);
    const DiskStamp disk = b->disk;
    const int s = read_into_buffer(path.c_str(), b);
    // Read only in part, the buffer keeps no file name: saving it must not cut the file short.
    if (s != TRUE) return s;
    if (!dstr_set(&b->file_name, name)) {
        msg_write("Cannot allocate %d bytes", static_cast<int>(std::strlen(name) + 1));
        return FALSE;
    }
    b->disk = disk;
    buffer_modified(b, true, TRUE);
    msg_write("[Recovered: look it over and save it]");
    return TRUE;
}

}  // namespace ko
