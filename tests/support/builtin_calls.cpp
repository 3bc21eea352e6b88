#include "support/builtin_calls.h"

#include <iterator>

#include "app/startup.h"
#include "display/redisplay.h"
#include "lang/assembler.h"
#include "lang/builtin_names.h"
#include "lang/program.h"
#include "lang/vm.h"
#include "support/fake_host.h"
#include "support/invariants.h"
#include "text/buffer.h"

namespace ko {

namespace {

constexpr int GLOBALS = 64;
// Each call is a program of its own, run one after another, so that a call that ends its run
// leaves the others to run.
constexpr int MAX_CALLS = 100;

// Values near every range's ends, 16-bit wrapping ones and key codes.
constexpr const char* numbers[] = {
    "0",   "1",      "2",      "3",      "4",      "5",     "9",     "10",         "-1",
    "-2",  "-5",     "32767",  "-32768", "65535",  "65536", "65541", "0x7FFFFFFF", "0x80000000",
    "120", "0x0258", "0x0147", "0x0442", "0x0861", "300",   "1000",  "-1000",
};

// Names, patterns, templates, key texts, answers, and a text longer than the text buffer.
constexpr const char* texts[] = {
    "\"\"",
    "\"y\"",
    "\"n\"",
    "\"beeper\"",
    "\"tab-stops\"",
    "\"nope\"",
    "\"C-X\"",
    "\"F-5\"",
    "\"M-x\"",
    "\"w-\"",
    "\"W-\"",
    "\"a\\nb\"",
    "\"\\\\(a*\\\\)\"",
    "\"\\\\(\"",
    "\"[a-\"",
    "\"&\\\\1\\\\9\"",
    "\"*scratch*\"",
    "\"other\"",
    "\"notes.txt\"",
    "\"HOME\"",
    "\"\\t x\"",
    "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
    "xxxx"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
    "xx"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
    "xx"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"",
};

// Commands that give the builtins marks, windows and buffers to work on.
constexpr const char* commands[] = {"set-mark",       "split-window", "next-line",
                                    "next-character", "end-of-line",  "newline"};

class Bytes {
public:
    Bytes(const uint8_t* bytes, size_t count) : p_(bytes), end_(bytes + count) {}
    bool left() const { return p_ < end_; }
    uint8_t next() { return p_ < end_ ? *p_++ : 0; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

std::string value_line(Bytes& in) {
    const uint8_t kind = in.next();
    const uint8_t which = in.next();
    switch (kind % 8) {
        case 0:
        case 1:
        case 2: return "NUMBER32 " + std::string(numbers[which % std::size(numbers)]);
        case 3:
        case 4: return "STRING_CONST " + std::string(texts[which % std::size(texts)]);
        case 5: return which & 1 ? "BOOL_CONST TRUE" : "BOOL_CONST FALSE";
        case 6: return "VOID_CONST";
        default:
            // A BLOB at any byte of the globals: the records find less room the further on.
            return "GLOBAL_ADDRESS " + std::to_string(which % GLOBALS);
    }
}

}  // namespace

std::string builtin_calls_source(const uint8_t* bytes, size_t count) {
    Bytes in(bytes, count);
    std::string programs;
    std::string code;
    for (int n = 0; in.left() && n < MAX_CALLS; ++n) {
        const std::string label = "c" + std::to_string(n);
        programs += ".program \"" + label + "\" " + label + "\n";
        code += label + ":\n";
        const uint8_t what = in.next();
        if (what < 8) {
            code += "OPEN_BUILTIN_CALL \"" + std::string(commands[what % std::size(commands)]) +
                    "\"\nCALL\n";
        } else {
            if (what < 12) {
                code += "OPEN_BUILTIN_CALL " + std::to_string(500 + in.next() % 76) + "\n";
            } else {
                code += "OPEN_BUILTIN_CALL \"" +
                        std::string(builtin_names[what % BUILTIN_COUNT].name) + "\"\n";
            }
            for (int k = in.next() % 4; k > 0; --k) code += value_line(in) + "\nPUSH_VALUE\n";
            code += "CALL\n";
        }
        code += "RETURN\n";
    }
    return ".globals " + std::to_string(GLOBALS) + "\n" + programs + "RETURN\n" + code;
}

std::string run_builtin_calls(FakeHost& fake, const uint8_t* bytes, size_t count) {
    const AsmOutput code = assemble(builtin_calls_source(bytes, count));
    if (!code.ok()) return "the calls did not assemble: " + code.errors.front().message;
    set_host(&fake);
    fake.sandboxed = true;
    fake.report_waiting = false;
    editor_reset();
    char name[] = "ko";
    char word[] = "notes.txt";
    char* argv[] = {name, word, nullptr};
    editor_startup(2, argv);
    for (const char* line : {"first line", "\tsecond x", "", "third = 3"})
        buffer_append_line(line, current_buffer());
    windows_to_top(current_buffer(), false);
    // Whatever a builtin asks the user is answered, until the answers run out.
    fake.keys("y RET a RET C-G");
    fake.write_file("calls.tnb", std::string(code.file.begin(), code.file.end()));
    bool ran_to_an_end = false;
    std::string failure;
    try {
        codefile_load_and_run("calls", true);
        for (int n = 0; n < MAX_CALLS && failure.empty(); ++n) {
            const int program = pgm_lookup(("c" + std::to_string(n)).c_str());
            if (program < 0) break;
            pgm_run(program);
            update();
            failure = editor_invariant_violation();
        }
        ran_to_an_end = true;
    } catch (const FakeExit&) {
        // A key the calls ran left the editor: an end like any other.
    } catch (const ScriptExhausted&) {
        // A builtin wanted more keys than were given.
    }
    if (failure.empty()) failure = editor_invariant_violation();
    if (failure.empty() && ran_to_an_end &&
        (programs.run_depth != 0 || vm.arg_top != 0 || vm.var_top != 0 || vm.opstack_top != 0 ||
         vm.nesting != 0 || programs.ask_from_args))
        failure = "the machine was left running";
    editor_reset();
    set_host(nullptr);
    return failure;
}

}  // namespace ko
