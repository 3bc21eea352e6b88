// The real host's terminal side: console and video bytes as the terminal receives them, keys
// from a pipe, and raw mode on a pseudo-terminal.
#include "platform/posix_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/startup.h"
#include "base/console.h"
#include "base/result.h"
#include "base/utf8.h"
#include "core/editor.h"
#include "display/redisplay.h"
#include "lang/assembler.h"
#include "lang/program.h"
#include "platform/cp437.h"
#include "support/fake_host.h"
#include "support/terminal_controls.h"

namespace ko {
namespace {

// Points a standard descriptor elsewhere while it lives.
class Redirect {
public:
    Redirect(int fd, int replacement) : fd_(fd), saved_(dup(fd)) {
        std::fflush(nullptr);
        dup2(replacement, fd);
    }
    ~Redirect() {
        if (saved_ < 0) {
            close(fd_);  // it was closed before
            return;
        }
        dup2(saved_, fd_);
        close(saved_);
    }

private:
    int fd_;
    int saved_;
};

std::string read_all(FILE* file) {
    std::string text;
    char buffer[4096];
    rewind(file);
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    return text;
}

// What the terminal receives when a fresh host does something to its console.
std::string terminal_bytes(const std::function<void(PosixHost&)>& act) {
    FILE* file = tmpfile();
    {
        Redirect out(STDOUT_FILENO, fileno(file));
        PosixHost host;
        act(host);
    }
    std::string text = read_all(file);
    fclose(file);
    return text;
}

TEST(PosixConsole, PassesEditorSequencesAndShowsOtherBytesAsGlyphs) {
    const struct {
        std::vector<std::string> writes;
        std::string expected;
    } cases[] = {
        {{"\x1b[25;80H", "ab", "\x1b[K", "\x1b[J", "\x08\r\x07\n"},
         "\x1b[25;80Hab\x1b[K\x1b[J\x08\r\x07\n"},
        {{"\xb3\x01\xff\t\x7f"}, "\u2502\u263A\u00A0\u25CB\u2302"},
        // A sequence cut between writes is still a sequence.
        {{"x\x1b", "[1", ";2H"}, "x\x1b[1;2H"},
        // An ESC that begins nothing is a glyph, and does not swallow what follows.
        {{"\x1b", "\x01"}, "\u2190\u263A"},
        {{"\x1b[\x01"}, "\x1b[\u263A"},
    };
    for (const auto& c : cases) {
        std::string got = terminal_bytes([&](PosixHost& host) {
            for (const std::string& w : c.writes) host.console_write(w.data(), w.size());
            host.console_flush();
        });
        EXPECT_EQ(got, c.expected) << testing::PrintToString(c.writes);
    }
}

TEST(PosixVideo, RowIsDrawnInItsColoursWithoutMovingTheCursor) {
    const Cell cells[] = {byte_cell('A'), byte_cell(0xB3), byte_cell(0x00), byte_cell(0x01),
                          byte_cell(' ')};
    std::string got = terminal_bytes([&](PosixHost& host) {
        host.video_write_row(2, cells, 5, 0x1F);
        host.video_write_row(host.video_mode().rows, cells, 5, 0x1F);  // off the screen
        host.video_write_row(-1, cells, 5, 0x1F);
        host.console_flush();
    });
    EXPECT_EQ(got,
              "\x1b"
              "7\x1b[3;1H\x1b[0;97;44mA\u2502 \u263A \x1b[0m\x1b"
              "8");
}

TEST(PosixVideo, FacesChangeTheColoursCellByCellAndOnlyChangedCellsGoAgain) {
    setenv("TERM", "xterm-256color", 1);
    unsetenv("NO_COLOR");
    Cell cells[] = {byte_cell('i'), byte_cell('f'), byte_cell(' '), byte_cell('x'), byte_cell('y')};
    cells[0].face = cells[1].face = 2 | FACE_BOLD;  // bold red
    std::string got = terminal_bytes([&](PosixHost& host) {
        host.console_write("\x1b[H", 3);
        host.console_write("\x1b[2J", 4);
        host.video_write_row(0, cells, 5, 7);
        cells[4].face = 2;
        host.video_write_row(0, cells, 5, 7);
        host.console_flush();
    });
    EXPECT_NE(got.find("\x1b[0;39;49;1;38;5;160mif\x1b[0;39;49m x"), std::string::npos) << got;
    EXPECT_NE(got.find("xy\x1b[5G\x1b[0;39;49;38;5;160my\x1b[1G"), std::string::npos) << got;
}

Cell char_cell(const std::string& text) {
    Cell cell{CellKind::CHAR, static_cast<uint8_t>(text.size()), {}};
    std::memcpy(cell.text, text.data(), text.size());
    return cell;
}

TEST(PosixVideo, Utf8CellsAreSentAsTheirCharacters) {
    const Cell cells[] = {char_cell("\u65e5"), WIDE_RIGHT_CELL, char_cell("e\u0301"),
                          byte_cell(0xE9), WIDE_RIGHT_CELL};
    std::string got = terminal_bytes([&](PosixHost& host) {
        host.video_write_row(0, cells, 5, 7);
        host.console_write("\x1b", 1);
        host.console_write_char("\u00e9", 2, 1);
        host.console_flush();
    });
    // A right half with no character before it is a blank; an ESC cut off by a character is
    // shown as a glyph.
    EXPECT_EQ(got,
              "\x1b"
              "7\x1b[1;1H\x1b[0;39;49m\u65e5e\u0301\u0398 \x1b[0m\x1b"
              "8\u2190\u00e9");
}

std::vector<Cell> row_of(const std::vector<std::string>& texts, int width = 80) {
    std::vector<Cell> cells(width, byte_cell(' '));
    size_t col = 0;
    for (const std::string& t : texts) {
        if (t.size() == 1) {
            cells[col++] = byte_cell(static_cast<uint8_t>(t[0]));
        } else {
            cells[col++] = char_cell(t);
            cells[col++] = WIDE_RIGHT_CELL;
        }
    }
    return cells;
}

// Once the console has placed the cursor, a row is sent as the cells that differ from what the
// terminal shows, and no cursor move or colour is sent that is in force already.
TEST(PosixVideo, RowsAreSentAsTheirChangedCells) {
    const std::string wide = "\u65e5";
    const struct {
        std::vector<std::vector<std::string>> rows;  // row 0, written in turn after a clear
        std::string expected;  // after "\x1b[1;1H\x1b[J", up to the cursor put back at 1;1
    } cases[] = {
        {{{"h", "i"}, {"h", "i", "!"}}, "hi!"},
        {{{"a", "b", "c"}, {"a", "x", "c"}}, "abc\x1b[2Gx"},
        // A run of changes takes in the few unchanged cells between it and the next.
        {{{"a", "b", "c", "d"}, {"x", "b", "c", "y"}}, "abcd\x1b[1Gxbcy"},
        {{{"a", "b", "c", "d", "e", "f", "g"}, {"x", "b", "c", "d", "e", "f", "y"}},
         "abcdefg\x1b[1Gx\x1b[7Gy"},
        {{{wide, "b"}, {"a", "b", "b"}}, wide + "b\x1b[1Gab"},
        {{{"a", "b", "c"}, {"a", wide}}, "abc\x1b[2G" + wide},
        {{{"a"}, {"a"}}, "a"},
    };
    for (const auto& c : cases) {
        std::string got = terminal_bytes([&](PosixHost& host) {
            host.console_write("\x1b[1;1H\x1b[J", 9);
            for (const auto& texts : c.rows) host.video_write_row(0, row_of(texts).data(), 80, 7);
            host.console_flush();
        });
        // The console's cursor is put back before the editor waits for a key.
        EXPECT_EQ(got, "\x1b[1;1H\x1b[J" + c.expected + "\x1b[1G") << testing::PrintToString(got);
    }
}

TEST(PosixVideo, ColoursAndTheConsoleCursorAreSentOnlyWhenTheyChange) {
    std::string got = terminal_bytes([&](PosixHost& host) {
        host.console_write("\x1b[1;1H\x1b[J", 9);
        host.video_write_row(1, row_of({"-", "-"}).data(), 80, 0x60);
        host.video_write_row(2, row_of({"-", "-"}).data(), 80, 0x60);
        host.console_write("\x1b[25;1H", 7);
        host.console_write("ok", 2);
        host.console_write("\x1b[25;3H", 7);  // where the text left it
        host.console_flush();
        host.console_write("\x1b[1;1H", 6);
        host.console_flush();
    });
    // Blanks in a colour are cells to draw; the cursor left past the last column is not known.
    const std::string bar = "--" + std::string(78, ' ');
    EXPECT_EQ(got, "\x1b[1;1H\x1b[J\x1b[2;1H\x1b[0;30;43m" + bar + "\x1b[3;1H" + bar +
                       "\x1b[25;1H\x1b[0mok\x1b[1;1H");
}

// The same cells in another colour are sent again; in the same colour, not at all.
TEST(PosixVideo, SameCellsInAnotherColourAreSentAgain) {
    std::string got = terminal_bytes([&](PosixHost& host) {
        host.console_write("\x1b[1;1H\x1b[J", 9);
        host.video_write_row(0, row_of({"a", "b"}).data(), 80, 7);
        host.video_write_row(0, row_of({"a", "b"}).data(), 80, 0x60);
        host.video_write_row(0, row_of({"a", "b"}).data(), 80, 0x60);
        host.console_flush();
    });
    EXPECT_EQ(
        got, "\x1b[1;1H\x1b[Jab\x1b[1G\x1b[0;30;43mab" + std::string(78, ' ') + "\x1b[1;1H\x1b[0m");
}

TEST(PosixKeyboard, KeysFromInputAndTheEndOfInputIsAHangUp) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const char typed[] = "\x1b[Ax\x7f\x1b";
    ASSERT_EQ(write(pipe_fds[1], typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
    Redirect in(STDIN_FILENO, pipe_fds[0]);
    if (pipe_fds[0] != STDIN_FILENO) close(pipe_fds[0]);
    PosixHost host;

    Keystroke key;
    EXPECT_TRUE(host.key_waiting());
    ASSERT_TRUE(host.peek_key(&key));
    EXPECT_EQ(key.scan, 0x48);
    const Keystroke expected[] = {{0, 0x48}, {'x', 0}, {0x08, 0}, {0x1B, 0}};
    for (const Keystroke& want : expected) {
        key = host.read_key();  // the lone ESC at the end comes once its time is up
        EXPECT_EQ(key.ascii, want.ascii);
        EXPECT_EQ(key.scan, want.scan);
    }
    close(pipe_fds[1]);
    EXPECT_EXIT(host.read_key(), testing::KilledBySignal(SIGHUP), "");
}

// A child process on a fresh pseudo-terminal, which is its controlling terminal, standard input
// and standard output. It tells the parent what it sees through a pipe.
class TerminalChild {
public:
    explicit TerminalChild(const std::function<void(int report)>& body) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        std::string slave_name = ptsname(master_);
        slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        if (slave_ < 0 || tcgetattr(slave_, &before_) != 0) return;
        int report[2];
        if (pipe(report) != 0) return;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            close(master_);
            close(slave_);
            close(report[0]);
            setsid();
            int terminal = open(slave_name.c_str(), O_RDWR);
            if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(100);
            dup2(terminal, STDIN_FILENO);
            dup2(terminal, STDOUT_FILENO);
            close(terminal);
            body(report[1]);
            _exit(101);
        }
        close(report[1]);
        report_ = report[0];
    }

    ~TerminalChild() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            wait();
        }
        for (int fd : {master_, slave_, report_}) {
            if (fd >= 0) close(fd);
        }
    }

    bool started() const { return pid_ > 0; }
    void type(const std::string& bytes) const {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The next count bytes of the report, fewer if the child ends first.
    std::string report(size_t count) const {
        std::string text;
        char byte;
        while (text.size() < count && read(report_, &byte, 1) == 1) text += byte;
        return text;
    }
    void signal(int signal_number) const { kill(pid_, signal_number); }
    // The terminal takes a new size; the kernel tells the child with SIGWINCH.
    void set_size(int rows, int cols) const {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(cols);
        ioctl(master_, TIOCSWINSZ, &size);
    }
    int wait() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return status;
    }
    // What the terminal settings are now, and were before the child ran.
    termios now() const {
        termios settings{};
        tcgetattr(slave_, &settings);
        return settings;
    }
    const termios& before() const { return before_; }
    // What the child has written to the terminal so far.
    std::string screen() const {
        std::string text;
        char buffer[1024];
        pollfd ready{master_, POLLIN, 0};
        while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN)) {
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) break;
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    int report_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    termios before_{};
};

void expect_settings_restored(const TerminalChild& child) {
    termios now = child.now();
    EXPECT_EQ(now.c_lflag, child.before().c_lflag);
    EXPECT_EQ(now.c_iflag, child.before().c_iflag);
    EXPECT_TRUE(now.c_lflag & ICANON);
}

// In a child: reports each keystroke as its two bytes, ending the process at a "q".
[[noreturn]] void report_keys_until_q(PosixHost& host, int report) {
    for (;;) {
        Keystroke key = host.read_key();
        char pair[2] = {static_cast<char>(key.ascii), static_cast<char>(key.scan)};
        if (write(report, pair, 2) != 2) _exit(103);
        if (key.ascii == 'q') host.exit_process(0);
    }
}

// Keys that a terminal in its normal mode would turn into signals, flow control, line editing or
// a newline all reach the editor as bytes; a command run meanwhile sees the normal terminal, and
// the editor's exit puts the terminal back as it was.
TEST(PosixTerminal, RawModeDeliversEveryKeyAndExitRestores) {
    TerminalChild child([](int report) {
        PosixHost host;
        host.set_break_checking(false);
        char status = static_cast<char>(host.run_command_line("stty -a | grep -q ' icanon'"));
        if (write(report, &status, 1) != 1) _exit(102);
        report_keys_until_q(host, report);
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.report(1), std::string(1, '\0')) << "the command saw a raw terminal";

    // C-C C-\ C-Z C-S C-Q C-V C-O Return Backspace Up q
    child.type("\x03\x1c\x1a\x13\x11\x16\x0f\r\x7f\x1b[Aq");
    const std::string expected("\x03\0\x1c\0\x1a\0\x13\0\x11\0\x16\0\x0f\0\r\0\x08\0\0\x48q\0", 22);
    EXPECT_EQ(child.report(expected.size()), expected);
    int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    expect_settings_restored(child);
}

// The editor's screen: the alternate screen, Alt as ESC and bracketed paste on while editing,
// and off again, in the opposite order, when the terminal is handed back.
TEST(PosixTerminal, EditorScreenModesOnAndOff) {
    TerminalChild child([](int report) {
        PosixHost host;
        host.set_break_checking(false);
        host.set_editor_screen(true);
        host.console_flush();
        if (write(report, "r", 1) != 1) _exit(102);
        host.read_key();
        host.set_break_checking(true);
        host.exit_process(0);
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.report(1), "r");
    EXPECT_EQ(child.screen(), "\x1b[?7l\x1b[?1036s\x1b[?1036h\x1b[?1049h\x1b[?2004h");
    child.type("x");
    int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(child.screen(), "\x1b[?2004l\x1b[?1049l\x1b[?1036r\x1b[?7h");
    expect_settings_restored(child);
}

// A sequence the link splits is one key while its pieces come within the ESC timeout; after it,
// the ESC is a key of its own.
TEST(PosixKeyboard, SplitSequenceWaitsForTheTimeout) {
    TerminalChild child([](int report) {
        PosixHost host;
        host.set_break_checking(false);
        if (write(report, "r", 1) != 1) _exit(102);
        report_keys_until_q(host, report);
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.report(1), "r");
    child.type("\x1b");
    usleep(60000);
    child.type("[A");
    EXPECT_EQ(child.report(2), std::string("\0\x48", 2));
    child.type("\x1b");
    usleep(200000);
    child.type("[Aq");
    EXPECT_EQ(child.report(8), std::string("\x1b\0[\0A\0q\0", 8));
    int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Where the emergency save of a child below tells the parent it ran.
int save_report = -1;

// In a child: the host in raw mode on the editor's screen, its emergency save reporting "s",
// then "r" reported once it is ready for the signal.
void enter_editor_screen(PosixHost& host, int report) {
    save_report = report;
    host.set_emergency_save([] {
        if (write(save_report, "s", 1) != 1) _exit(103);
    });
    host.set_break_checking(false);
    host.set_editor_screen(true);
    host.console_flush();
    if (write(report, "r", 1) != 1) _exit(102);
}

// A hang-up or a request to end runs the emergency save at the wait for a key; after a fatal
// signal nothing of the editor is trusted and only the terminal is put back. Either way the
// process ends by its signal and the terminal is as it was.
TEST(PosixTerminal, EndingSignalsSaveWhereSafeRestoreTheTerminalAndStillKill) {
    const struct {
        int signal_number;
        bool saves;
    } cases[] = {{SIGTERM, true}, {SIGHUP, true}, {SIGQUIT, false}, {SIGSEGV, false}};
    for (const auto& c : cases) {
        TerminalChild child([](int report) {
            PosixHost host;
            enter_editor_screen(host, report);
            host.read_key();
            _exit(104);
        });
        ASSERT_TRUE(child.started());
        ASSERT_EQ(child.report(1), "r");
        EXPECT_FALSE(child.now().c_lflag & ICANON);
        child.signal(c.signal_number);
        EXPECT_EQ(child.report(1), c.saves ? "s" : "") << c.signal_number;
        int status = child.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
        expect_settings_restored(child);
        const std::string screen = child.screen();
        EXPECT_NE(screen.find("\x1b[0m\x1b[?25h\x1b[?7h"), std::string::npos) << c.signal_number;
        EXPECT_NE(screen.find("\x1b[?1049l"), std::string::npos) << "the user's own screen back";
    }
}

// A child program being waited for is ended with the editor, which then saves and ends.
TEST(PosixTerminal, TerminationWhileAChildRunsEndsTheChild) {
    TerminalChild child([](int report) {
        PosixHost host;
        enter_editor_screen(host, report);
        char status = static_cast<char>(host.run_command_line("trap '' TERM; sleep 30"));
        if (write(report, &status, 1) != 1) _exit(102);
        host.read_key();
        _exit(104);
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.report(1), "r");
    usleep(200000);
    const auto start = std::chrono::steady_clock::now();
    child.signal(SIGTERM);
    // The shell ignores SIGTERM, so it is killed after its time to end.
    EXPECT_EQ(child.report(2), "\xffs");
    int status = child.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// SIGTSTP from outside stops the editor with the terminal as the shell wants it; SIGCONT makes
// it raw again and the wait for a key ends once so that the screen is repainted. The terminal's
// session leader acts as a shell: the editor runs below it in a process group of its own, as a
// stop is only taken by a group that a shell can take up again.
TEST(PosixTerminal, StopFromOutsideRestoresTheTerminalAndContinueRepaints) {
    TerminalChild child([](int report) {
        signal(SIGTTOU, SIG_IGN);
        const pid_t editor = fork();
        if (editor == 0) {
            setpgid(0, 0);
            tcsetpgrp(STDIN_FILENO, getpgrp());
            signal(SIGTTOU, SIG_DFL);
            PosixHost host;
            host.set_break_checking(false);
            host.set_editor_screen(true);
            host.console_flush();
            if (write(report, "r", 1) != 1) _exit(102);
            for (;;) {
                Keystroke key = host.read_key();
                VideoMode mode;
                const char changed = host.video_mode_changed(&mode) ? 'c' : '-';
                char seen[3] = {static_cast<char>(key.ascii), static_cast<char>(key.scan), changed};
                if (write(report, seen, 3) != 3) _exit(103);
                if (key.ascii == 'q') host.exit_process(0);
            }
        }
        setpgid(editor, editor);
        tcsetpgrp(STDIN_FILENO, editor);
        if (write(report, &editor, sizeof editor) != sizeof editor) _exit(102);
        int status = 0;
        waitpid(editor, &status, WUNTRACED);
        if (write(report, WIFSTOPPED(status) ? "S" : "-", 1) != 1) _exit(102);
        waitpid(editor, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 105);
    });
    ASSERT_TRUE(child.started());
    pid_t editor = 0;
    const std::string pid = child.report(sizeof editor);
    ASSERT_EQ(pid.size(), sizeof editor);
    std::memcpy(&editor, pid.data(), sizeof editor);
    ASSERT_EQ(child.report(1), "r");
    child.screen();
    kill(editor, SIGTSTP);
    EXPECT_EQ(child.report(1), "S");
    expect_settings_restored(child);
    const std::string stopped = child.screen();
    EXPECT_NE(stopped.find("\x1b[?7h"), std::string::npos) << "line wrapping back on";
    EXPECT_NE(stopped.find("\x1b[?1049l"), std::string::npos) << "the user's own screen back";
    kill(editor, SIGCONT);
    EXPECT_EQ(child.report(3), std::string("\0\xff"
                                           "c",
                                           3));
    EXPECT_FALSE(child.now().c_lflag & ICANON);
    const std::string continued = child.screen();
    EXPECT_NE(continued.find("\x1b[?7l"), std::string::npos) << "line wrapping off again";
    EXPECT_NE(continued.find("\x1b[?1049h"), std::string::npos) << "the editor's screen again";
    child.type("q");
    EXPECT_EQ(child.report(3), std::string("q\0-", 3));
    int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Signals that interrupt a wait for a key send it back to waiting: a change of size ends it once
// with the resize keystroke, a signal that changed nothing not at all, and the wait never spins.
TEST(PosixKeyboard, SignalsInterruptingAWaitGoBackToWaiting) {
    TerminalChild child([](int report) {
        PosixHost host;
        host.set_break_checking(false);
        if (write(report, "r", 1) != 1) _exit(102);
        for (;;) {
            Keystroke key = host.read_key();
            char pair[2] = {static_cast<char>(key.ascii), static_cast<char>(key.scan)};
            if (write(report, pair, 2) != 2) _exit(103);
            if (key.ascii == 'q') break;
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
        if (write(report, &cpu_ms, sizeof cpu_ms) != sizeof cpu_ms) _exit(104);
        host.exit_process(0);
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.report(1), "r");
    auto signal_often = [&] {
        for (int i = 0; i < 20; ++i) {
            child.signal(SIGWINCH);
            usleep(5000);
        }
    };
    signal_often();
    child.set_size(30, 100);
    EXPECT_EQ(child.report(2), std::string("\0\xff", 2));
    signal_often();
    child.type("q");
    EXPECT_EQ(child.report(2), std::string("q\0", 2));
    long cpu_ms = -1;
    const std::string cpu = child.report(sizeof cpu_ms);
    ASSERT_EQ(cpu.size(), sizeof cpu_ms);
    std::memcpy(&cpu_ms, cpu.data(), sizeof cpu_ms);
    // About 200 ms of waiting: a wait that spun would have used most of it.
    EXPECT_LT(cpu_ms, 60);
    int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// ---------------------------------------------------------------------------------------------
// What the terminal ends up showing

// A terminal as far as the editor uses one: cursor placement, erasing, saved cursors, UTF-8
// text with wide characters and marks, no wrapping at the right edge. Colours are left out.
class TinyTerminal {
public:
    TinyTerminal(int rows, int cols) : rows_(rows), cols_(cols), cells_(rows * cols, " ") {}

    void apply(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) {
            const auto b = static_cast<uint8_t>(bytes[i]);
            if (b == 0x1B) {
                i = escape(bytes, i + 1);
            } else if (b == '\r') {
                col_ = 0, ++i;
            } else if (b == '\b') {
                col_ = std::max(col_ - 1, 0), ++i;
            } else if (b < 0x20) {
                ++i;
            } else {
                const Utf8Char c = utf8_decode(reinterpret_cast<const uint8_t*>(bytes.data()) + i,
                                               static_cast<int>(bytes.size() - i));
                put(bytes.substr(i, c.length), c.valid ? code_point_width(c.code) : 1);
                i += c.length;
            }
        }
    }

    std::string row(int r) const {
        std::string text;
        for (int c = 0; c < cols_; ++c) text += cells_[r * cols_ + c];
        return text;
    }

private:
    size_t escape(const std::string& bytes, size_t i) {
        if (i >= bytes.size()) return i;
        if (bytes[i] == '7') {
            saved_ = {row_, col_};
            return i + 1;
        }
        if (bytes[i] == '8') {
            std::tie(row_, col_) = saved_;
            return i + 1;
        }
        if (bytes[i] != '[') return i + 1;
        size_t end = i + 1;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        const std::string parameters = bytes.substr(i + 1, end - i - 1);
        const char final = end < bytes.size() ? bytes[end] : 0;
        int a = 1, b = 1;
        if (parameters.empty() || parameters[0] != '?')
            std::sscanf(parameters.c_str(), "%d;%d", &a, &b);
        if (final == 'H') {
            row_ = std::clamp(a, 1, rows_) - 1, col_ = std::clamp(b, 1, cols_) - 1;
        } else if (final == 'G') {
            col_ = std::clamp(a, 1, cols_) - 1;
        } else if (final == 'K' || final == 'J') {
            for (int c = col_; c < cols_; ++c) cells_[row_ * cols_ + c] = " ";
            if (final == 'J')
                std::fill(cells_.begin() + (row_ + 1) * cols_, cells_.end(), std::string(" "));
        }
        return end + 1;
    }

    void put(const std::string& text, int width) {
        std::string* here = &cells_[row_ * cols_ + col_];
        if (width == 0) {
            if (col_ > 0) {
                std::string* before = here - 1;
                if (before->empty() && col_ > 1) --before;
                *before += text;
            }
            return;
        }
        if (width == 2 && col_ + 1 >= cols_) return;
        // Half a wide character overwritten takes the other half with it.
        if (here->empty() && col_ > 0) *(here - 1) = " ";
        if (col_ + width < cols_ && here[width].empty()) here[width] = " ";
        *here = text;
        if (width == 2) here[1].clear();
        col_ = std::min(col_ + width, cols_ - 1);
    }

    int rows_;
    int cols_;
    std::vector<std::string> cells_;  // the right half of a wide character is empty
    int row_ = 0;
    int col_ = 0;
    std::pair<int, int> saved_;
};

// A FakeHost's cell as a terminal shows it.
std::string shown_cell(const Cell& cell) {
    switch (cell.kind) {
        case CellKind::BYTE: {
            const auto byte = static_cast<uint8_t>(cell.text[0]);
            if (byte >= 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
            return std::string(cp437_glyph(byte));
        }
        case CellKind::CHAR: return std::string(cell.text, cell.size);
        case CellKind::WIDE_RIGHT: break;
        case CellKind::INVALID: return std::string(cp437_glyph(static_cast<uint8_t>(cell.text[0])));
    }
    return "";
}

// The editor on a FakeHost whose screen is also sent to a real host, its bytes to a file.
class RealScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = tmpfile();
        out_ = std::make_unique<Redirect>(STDOUT_FILENO, fileno(file_));
        real_ = std::make_unique<PosixHost>();
        const VideoMode mode = real_->video_mode();
        fake_ = std::make_unique<FakeHost>(mode.rows, mode.cols);
        fake_->terminal = real_.get();
        fake_->report_waiting = false;
        set_host(fake_.get());
        editor_reset();
        char name[] = "ko";
        char* argv[] = {name, nullptr};
        editor_startup(1, argv);
    }
    void TearDown() override {
        stop_terminal();
        editor_reset();
        set_host(nullptr);
        fake_.reset();
        fclose(file_);
    }
    // The real host's last bytes go to the file, and the test's report to the standard output.
    void stop_terminal() {
        fake_->terminal = nullptr;
        real_.reset();
        out_.reset();
    }
    // Runs keys and redisplays; what the terminal received meanwhile.
    std::string run(const std::string& script) {
        fake_->keys(script);
        while (fake_->keys_left()) command_loop_step();
        update();
        con_flush();
        std::fflush(file_);
        const std::string all = read_all(file_);
        std::string sent = all.substr(read_);
        read_ = all.size();
        return sent;
    }
    // The rows where the fake and the terminal differ, shown both ways.
    std::string differences(const TinyTerminal& terminal) const {
        const VideoMode mode = real_->video_mode();
        std::string found;
        for (int r = 0; r < mode.rows; ++r) {
            std::string expected;
            for (int c = 0; c < mode.cols; ++c) expected += shown_cell(fake_->cell_at(r, c));
            if (expected != terminal.row(r))
                found += "row " + std::to_string(r) + "\n  fake |" + expected + "|\n  real |" +
                         terminal.row(r) + "|\n";
        }
        return found;
    }

    FILE* file_ = nullptr;
    std::unique_ptr<Redirect> out_;
    std::unique_ptr<PosixHost> real_;
    std::unique_ptr<FakeHost> fake_;
    size_t read_ = 0;
};

TEST_F(RealScreenTest, TypingAtTheEndOfALineSendsTheCharacterAlone) {
    std::vector<std::string> sent;
    for (bool utf8 : {false, true}) {
        text_encoding.utf8 = utf8;
        run("h e l l o");
        sent.push_back(run("!"));
        sent.push_back(run("\xe6\x97\xa5"));
        sent.push_back(run("?"));
        run("RET");
    }
    stop_terminal();
    // Typed a byte at a time, the three bytes are three glyphs in the PC encoding; in UTF-8
    // the first two are glyphs in reverse video, a sequence cut short, until the third makes
    // them one character, drawn over them.
    const std::vector<std::string> expected = {
        "!",
        "\u00b5\u00f9\u00d1",
        "?",
        "!",
        "\x1b[7m\u00b5\x1b[27m\x1b[7m\u00f9\x1b[27m\x1b[7G\u65e5",
        "?",
    };
    EXPECT_EQ(sent, expected);
}

// Row diffs over random sessions leave the terminal showing what full rows would have: the
// FakeHost takes every row whole, the real host sends what changed.
TEST_F(RealScreenTest, RowDiffsShowWhatFullRowsShow) {
    const std::vector<std::string> keys = {
        "a",
        "b",
        "SPC",
        "x y z",
        "RET",
        "RET",
        "TAB",
        "C-F",
        "C-B",
        "C-N",
        "C-P",
        "C-E",
        "C-A",
        "DEL",
        "C-D",
        "M-F",
        "M-B",
        "C-K",
        "C-Y",
        "M-<",
        "M->",
        "C-V",
        "M-V",
        "C-L",
        "C-X 2",
        "C-X 1",
        "C-X o",
        "C-G",
        "C-U 30 x",
        "C-U 12 \xe6\x97\xa5",
        "\xc3\xa9",
        "e \xcc\x81",
        "\xf0\x9f\x98\x80",
        "\xff",
        "\xc2\x85",
        "C-Q C-A",
        "M-X nothing RET",
        "M-X f o r ? C-G",
    };
    std::string failures;
    unsigned seed = 7;
    for (int session = 0; session < 20 && failures.empty(); ++session) {
        text_encoding.utf8 = session % 2 == 1;
        TinyTerminal terminal(real_->video_mode().rows, real_->video_mode().cols);
        terminal.apply(run("C-L"));
        std::string script;
        for (int step = 0; step < 300 && failures.empty(); ++step) {
            seed = seed * 1103515245u + 12345u;
            const std::string& key = keys[(seed >> 16) % keys.size()];
            script += key + " ";
            terminal.apply(run(key));
            const std::string found = differences(terminal);
            if (!found.empty()) failures = "after " + script + "\n" + found;
        }
        run("M-< C-U 99 C-K");
    }
    stop_terminal();
    EXPECT_EQ(failures, "");
}

// Hostile file, buffer and program names through every place that shows one: a completed
// reply, the file and buffer completion lists, the mode line, a message, the programs listed by
// M-X and by describe-bindings, then the emergency save's report. The terminal is sent nothing
// it would act on but the editor's own drawing, the prompt's Return and C-G's bell.
TEST_F(RealScreenTest, HostileNamesReachTheTerminalOnlyInVisibleForm) {
    const std::vector<std::string> names = {
        "n\x1b]2;PWNED\x07x",
        "n\x1b[6n\x1b[2Jx",
        "n\xc2\x9b"
        "6nx",
        "n\x9b"
        "6nx",
        "n\u202ex\u2066y\u200e",
        "n\nx\ry\x7f",
    };
    // What each step may send besides the screen's drawing; the rest is noted.
    std::string failures;
    auto step = [&](const std::string& keys, const std::string& allowed) {
        std::string found;
        for (const std::string& control : terminal_controls(run(keys), AllowedControls::SCREEN))
            found += control + ", ";
        if (found != allowed + ", ")
            failures += (text_encoding.utf8 ? "UTF-8, " : "PC, ") + keys + ": " + found + "\n";
    };
    run("");
    int directory = 0;
    for (bool utf8 : {false, true}) {
        text_encoding.utf8 = utf8;
        std::string source;
        for (const std::string& name : names) {
            const std::string folder = "d" + std::to_string(directory++);
            std::filesystem::create_directory(fake_->path(folder));
            fake_->write_file(folder + "/" + name, "text\n");
            step("C-X C-F " + folder + "/ TAB TAB RET", "C0 0x0D");
            step("x C-X B ? C-G", "C0 0x07");
            step("M-X recover-file RET", "C0 0x0D");
            source += ".program \"";
            for (const char c : name) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<uint8_t>(c));
                source += escape;
            }
            source += "\" p\n";
        }
        const AsmOutput code = assemble(source + "p: RETURN\n");
        fake_->write_file("names.tnb", std::string(code.file.begin(), code.file.end()));
        if (codefile_load_and_run("names", true) != TRUE) failures += "names.tnb not loaded\n";
        step("M-X ? C-G", "C0 0x07");
        step("M-X describe-bindings RET", "C0 0x0D");
    }
    stop_terminal();
    EXPECT_EQ(failures, "");
    fake_->emergency_save();
    EXPECT_EQ(fake_->reports.size(), 2 * names.size());
    for (const std::string& line : fake_->reports)
        EXPECT_EQ(terminal_controls(line, AllowedControls::LINE_ENDS), std::vector<std::string>{})
            << testing::PrintToString(line);
}

}  // namespace
}  // namespace ko
