// Reading a 100 MB text file of about 60-character lines into a buffer and writing it back.
// Figures: the best read time against the best of `wc -l` on the same file in the same run
// (read_vs_wc_l), the peak memory of a process that read it per byte of file, the same for its
// bytes as one line with no line end (BM_ReadOneLine), the best write time against `cp`, and the
// channel alone without keeping the lines (BM_ScanLines), which shows what making the lines
// costs. The file is made in /tmp and removed after.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/result.h"
#include "commands/files.h"
#include "core/editor.h"
#include "files/file_channel.h"
#include "files/paths.h"
#include "support/fake_host.h"
#include "text/buffer.h"

extern char** environ;

namespace {

using namespace ko;
using Clock = std::chrono::steady_clock;

constexpr long file_bytes = 100L * 1000 * 1000;

// A test file, made once and removed when the benchmarks end: lines, or with line_ends false
// the same bytes as one line.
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
        while (bytes < file_bytes) {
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

TextFile& text_file() {
    static TextFile file(true);
    return file;
}

TextFile& one_line_file() {
    static TextFile file(false);
    return file;
}

// Wall time of a program run to its end, its output thrown away.
double run_seconds(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    int status;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return seconds;
}

double best_of(int runs, const std::vector<std::string>& words) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) best = std::min(best, run_seconds(words));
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
            const auto start = Clock::now();
            const int s = read_into_buffer(path.c_str(), current_buffer());
            run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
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

// Figures: the best read against the best `wc -l`, and the whole process's peak memory as a
// multiple of the file, with what the program and its start alone take.
void measure_read(benchmark::State& state, const TextFile& file) {
    const double wc = best_of(3, {"wc", "-l", file.path});
    double best = 1e9;
    ReadRun lowest;
    for (auto _ : state) {
        const ReadRun run = read_in_child(file.path);
        if (run.seconds < 0) state.SkipWithError("read failed");
        best = std::min(best, run.seconds);
        if (lowest.peak_bytes == 0 || run.peak_bytes < lowest.peak_bytes) lowest = run;
        state.SetIterationTime(run.seconds);
    }
    const double bytes = static_cast<double>(file.bytes);
    state.counters["wc_l_ms"] = wc * 1000;
    state.counters["read_vs_wc_l"] = best / wc;
    state.counters["peak_rss_per_file_byte"] = static_cast<double>(lowest.peak_bytes) / bytes;
    state.counters["start_rss_per_file_byte"] = static_cast<double>(lowest.start_bytes) / bytes;
    state.SetBytesProcessed(state.iterations() * file.bytes);
}

void BM_ReadFile(benchmark::State& state) { measure_read(state, text_file()); }
BENCHMARK(BM_ReadFile)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same bytes with no line end: one line gathered across every block.
void BM_ReadOneLine(benchmark::State& state) { measure_read(state, one_line_file()); }
BENCHMARK(BM_ReadOneLine)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The channel alone, the lines not kept: what reading costs beside the allocation of lines.
void BM_ScanLines(benchmark::State& state) {
    TextFile& file = text_file();
    Editor editor;
    for (auto _ : state) {
        const auto start = Clock::now();
        file_open_read(file.path.c_str());
        const uint8_t* text;
        int length;
        long lines = 0;
        while (file_read_line(&text, &length) == FIO_SUCCESS) ++lines;
        file_close();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_ScanLines)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WriteFile(benchmark::State& state) {
    TextFile& file = text_file();
    const double cp = best_of(3, {"cp", file.path, file.copy_path});
    Editor editor;
    read_into_buffer(file.path.c_str(), current_buffer());
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        const int s = write_current_buffer(file.copy_path.c_str());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (s != TRUE) state.SkipWithError(editor.fake.screen_row(24).c_str());
        best = std::min(best, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["cp_ms"] = cp * 1000;
    state.counters["write_vs_cp"] = best / cp;
    state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_WriteFile)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
