// Searching a 100 MB buffer of ~60-character lines for a string that is only on its last line,
// against `grep -c` of the same string on the same file, timed in the same run: plain search
// folded and exact, a pattern that begins with a literal, folded and exact, patterns that do not
// ([0-9]+x, .*[0-9]+x), and re-search-reverse from the end back to a pattern only on line 1 beside
// the forward search of the same kind of pattern; both again on such a file with every line
// numbered, so that a match of [0-9]+x could begin on every line. Then nested closures on a 1 MB
// file whose lines hold no x and no digit but the last: .*.*.*x, which the literal filter settles,
// and
// .*.*.*[ -][ -], which no filter helps. And both ends of a single line of 50 MB. Each
// benchmark reports ko's time, grep's best time and their ratio (ratio_to_grep); the reverse ones
// the forward time too (ratio_to_forward). The ones named _utf8 search the same ASCII text in
// UTF-8, where every item takes whole characters.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "base/result.h"
#include "base/utf8.h"
#include "bench_editor.h"
#include "commands/regex_search.h"
#include "commands/search.h"
#include "support/fake_host.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/window.h"

namespace {

using namespace ko;
using Clock = std::chrono::steady_clock;

constexpr long LARGE_BYTES = 100L * 1024 * 1024;
constexpr long SMALL_BYTES = 1L * 1024 * 1024;
constexpr long LONG_LINE_BYTES = 50L * 1024 * 1024;
constexpr int LINE_TARGET = 60;
// The last line ends with both; the first line begins with FIRST_WORDS.
constexpr char NEEDLE[] = "quixotic zebra";
constexpr char DIGITS_NEEDLE[] = "1969x";
constexpr char FIRST_WORDS[] = "zyzzyva 2001q";
constexpr char PATTERN[] = "quixotic z[a-z]*a";  // the same in grep's basic syntax
constexpr int GREP_RUNS = 3;

// Each pattern in ko's syntax and in grep's basic syntax.
struct Pattern {
    const char* ko;
    const char* grep;
};
constexpr Pattern DIGITS = {"[0-9]+x", "[0-9][0-9]*x"};
constexpr Pattern ANY_DIGITS = {".*[0-9]+x", ".*[0-9][0-9]*x"};
constexpr Pattern FIRST_DIGITS = {"[0-9]+q", "[0-9][0-9]*q"};
constexpr Pattern FIRST_LITERAL = {"zyzzyva [0-9]*q", "zyzzyva [0-9]*q"};
constexpr Pattern NESTED = {".*.*.*x", ".*.*.*x"};
// No filter helps: every line holds a blank, and the pair is only on the last line of the small
// file.
constexpr Pattern NESTED_BLANKS = {".*.*.*[ -][ -]", ".*.*.*[ -][ -]"};
constexpr char SMALL_TAIL[] = " -- end";

std::string large_path;
std::string small_path;
std::string long_line_path;
std::string numbered_path;
std::string data_path;  // the file the buffer holds now

// Lines of lower-case words, some capitalised, from a fixed generator, into a file and the
// buffer; the needles end the last line and FIRST_WORDS begins the first. The small file has no
// first words, and every x in it becomes a y, so that only the last line holds an x or a digit
// (and SMALL_TAIL). Lines are about line_target bytes long.
void make_data(const std::string& path, long bytes, bool small, long line_target = LINE_TARGET,
               bool numbered = false) {
    BUFFER* b = current_buffer();
    buffer_clear(b);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    std::string line;
    long written = 0;
    for (long number = 1; written < bytes; ++number) {
        line.clear();
        if (numbered) {
            char digits[24];
            std::snprintf(digits, sizeof digits, "%07ld", number);
            line = digits;
        }
        if (written == 0 && !small) line += (numbered ? " " : "") + std::string(FIRST_WORDS);
        while (static_cast<long>(line.size()) < line_target) {
            if (!line.empty()) line += ' ';
            const int length = 2 + static_cast<int>(next(8));
            for (int i = 0; i < length; ++i) {
                char c = static_cast<char>('a' + next(26));
                if (small && c == 'x') c = 'y';
                line += c;
            }
            if (next(8) == 0) line[line.size() - length] -= 0x20;
        }
        if (written + static_cast<long>(line.size()) + 1 >= bytes) {
            line += std::string(" ") + NEEDLE + " " + DIGITS_NEEDLE;
            if (small) line += SMALL_TAIL;
        }
        buffer_append_bytes(reinterpret_cast<const uint8_t*>(line.data()),
                            static_cast<int>(line.size()), b);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
        written += static_cast<long>(line.size());
    }
    std::fclose(out);
    data_path = path;
}

// The buffer holds the 100 MB file, the 1 MB one, or one line of 50 MB.
void use_large() {
    if (data_path != large_path) make_data(large_path, LARGE_BYTES, false);
}
void use_long_line() {
    if (data_path != long_line_path)
        make_data(long_line_path, LONG_LINE_BYTES, false, LONG_LINE_BYTES - 64);
}
// The 100 MB file with every line numbered, so that every line holds digits where a match of
// [0-9]+x could begin.
void use_numbered() {
    if (data_path != numbered_path) make_data(numbered_path, LARGE_BYTES, false, LINE_TARGET, true);
}
void use_small() {
    if (data_path != small_path) make_data(small_path, SMALL_BYTES, true);
}

// grep's best wall time in seconds over a few runs. Its count goes to a file: writing to
// /dev/null, grep stops at the first match.
double grep_seconds(const std::string& options, const char* pattern) {
    const std::string command = "LC_ALL=C grep -c " + options + " '" + pattern + "' " + data_path +
                                " > " + data_path + ".count";
    double best = 1e9;
    for (int i = 0; i < GREP_RUNS; ++i) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "grep failed: %s\n", command.c_str());
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Seconds of one search from dot at the first line's start (forward) or the last line's end
// (reverse) that must end on the other end line; negative when it does not.
template <typename Search>
double timed_search(bool reverse, Search search_once) {
    BUFFER* b = current_buffer();
    LINE* first = b->header->next;
    LINE* last = b->header->prev;
    current_window()->dot = reverse ? MARK{last, last->used} : MARK{first, 0};
    const auto start = Clock::now();
    const int result = search_once();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool arrived = result == TRUE && current_window()->dot.line == (reverse ? first : last);
    return arrived ? seconds : -1;
}

template <typename Search>
void run_search(benchmark::State& state, int folding, const std::string& grep_options,
                const char* grep_pattern, Search search_once, bool reverse = false) {
    set_case_folding(folding);
    const double grep = grep_seconds(grep_options, grep_pattern);
    double total = 0;
    long runs = 0;
    for (auto _ : state) {
        const double seconds = timed_search(reverse, search_once);
        if (seconds < 0) state.SkipWithError("the end line was not found");
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
    }
    state.counters["grep_ms"] = grep * 1000;
    state.counters["ratio_to_grep"] = runs ? total / runs / grep : 0;
}

// A pattern searched forward from line 1 to the last line.
void run_pattern(benchmark::State& state, const Pattern& pattern) {
    run_search(state, 1, "-i", pattern.grep, [&pattern] {
        re_compile(pattern.ko);
        return re_search_forward_once();
    });
}

// A pattern searched backwards from the end to line 1, beside the forward search of its
// counterpart on the last line, timed as many times.
void run_reverse(benchmark::State& state, const Pattern& pattern, const Pattern& forward) {
    run_search(
        state, 1, "-i", pattern.grep,
        [&pattern] {
            re_compile(pattern.ko);
            return re_search_reverse_once();
        },
        true);
    double best = 1e9;
    for (int i = 0; i < static_cast<int>(state.iterations()); ++i) {
        best = std::min(best, timed_search(false, [&forward] {
                            re_compile(forward.ko);
                            return re_search_forward_once();
                        }));
    }
    state.counters["forward_ms"] = best * 1000;
}

void BM_PlainFolded(benchmark::State& state) {
    use_large();
    run_search(state, 1, "-i", NEEDLE, [] { return search_forward_once(NEEDLE); });
}

void BM_PlainExact(benchmark::State& state) {
    use_large();
    run_search(state, 0, "", NEEDLE, [] { return search_forward_once(NEEDLE); });
}

void BM_PatternFolded(benchmark::State& state) {
    use_large();
    run_search(state, 1, "-i", PATTERN, [] {
        re_compile(PATTERN);
        return re_search_forward_once();
    });
}

void BM_PatternExact(benchmark::State& state) {
    use_large();
    run_search(state, 0, "", PATTERN, [] {
        re_compile(PATTERN);
        return re_search_forward_once();
    });
}

void BM_DigitsX(benchmark::State& state) {
    use_large();
    run_pattern(state, DIGITS);
}

void BM_AnyThenDigit(benchmark::State& state) {
    use_large();
    run_pattern(state, ANY_DIGITS);
}

void BM_ReverseDigits(benchmark::State& state) {
    use_large();
    run_reverse(state, FIRST_DIGITS, DIGITS);
}

void BM_ReverseLiteral(benchmark::State& state) {
    use_large();
    run_reverse(state, FIRST_LITERAL, {PATTERN, PATTERN});
}

void BM_NumberedDigitsX(benchmark::State& state) {
    use_numbered();
    run_pattern(state, DIGITS);
}

void BM_NumberedReverseDigits(benchmark::State& state) {
    use_numbered();
    run_reverse(state, FIRST_DIGITS, DIGITS);
}

// Both ends of one 50 MB line: [0-9]+q at its start backwards from its end, [0-9]+x at its end.
void BM_LongLineReverse(benchmark::State& state) {
    use_long_line();
    run_reverse(state, FIRST_DIGITS, DIGITS);
}

void BM_Nested1MB(benchmark::State& state) {
    use_small();
    run_pattern(state, NESTED);
}

void BM_NestedBlanks1MB(benchmark::State& state) {
    use_small();
    run_pattern(state, NESTED_BLANKS);
}

BENCHMARK(BM_PlainFolded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainExact)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PatternFolded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PatternExact)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DigitsX)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AnyThenDigit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReverseDigits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReverseLiteral)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NumberedDigitsX)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NumberedReverseDigits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LongLineReverse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Nested1MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NestedBlanks1MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Some of the above again in UTF-8, where every item takes whole characters, on the same text.
void register_utf8_runs() {
    struct Run {
        const char* name;
        void (*bench)(benchmark::State&);
        int iterations;
    };
    const Run runs[] = {
        {"BM_PlainFolded_utf8", BM_PlainFolded, 5},
        {"BM_PatternFolded_utf8", BM_PatternFolded, 5},
        {"BM_DigitsX_utf8", BM_DigitsX, 5},
        {"BM_AnyThenDigit_utf8", BM_AnyThenDigit, 3},
        {"BM_ReverseDigits_utf8", BM_ReverseDigits, 5},
        {"BM_NumberedDigitsX_utf8", BM_NumberedDigitsX, 5},
        {"BM_NumberedReverseDigits_utf8", BM_NumberedReverseDigits, 5},
        {"BM_NestedBlanks1MB_utf8", BM_NestedBlanks1MB, 5},
    };
    for (const Run& run : runs) {
        benchmark::RegisterBenchmark(run.name,
                                     [bench = run.bench](benchmark::State& state) {
                                         text_encoding.utf8 = true;
                                         bench(state);
                                         text_encoding.utf8 = false;
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(run.iterations);
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_utf8_runs();
    benchmark::Initialize(&argc, argv);
    FakeHost fake;
    start_bench_editor(fake);
    const std::string prefix = "/tmp/ko-search-bench-" + std::to_string(getpid());
    large_path = prefix + "-100mb.txt";
    small_path = prefix + "-1mb.txt";
    long_line_path = prefix + "-50mb-line.txt";
    numbered_path = prefix + "-100mb-numbered.txt";
    benchmark::RunSpecifiedBenchmarks();
    for (const std::string& path : {large_path, small_path, long_line_path, numbered_path}) {
        std::remove(path.c_str());
        std::remove((path + ".count").c_str());
    }
    editor_reset();
    set_host(nullptr);
    benchmark::Shutdown();
    return 0;
}
