// Searching a 100 MB buffer of ~60-character lines for a string that is only on its last line,
// against `grep -c` of the same string on the same file, timed in the same run: plain search
// folded and exact, a pattern that begins with a literal, folded and exact, patterns that do not
// ([0-9]+x, .*[0-9]+x), and re-search-reverse from the end back to a pattern only on line 1 beside
// the forward search of the same kind of pattern; both again on such a file with every line
// numbered, so that a match of [0-9]+x could begin on every line. Then nested closures on a 1 MB
// file whose lines hold no x and no digit but the last: .*.*.*x, which the literal filter settles,
// and .*.*.*[ -][ -], which no filter helps. And both ends of a single line of 50 MB. Each
// row shows ko's best time, grep's best time and their ratio (ratio_to_grep); the reverse ones
// the best forward time too (forward_ms). The ones named _utf8 search the same ASCII text in
// UTF-8, where every item takes whole characters.
#include <unistd.h>

#include <algorithm>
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
        const BenchClock::time_point start = BenchClock::now();
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "grep failed: %s\n", command.c_str());
        best = std::min(best, seconds_since(start));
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
    const BenchClock::time_point start = BenchClock::now();
    const int result = search_once();
    const double seconds = seconds_since(start);
    const bool arrived = result == TRUE && current_window()->dot.line == (reverse ? first : last);
    return arrived ? seconds : -1;
}

// The best of ko's searches, grep's best, and for a reverse search the best forward one.
struct Figures {
    double ko = 0;
    double grep = 0;
    double forward = -1;
};

template <typename Search>
double best_search(int iterations, bool reverse, Search search_once) {
    double best = 1e9;
    for (int i = 0; i < iterations; ++i) {
        const double seconds = timed_search(reverse, search_once);
        if (seconds < 0) {
            std::fprintf(stderr, "the end line was not found\n");
            std::exit(EXIT_FAILURE);
        }
        best = std::min(best, seconds);
    }
    return best;
}

template <typename Search>
Figures run_search(int iterations, int folding, const std::string& grep_options,
                   const char* grep_pattern, Search search_once, bool reverse = false) {
    set_case_folding(folding);
    Figures figures;
    figures.grep = grep_seconds(grep_options, grep_pattern);
    figures.ko = best_search(iterations, reverse, search_once);
    return figures;
}

// A pattern searched forward from line 1 to the last line.
Figures run_pattern(int iterations, const Pattern& pattern) {
    return run_search(iterations, 1, "-i", pattern.grep, [&pattern] {
        re_compile(pattern.ko);
        return re_search_forward_once();
    });
}

// A pattern searched backwards from the end to line 1, beside the forward search of its
// counterpart on the last line, timed as many times.
Figures run_reverse(int iterations, const Pattern& pattern, const Pattern& forward) {
    Figures figures = run_search(
        iterations, 1, "-i", pattern.grep,
        [&pattern] {
            re_compile(pattern.ko);
            return re_search_reverse_once();
        },
        true);
    figures.forward = best_search(iterations, false, [&forward] {
        re_compile(forward.ko);
        return re_search_forward_once();
    });
    return figures;
}

Figures plain_folded(int iterations) {
    use_large();
    return run_search(iterations, 1, "-i", NEEDLE, [] { return search_forward_once(NEEDLE); });
}

Figures plain_exact(int iterations) {
    use_large();
    return run_search(iterations, 0, "", NEEDLE, [] { return search_forward_once(NEEDLE); });
}

Figures pattern_folded(int iterations) {
    use_large();
    return run_search(iterations, 1, "-i", PATTERN, [] {
        re_compile(PATTERN);
        return re_search_forward_once();
    });
}

Figures pattern_exact(int iterations) {
    use_large();
    return run_search(iterations, 0, "", PATTERN, [] {
        re_compile(PATTERN);
        return re_search_forward_once();
    });
}

Figures digits_x(int iterations) {
    use_large();
    return run_pattern(iterations, DIGITS);
}

Figures any_then_digit(int iterations) {
    use_large();
    return run_pattern(iterations, ANY_DIGITS);
}

Figures reverse_digits(int iterations) {
    use_large();
    return run_reverse(iterations, FIRST_DIGITS, DIGITS);
}

Figures reverse_literal(int iterations) {
    use_large();
    return run_reverse(iterations, FIRST_LITERAL, {PATTERN, PATTERN});
}

Figures numbered_digits_x(int iterations) {
    use_numbered();
    return run_pattern(iterations, DIGITS);
}

Figures numbered_reverse_digits(int iterations) {
    use_numbered();
    return run_reverse(iterations, FIRST_DIGITS, DIGITS);
}

// Both ends of one 50 MB line: [0-9]+q at its start backwards from its end, [0-9]+x at its end.
Figures long_line_reverse(int iterations) {
    use_long_line();
    return run_reverse(iterations, FIRST_DIGITS, DIGITS);
}

Figures nested_1mb(int iterations) {
    use_small();
    return run_pattern(iterations, NESTED);
}

Figures nested_blanks_1mb(int iterations) {
    use_small();
    return run_pattern(iterations, NESTED_BLANKS);
}

struct Run {
    const char* name;
    Figures (*measure)(int iterations);
    int iterations;
};

constexpr Run RUNS[] = {
    {"PlainFolded", plain_folded, 5},
    {"PlainExact", plain_exact, 5},
    {"PatternFolded", pattern_folded, 5},
    {"PatternExact", pattern_exact, 5},
    {"DigitsX", digits_x, 5},
    {"AnyThenDigit", any_then_digit, 3},
    {"ReverseDigits", reverse_digits, 5},
    {"ReverseLiteral", reverse_literal, 5},
    {"NumberedDigitsX", numbered_digits_x, 5},
    {"NumberedReverseDigits", numbered_reverse_digits, 5},
    {"LongLineReverse", long_line_reverse, 5},
    {"Nested1MB", nested_1mb, 5},
    {"NestedBlanks1MB", nested_blanks_1mb, 5},
};

// Some of the above again in UTF-8, where every item takes whole characters, on the same text.
constexpr Run UTF8_RUNS[] = {
    {"PlainFolded_utf8", plain_folded, 5},
    {"PatternFolded_utf8", pattern_folded, 5},
    {"DigitsX_utf8", digits_x, 5},
    {"AnyThenDigit_utf8", any_then_digit, 3},
    {"ReverseDigits_utf8", reverse_digits, 5},
    {"NumberedDigitsX_utf8", numbered_digits_x, 5},
    {"NumberedReverseDigits_utf8", numbered_reverse_digits, 5},
    {"NestedBlanks1MB_utf8", nested_blanks_1mb, 5},
};

void print_row(const Run& run) {
    const Figures figures = run.measure(run.iterations);
    std::printf("%-28s %10.2f %10.2f %14.2f", run.name, figures.ko * 1000, figures.grep * 1000,
                figures.ko / figures.grep);
    if (figures.forward >= 0) std::printf(" %11.2f", figures.forward * 1000);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main() {
    FakeHost fake;
    start_bench_editor(fake);
    const std::string prefix = "/tmp/ko-search-bench-" + std::to_string(getpid());
    large_path = prefix + "-100mb.txt";
    small_path = prefix + "-1mb.txt";
    long_line_path = prefix + "-50mb-line.txt";
    numbered_path = prefix + "-100mb-numbered.txt";
    std::printf("searches to the far end of the buffer: the best of a few, against grep's best\n");
    std::printf("%-28s %10s %10s %14s %11s\n", "", "ko_ms", "grep_ms", "ratio_to_grep",
                "forward_ms");
    for (const Run& run : RUNS) print_row(run);
    text_encoding.utf8 = true;
    for (const Run& run : UTF8_RUNS) print_row(run);
    text_encoding.utf8 = false;
    for (const std::string& path : {large_path, small_path, long_line_path, numbered_path}) {
        std::remove(path.c_str());
        std::remove((path + ".count").c_str());
    }
    editor_reset();
    set_host(nullptr);
    return 0;
}
