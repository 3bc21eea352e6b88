// Handing the terminal to other programs: an interactive shell, one shell command whose output
// the user reads before the editor comes back, and the filter that replaces the region with what
// a program makes of it, by way of two temporary files; and a command's output as a text.
#pragma once

#include <cstddef>
#include <string>

namespace ko {

constexpr int SHELL_REPLY_AREA = 256;  // the replies to "Shell command: " and "Filter: "
// The interactive shell when SHELL names none.
constexpr char DEFAULT_SHELL[] = "/bin/sh";
// The filter's temporary files: a unique ending follows each in the temporary directory.
constexpr char FILTER_INPUT_STEM[] = "KOin.";
constexpr char FILTER_OUTPUT_STEM[] = "KOout.";

// Runs the command line through the shell with no input and the error output dropped, and puts
// at most limit bytes of what it writes into *output, its last line ends taken off. The kill
// buffer and the text stay as they are. FALSE, with a message, when it could not be run.
int shell_output(const char* command_line, std::string* output, size_t limit);

int spawn_shell(int f, int n);
int shell_command(int f, int n);
int filter_region(int f, int n);

}  // namespace ko
