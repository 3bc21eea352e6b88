#include "app/posix_main.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/startup.h"
#include "base/utf8.h"
#include "base/visible_text.h"
#include "commands/editor_commands.h"
#include "platform/posix_host.h"

namespace ko {

namespace {

constexpr int USAGE_STATUS = 2;
constexpr int NO_TERMINAL_STATUS = 1;

// Why the editor cannot run on this process's terminal; empty when it can.
std::string terminal_problem() {
    if (!isatty(STDIN_FILENO)) {
        return "standard input is not a terminal (to edit text piped to ko, name it -)";
    }
    if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
    const char* term = std::getenv("TERM");
    if (term && std::strcmp(term, "dumb") == 0) {
        return "the terminal (TERM=dumb) cannot place the cursor";
    }
    return {};
}

// Moves the piped standard input to a descriptor of its own and makes the terminal the
// keyboard. The new descriptor, or -1 with the reason in problem.
int take_standard_input(std::string* problem) {
    const int input = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int terminal = input < 0 ? -1 : open("/dev/tty", O_RDWR);
    if (terminal < 0) {
        *problem = std::string("cannot open the terminal /dev/tty: ") + std::strerror(errno);
        if (input >= 0) close(input);
        return -1;
    }
    dup2(terminal, STDIN_FILENO);
    close(terminal);
    return input;
}

int complain(const std::string& problem, int status) {
    std::fprintf(stderr, "ko: %s\n", problem.c_str());
    return status;
}

}  // namespace

int posix_main(int argc, char** argv) {
    const CommandLine line = parse_command_line(argc, argv);
    switch (line.action) {
        case CommandLineAction::HELP: std::fputs(help_text(), stdout); return 0;
        case CommandLineAction::VERSION: std::printf("%s\n", version_text()); return 0;
        case CommandLineAction::USAGE:
            // The error may quote a word of the command line: a file name, say.
            text_encoding.utf8 = chooses_utf8(
                line.encoding, [](const char* name) -> const char* { return std::getenv(name); });
            std::fprintf(stderr, "ko: %s\n%s", visible_text(line.error, VisibleFor::STREAM).c_str(),
                         usage_text());
            return USAGE_STATUS;
        case CommandLineAction::EDIT: break;
    }
    int input = -1;
    std::string problem;
    if (line.reads_standard_input) {
        // Read in raw mode, the terminal would never give the end of its text.
        if (isatty(STDIN_FILENO)) {
            return complain("- reads text piped to ko, but standard input is the terminal",
                            USAGE_STATUS);
        }
        input = take_standard_input(&problem);
        if (input < 0) return complain(problem, NO_TERMINAL_STATUS);
    }
    problem = terminal_problem();
    if (!problem.empty()) return complain(problem, NO_TERMINAL_STATUS);

    PosixHost posix_host;
    posix_host.keep_standard_input(input);
    set_host(&posix_host);
    editor_main(argc, argv);
}

}  // namespace ko
