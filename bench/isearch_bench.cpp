// Incremental search on a generated 100 MB buffer of ~60-character lines of random words, whose
// last line alone ends with "quixotic zebra": the time from each typed key to the moved screen
// (the key's search and the redisplay after it), as the needle is typed a letter at a time from
// the top, then C-S with no match further on, C-S again (wrapped: from the top down to the last
// line) and Backspace. Beside each letter, one search for the text so far from where the search
// began: what the step would cost if it did not search on from the match it stands at. The
// fastest of a few rounds, in the PC encoding and in UTF-8, folded as at start-up.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/utf8.h"
#include "bench_editor.h"
#include "commands/isearch.h"
#include "commands/search.h"
#include "support/fake_host.h"
#include "text/buffer.h"
#include "text/window.h"

namespace {

using namespace ko;

constexpr long BUFFER_BYTES = 100L * 1024 * 1024;
constexpr size_t LINE_TARGET = 60;
constexpr char NEEDLE[] = "quixotic zebra";
constexpr char AFTER_NEEDLE[] = "C-S C-S BS RET";
constexpr int ROUNDS = 3;

// Random lower-case words from a fixed generator; the needle ends the last line. The number of
// lines.
long fill_buffer() {
    BUFFER* b = current_buffer();
    std::minstd_rand random(2718);
    std::string line;
    long lines = 0;
    for (long bytes = 0; bytes < BUFFER_BYTES; bytes += static_cast<long>(line.size()) + 1) {
        line.clear();
        while (line.size() < LINE_TARGET) {
            if (!line.empty()) line += ' ';
            for (int n = 2 + static_cast<int>(random() % 8); n > 0; --n)
                line += static_cast<char>('a' + random() % 26);
        }
        if (bytes + static_cast<long>(line.size()) + 1 >= BUFFER_BYTES) (line += ' ') += NEEDLE;
        buffer_append_bytes(reinterpret_cast<const uint8_t*>(line.data()),
                            static_cast<int>(line.size()), b);
        ++lines;
    }
    return lines;
}

long line_number(const LINE* line) {
    long number = 1;
    for (const LINE* l = current_buffer()->header->next; l != line; l = l->next) ++number;
    return number;
}

struct Key {
    std::string name;
    double best = 1e30;  // seconds
    const LINE* line = nullptr;
    double from_start = 1e30;  // letters only
};

// The keys of the run, each timed from its reading to the reading of the next one, which comes
// after the screen has been redrawn; the last one up to the end of the search.
std::vector<Key> time_keys(FakeHost& fake) {
    std::vector<Key> keys;
    for (const char* p = NEEDLE; *p; ++p) keys.push_back({*p == ' ' ? "SPC" : std::string(1, *p)});
    for (const char* name : {"C-S (none further)", "C-S (wrapped)", "BS", "RET"})
        keys.push_back({name});
    std::vector<BenchClock::time_point> taken;
    std::vector<const LINE*> dots;
    fake.on_read_key = [&] {
        taken.push_back(BenchClock::now());
        dots.push_back(current_window()->dot.line);
    };
    LINE* first = current_buffer()->header->next;
    for (int round = 0; round < ROUNDS; ++round) {
        taken.clear();
        dots.clear();
        move_dot({first, 0});
        fake.type(NEEDLE);
        fake.keys(AFTER_NEEDLE);
        isearch_forward(0, 1);
        taken.push_back(BenchClock::now());
        dots.push_back(current_window()->dot.line);
        for (size_t k = 0; k < keys.size() && k + 1 < taken.size(); ++k) {
            keys[k].best = std::min(keys[k].best,
                                    std::chrono::duration<double>(taken[k + 1] - taken[k]).count());
            keys[k].line = dots[k + 1];
        }
    }
    fake.on_read_key = nullptr;
    for (size_t k = 0; k + 1 < sizeof NEEDLE; ++k) {
        const std::string text(NEEDLE, k + 1);
        for (int round = 0; round < ROUNDS; ++round) {
            move_dot({first, 0});
            const BenchClock::time_point start = BenchClock::now();
            search_forward_once(text.c_str());
            keys[k].from_start = std::min(keys[k].from_start, seconds_since(start));
        }
    }
    return keys;
}

}  // namespace

int main() {
    FakeHost fake;
    start_bench_editor(fake);
    const long lines = fill_buffer();
    const std::vector<Key> pc = time_keys(fake);
    text_encoding.utf8 = true;
    const std::vector<Key> utf8 = time_keys(fake);
    std::printf(
        "isearch-forward on %ld MB, %ld lines: ms from a typed key to the moved screen, "
        "best of %d\n",
        BUFFER_BYTES >> 20, lines, ROUNDS);
    std::printf("%-20s %10s %10s %10s %16s %18s\n", "key", "pc_ms", "utf8_ms", "dot_line",
                "from_start_pc_ms", "from_start_utf8_ms");
    double worst = 0;
    for (size_t k = 0; k < pc.size(); ++k) {
        worst = std::max({worst, pc[k].best, utf8[k].best});
        std::printf("%-20s %10.3f %10.3f %10ld", pc[k].name.c_str(), pc[k].best * 1000,
                    utf8[k].best * 1000, line_number(pc[k].line));
        if (pc[k].from_start < 1e30) {
            std::printf(" %16.3f %18.3f", pc[k].from_start * 1000, utf8[k].from_start * 1000);
        }
        std::printf("\n");
    }
    std::printf("slowest key: %.3f ms\n", worst * 1000);
    editor_reset();
    set_host(nullptr);
    return 0;
}
