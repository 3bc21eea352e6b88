#include "commands/shell.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/console.h"
#include "base/message_line.h"
#include "base/result.h"
#include "commands/buffer_commands.h"
#include "commands/files.h"
#include "commands/window_commands.h"
#include "core/program_calls.h"
#include "core/prompt.h"
#include "display/keyboard.h"
#include "display/redisplay.h"
#include "files/file_channel.h"
#include "files/paths.h"
#include "platform/host.h"
#include "text/buffer.h"
#include "text/line.h"
#include "text/region.h"
#include "text/register.h"
#include "text/window.h"

namespace ko {

namespace {

constexpr int TEXT_BLOCK = 1024;  // the input file is written in pieces of this size

// The text as one word of the shell, whatever its characters: single quotes, and each quote
// inside them as '\''.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

bool names_directory(const char* path) {
    FileStatus status;
    return host().file_status(path, &status) && status.directory;
}

// Where a temporary file of the filter begins: TMP, else TMPDIR, else the current directory. A
// directory is one whether or not its name ends in a separator; a TMP that names none is a
// prefix of the names as it stands.
std::string temporary_prefix(const char* stem) {
    const char separator = host().path_style() == PathStyle::Pc ? '\\' : '/';
    std::string directory;
    const char* tmp = host().get_env("TMP");
    const char* tmpdir = host().get_env("TMPDIR");
    if (tmp && *tmp) {
        if (!names_directory(tmp)) return std::string(tmp) + stem;
        directory = tmp;
    } else if (tmpdir && *tmpdir) {
        directory = tmpdir;
    } else if (!host().current_directory(0, directory) || directory.empty()) {
        return stem;
    }
    if (directory.back() != '/' && directory.back() != separator) directory += separator;
    return directory + stem;
}

// The filter's files, removed when the command ends, however it ends.
struct TemporaryFiles {
    std::string input;
    std::string output;
    TemporaryFiles() = default;
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;
    ~TemporaryFiles() {
        if (!input.empty()) host().file_delete(input.c_str());
        if (!output.empty()) host().file_delete(output.c_str());
    }
};

bool write_all(int handle, const uint8_t* bytes, size_t count) {
    return count == 0 || host().file_write(handle, bytes, count) == static_cast<long>(count);
}

// The kill buffer as a text file of this host: its line ends as LF, as CR LF on a PC. A filter
// here expects LF, and a CR before each line end would come back inside the lines it writes.
bool write_kill_buffer(int handle) {
    const REGISTER& kill = register_at(0);
    if (host().path_style() != PathStyle::Pc) return write_all(handle, kill.data, kill.used);
    uint8_t block[TEXT_BLOCK];
    size_t filled = 0;
    for (size_t i = 0; i < kill.used; ++i) {
        if (filled + 2 > sizeof block) {
            if (!write_all(handle, block, filled)) return false;
            filled = 0;
        }
        if (kill.data[i] == '\n') block[filled++] = '\r';
        block[filled++] = kill.data[i];
    }
    return write_all(handle, block, filled);
}

// Repaints the whole screen now, so that what a child left on it is gone before the command
// shows its message.
void repaint_now() {
    display.full_repaint = 1;
    update();
}

// Runs the command as a group, so that every command of a pipeline or list takes the
// redirections (the line end lets it end in a comment or an '&'), with its output going to a
// new temporary file, named in files.output. The screen is the editor's again after. The exit
// status, or -1 when it could not run or the file could not be made.
int run_group(const char* command, const std::string& redirections, TemporaryFiles& files) {
    // Made here rather than by the shell's redirection, so that it too is created exclusively.
    std::string name;
    const int output =
        host().file_create_temporary(temporary_prefix(FILTER_OUTPUT_STEM).c_str(), &name);
    if (output < 0) return -1;
    files.output = name;
    host().file_close(output);
    const std::string command_line =
        "{ " + std::string(command) + "\n} " + redirections + " >" + shell_quoted(files.output);
    virt_tidy();
    const int status = host().run_command_line(command_line.c_str());
    con_open();
    repaint_now();
    return status;
}

}  // namespace

int shell_output(const char* command_line, std::string* output, size_t limit) {
    output->clear();
    TemporaryFiles files;
    if (run_group(command_line, "</dev/null 2>/dev/null", files) < 0) {
        msg_write("Shell command failed");
        return FALSE;
    }
    OpenError error;
    const int handle = host().file_open_read(files.output.c_str(), &error);
    if (handle < 0) {
        msg_write("Shell command failed");
        return FALSE;
    }
    output->resize(limit);
    size_t got = 0;
    while (got < limit) {
        const long n = host().file_read(handle, output->data() + got, limit - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    host().file_close(handle);
    output->resize(got);
    // As a shell's command substitution: the text without its last line ends.
    while (!output->empty() && (output->back() == '\n' || output->back() == '\r'))
        output->pop_back();
    return TRUE;
}

int spawn_shell(int, int) {
    virt_tidy();
    const char* shell = host().get_env("SHELL");
    if (!shell || !*shell) shell = DEFAULT_SHELL;
    // A shell that cannot be started comes back at once; there is nothing to report.
    host().run_program(shell, "KO");
    refresh_screen(FALSE, 1);
    con_open();
    return TRUE;
}

int shell_command(int, int) {
    char reply[SHELL_REPLY_AREA];
    int s = prompt_reply("Shell command: ", reply, sizeof reply, 0, 0);
    if (s != TRUE) return s;
    con_close();
    con_putc('\n');
    host().run_command_line(reply);
    if (!program_asks_from_args()) {
        // Raw again before the wait, so that C-C typed there is a key and not a signal; the
        // command's output stays in view until Return.
        con_open_keyboard();
        msg_putraw("[Return to resume editing]");
        // Straight from the keyboard: a macro neither answers nor records this.
        for (;;) {
            const int key = kbd_read();
            if (key == '\r' || key == '\n') break;
        }
    }
    con_open();
    refresh_screen(FALSE, 1);
    return TRUE;
}

int filter_region(int, int) {
    REGION region;
    const int where = region_measure(&region);
    if (where == REGION_NO_MARK) return FALSE;
    const MARK& end = where == REGION_MARK_AFTER ? current_buffer()->marks[0] : dot();
    const bool to_end = end.line == current_header();
    char reply[SHELL_REPLY_AREA];
    int s = prompt_reply("Filter: ", reply, sizeof reply, 0, 0);
    if (s != TRUE) return s;

    // The kill buffer keeps the region's text, so it can be yanked back whatever happens next.
    register_clear(0);
    if (region_to_register(region, 0) != TRUE) return ABORT;

    TemporaryFiles files;
    std::string name;
    const int input =
        host().file_create_temporary(temporary_prefix(FILTER_INPUT_STEM).c_str(), &name);
    if (input < 0) {
        msg_write("Can't open %s as stdin", name.c_str());
        return ABORT;
    }
    files.input = name;
    bool written = write_kill_buffer(input);
    written = host().file_close(input) && written;
    if (!written) {
        msg_write("Not enough disk space!");
        return ABORT;
    }
    if (run_group(reply, "<" + shell_quoted(files.input), files) != 0) {
        msg_write("Filter Failed.");
        return ABORT;
    }

    move_dot({region.line, region.offset});
    if (delete_chars(region.size, false) != TRUE) return ABORT;
    // A region that ran to the end of the buffer took the last line end with it, but the line
    // left before dot keeps one. The output goes in after that line end, which then joins the
    // line to the output's first line: the output's last line end is the buffer's last, with
    // no empty line after it.
    LINE* before = nullptr;
    if (to_end && dot().line != current_header()) {
        before = dot().line;
        move_dot({current_header(), 0});
    }
    s = insert_file_at_dot(files.output.c_str());
    if (before) {
        const bool inserted = before->next != current_header();
        move_dot({before, before->used});
        if (inserted && delete_chars(1, false) != TRUE) s = FALSE;
    }
    return s;
}

}  // namespace ko
