// The TARN source language's compiler: source text to the assembly text of tarn-as and to the
// bytes of a code file (the assembly text assembled, so the two can never differ). The language
// is described in docs/tarn.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lang/position_map.h"
#include "lang/program.h"
#include "lang/vm.h"

namespace ko {

struct CompileError {
    int line = 0;
    int column = 0;
    std::string message;
};

struct CompileOutput {
    std::string assembly;
    std::vector<uint8_t> file;
    std::vector<CompileError> errors;       // in source order
    std::vector<SourcePosition> positions;  // where the file's code came from
    // What compiles but may not do what was meant, in source order; each message starts with
    // "warning: ". They do not stop the file being made.
    std::vector<CompileError> warnings;
    bool ok() const { return errors.empty(); }
};

// On any error the assembly and the file are empty and every error found is listed.
CompileOutput compile(std::string_view source);

// The position map of a compiled file, naming the source by the base name of source_path.
PositionMap compiled_position_map(const CompileOutput& output, std::string_view source_path);

// One error as "FILE:LINE:COLUMN: message", then the source line and a caret under the column;
// names and source text in visible form, as the terminal is sent them.
std::string format_compile_error(std::string_view file_name, std::string_view source,
                                 const CompileError& error);

// String constants are at most this long: the machine's text buffer less its NUL, where every
// text the machine makes is cut too.
constexpr int STRING_CONSTANT_LIMIT = TEXT_BUFFER_SIZE - 1;
// A string variable without a declared capacity holds this many characters.
constexpr int STRING_DEFAULT_LENGTH = 80;
// Programs one code file may define: the program table's size.
constexpr int PROGRAM_LIMIT = PROGRAM_SLOTS;

}  // namespace ko
