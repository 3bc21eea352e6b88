// PosixHost: files, paths, the environment, child processes and the heap.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/posix_host.h"

namespace ko {

namespace {

// Symbolic links are followed this deep, as the kernel does (its MAXSYMLINKS).
constexpr int kMaxLinkDepth = 40;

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
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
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

// A temporary file beside target that will take the old file's place: same permissions and, when
// they can be kept, the same owner and group. -1 when no such file can be made.
int create_replacement(const std::string& target, const struct stat* old_file,
                       std::string& temporary) {
    std::string pattern = directory_of(target) + "/.ko-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return -1;
    bool kept = fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
    if (old_file) {
        struct stat made;
        if (kept && fstat(fd, &made) == 0 &&
            (made.st_uid != old_file->st_uid || made.st_gid != old_file->st_gid)) {
            kept = fchown(fd, old_file->st_uid, old_file->st_gid) == 0;
        }
        // After the chown, which may clear set-id bits.
        kept = kept && fchmod(fd, old_file->st_mode & 07777) == 0;
    } else {
        // mkstemp makes 0600; a new file gets what open() would have given it.
        kept = kept && fchmod(fd, 0666 & ~current_umask()) == 0;
    }
    if (!kept) {
        close(fd);
        unlink(name.data());
        return -1;
    }
    temporary = name.data();
    return fd;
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

int PosixHost::file_open_read(const char* path, OpenError* error) {
    OpenError result = OpenError::None;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        bool missing = errno == ENOENT || errno == ENOTDIR;
        result = missing ? OpenError::NotFound : OpenError::Unreadable;
    } else {
        // A directory opens, but reading it fails: it is not a new file either.
        struct stat status;
        if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
            close(fd);
            fd = -1;
            result = OpenError::Unreadable;
        }
    }
    if (error) *error = result;
    return fd;
}

int PosixHost::file_create(const char* path) {
    CreatedFile file;
    file.target = resolve_links(path);
    struct stat old_file;
    bool exists = stat(file.target.c_str(), &old_file) == 0;
    // A read-only file stays so: renaming over it would get round its permissions.
    if (exists && access(file.target.c_str(), W_OK) != 0) return -1;
    // Renaming over a hard-linked file would split it from its other names, and a device or
    // fifo is not a file to replace: those are written where they are.
    bool replace = !exists || (S_ISREG(old_file.st_mode) && old_file.st_nlink == 1);
    if (replace) {
        file.fd = create_replacement(file.target, exists ? &old_file : nullptr, file.temporary);
    }
    if (file.fd < 0) {
        file.fd = open(file.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (file.fd < 0) return -1;
    }
    created_.push_back(file);
    return file.fd;
}

long PosixHost::file_read(int handle, void* buffer, size_t count) {
    ssize_t got;
    do {
        got = read(handle, buffer, count);
    } while (got < 0 && errno == EINTR);
    return got;
}

long PosixHost::file_write(int handle, const void* bytes, size_t count) {
    const char* data = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < count) {
        ssize_t written = write(handle, data + done, count - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += static_cast<size_t>(written);
    }
    if (done < count) {
        if (CreatedFile* file = find_created(handle)) file->failed = true;
        if (done == 0) return -1;
    }
    return static_cast<long>(done);
}

bool PosixHost::file_close(int handle) {
    CreatedFile* found = find_created(handle);
    if (!found) return close(handle) == 0;
    CreatedFile file = *found;
    created_.erase(created_.begin() + (found - created_.data()));
    // A full disk may only show when the data reaches it at close.
    bool ok = close(file.fd) == 0 && !file.failed;
    if (file.temporary.empty()) return ok;
    if (ok && rename(file.temporary.c_str(), file.target.c_str()) == 0) return true;
    unlink(file.temporary.c_str());
    return false;
}

void PosixHost::file_abandon(int handle) {
    CreatedFile* found = find_created(handle);
    if (!found) {
        close(handle);
        return;
    }
    CreatedFile file = *found;
    created_.erase(created_.begin() + (found - created_.data()));
    close(file.fd);
    if (!file.temporary.empty()) unlink(file.temporary.c_str());
}

bool PosixHost::file_delete(const char* path) { return unlink(path) == 0; }

int PosixHost::file_create_temporary(const char* prefix, std::string* name) {
    std::string pattern = std::string(prefix) + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkstemp opens with O_CREAT | O_EXCL and mode 0600, so a file or link planted under the
    // name is never followed or reused.
    int fd = mkstemp(buffer.data());
    if (fd >= 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        close(fd);
        unlink(buffer.data());
        fd = -1;
    }
    if (name) *name = fd >= 0 ? std::string(buffer.data()) : pattern;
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

PathStyle PosixHost::path_style() { return PathStyle::Posix; }

size_t PosixHost::max_path() { return 4095; }  // PATH_MAX less its terminator

const char* PosixHost::get_env(const char* name) { return std::getenv(name); }

// ---------------------------------------------------------------------------------------------
// Processes

int PosixHost::run_child(const char* file, const std::vector<std::string>& argv, bool search_path) {
    bool was_raw = raw_;
    leave_raw_mode();
    std::fflush(nullptr);

    // C-C and C-\ typed at the child reach us too; they are the child's to act on.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction old_interrupt, old_quit;
    sigaction(SIGINT, &ignore, &old_interrupt);
    sigaction(SIGQUIT, &ignore, &old_quit);

    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);

    int status = -1;
    // The child reports a failed exec through this pipe, which closes unused when exec succeeds;
    // an exit status cannot tell "no such program" from a program that exits with 127.
    int report[2];
    if (pipe(report) == 0) {
        fcntl(report[0], F_SETFD, FD_CLOEXEC);
        fcntl(report[1], F_SETFD, FD_CLOEXEC);
        pid_t pid = fork();
        if (pid == 0) {
            sigaction(SIGINT, &old_interrupt, nullptr);
            sigaction(SIGQUIT, &old_quit, nullptr);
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
            int error;
            ssize_t reported;
            do {
                reported = read(report[0], &error, sizeof error);
            } while (reported < 0 && errno == EINTR);
            int wait_status;
            pid_t waited;
            do {
                waited = waitpid(pid, &wait_status, 0);
            } while (waited < 0 && errno == EINTR);
            if (reported == 0 && waited == pid && WIFEXITED(wait_status)) {
                status = WEXITSTATUS(wait_status);
            }
        }
        close(report[0]);
    }

    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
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

}  // namespace ko
