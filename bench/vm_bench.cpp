// The TARN machine beside Lua 5.4 in one run: a tight loop over LONG locals, program-to-program
// calls with one argument, editor commands called by index, and the key-pressed hook's cost per
// typed key. Each figure is the best of several ROUNDS; Lua runs the same work as a child
// process that times itself (lua5.4 on PATH, or LUA naming another). Both sides of a comparison
// are processor time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "base/result.h"
#include "bench_editor.h"
#include "core/editor.h"
#include "display/redisplay.h"
#include "lang/assembler.h"
#include "lang/program.h"
#include "support/fake_host.h"

namespace {

using namespace ko;

constexpr int ROUNDS = 5;
constexpr long LOOP_ITERATIONS = 20'000'000;
constexpr long CALL_ITERATIONS = 5'000'000;
constexpr int TYPED_KEYS = 200'000;

// Every "@" of text replaced by with.
std::string replaced(std::string text, const std::string& with) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + with.size()))
        text.replace(at, 1, with);
    return text;
}

// A program of count ROUNDS around body, which may read the counter, the LONG local at 4.
std::string counted_loop(const std::string& name, long count, const std::string& body) {
    std::string source = replaced(R"(.program "@" @
@:
    ALLOC_LOCALS 8
    NUMBER8 0
    STORE_LOCAL LONG, 0
    STORE_LOCAL LONG, 4
@_top:
    LOAD_LOCAL LONG, 4
    PUSH
)",
                                  name);
    source.append("    NUMBER32 ").append(std::to_string(count)).append("\n");
    source.append(replaced("    LESS\n    JUMP_FALSE @_done\n", name));
    source.append(body);
    source.append(replaced(R"(    LOAD_LOCAL LONG, 4
    PUSH
    NUMBER8 1
    ADD
    STORE_LOCAL LONG, 4
    JUMP @_top
@_done:
    RETURN
)",
                           name));
    return source;
}

// Lua's loop of count ROUNDS around body (the counter is i).
std::string lua_loop(long count, const std::string& before, const std::string& body) {
    std::string script = before;
    script.append(" local i = 0 while i < ").append(std::to_string(count));
    script.append(" do ").append(body).append(" i = i + 1 end");
    return script;
}

// s = s + i
const char* const sum_body =
    "    LOAD_LOCAL LONG, 0\n"
    "    PUSH\n"
    "    LOAD_LOCAL LONG, 4\n"
    "    ADD\n"
    "    STORE_LOCAL LONG, 0\n";

// identity(i), a program of the same file with one argument
const char* const program_call_body =
    "    OPEN_CODE_CALL identity\n"
    "    LOAD_LOCAL LONG, 4\n"
    "    PUSH_VALUE\n"
    "    CALL\n";

// beginning-of-line(), an editor command by index
const char* const command_call_body =
    "    OPEN_BUILTIN_CALL \"beginning-of-line\"\n"
    "    CALL\n";

const char* const identity_program =
    ".program \"identity\" identity\n"
    "identity:\n"
    "    NUMBER8 0\n"
    "    ARG\n"
    "    RETURN\n";

// A key-pressed hook of the usual kind: it looks at the key and lets it through.
const char* const hook_program =
    ".program \"key-pressed-hook\" hook\n"
    "hook:\n"
    "    NUMBER8 0\n"
    "    ARG\n"
    "    PUSH\n"
    "    NUMBER8 7\n"
    "    EQUAL\n"
    "    RETURN\n";

void load_source(FakeHost& fake, const std::string& name, std::string source) {
    const AsmOutput output = assemble(source.append(".entry start\nstart:\n    RETURN\n"));
    if (!output.ok()) {
        std::fprintf(stderr, "%s: line %d: %s\n", name.c_str(), output.errors[0].line,
                     output.errors[0].message.c_str());
        std::exit(1);
    }
    fake.write_file(name + ".tnb", std::string(output.file.begin(), output.file.end()));
    if (codefile_load_and_run(name.c_str(), true) != TRUE) {
        std::fprintf(stderr, "%s did not load\n", name.c_str());
        std::exit(1);
    }
}

double tarn_seconds(const char* program) {
    const int number = pgm_lookup(program);
    // Processor time, as Lua's os.clock() measures it.
    return best_seconds(
        ROUNDS,
        [number] {
            if (pgm_run(number) != TRUE) std::exit(1);
        },
        true);
}

// Seconds Lua takes for the same work, timed inside Lua; negative when Lua cannot run.
double lua_seconds(const std::string& body) {
    const char* lua = std::getenv("LUA");
    std::string command = lua ? lua : "lua5.4";
    command.append(" -e 'local best = math.huge for r = 1, ").append(std::to_string(ROUNDS));
    command.append(" do local t = os.clock() ").append(body);
    command.append(" best = math.min(best, os.clock() - t) end print(best)' 2>&1");
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    if (!read || status != 0) return -1;
    return std::atof(line);
}

void compare(const char* what, double tarn, double lua, long count) {
    std::printf("%-34s TARN %8.2f ns", what, tarn * 1e9 / count);
    if (lua < 0) {
        std::printf("   Lua: lua5.4 is not installed (apt-get install lua5.4)\n");
        return;
    }
    std::printf("   Lua %8.2f ns   TARN/Lua %.2f\n", lua * 1e9 / count, tarn / lua);
}

void per_second(const char* what, double seconds, long count) {
    std::printf("%-34s %12.0f per second\n", what, count / seconds);
}

// Seconds to type TYPED_KEYS characters through the command loop, with redisplay after each.
double typing_seconds(FakeHost& fake) {
    return best_seconds(ROUNDS, [&fake] {
        for (int i = 0; i < TYPED_KEYS; ++i) {
            fake.type(i % 60 == 59 ? "\r" : "x");
            command_loop_step();
            update();
        }
    });
}

}  // namespace

int main() {
    FakeHost fake;
    start_bench_editor(fake);
    std::string loops = counted_loop("sum", LOOP_ITERATIONS, sum_body);
    loops.append(identity_program);
    loops.append(counted_loop("program_calls", CALL_ITERATIONS, program_call_body));
    loops.append(counted_loop("command_calls", CALL_ITERATIONS, command_call_body));
    load_source(fake, "loops", loops);

    const long n = LOOP_ITERATIONS;
    const long calls = CALL_ITERATIONS;
    std::printf("== loop: while i < N: s = s + i; i = i + 1 (N = %ld), per iteration\n", n);
    compare("loop", tarn_seconds("sum"), lua_seconds(lua_loop(n, "local s = 0", "s = s + i")), n);

    std::printf("== calls with one argument (N = %ld), per call\n", calls);
    const double program_calls = tarn_seconds("program_calls");
    compare("program to program", program_calls,
            lua_seconds(lua_loop(calls, "local function f(x) return x end", "f(i)")), calls);
    per_second("program calls", program_calls, calls);
    const double command_calls = tarn_seconds("command_calls");
    compare("editor command by index", command_calls,
            lua_seconds(lua_loop(calls,
                                 "local dot = {line = 1, offset = 5} "
                                 "local function bol() dot.offset = 0 return true end",
                                 "bol()")),
            calls);
    per_second("command calls", command_calls, calls);

    std::printf("== typing with redisplay (%d keys), per key\n", TYPED_KEYS);
    const double plain = typing_seconds(fake);
    load_source(fake, "hook", hook_program);
    const double hooked = typing_seconds(fake);
    std::printf("%-34s %8.0f ns\n", "without a key-pressed hook", plain * 1e9 / TYPED_KEYS);
    std::printf("%-34s %8.0f ns   (%+.0f ns per key)\n", "with a small key-pressed hook",
                hooked * 1e9 / TYPED_KEYS, (hooked - plain) * 1e9 / TYPED_KEYS);

    editor_reset();
    set_host(nullptr);
    return 0;
}
