// Handing the terminal to other programs: an interactive shell, one shell command whose output
// the user reads before the editor comes back, one whose output goes in at dot, and the filter
// that replaces the region with what a program makes of it, by way of temporary files; and a
// command's output as a text.
#pragma once

#include <cstddef>
#include <string>

namespace ko {

constexpr int SHELL_REPLY_AREA = 256;  // the replies to the shell prompts and "Filter: "
// The interactive shell when SHELL names none.
constexpr char DEFAULT_SHELL[] = "/bin/sh";
// The temporary files of the filter and of insert-shell-command: a unique ending follows each in
// the temporary directory.
constexpr char FILTER_INPUT_STEM[] = "KOin.";
constexpr char OUTPUT_STEM[] = "KOout.";
constexpr char ERRORS_STEM[] = "KOerr.";
// The standard input of a command whose output is inserted.
constexpr char NULL_DEVICE[] = "/dev/null";

// Runs the command line through the shell with no input and the error output dropped, and puts
// at most limit bytes of what it writes into *output, its last line ends taken off. The kill
// buffer and the text stay as they are. FALSE, with a message, when it could not be run.
int shell_output(const char* command_line, std::string* output, size_t limit);

// Commands: the contract of CommandFunction (core/command_table.h), each as the command list says.
int spawn_shell(int f, int n);
int shell_command(int f, int n);
int filter_region(int f, int n);
// Inserts what a shell command writes to its standard output at dot, byte for byte, dot after
// it; the kill buffer is left alone. A command that fails says so, with the first line of what
// it wrote to its standard error.
int insert_shell_command(int f, int n);

}  // namespace ko
