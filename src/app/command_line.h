// The command line as the editor reads it: the options, +LINE before a file name, the files to
// visit and "-" for standard input. Reading it is pure; visiting the files is a start-up step.
// TARN programs see the words unchanged through "argc" and "argv".
#pragma once

#include <string>
#include <vector>

#include "base/utf8.h"

namespace ko {

// The line of a file word's "+" alone: the last line of the file.
constexpr long LAST_LINE = -1;

struct FileWord {
    std::string name;             // as written; empty for standard input
    long line = 0;                // 0: none given; LAST_LINE for "+"
    bool standard_input = false;  // the word was "-"
};

enum class CommandLineAction { EDIT, HELP, VERSION, USAGE };

struct CommandLine {
    CommandLineAction action = CommandLineAction::EDIT;
    std::vector<FileWord> files;
    bool reads_standard_input = false;
    EncodingChoice encoding = EncodingChoice::LOCALE;  // LOCALE unless --encoding= chose
    std::string error;  // for Usage: what was wrong, without the program's name
};

// Reads the words after argv[0]; a word it cannot take makes the action Usage, with the error
// saying why. Touches no file.
CommandLine parse_command_line(int argc, const char* const* argv);

// The texts that --help and a usage error print, each ending in a line end.
const char* help_text();
const char* usage_text();

// Start-up: visits every file word into a buffer of its own. The first is the one shown: it
// takes over the start's *scratch* while that is still empty and no buffer-created hook is
// set, else it gets a buffer as the others do, which join the buffer list. Each starts at its
// +LINE.
void visit_command_line_files(const CommandLine& line);

}  // namespace ko
