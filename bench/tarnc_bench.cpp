// The TARN compiler: source lines compiled per second from a generated 20,000-line file, and the
// speed of compiled code beside the same loop written by hand in assembly.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "base/result.h"
#include "bench_editor.h"
#include "lang/assembler.h"
#include "lang/compiler/compiler.h"
#include "lang/program.h"
#include "support/fake_host.h"

namespace {

using namespace ko;

constexpr int ROUNDS = 5;
constexpr int SOURCE_LINES = 20'000;
// Both loop sources below spell this count out as the literal 20000000. This constant only divides
// the measured times, so changing it alone makes the ns figures wrong.
constexpr long LOOP_ITERATIONS = 20'000'000;

// 150 programs (the most a file holds) of steps like those of a start-up file: a comment, a
// condition on the argument, a command call, a declaration, a blank line. Code this dense fills
// most of a code file's 64 KB image at 20,000 lines.
std::string generated_source(int lines) {
    constexpr int programs = 150;
    // Each step adds 10 lines and each program has 4 more around them. For 20,000 lines, 20000 /
    // 150 gives 133, and (133 - 3) / 10 gives 13 steps, so a program has 134 lines and the file
    // 20,100. Below 1,950 lines the division yields no steps.
    const int steps = (lines / programs - 3) / 10;
    std::string source;
    for (int p = 0; p < programs; ++p) {
        source += "program p" + std::to_string(p) + "(count: number): number\n";
        source += "    var total = 0\n";
        for (int k = 0; k < steps; ++k) {
            const std::string n = std::to_string(k);
            source += "    -- step " + n + ": a setting chosen by the argument\n";
            source += "    if count > " + n + " then\n";
            source += "        total = " + n + "\n";
            source += "    else\n";
            source += "        next-line()\n";
            source += "    end\n";
            // The step number keeps the declared names distinct within a program: v0 to v12 at 13
            // steps.
            source += "    var v" + n + ": number\n";
            source += "\n";
            source += "    -- " + std::string(40, '-') + "\n";
            source += "\n";
        }
        source += "    return total\nend\n";
    }
    return source;
}

// Lines in text.
int count_lines(const std::string& text) {
    int n = 0;
    // The comparison adds 1 for a newline and 0 otherwise, so text after the last newline would
    // not count; the generated source ends with one.
    for (char c : text) n += c == '\n';
    return n;
}

// The local at 0 is the sum and the one at 4 the counter. The entry point start returns at once,
// so loading the file does not run the loop.
const char* const hand_written_loop = R"(.program "sum" sum
.entry start
sum:
    ALLOC_LOCALS 8
    NUMBER8 0
    STORE_LOCAL LONG, 0
    STORE_LOCAL LONG, 4
top:
    LOAD_LOCAL LONG, 4
    PUSH
    NUMBER32 20000000
    LESS
    JUMP_FALSE done
    LOAD_LOCAL LONG, 0
    PUSH
    LOAD_LOCAL LONG, 4
    ADD
    STORE_LOCAL LONG, 0
    LOAD_LOCAL LONG, 4
    PUSH
    NUMBER8 1
    ADD
    STORE_LOCAL LONG, 4
    JUMP top
done:
    RETURN
start:
    RETURN
)";

const char* const source_loop = R"(program sum()
    var s = 0
    var i = 0
    while i < 20000000 do
        s = s + i
        i = i + 1
    end
end
)";

void load_file(FakeHost& fake, const char* name, const std::vector<uint8_t>& file) {
    fake.write_file(std::string(name) + ".tnb", std::string(file.begin(), file.end()));
    // An empty file counts as a failed load, which stops the run before a missing program could be
    // timed.
    if (file.empty() || codefile_load_and_run(name, true) != TRUE) {
        std::fprintf(stderr, "%s did not load\n", name);
        std::exit(1);
    }
}

double run_seconds(const char* program) {
    // The lookup happens once, outside the timed function, so only running the program is
    // measured.
    const int number = pgm_lookup(program);
    return best_seconds(ROUNDS, [number] {
        if (pgm_run(number) != TRUE) std::exit(1);
    });
}

}  // namespace

int main() {
    const std::string source = generated_source(SOURCE_LINES);
    size_t bytes = 0;
    const double compile_seconds = best_seconds(ROUNDS, [&] {
        const CompileOutput output = compile(source);
        if (!output.ok()) {
            std::fprintf(stderr, "generated source: %d:%d: %s\n", output.errors[0].line,
                         output.errors[0].column, output.errors[0].message.c_str());
            std::exit(1);
        }
        bytes = output.file.size();
    });
    // The rate uses the lines really generated, since rounding makes them differ from
    // SOURCE_LINES.
    const int lines = count_lines(source);
    std::printf("== compiling a generated source of %d lines (%zu bytes of code file)\n", lines,
                bytes);
    std::printf("%-34s %12.0f lines per second\n", "tarnc", lines / compile_seconds);

    FakeHost fake;
    start_bench_editor(fake);
    load_file(fake, "hand", assemble(hand_written_loop).file);
    const double hand = run_seconds("sum");
    // Both files name their program sum, so the editor is restarted before the second load to keep
    // the two apart.
    editor_reset();
    start_bench_editor(fake);
    load_file(fake, "compiled", compile(source_loop).file);
    const double compiled = run_seconds("sum");
    std::printf("== loop: while i < N: s = s + i; i = i + 1 (N = %ld), per iteration\n",
                LOOP_ITERATIONS);
    std::printf("%-34s %8.2f ns\n", "hand-written assembly", hand * 1e9 / LOOP_ITERATIONS);
    std::printf("%-34s %8.2f ns   compiled/hand %.2f (goal: at most 1.20)\n",
                "compiled TARN source", compiled * 1e9 / LOOP_ITERATIONS, compiled / hand);

    editor_reset();
    set_host(nullptr);
    return 0;
}
