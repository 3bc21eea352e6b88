// Searching a 100 MB buffer of ~60-character lines for a string that is only on its last line,
// against `grep -c` of the same string on the same file, timed in the same run: plain search
// folded and exact, and a pattern that begins with a literal, folded and exact. Each benchmark
// reports ko's time, grep's best time and their ratio (ratio_to_grep).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/result.h"
#include "bench_editor.h"
#include "commands/regex_search.h"
#include "commands/search.h"
#include "core/editor.h"
#include "support/fake_host.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/window.h"

namespace {

using namespace ko;
using Clock = std::chrono::steady_clock;

constexpr long DATA_BYTES = 100L * 1024 * 1024;
constexpr int LINE_TARGET = 60;
constexpr char NEEDLE[] = "quixotic zebra";
constexpr char PATTERN[] = "quixotic z[a-z]*a";  // the same in grep's basic syntax
constexpr int GREP_RUNS = 3;

std::string data_path;

// Lines of lower-case words, some capitalised, from a fixed generator; the needle ends the last.
void make_data(BUFFER* b) {
    FILE* out = std::fopen(data_path.c_str(), "wb");
    if (!out) {
        std::perror(data_path.c_str());
        std::exit(1);
    }
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    std::string line;
    long written = 0;
    while (written < DATA_BYTES) {
        line.clear();
        while (static_cast<int>(line.size()) < LINE_TARGET) {
            if (!line.empty()) line += ' ';
            const int length = 2 + static_cast<int>(next(8));
            for (int i = 0; i < length; ++i) line += static_cast<char>('a' + next(26));
            if (next(8) == 0) line[line.size() - length] -= 0x20;
        }
        if (written + static_cast<long>(line.size()) + 1 >= DATA_BYTES)
            line += std::string(" ") + NEEDLE;
        buffer_append_bytes(reinterpret_cast<const uint8_t*>(line.data()),
                            static_cast<int>(line.size()), b);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
        written += static_cast<long>(line.size());
    }
    std::fclose(out);
}

// grep's best wall time in seconds over a few runs.
double grep_seconds(const std::string& options, const char* pattern) {
    const std::string command =
        "LC_ALL=C grep -c " + options + " '" + pattern + "' " + data_path + " > /dev/null";
    double best = 1e9;
    for (int i = 0; i < GREP_RUNS; ++i) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "grep failed: %s\n", command.c_str());
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

template <typename Search>
void run_search(benchmark::State& state, int folding, const std::string& grep_options,
                const char* grep_pattern, Search search_once) {
    set_case_folding(folding);
    const double grep = grep_seconds(grep_options, grep_pattern);
    BUFFER* b = current_buffer();
    double total = 0;
    long runs = 0;
    for (auto _ : state) {
        current_window()->dot = {b->header->next, 0};
        const auto start = Clock::now();
        const int result = search_once();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (result != TRUE) state.SkipWithError("the last line was not found");
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
    }
    state.counters["grep_ms"] = grep * 1000;
    state.counters["ratio_to_grep"] = runs ? total / runs / grep : 0;
}

void BM_PlainFolded(benchmark::State& state) {
    run_search(state, 1, "-i", NEEDLE, [] { return search_forward_once(NEEDLE); });
}

void BM_PlainExact(benchmark::State& state) {
    run_search(state, 0, "", NEEDLE, [] { return search_forward_once(NEEDLE); });
}

void BM_PatternFolded(benchmark::State& state) {
    run_search(state, 1, "-i", PATTERN, [] {
        re_compile(PATTERN);
        return re_search_forward_once();
    });
}

void BM_PatternExact(benchmark::State& state) {
    run_search(state, 0, "", PATTERN, [] {
        re_compile(PATTERN);
        return re_search_forward_once();
    });
}

BENCHMARK(BM_PlainFolded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainExact)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PatternFolded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PatternExact)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    FakeHost fake;
    start_bench_editor(fake);
    data_path = "/tmp/ko-search-bench-" + std::to_string(getpid()) + ".txt";
    make_data(current_buffer());
    benchmark::RunSpecifiedBenchmarks();
    std::remove(data_path.c_str());
    editor_reset();
    set_host(nullptr);
    benchmark::Shutdown();
    return 0;
}
