// The regular-expression commands and what TARN takes from them: the remembered program and
// last match, searching the buffer with them, and the match operations of the builtins.
#pragma once

#include <cstdint>
#include <string>

#include "display/keyboard.h"
#include "text/regex.h"

namespace ko {

// Units of search work (a backtracking step, a trial start, a position matched, a line passed)
// between two looks at the keyboard for C-G. A look is a system call: more often than every
// ~100 microseconds of work would cost a search a tenth of its time.
constexpr int RE_INTERRUPT_STEPS = 65536;

struct RegexState {
    ReProgram re_program{};  // starts empty: OP_END
    int16_t re_valid = 0;    // 1 when re_program holds the last successful compilation
    ReMatch re_last;         // the last match operation
    RePlan re_search_plan;   // re_program made ready, afresh for each search and match
    // Consulted every RE_INTERRUPT_STEPS units of work by the matcher and by every search loop;
    // true stops the search with ABORT. Tests replace it so that they need no terminal.
    bool (*re_interrupt_check)() = kbd_interrupt;
    int re_interrupt_countdown = RE_INTERRUPT_STEPS;  // work left before the next look
};
extern RegexState regex;

// Compiles pattern into re_program. nullptr on success, else the error message ("Pattern too
// long" when the program would not fit). An empty pattern (or nullptr) reuses the program of the
// last successful compilation.
const char* re_compile(const char* pattern);
// re_compile, showing an error as "message: pattern". TRUE, or ABORT after an error.
int re_compile_or_show(const char* pattern);

// re_match of re_program into re_last, with C-G as the interruption: 1, 0, or 2 after an
// impossible opcode (its message shown) or C-G (shown as "[Abort]").
int re_exec(const uint8_t* text, int length, bool begins_line, bool scan, int start = 0);

// re_expand of the template from re_last.
int re_substitute(const char* template_text, std::string& out);

// Counts work done by a long search; every RE_INTERRUPT_STEPS units it asks re_interrupt_check.
// True once C-G was typed: "[Abort]" has been shown as by the abort command, and the search
// should return ABORT.
bool search_interrupted(int work);

// One forward search from dot, each line matched on its own from dot's offset on: TRUE with dot
// at the end of the match, FALSE, or ABORT.
int re_search_forward_once();
// One reverse search: the match starting nearest before dot, each line on its own (the end of a
// line is never a start). TRUE with dot at the start of the match, FALSE, or ABORT.
int re_search_reverse_once();

// For "looking-at": compiles pattern (showing an error) and matches it anchored at dot against
// the rest of dot's line, the characters before dot seen by the word tests. 1, 0 or 2.
int re_looking_at(const char* pattern);

// For "RE-string": compiles pattern (showing an error) and matches it anchored at the start of
// subject, which begins a line. 1, 0, or 2 after a compile error or a matcher error.
int re_string_match(const char* pattern, const char* subject);

// Commands: the contract of CommandFunction (core/command_table.h), each as the command list says.
int re_search_forward(int f, int n);
int re_search_reverse(int f, int n);
int re_query_replace(int f, int n);

}  // namespace ko
