// PosixHost: files, paths, the environment, child processes and the heap.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "platform/posix_host.h"

namespace ko {

namespace {

// Symbolic links are followed this deep, as the kernel does (its MAXSYMLINKS).
constexpr int MAX_LINK_DEPTH = 40;

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool read_link(const std::string& path, std::string& target) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) return false;
        if (static_cast<size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The file a path names once its symbolic links are followed, even when the last one dangles:
// saving through a link writes the file it points to and leaves the link a link.
std::string resolve_links(const std::string& path) {
    std::string current = path;
    for (int depth = 0; depth < MAX_LINK_DEPTH; ++depth) {
        struct stat status;
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
        std::string target;
        if (!read_link(current, target) || target.empty()) break;
        current = target[0] == '/' ? target : directory_of(current) + "/" + target;
    }
    return current;
}

mode_t current_umask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

bool is_null_device(const struct stat& status) {
    struct stat null_device;
    return S_ISCHR(status.st_mode) && stat("/dev/null", &null_device) == 0 &&
           status.st_rdev == null_device.st_rdev;
}

// The extended attributes of a file, ACLs among them (they are the system.posix_acl_*
// attributes): read before the file that is to take them is made.
struct Attributes {
    std::vector<char> names;                // as listxattr gives them, each ending in '\0'
    std::vector<std::vector<char>> values;  // in the order of the names
};

// False when one of them cannot be read.
bool read_attributes(const std::string& path, Attributes& attributes) {
    ssize_t size = listxattr(path.c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    if (size == 0) return true;
    std::vector<char>& names = attributes.names;
    names.resize(static_cast<size_t>(size));
    size = listxattr(path.c_str(), names.data(), names.size());
    if (size < 0) return false;
    names.resize(static_cast<size_t>(size));
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(&names[at])) + 1) {
        const char* name = &names[at];
        ssize_t length = getxattr(path.c_str(), name, nullptr, 0);
        if (length < 0) return false;
        std::vector<char> value(static_cast<size_t>(length) + 1);
        length = getxattr(path.c_str(), name, value.data(), value.size());
        if (length < 0) return false;
        value.resize(static_cast<size_t>(length));
        attributes.values.push_back(std::move(value));
    }
    return true;
}

// False when one of them cannot be set.
bool write_attributes(int fd, const Attributes& attributes) {
    size_t at = 0;
    for (const std::vector<char>& value : attributes.values) {
        const char* name = &attributes.names[at];
        if (fsetxattr(fd, name, value.data(), value.size(), 0) != 0) return false;
        at += std::strlen(name) + 1;
    }
    return true;
}

// A new file gets a unique name under a lock that marks it as a running editor's. Another
// editor that finds the file unlocked takes the lock itself before it deletes the file, so
// either the maker's lock or its check that the name still holds the file catches that; a
// fresh name is tried then, this many times.
constexpr int LOCK_ATTEMPTS = 8;

// The lock on a file this process has just made, unless an editor sweeping away files left
// by dead ones got to it first (false, errno EWOULDBLOCK, or the file already gone: ENOENT).
bool lock_fresh(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct stat status;
    if (fstat(fd, &status) != 0) return false;
    if (status.st_nlink > 0) return true;
    errno = ENOENT;
    return false;
}

// A new file from the pattern in name (ending in XXXXXX, filled in there), close-on-exec, and
// its locked descriptor in *lock: the file's own, or with separate_lock a second one that can be
// kept after the file's is closed. The file's descriptor, or -1 with errno. It takes nothing
// from the heap, so running out of memory never leaves a file made behind.
int create_locked(std::string& name, bool separate_lock, int* lock) {
    constexpr size_t unique = 6;  // the XXXXXX
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        name.replace(name.size() - unique, unique, "XXXXXX");
        const int fd = mkstemp(name.data());
        if (fd < 0) return -1;
        const int held = separate_lock ? open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : fd;
        if (held >= 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 && lock_fresh(held)) {
            *lock = held;
            return fd;
        }
        const int error = errno;
        if (held >= 0 && held != fd) close(held);
        close(fd);
        // The sweeper that holds the lock deletes the file, if it is not gone already.
        const bool swept = error == EWOULDBLOCK || error == ENOENT;
        if (!swept) unlink(name.c_str());
        errno = error;
        if (!swept) return -1;
    }
    return -1;
}

// Deletes the file at path when no running process holds its lock, holding that lock itself
// meanwhile. True when it was deleted.
bool delete_unlocked(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    // A replacement keeps the permissions of the file it replaces, which may not be readable.
    if (fd < 0 && errno == EACCES) fd = open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat held, named;
    // Only the file the lock was taken on: the name may have been given to another since.
    const bool deleted = flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
                         S_ISREG(held.st_mode) && lstat(path, &named) == 0 &&
                         named.st_ino == held.st_ino && named.st_dev == held.st_dev &&
                         unlink(path) == 0;
    close(fd);
    return deleted;
}

// Names longer than this are cut in the name of their replacement, which must stay within
// the 255 bytes a name may have.
constexpr size_t REPLACEMENT_NAME_KEPT = 200;

// The name of a replacement of target without its unique ending: hidden, beside the file,
// named after it, so that the next save of the file finds one that a dead editor left.
std::string replacement_leaf(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    return "." + leaf.substr(0, REPLACEMENT_NAME_KEPT) + ".ko-";
}

// Replacements of target that no running editor is writing: what a save that died left.
void remove_dead_replacements(const std::string& target) {
    const std::string directory = directory_of(target);
    const std::string leaf = replacement_leaf(target);
    const DirectoryListing listing(opendir(directory.c_str()));
    if (!listing) return;
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name.size() == leaf.size() + 6 && name.compare(0, leaf.size(), leaf) == 0)
            delete_unlocked((directory + "/" + name).c_str());
    }
}

// The temporary file beside the target that will take the old file's place, made from the
// pattern in temporary (its XXXXXX filled in there): the same owner, group, permissions, ACLs
// and extended attributes, locked through *lock until it has. -1 when any of them cannot be
// kept, or no such file can be made.
int create_replacement(std::string& temporary, const struct stat* old_file,
                       const Attributes& attributes, int* lock) {
    int fd = create_locked(temporary, true, lock);
    if (fd < 0) return -1;
    bool kept = true;
    if (old_file) {
        struct stat made;
        if (fstat(fd, &made) == 0 &&
            (made.st_uid != old_file->st_uid || made.st_gid != old_file->st_gid)) {
            kept = fchown(fd, old_file->st_uid, old_file->st_gid) == 0;
        }
        // After the chown, which may clear set-id bits; the ACL after the mode, as setting it
        // sets the group bits to its mask.
        kept = kept && fchmod(fd, old_file->st_mode & 07777) == 0;
        kept = kept && write_attributes(fd, attributes);
    } else {
        // mkstemp makes 0600; a new file gets what open() would have given it.
        kept = fchmod(fd, 0666 & ~current_umask()) == 0;
    }
    if (!kept) {
        close(fd);
        unlink(temporary.c_str());
        close(*lock);
        *lock = -1;
        return -1;
    }
    return fd;
}

// How long a child asked to end may take before it is killed.
constexpr auto CHILD_GRACE = std::chrono::seconds(2);

// A child runs as a job of its own, as under a shell: a process group that holds the terminal
// while it runs, so that keys typed at it and a request to end reach all its processes.
bool holds_terminal() { return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// With SIGTTOU held, so that a process not in the foreground may still hand the terminal over.
void give_terminal(pid_t group) {
    sigset_t held, old;
    sigemptyset(&held);
    sigaddset(&held, SIGTTOU);
    sigprocmask(SIG_BLOCK, &held, &old);
    tcsetpgrp(STDIN_FILENO, group);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The child's wait status. A job stopped at the terminal (C-Z) stops the editor too, as it
// would have in one group, and both go on together; when the editor is asked to end meanwhile,
// the job is asked to end too, and killed if it does not.
int wait_for_child(pid_t pid, bool foreground) {
    int wait_status = 0;
    for (;;) {
        const pid_t waited = waitpid(pid, &wait_status, WUNTRACED);
        if (waited == pid && WIFSTOPPED(wait_status)) {
            const int stop = WSTOPSIG(wait_status);
            if (stop == SIGTSTP || stop == SIGSTOP) {
                if (foreground) give_terminal(getpgrp());
                raise(SIGTSTP);
            }
            if (foreground) give_terminal(pid);
            kill(-pid, SIGCONT);
            continue;
        }
        if (waited == pid) return wait_status;
        if (errno != EINTR) return -1;
        if (!posix_signals.termination) {
            // Taken up again after a stop from outside: the job gets the terminal back.
            if (posix_signals.continued && foreground) give_terminal(pid);
            continue;
        }
        kill(-pid, SIGTERM);
        kill(-pid, SIGCONT);
        const auto deadline = std::chrono::steady_clock::now() + CHILD_GRACE;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &wait_status, WNOHANG) == pid) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(-pid, SIGKILL);
        waitpid(pid, &wait_status, 0);
        return -1;
    }
}

std::vector<std::string> split_on_blanks(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = text; *p; ++p) {
        if (*p == ' ' || *p == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += *p;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Files

PosixHost::CreatedFile* PosixHost::find_created(int handle) {
    for (CreatedFile& file : created_) {
        if (file.fd == handle) return &file;
    }
    return nullptr;
}

void PosixHost::note_file_error(const char* text) {
    std::snprintf(file_error_, sizeof file_error_, "%s", text ? text : std::strerror(errno));
}

int PosixHost::file_open_read(const char* path, OpenError* error) {
    OpenError result = OpenError::NONE;
    // Without waiting: a fifo or a terminal would hold the open, or every read after it.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        bool missing = errno == ENOENT || errno == ENOTDIR;
        result = missing ? OpenError::NOT_FOUND : OpenError::UNREADABLE;
        note_file_error();
    } else {
        // Only a file has an end to read to; the null device is one that is always empty.
        struct stat status;
        if (fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || is_null_device(status))) {
            close(fd);
            fd = -1;
            result = OpenError::UNREADABLE;
            note_file_error(S_ISDIR(status.st_mode) ? "Is a directory" : "Not a regular file");
        } else {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        }
    }
    if (error) *error = result;
    return fd;
}

int PosixHost::file_create(const char* path) {
    file_damaged_ = false;
    CreatedFile file;
    struct stat old_file;
    bool exists = false;
    bool replace = false;
    Attributes attributes;
    // Everything the file takes from the heap comes before it is made: running out of memory
    // leaves no file behind.
    try {
        file.target = resolve_links(path);
        exists = stat(file.target.c_str(), &old_file) == 0;
        // A read-only file stays so: renaming over it would get round its permissions.
        if (exists && access(file.target.c_str(), W_OK) != 0) {
            note_file_error();
            return -1;
        }
        // Renaming over a hard-linked file would split it from its other names, and a device
        // or fifo is not a file to replace: those are written where they are.
        const bool regular = !exists || S_ISREG(old_file.st_mode);
        if (regular) remove_dead_replacements(file.target);
        replace = !exists || (regular && old_file.st_nlink == 1);
        if (replace) {
            file.temporary =
                directory_of(file.target) + "/" + replacement_leaf(file.target) + "XXXXXX";
            replace = !exists || read_attributes(file.target, attributes);
        }
        created_.reserve(created_.size() + 1);
    } catch (const std::bad_alloc&) {
        note_file_error(std::strerror(ENOMEM));
        return -1;
    }
    if (replace) {
        file.fd = create_replacement(file.temporary, exists ? &old_file : nullptr, attributes,
                                     &file.lock);
    }
    if (file.fd < 0) {
        // Not truncated: the old contents stay until the new size is reserved. A fifo without
        // a reader fails at once instead of waiting for one.
        file.fd =
            open(file.target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
        if (file.fd < 0) {
            note_file_error();
            return -1;
        }
        fcntl(file.fd, F_SETFL, fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
        struct stat now;
        const bool regular = fstat(file.fd, &now) == 0 && S_ISREG(now.st_mode);
        file.writing = regular ? Writing::IN_PLACE : Writing::DEVICE;
        file.old_size = regular ? static_cast<uint64_t>(now.st_size) : 0;
        file.old_times[0] = now.st_atim;
        file.old_times[1] = now.st_mtim;
    }
    created_.push_back(std::move(file));
    return created_.back().fd;
}

bool PosixHost::file_in_place(int handle) {
    const CreatedFile* file = find_created(handle);
    return file && file->writing == Writing::IN_PLACE;
}

bool PosixHost::file_reserve(int handle, uint64_t bytes) {
    CreatedFile* file = find_created(handle);
    if (!file || file->writing == Writing::DEVICE || bytes == 0) return true;
    const int error = posix_fallocate(file->fd, 0, static_cast<off_t>(bytes));
    if (error == 0) return true;
    // A file system that cannot reserve space: the write finds out, and only a replacement is
    // written where that is safe.
    if ((error == EOPNOTSUPP || error == ENOSYS) && file->writing != Writing::IN_PLACE) return true;
    // What a failed reservation added past the old end is taken off again, and the file's
    // times put back: nothing shows that it was touched.
    if (file->writing == Writing::IN_PLACE) {
        struct stat now;
        if (fstat(file->fd, &now) == 0 && static_cast<uint64_t>(now.st_size) != file->old_size) {
            int ignored = ftruncate(file->fd, static_cast<off_t>(file->old_size));
            (void)ignored;
        }
        futimens(file->fd, file->old_times);
    }
    errno = error;
    note_file_error();
    return false;
}

int PosixHost::file_create_new(const char* path, unsigned mode) {
    file_damaged_ = false;
    CreatedFile file;
    // The heap first: the file is never left empty for want of memory.
    try {
        file.target = path;
        created_.reserve(created_.size() + 1);
    } catch (const std::bad_alloc&) {
        note_file_error(std::strerror(ENOMEM));
        return -1;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
    if (fd < 0) {
        note_file_error();
        return -1;
    }
    // Whatever the umask took away.
    if (fchmod(fd, mode & 07777) != 0) {
        note_file_error();
        close(fd);
        unlink(path);
        return -1;
    }
    file.fd = fd;
    file.writing = Writing::FRESH;
    created_.push_back(std::move(file));
    return fd;
}

long PosixHost::file_read(int handle, void* buffer, size_t count) {
    ssize_t got;
    do {
        got = read(handle, buffer, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0) note_file_error();
    return got;
}

long PosixHost::file_write(int handle, const void* bytes, size_t count) {
    CreatedFile* file = find_created(handle);
    if (file && file->writing == Writing::IN_PLACE) file->written = true;
    const char* data = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < count) {
        ssize_t written = write(handle, data + done, count - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) note_file_error();
        if (written == 0) note_file_error("No space left on device");
        if (written <= 0) break;
        done += static_cast<size_t>(written);
    }
    if (done < count) {
        if (file) {
            file->failed = true;
            file_damaged_ = file->written;
        }
        if (done == 0) return -1;
    }
    return static_cast<long>(done);
}

bool PosixHost::file_close(int handle) {
    CreatedFile* found = find_created(handle);
    if (!found) return close(handle) == 0;
    CreatedFile file = std::move(*found);
    created_.erase(created_.begin() + (found - created_.data()));
    bool ok = !file.failed;
    if (ok && file.writing == Writing::IN_PLACE) {
        const off_t end = lseek(file.fd, 0, SEEK_CUR);
        ok = end >= 0 && ftruncate(file.fd, end) == 0;
        if (!ok) note_file_error();
    }
    // The text is on the disk before its name points at it: a power cut leaves the old file or
    // the new, never an empty one. A full disk may only show here, or at close.
    if (ok && file.writing != Writing::DEVICE && fsync(file.fd) != 0 && errno != EINVAL) {
        note_file_error();
        ok = false;
    }
    if (close(file.fd) != 0 && ok) {
        note_file_error();
        ok = false;
    }
    if (file.writing == Writing::IN_PLACE && !ok) file_damaged_ = file.written;
    if (file.writing != Writing::REPLACEMENT) return ok;
    // The lock is held until the name is gone, renamed or deleted.
    if (ok && rename(file.temporary.c_str(), file.target.c_str()) == 0) {
        close(file.lock);
        return true;
    }
    if (ok) note_file_error();
    unlink(file.temporary.c_str());
    close(file.lock);
    return false;
}

void PosixHost::file_abandon(int handle) {
    CreatedFile* found = find_created(handle);
    if (!found) {
        close(handle);
        return;
    }
    CreatedFile file = std::move(*found);
    created_.erase(created_.begin() + (found - created_.data()));
    close(file.fd);
    if (file.writing == Writing::REPLACEMENT) {
        unlink(file.temporary.c_str());
        close(file.lock);
    }
    if (file.writing == Writing::FRESH) unlink(file.target.c_str());
    if (file.writing == Writing::IN_PLACE) file_damaged_ = file.written;
}

bool PosixHost::file_delete(const char* path) {
    // Without allocating: the editor deletes files from destructors.
    for (size_t i = 0; i < temporaries_.size(); ++i) {
        if (temporaries_[i] == path) {
            temporaries_.erase(temporaries_.begin() + static_cast<long>(i));
            break;
        }
    }
    return unlink(path) == 0;
}

bool PosixHost::file_rename(const char* from, const char* to) {
    if (rename(from, to) == 0) return true;
    note_file_error();
    return false;
}

bool PosixHost::file_status(const char* path, FileStatus* status) {
    struct stat found;
    if (stat(path, &found) != 0) return false;
    status->directory = S_ISDIR(found.st_mode);
    status->size = static_cast<uint64_t>(found.st_size);
    status->modified_ns =
        static_cast<int64_t>(found.st_mtim.tv_sec) * 1000000000 + found.st_mtim.tv_nsec;
    status->inode = found.st_ino;
    status->device = found.st_dev;
    status->mode = found.st_mode & 07777;
    status->owned = found.st_uid == geteuid();
    return true;
}

bool PosixHost::make_directory(const char* path) {
    if (mkdir(path, 0700) == 0) return true;
    if (errno != EEXIST) {
        note_file_error();
        return false;
    }
    struct stat found;
    if (stat(path, &found) == 0 && S_ISDIR(found.st_mode)) return true;
    note_file_error("Not a directory");
    return false;
}

int PosixHost::lock_create(const char* prefix, std::string* name) {
    int lock = -1;
    try {
        *name = std::string(prefix) + "XXXXXX";
    } catch (const std::bad_alloc&) {
        note_file_error(std::strerror(ENOMEM));
        return -1;
    }
    const int fd = create_locked(*name, false, &lock);
    if (fd < 0) note_file_error();
    return fd;
}

void PosixHost::lock_release(int handle) { close(handle); }

bool PosixHost::lock_held(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    // Shared: two editors asking at once do not take each other for the holder.
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

bool PosixHost::file_delete_unlocked(const char* path) { return delete_unlocked(path); }

const char* PosixHost::file_error() { return file_error_; }

bool PosixHost::file_damaged() { return file_damaged_; }

int PosixHost::file_create_temporary(const char* prefix, std::string* name) {
    std::string pattern;
    std::string made;
    // The heap first: a file made is never lost track of for want of memory.
    try {
        pattern = std::string(prefix) + "XXXXXX";
        made = pattern;
        if (name) name->reserve(pattern.size());
        temporaries_.reserve(temporaries_.size() + 1);
    } catch (const std::bad_alloc&) {
        note_file_error(std::strerror(ENOMEM));
        if (name) name->clear();
        return -1;
    }
    // mkstemp opens with O_CREAT | O_EXCL and mode 0600, so a file or link planted under the
    // name is never followed or reused.
    int fd = mkstemp(made.data());
    if (fd >= 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        close(fd);
        unlink(made.c_str());
        fd = -1;
    }
    if (name) *name = fd >= 0 ? made : pattern;
    if (fd >= 0) temporaries_.push_back(std::move(made));
    return fd;
}

int PosixHost::current_drive() { return -1; }

bool PosixHost::current_directory(int drive, std::string& out) {
    if (drive != 0) return false;  // no drive letters here
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) {
            out = buffer.data();
            return true;
        }
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
}

PathStyle PosixHost::path_style() { return PathStyle::POSIX; }

size_t PosixHost::max_path() { return 4095; }  // PATH_MAX less its terminator

const char* PosixHost::get_env(const char* name) { return std::getenv(name); }

// ---------------------------------------------------------------------------------------------
// Processes

int PosixHost::run_child(const char* file, const std::vector<std::string>& argv, bool search_path) {
    // Everything that allocates comes first: running out of memory after this point would leave
    // the signals and the terminal as the child wanted them.
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    output_.reserve(output_.size() + 64);  // for what raw mode sends again after

    bool was_raw = raw_;
    leave_raw_mode();
    std::fflush(nullptr);

    // C-C and C-\ typed at the child reach us too; they are the child's to act on. A stop
    // from outside stops us at once: the terminal is already in its normal mode.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction normal = ignore;
    normal.sa_handler = SIG_DFL;
    struct sigaction old_interrupt, old_quit, old_stop;
    sigaction(SIGINT, &ignore, &old_interrupt);
    sigaction(SIGQUIT, &ignore, &old_quit);
    sigaction(SIGTSTP, &normal, &old_stop);

    int status = -1;
    // The child reports a failed exec through this pipe, which closes unused when exec succeeds;
    // an exit status cannot tell "no such program" from a program that exits with 127.
    int report[2];
    if (pipe(report) == 0) {
        fcntl(report[0], F_SETFD, FD_CLOEXEC);
        fcntl(report[1], F_SETFD, FD_CLOEXEC);
        const bool foreground = holds_terminal();
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            if (foreground) give_terminal(getpid());
            sigaction(SIGINT, &old_interrupt, nullptr);
            sigaction(SIGQUIT, &old_quit, nullptr);
            signal(SIGHUP, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            if (search_path) {
                execvp(file, args.data());
            } else {
                execv(file, args.data());
            }
            int error = errno;
            ssize_t ignored = write(report[1], &error, sizeof error);
            (void)ignored;
            _exit(127);
        }
        close(report[1]);
        if (pid > 0) {
            // Here as well as in the child: whichever runs first, the job is set up before exec.
            setpgid(pid, pid);
            if (foreground) give_terminal(pid);
            posix_signals.child = pid;
            int error;
            ssize_t reported;
            do {
                reported = read(report[0], &error, sizeof error);
            } while (reported < 0 && errno == EINTR && !posix_signals.termination);
            const int wait_status = wait_for_child(pid, foreground);
            posix_signals.child = 0;
            if (foreground) give_terminal(getpgrp());
            if (reported == 0 && WIFEXITED(wait_status)) status = WEXITSTATUS(wait_status);
        }
        close(report[0]);
    }

    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    sigaction(SIGTSTP, &old_stop, nullptr);
    if (was_raw) enter_raw_mode();
    return status;
}

int PosixHost::run_command_line(const char* command_line) {
    return run_child("/bin/sh", {"sh", "-c", command_line}, false);
}

// The arguments are the child's whole argument vector, its name first, as the editor passes a
// program-name argument ("KO" to a shell); without any, the program's own name is used.
int PosixHost::run_program(const char* program, const char* arguments) {
    std::vector<std::string> argv = split_on_blanks(arguments ? arguments : "");
    if (argv.empty()) argv.push_back(program);
    return run_child(program, argv, true);
}

// ---------------------------------------------------------------------------------------------
// Heap

// malloc(0) may answer null, which the editor would take for running out of memory.
void* PosixHost::heap_alloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void* PosixHost::heap_resize(void* block, size_t bytes) {
    return std::realloc(block, bytes ? bytes : 1);
}

void PosixHost::heap_free(void* block) { std::free(block); }

namespace {

constexpr size_t HUGE_PAGE = size_t{2} << 20;

// Anonymous pages, null on failure.
void* map_pages(size_t bytes, int extra_flags) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | extra_flags, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

// Maps bytes + alignment and gives back what lies outside the aligned part.
void* map_aligned(size_t bytes, size_t alignment, int extra_flags) {
    auto* raw = static_cast<uint8_t*>(map_pages(bytes + alignment, extra_flags));
    if (!raw) return nullptr;
    const auto address = reinterpret_cast<uintptr_t>(raw);
    auto* aligned = reinterpret_cast<uint8_t*>((address + alignment - 1) & ~(alignment - 1));
    if (aligned > raw) munmap(raw, static_cast<size_t>(aligned - raw));
    const size_t after = static_cast<size_t>(raw + bytes + alignment - (aligned + bytes));
    if (after) munmap(aligned + bytes, after);
    return aligned;
}

}  // namespace

// Reserved huge pages first (most systems have none), then ordinary pages that the kernel may
// back with transparent huge pages: either way a big file faults in 2 MB at a time.
void* PosixHost::pages_alloc(size_t bytes, size_t alignment) {
    if (bytes % HUGE_PAGE == 0 && alignment % HUGE_PAGE == 0) {
        if (void* block = map_aligned(bytes, alignment, MAP_HUGETLB)) return block;
    }
    void* block = map_aligned(bytes, alignment, 0);
    if (block && bytes >= HUGE_PAGE) madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

void PosixHost::pages_free(void* block, size_t bytes) { munmap(block, bytes); }

// In place when the addresses after the block are free, else into an aligned reservation, the
// pages moved by the system rather than copied; copied only where the system cannot move them
// (reserved huge pages in sizes that are not theirs).
void* PosixHost::pages_resize(void* block, size_t bytes, size_t new_bytes, size_t alignment) {
    if (mremap(block, bytes, new_bytes, 0) != MAP_FAILED) return block;
    void* target = map_aligned(new_bytes, alignment, MAP_NORESERVE);
    if (!target) return nullptr;
    if (mremap(block, bytes, new_bytes, MREMAP_MAYMOVE | MREMAP_FIXED, target) != MAP_FAILED) {
        if (new_bytes >= HUGE_PAGE) madvise(target, new_bytes, MADV_HUGEPAGE);
        return target;
    }
    munmap(target, new_bytes);
    void* copy = pages_alloc(new_bytes, alignment);
    if (!copy) return nullptr;
    std::memcpy(copy, block, std::min(bytes, new_bytes));
    munmap(block, bytes);
    return copy;
}

bool PosixHost::pages_use(size_t) { return true; }

}  // namespace ko
