#include "files/recovery.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_line.h"
#include "base/result.h"
#include "base/visible_text.h"
#include "files/paths.h"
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
    const bool crlf = b->line_end == LineEnd::CR_LF ||
                      (b->line_end == LineEnd::HOST && host().path_style() == PathStyle::PC);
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

// The directory of the recovery files, under XDG_STATE_HOME, else HOME; a relative one is
// ignored, as the text would land wherever the editor was started. With make it is made
// (readable by the user alone), its parents too. False when there is none: the reason in *why,
// empty when neither variable is set.
bool recovery_directory(std::string& directory, bool make, std::string* why) {
    why->clear();
    const char* state = host().get_env("XDG_STATE_HOME");
    const char* home = host().get_env("HOME");
    std::string parents[3];
    int count = 0;
    if (is_set(state) && state[0] == '/') {
        parents[count++] = state;
    } else if (is_set(home) && home[0] == '/') {
        parents[count++] = std::string(home) + "/.local";
        parents[count++] = parents[0] + "/state";
    } else {
        return false;
    }
    directory = parents[count - 1] + "/ko";
    parents[count++] = directory;
    for (int i = 0; make && i < count; ++i) {
        if (!host().make_directory(parents[i].c_str())) {
            *why = parents[i] + ": " + host().file_error();
            return false;
        }
    }
    // Anyone else who can write there could plant a file that looks like the user's work, or
    // read what the user types.
    FileStatus status;
    if (!host().file_status(directory.c_str(), &status)) return false;
    if (!status.directory) {
        *why = directory + " is not a directory";
    } else if (!status.owned) {
        *why = directory + " belongs to another user";
    } else if (status.mode & 022) {
        *why = directory + " is writable by others";
    }
    return why->empty();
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

// The names in the recovery directory. An editor's lock is "lock-" and its tag; the recovery
// file it keeps for a file is the leaf of the file's path, '#' and the tag; it is written as
// that and ".new", then renamed.
constexpr char LOCK_PREFIX[] = "lock-";
constexpr char FRESH_SUFFIX[] = ".new";
constexpr size_t LOCK_PREFIX_SIZE = sizeof LOCK_PREFIX - 1;
constexpr size_t FRESH_SUFFIX_SIZE = sizeof FRESH_SUFFIX - 1;

bool is_tag(std::string_view text) {
    if (text.size() != RECOVERY_TAG_SIZE) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// A directory entry as a recovery file: the leaf of its file's path and its editor's tag,
// parts of the entry's name.
struct RecoveryName {
    std::string_view leaf;
    std::string_view tag;
    bool fresh = false;  // the ".new" being written
};

bool parse_recovery_name(std::string_view name, RecoveryName* parsed) {
    parsed->fresh = name.size() > FRESH_SUFFIX_SIZE &&
                    name.substr(name.size() - FRESH_SUFFIX_SIZE) == FRESH_SUFFIX;
    if (parsed->fresh) name.remove_suffix(FRESH_SUFFIX_SIZE);
    if (name.size() < RECOVERY_TAG_SIZE + 2 || name[name.size() - RECOVERY_TAG_SIZE - 1] != '#')
        return false;
    parsed->tag = name.substr(name.size() - RECOVERY_TAG_SIZE);
    parsed->leaf = name.substr(0, name.size() - RECOVERY_TAG_SIZE - 1);
    return is_tag(parsed->tag);
}

// The tag of a directory entry that is an editor's lock, else empty.
std::string_view lock_tag(std::string_view name) {
    if (name.substr(0, LOCK_PREFIX_SIZE) != LOCK_PREFIX) return {};
    name.remove_prefix(LOCK_PREFIX_SIZE);
    return is_tag(name) ? name : std::string_view{};
}

std::string lock_path(const std::string& directory, std::string_view tag) {
    return directory + "/" + LOCK_PREFIX + std::string(tag);
}

// The editor whose tag this is still runs.
bool tag_live(const std::string& directory, std::string_view tag) {
    return tag == recovery.tag || host().lock_held(lock_path(directory, tag).c_str());
}

// What dead editors left that no one needs: their ".new" files, half written, and their locks
// once no recovery file of theirs is left.
void remove_dead_leftovers(const std::string& directory) {
    std::vector<DirectoryEntry> entries;
    if (!host().list_directory(directory.c_str(), &entries)) return;
    std::vector<std::string_view> tags_in_use;
    for (const DirectoryEntry& entry : entries) {
        RecoveryName name;
        if (!parse_recovery_name(entry.name, &name)) continue;
        if (!name.fresh) {
            tags_in_use.push_back(name.tag);
        } else if (!tag_live(directory, name.tag)) {
            host().file_delete((directory + "/" + entry.name).c_str());
        }
    }
    for (const DirectoryEntry& entry : entries) {
        const std::string_view tag = lock_tag(entry.name);
        if (tag.empty() || tag == recovery.tag) continue;
        if (std::find(tags_in_use.begin(), tags_in_use.end(), tag) == tags_in_use.end())
            host().file_delete_unlocked((directory + "/" + entry.name).c_str());
    }
}

// Another editor's recovery file for a file.
struct OtherRecovery {
    std::string path;
    int64_t modified_ns = 0;
    bool live = false;  // its editor still runs
};

// Says why the recovery directory is not used, or a recovery file was not written: once, unless
// always.
void report(const char* format, const std::string& why, bool always = false) {
    if (why.empty() || (recovery.reported && !always)) return;
    recovery.reported = true;
    msg_write(format, why.c_str());
}

// The recovery files that other editors keep for the buffer's file. False, after saying why
// (once, unless always), when the directory may not be trusted.
bool other_recovery_files(const BUFFER* b, std::vector<OtherRecovery>& found, bool always = false) {
    std::string directory;
    std::string why;
    if (!b->file_name.text[0]) return true;
    if (!recovery_directory(directory, false, &why)) {
        report("Recovery files not read: %s", why, always);
        return why.empty();
    }
    std::vector<DirectoryEntry> entries;
    if (!host().list_directory(directory.c_str(), &entries)) return true;
    const std::string leaf = recovery_leaf(b->file_name.text);
    for (const DirectoryEntry& entry : entries) {
        RecoveryName name;
        if (!parse_recovery_name(entry.name, &name) || name.fresh || name.leaf != leaf ||
            name.tag == recovery.tag)
            continue;
        OtherRecovery other;
        other.path = directory + "/" + entry.name;
        FileStatus status;
        if (!host().file_status(other.path.c_str(), &status)) continue;
        other.modified_ns = status.modified_ns;
        other.live = tag_live(directory, name.tag);
        found.push_back(std::move(other));
    }
    return true;
}

// The newest recovery file of an editor that has ended, or null.
const OtherRecovery* newest_left(const std::vector<OtherRecovery>& found) {
    const OtherRecovery* newest = nullptr;
    for (const OtherRecovery& other : found)
        if (!other.live && (!newest || other.modified_ns > newest->modified_ns)) newest = &other;
    return newest;
}

// Where this editor keeps the recovery file of a buffer's file, once it has a tag; false when
// the buffer has no file or there is no state directory.
bool own_recovery_file(const BUFFER* b, const std::string& directory, std::string& path) {
    if (!b->file_name.text[0] || recovery.tag[0] == '\0') return false;
    path = directory + "/" + recovery_leaf(b->file_name.text) + "#" + recovery.tag;
    return true;
}

// The lock that makes this editor's recovery files its own, taken before the first is written;
// what dead editors left that no one needs goes then.
bool hold_lock(const std::string& directory) {
    if (recovery.lock >= 0) return true;
    std::string name;
    const int lock = host().lock_create((directory + "/" + LOCK_PREFIX).c_str(), &name);
    if (lock < 0) return false;
    recovery.lock = lock;
    std::snprintf(recovery.tag, sizeof recovery.tag, "%s",
                  name.c_str() + name.size() - RECOVERY_TAG_SIZE);
    remove_dead_leftovers(directory);
    return true;
}

// Writes the buffer's recovery file now; false, with the reason in *why, when it could not be.
bool recovery_write(BUFFER* b, std::string* why) {
    std::string directory;
    if (!recovery_directory(directory, true, why)) return false;
    if (!hold_lock(directory)) {
        *why = host().file_error();
        return false;
    }
    std::string path;
    own_recovery_file(b, directory, path);
    // Written aside and renamed, so that a crash while writing keeps the last one whole.
    const std::string fresh = path + FRESH_SUFFIX;
    if (!write_new_file(fresh.c_str(), NEW_FILE_MODE, b) ||
        !host().file_rename(fresh.c_str(), path.c_str())) {
        *why = host().file_error();
        host().file_delete(fresh.c_str());
        return false;
    }
    b->recovery_due = false;
    return true;
}

// Its ".new" too: nothing of it outlives the buffer's changes.
void delete_own_recovery_file(BUFFER* b) {
    b->recovery_due = false;
    std::string directory;
    std::string why;
    std::string path;
    if (!recovery_directory(directory, false, &why) || !own_recovery_file(b, directory, path))
        return;
    host().file_delete(path.c_str());
    host().file_delete((path + FRESH_SUFFIX).c_str());
}

bool wants_recovery(const BUFFER* b) {
    return (b->flags & BF_CHANGED) && !(b->flags & BF_DISPOSABLE) && b->file_name.text[0];
}

// Best effort: a recovery file that cannot be written now is tried again at the next pause, and
// never keeps the next key from being read. The first failure since the last good write is
// shown, and leaves the next key to be read as typed.
// Whether a failure was reported.
bool write_due_recovery_files() {
    recovery.keys = 0;
    bool shown = false;
    for (BUFFER* b = buffers.buffer_list; b; b = b->next) {
        if (!b->recovery_due || !wants_recovery(b)) continue;
        std::string why;
        try {
            if (recovery_write(b, &why)) {
                recovery.reported = false;
                continue;
            }
        } catch (const std::bad_alloc&) {
            why = "Out of memory";
        }
        if (recovery.reported || why.empty()) continue;
        report("Recovery file not written: %s", why);
        shown = true;
    }
    return shown;
}

}  // namespace

void emergency_save_buffers() {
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
        // The names in it are the user's: the terminal is sent them in visible form.
        char shown[3 * sizeof line];
        visible_text(line, VisibleFor::STREAM, shown, sizeof shown);
        host().report(shown);
    }
}

bool recovery_before_key() {
    bool due = false;
    for (const BUFFER* b = buffers.buffer_list; b && !due; b = b->next)
        due = b->recovery_due && wants_recovery(b);
    if (!due) {
        recovery.keys = 0;
        return false;
    }
    if (++recovery.keys >= RECOVERY_KEYS)
        return !host().key_waiting() && write_due_recovery_files();
    return !host().wait_for_key(RECOVERY_IDLE_MS) && write_due_recovery_files();
}

void recovery_forget(BUFFER* b) {
    delete_own_recovery_file(b);
    b->recovery_kept = false;
    dstr_free(&b->recovered);
}

void recovery_forget_all() {
    if (recovery.lock < 0) return;
    std::string directory;
    std::string why;
    std::vector<DirectoryEntry> entries;
    if (recovery_directory(directory, false, &why) &&
        host().list_directory(directory.c_str(), &entries)) {
        for (const DirectoryEntry& entry : entries) {
            RecoveryName name;
            if (parse_recovery_name(entry.name, &name) && name.tag == recovery.tag)
                host().file_delete((directory + "/" + entry.name).c_str());
        }
        host().file_delete(lock_path(directory, recovery.tag).c_str());
    }
    recovery_release();
}

void recovery_release() {
    if (recovery.lock >= 0) host().lock_release(recovery.lock);
    recovery.lock = -1;
    recovery.tag[0] = '\0';
}

void recovery_visited(const BUFFER* b) {
    std::vector<OtherRecovery> found;
    if (!other_recovery_files(b, found)) return;
    if (const OtherRecovery* left = newest_left(found)) {
        FileStatus file;
        if (!host().file_status(b->file_name.text, &file) || left->modified_ns > file.modified_ns) {
            msg_write("Recovery file is newer: recover-file reads it");
        } else {
            msg_write("Recovery file is older than the file: recover-file reads it");
        }
    } else if (!found.empty()) {
        msg_write("Another KO is editing this file");
    }
}

int recovery_left_behind(BUFFER* b, bool own_file) {
    recovery.discarded.clear();
    if (!own_file || b->recovery_kept) return 0;
    std::vector<OtherRecovery> found;
    if (!other_recovery_files(b, found)) return 0;
    for (const OtherRecovery& other : found)
        if (!other.live && other.path != b->recovered.text)
            recovery.discarded.push_back(other.path);
    return static_cast<int>(recovery.discarded.size());
}

void recovery_keep_left(BUFFER* b) {
    recovery.discarded.clear();
    b->recovery_kept = true;
}

void recovery_saved(BUFFER* b) {
    delete_own_recovery_file(b);
    if (b->recovered.text[0]) recovery.discarded.push_back(b->recovered.text);
    dstr_free(&b->recovered);
    if (recovery.discarded.empty()) return;
    for (const std::string& path : recovery.discarded) host().file_delete(path.c_str());
    recovery.discarded.clear();
    std::string directory;
    std::string why;
    if (recovery_directory(directory, false, &why)) remove_dead_leftovers(directory);
}

RecoveryFind recovery_find_left(const BUFFER* b, std::string& path) {
    std::vector<OtherRecovery> found;
    if (!other_recovery_files(b, found, true)) return RecoveryFind::UNTRUSTED;
    if (const OtherRecovery* left = newest_left(found)) {
        path = left->path;
        return RecoveryFind::FOUND;
    }
    return found.empty() ? RecoveryFind::NONE : RecoveryFind::ONLY_LIVE;
}

}  // namespace ko
