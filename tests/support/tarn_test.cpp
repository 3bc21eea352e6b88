/*
 * Carries Tarn assembly source to a result that a test can compare as text. Source is assembled,
 * put through the disassembler and back, written to the fake host's directory and loaded from
 * there. The value a run leaves in vm.acc is then turned into text, so it must be read before
 * other code runs. Builtin calls take the same path, with their assembly lines generated from a
 * name and argument words.
 */
#include "support/tarn_test.h"

#include "base/result.h"
#include "lang/assembler.h"
#include "lang/disassembler.h"
#include "lang/program.h"

namespace ko {

void TarnTest::write_code(const std::string& name, const std::string& source) {
    const AsmOutput output = assemble(source);
    std::string errors;
    for (const AsmError& e : output.errors)
        errors += std::to_string(e.line) + ": " + e.message + "\n";
    // A failed assembly ends this function here, before a file is written.
    ASSERT_TRUE(output.ok()) << source << "\n" << errors;
    expect_round_trip(output.file);
    host.write_file(name + ".tnb", std::string(output.file.begin(), output.file.end()));
}

// Compares the bytes and not the source text, so layout and comments in the source do not matter.
void expect_round_trip(const std::vector<uint8_t>& file) {
    const std::string text = disassemble(file);
    EXPECT_EQ(assemble(text).file, file) << text;
}

int TarnTest::load(const std::string& name, bool complain) {
    return codefile_load_and_run(name.c_str(), complain);
}

int TarnTest::run_code(const std::string& source) {
    write_code("snippet", source);
    return load("snippet");
}

std::string TarnTest::run_named(const std::string& name) {
    if (pgm_run(pgm_lookup(name.c_str())) != TRUE) return "aborted";
    return acc_text();
}

// A value that cannot be shown gives "<bad>", so the abort does not escape into the test.
std::string TarnTest::acc_text() {
    std::string text;
    try {
        text = value_text(vm.acc);
    } catch (const VmAbort&) {
        text = "<bad>";
    }
    return text;
}

// Catches a run, finished or aborted, that left an argument, variable or operand on its stack.
void TarnTest::expect_idle() {
    EXPECT_EQ(programs.run_depth, 0);
    EXPECT_EQ(vm.arg_top, 0);
    EXPECT_EQ(vm.var_top, 0);
    EXPECT_EQ(vm.opstack_top, 0);
    EXPECT_EQ(vm.nesting, 0);
    EXPECT_FALSE(programs.ask_from_args);
}

namespace {

// A quoted argument is passed on with its quotes, and a word that matches no case is taken as a
// number. BLOB is the first global address and BLOB1 the last one inside the declared room.
std::string value_line(const std::string& arg) {
    if (arg.starts_with('"')) return "STRING_CONST " + arg;
    if (arg == "TRUE" || arg == "FALSE") return "BOOL_CONST " + arg;
    if (arg == "VOID") return "VOID_CONST";
    if (arg == "BLOB") return "GLOBAL_ADDRESS 0";
    if (arg == "BLOB1") return "GLOBAL_ADDRESS " + std::to_string(SNIPPET_GLOBALS - 1);
    return "NUMBER32 " + arg;
}

}  // namespace

// A name that starts with a digit is written unquoted, as an id: "12" with argument "5" gives
// OPEN_BUILTIN_CALL 12, NUMBER32 5, PUSH_VALUE, CALL.
std::string TarnTest::call_lines(const std::string& name, const std::vector<std::string>& args) {
    const bool by_id = !name.empty() && name[0] >= '0' && name[0] <= '9';
    std::string lines = "OPEN_BUILTIN_CALL " + (by_id ? name : "\"" + name + "\"") + "\n";
    for (const std::string& arg : args) lines += value_line(arg) + "\nPUSH_VALUE\n";
    return lines + "CALL\n";
}

// The body must end with a newline, because RETURN is appended directly to it.
std::string TarnTest::outcome(const std::string& body) {
    if (run_code(".globals " + std::to_string(SNIPPET_GLOBALS) + "\n" + body + "RETURN") != TRUE)
        return "aborted: " + message();
    return acc_outcome();
}

std::string TarnTest::acc_outcome() {
    switch (vm.acc.type) {
        // Quotes keep the string "5" apart from the number 5.
        case TAG_STRING: return "\"" + acc_text() + "\"";
        case TAG_NUMBER:
        case TAG_BOOLEAN:
        case TAG_VOID: return acc_text();
        default: return "type " + std::to_string(vm.acc.type);
    }
}

void TarnTest::expect_calls(const std::vector<CallCase>& cases) {
    for (const CallCase& c : cases) {
        std::string args;
        for (const std::string& a : c.args) args += " " + a;
        EXPECT_EQ(call_builtin(c.name, c.args), c.outcome) << c.name << args;
    }
}

// Null when no loaded block from index 1 on is named snippet.
const uint8_t* TarnTest::snippet_globals() {
    for (int i = 1; i < programs.block_count; ++i)
        if (std::string(programs.code_blocks[i].name) == "snippet")
            return mem_bytes(programs.code_blocks[i].globals, SNIPPET_GLOBALS);
    return nullptr;
}

}  // namespace ko
