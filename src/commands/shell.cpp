#include "commands/shell.h"

#include <algorithm>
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
    const char separator = host().path_style() == PathStyle::PC ? '\\' : '/';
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

// Repaints the whole screen now, so that what a child left on it is gone before the command
// shows its message.
void repaint_now() {
    display.full_repaint = 1;
    update();
}

// The temporary files of a command, removed when it ends, however it ends.
struct TemporaryFiles {
    std::string input;
    std::string output;
    std::string errors;
    TemporaryFiles() = default;
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;
    ~TemporaryFiles() {
        for (const std::string* name : {&input, &output, &errors})
            if (!name->empty()) host().file_delete(name->c_str());
    }
};

// An empty temporary file for a command to write, made here rather than by the shell's
// redirection so that it too is created exclusively. False when it cannot be made.
bool make_output_file(const char* stem, std::string* name) {
    std::string made;
    const int handle = host().file_create_temporary(temporary_prefix(stem).c_str(), &made);
    if (handle < 0) return false;
    host().file_close(handle);
    *name = std::move(made);  // no copy that could fail once the file is made
    return true;
}

// Runs the reply as a whole, its standard input and output (and, when given, its standard
// error) the files named, with the terminal handed over and the screen repainted after. A
// group, so that every command of a pipeline or list reads and writes the files; the line end
// lets the reply end in a comment or an '&'. The exit status, -1 when it did not run.
int run_redirected(const char* reply, const std::string& input, const std::string& output,
                   const std::string& errors) {
    std::string command_line =
        "{ " + std::string(reply) + "\n} <" + shell_quoted(input) + " >" + shell_quoted(output);
    if (!errors.empty()) command_line += " 2>" + shell_quoted(errors);
    virt_tidy();
    const int status = host().run_command_line(command_line.c_str());
    con_open();
    repaint_now();
    return status;
}

// The bytes of a file, whatever they are, in a block of the host's heap.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() {
        if (data_) host().heap_free(data_);
    }
    const uint8_t* data() const { return data_; }
    size_t size() const { return used_; }

    // False after a message when the file cannot be read or held.
    bool read(const char* path) {
        OpenError error = OpenError::NONE;
        const int handle = host().file_open_read(path, &error);
        if (handle < 0) {
            msg_write("Cannot read %s: %s", path, host().file_error());
            return false;
        }
        bool read_whole = true;
        for (;;) {
            if (used_ == capacity_ && !grow()) {
                read_whole = false;
                break;
            }
            const long got = host().file_read(handle, data_ + used_, capacity_ - used_);
            if (got <= 0) {
                if (got < 0) {
                    msg_write("Cannot read %s: %s", path, host().file_error());
                    read_whole = false;
                }
                break;
            }
            used_ += static_cast<size_t>(got);
        }
        host().file_close(handle);
        return read_whole;
    }

private:
    bool grow() {
        const size_t bigger = std::max<size_t>(capacity_ * 2, TEXT_BLOCK * 4);
        void* block = data_ ? host().heap_resize(data_, bigger) : host().heap_alloc(bigger);
        if (!block) {
            msg_write("Cannot allocate %d bytes",
                      static_cast<int>(std::min<size_t>(bigger, INT32_MAX)));
            return false;
        }
        data_ = static_cast<uint8_t*>(block);
        capacity_ = bigger;
        return true;
    }

    uint8_t* data_ = nullptr;
    size_t used_ = 0;
    size_t capacity_ = 0;
};

// The first line of what a command wrote to its standard error; empty when it wrote nothing.
std::string first_error_line(const std::string& errors) {
    FileBytes bytes;
    if (!bytes.read(errors.c_str()) || bytes.size() == 0) return "";
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    const std::string all(text, bytes.size());
    return all.substr(0, all.find('\n'));
}

bool write_all(int handle, const uint8_t* bytes, size_t count) {
    return count == 0 || host().file_write(handle, bytes, count) == static_cast<long>(count);
}

// The kill buffer as a text file of this host: its line ends as LF, as CR LF on a PC. A filter
// here expects LF, and a CR before each line end would come back inside the lines it writes.
bool write_kill_buffer(int handle) {
    const REGISTER& kill = register_at(0);
    if (host().path_style() != PathStyle::PC) return write_all(handle, kill.data, kill.used);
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

}  // namespace

int shell_output(const char* command_line, std::string* output, size_t limit) {
    output->clear();
    TemporaryFiles files;
    if (!make_output_file(OUTPUT_STEM, &files.output) ||
        run_redirected(command_line, NULL_DEVICE, files.output, NULL_DEVICE) < 0) {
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
    files.input = std::move(name);
    bool written = write_kill_buffer(input);
    written = host().file_close(input) && written;
    if (!written) {
        msg_write("Not enough disk space!");
        return ABORT;
    }
    if (!make_output_file(OUTPUT_STEM, &files.output)) {
        msg_write("Filter Failed.");
        return ABORT;
    }
    const int status = run_redirected(reply, files.input, files.output, "");
    if (status != 0) {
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

int insert_shell_command(int, int) {
    char reply[SHELL_REPLY_AREA];
    int s = prompt_reply("Insert output of: ", reply, sizeof reply, 0, 0);
    if (s != TRUE) return s;
    TemporaryFiles files;
    if (!make_output_file(OUTPUT_STEM, &files.output) ||
        !make_output_file(ERRORS_STEM, &files.errors)) {
        msg_write("Cannot make a temporary file: %s", host().file_error());
        return ABORT;
    }
    const int status = run_redirected(reply, NULL_DEVICE, files.output, files.errors);
    // What the command wrote goes in even when it failed, as it stands: a diff's output, say.
    FileBytes output;
    if (!output.read(files.output.c_str())) return ABORT;
    if (text_insert_block(output.data(), output.size()) != TRUE) return FALSE;
    const std::string complaint = first_error_line(files.errors);
    if (status == 0) {
        if (!complaint.empty()) msg_write("%s", complaint.c_str());
        return TRUE;
    }
    if (!complaint.empty()) {
        msg_write("Shell command failed: %s", complaint.c_str());
    } else if (status > 0) {
        msg_write("Shell command failed: exit status %d", status);
    } else {
        msg_write("Shell command failed");
    }
    return FALSE;
}

}  // namespace ko
