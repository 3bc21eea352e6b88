// Reading a 100 MB text file of about 60-character lines into a buffer and writing it back.
// Figures: the best read time against the best of `wc -l` on the same file in the same run
// (read_vs_wc_l), the best write time against `cp`, the growth of peak memory while reading per
// byte of file, and the channel alone without keeping the lines (BM_ScanLines), which shows
// what the allocation of one LINE per line costs. The file is made in /tmp and removed after.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/file_channel.h"
#include "commands/files.h"
#include "commands/paths.h"
#include "core/editor.h"
#include "support/fake_host.h"
#include "text/buffer.h"

extern char** environ;

namespace {

using namespace ko;
using Clock = std::chrono::steady_clock;

constexpr long file_bytes = 100L * 1000 * 1000;

// The test file, made once and removed when the benchmarks end.
struct TextFile {
    std::string path;
    std::string copy_path;
    long bytes = 0;

    TextFile() {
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
            line += '\n';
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
    static TextFile file;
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

long peak_rss_bytes() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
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

void BM_ReadFile(benchmark::State& state) {
    TextFile& file = text_file();
    const double wc = best_of(3, {"wc", "-l", file.path});
    Editor editor;
    const long rss_before = peak_rss_bytes();
    double best = 1e9;
    for (auto _ : state) {
        // Into an empty buffer: freeing the last round's lines is not part of reading.
        buffer_clear(current_buffer());
        const auto start = Clock::now();
        const int s = read_into_buffer(file.path.c_str(), current_buffer());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (s != TRUE) state.SkipWithError("read failed");
        best = std::min(best, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["wc_l_ms"] = wc * 1000;
    state.counters["read_vs_wc_l"] = best / wc;
    state.counters["peak_memory_per_file_byte"] =
        static_cast<double>(peak_rss_bytes() - rss_before) / static_cast<double>(file.bytes);
    state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_ReadFile)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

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
