// Reading a 100 MB text file of about 60-character lines into a buffer and writing it back.
// Figures, each from the best of 5 RUNS: the read time against the best of `wc -l` on the same
// file in the same run (read_vs_wc_l), the peak memory of a process that read it per byte of
// file, the same for its bytes as one line with no line end (read one line), the write time
// against `cp`, and the channel alone without keeping the lines (scan lines), which shows what
// making the lines costs. The files are made in /tmp and removed after.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/result.h"
#include "bench_editor.h"
#include "commands/files.h"
#include "core/editor.h"
#include "files/file_channel.h"
#include "files/paths.h"
#include "support/fake_host.h"
#include "text/buffer.h"

extern char** environ;

namespace {

using namespace ko;
constexpr long FILE_BYTES = 100L * 1000 * 1000;
constexpr int RUNS = 5;

// A test file, removed when the benchmark ends: lines, or with line_ends false the same bytes
// as one line.
struct TextFile {
    std::string path;
    std::string copy_path;
    long bytes = 0;

    explicit TextFile(bool line_ends) {
        char pattern[] = "/tmp/ko-files-bench-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) std::abort();
        path = pattern;
        copy_path = path + ".out";
        FILE* out = fdopen(fd, "w");
        // Lines of 30 to 90 characters, 60 on average, from a fixed sequence.
        unsigned seed = 12345;
        std::string line;
        while (bytes < FILE_BYTES) {
            seed = seed * 1103515245u + 12345u;
            const int length = 30 + static_cast<int>((seed >> 16) % 61);
            line.assign(static_cast<size_t>(length), ' ');
            for (int i = 0; i < length; ++i)
                line[i] = (i % 7 == 6) ? ' ' : static_cast<char>('a' + (seed >> (i % 16)) % 26);
            if (line_ends) line += '\n';
            std::fputs(line.c_str(), out);
            bytes += static_cast<long>(line.size());
        }
        std::fclose(out);
    }
    ~TextFile() {
        std::remove(path.c_str());
        std::remove(copy_path.c_str());
    }
};

// Wall time of a program run to its end, its output thrown away.
double run_seconds(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const BenchClock::time_point start = BenchClock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    int status;
    waitpid(pid, &status, 0);
    const double seconds = seconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    return seconds;
}

double best_of(int RUNS, const std::vector<std::string>& words) {
    double best = 1e9;
    for (int i = 0; i < RUNS; ++i) best = std::min(best, run_seconds(words));
    return best;
}

// A kB figure of /proc/self/status ("VmHWM", "VmRSS") in bytes.
long status_bytes(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kb = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
            kb = std::strtol(line + length + 1, nullptr, 10);
    std::fclose(status);
    return kb * 1024;
}

struct Editor {
    FakeHost fake;
    Editor() {
        set_host(&fake);
        editor_reset();
        char name[] = "ko";
        char* argv[] = {name, nullptr};
        editor_startup(1, argv);
    }
    ~Editor() {
        editor_reset();
        set_host(nullptr);
    }
};

// One read of the file by a fresh editor in a child process, whose peak memory is then that of
// the read alone: seconds and the peak resident bytes, or a negative time when it failed.
struct ReadRun {
    double seconds = -1;
    long peak_bytes = 0;
    long start_bytes = 0;  // resident before the read: the program and the editor's start
};

ReadRun read_in_child(const std::string& path) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_ends[0]);
        ReadRun run;
        {
            Editor editor;
            run.start_bytes = status_bytes("VmRSS");
            const BenchClock::time_point start = BenchClock::now();
            const int s = read_into_buffer(path.c_str(), current_buffer());
            run.seconds = seconds_since(start);
            if (s != TRUE) run.seconds = -1;
            run.peak_bytes = status_bytes("VmHWM");
        }
        if (write(pipe_ends[1], &run, sizeof run) != sizeof run) _exit(1);
        _exit(0);
    }
    close(pipe_ends[1]);
    ReadRun run;
    if (read(pipe_ends[0], &run, sizeof run) != sizeof run) run.seconds = -1;
    close(pipe_ends[0]);
    int status;
    waitpid(pid, &status, 0);
    return run;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(EXIT_FAILURE);
}

// The time of the best run and the rate it makes.
void print_time(const char* what, double seconds, long bytes) {
    std::printf("%-14s %9.1f ms %9.1f MB/s", what, seconds * 1000, bytes / seconds / 1e6);
}

// The best read against the best `wc -l`, and the whole process's peak memory as a multiple of
// the file, with what the program and its start alone take.
void measure_read(const char* what, const TextFile& file) {
    const double wc = best_of(3, {"wc", "-l", file.path});
    double best = 1e9;
    ReadRun lowest;
    for (int i = 0; i < RUNS; ++i) {
        const ReadRun run = read_in_child(file.path);
        if (run.seconds < 0) fail("read failed");
        best = std::min(best, run.seconds);
        if (lowest.peak_bytes == 0 || run.peak_bytes < lowest.peak_bytes) lowest = run;
    }
    const double bytes = static_cast<double>(file.bytes);
    print_time(what, best, file.bytes);
    std::printf(
        "   wc_l %.1f ms, read_vs_wc_l %.2f, peak_rss_per_file_byte %.2f, "
        "start_rss_per_file_byte %.3f\n",
        wc * 1000, best / wc, static_cast<double>(lowest.peak_bytes) / bytes,
        static_cast<double>(lowest.start_bytes) / bytes);
}

// The channel alone, the lines not kept: what reading costs beside the allocation of lines.
void measure_scan(const TextFile& file) {
    Editor editor;
    const double best = best_seconds(RUNS, [&file] {
        file_open_read(file.path.c_str());
        const uint8_t* text;
        int length;
        long lines = 0;
        while (file_read_line(&text, &length) == FIO_SUCCESS) ++lines;
        file_close();
        keep(&lines);
    });
    print_time("scan lines", best, file.bytes);
    std::printf("\n");
}

void measure_write(const TextFile& file) {
    const double cp = best_of(3, {"cp", file.path, file.copy_path});
    Editor editor;
    read_into_buffer(file.path.c_str(), current_buffer());
    const double best = best_seconds(RUNS, [&] {
        if (write_current_buffer(file.copy_path.c_str()) != TRUE) fail(editor.fake.screen_row(24));
    });
    print_time("write file", best, file.bytes);
    std::printf("   cp %.1f ms, write_vs_cp %.2f\n", cp * 1000, best / cp);
}

}  // namespace

int main() {
    const TextFile lines(true);
    const TextFile one_line(false);
    std::printf("a file of %ld MB of lines of 30 to 90 characters, best of %d RUNS\n",
                FILE_BYTES / 1000000, RUNS);
    measure_read("read file", lines);
    measure_read("read one line", one_line);
    measure_scan(lines);
    measure_write(lines);
    return 0;
}
