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
#include <functional>
#include <string>
#include <vector>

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

Cell char_cell(const std::string& text) {
    Cell cell{CellKind::Char, static_cast<uint8_t>(text.size()), {}};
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

// Keys that a terminal in its normal mode would turn into signals, flow control, line editing or
// a newline all reach the editor as bytes; a command run meanwhile sees the normal terminal, and
// the editor's exit puts the terminal back as it was.
TEST(PosixTerminal, RawModeDeliversEveryKeyAndExitRestores) {
    TerminalChild child([](int report) {
        PosixHost host;
        host.set_break_checking(false);
        char status = static_cast<char>(host.run_command_line("stty -a | grep -q ' icanon'"));
        if (write(report, &status, 1) != 1) _exit(102);
        for (;;) {
            Keystroke key = host.read_key();
            char pair[2] = {static_cast<char>(key.ascii), static_cast<char>(key.scan)};
            if (write(report, pair, 2) != 2) _exit(103);
            if (key.ascii == 'q') host.exit_process(0);
        }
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
        for (;;) {
            Keystroke key = host.read_key();
            char pair[2] = {static_cast<char>(key.ascii), static_cast<char>(key.scan)};
            if (write(report, pair, 2) != 2) _exit(103);
            if (key.ascii == 'q') host.exit_process(0);
        }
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
            save_report = report;
            PosixHost host;
            host.set_emergency_save([] {
                if (write(save_report, "s", 1) != 1) _exit(103);
            });
            host.set_break_checking(false);
            host.set_editor_screen(true);
            host.console_flush();
            if (write(report, "r", 1) != 1) _exit(102);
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
        save_report = report;
        PosixHost host;
        host.set_emergency_save([] {
            if (write(save_report, "s", 1) != 1) _exit(103);
        });
        host.set_break_checking(false);
        host.set_editor_screen(true);
        host.console_flush();
        if (write(report, "r", 1) != 1) _exit(102);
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

}  // namespace
}  // namespace ko
