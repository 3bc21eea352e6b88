// A started editor for TARN tests: code files assembled from source into the host's directory,
// loaded and run as the load command does, and the machine's state read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lang/vm.h"
#include "support/editor_test.h"

namespace ko {

// Bytes of globals in the snippets that call builtins.
constexpr int SNIPPET_GLOBALS = 64;

// A builtin called with arguments (in the short form of TarnTest::call_lines) and the outcome
// expected (as TarnTest::outcome gives it).
struct CallCase {
    const char* name;
    std::vector<std::string> args;
    std::string outcome;
};

// The disassembly of a code file assembles to the same bytes.
void expect_round_trip(const std::vector<uint8_t>& file);

class TarnTest : public StartedEditorTest {
protected:
    // Assembles source into name.tnb in the host's directory (the test fails on any error).
    void write_code(const std::string& name, const std::string& source);
    // Loads a code file by name as the load command does and runs its start-up code.
    int load(const std::string& name, bool complain = true);
    // Writes and loads a file "snippet" whose start-up code is source.
    int run_code(const std::string& source);
    // Runs a program by name: its result's text form, or "aborted".
    std::string run_named(const std::string& name);
    // The accumulator's text form; "<bad>" when it points at nothing valid.
    std::string acc_text();
    // The accumulator as outcome gives it: texts in double quotes, other values as acc_text.
    std::string acc_outcome();
    // Between runs the stacks are empty and nothing runs.
    void expect_idle();
    // The lines that call a builtin (by name, or by id in digits) with arguments written as: a
    // number, "text" (assembler string syntax), TRUE, FALSE, VOID, BLOB (the first of
    // SNIPPET_GLOBALS bytes of globals) or BLOB1 (their last byte alone).
    static std::string call_lines(const std::string& name, const std::vector<std::string>& args);
    // Runs body, then RETURN, with SNIPPET_GLOBALS bytes of globals. What it left in the
    // accumulator: numbers as digits, texts in double quotes, TRUE, FALSE, VOID; or "aborted: "
    // and the message line.
    std::string outcome(const std::string& body);
    std::string call_builtin(const std::string& name, const std::vector<std::string>& args = {}) {
        return outcome(call_lines(name, args));
    }
    void expect_calls(const std::vector<CallCase>& cases);
    // The globals of the last snippet: the records builtins fill.
    const uint8_t* snippet_globals();
};

}  // namespace ko
