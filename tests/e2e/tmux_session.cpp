/*
 * Drives an editor in a tmux server from a test, by running tmux command lines through the shell
 * and reading back what they print. Launching starts a server on a socket of its own; keys, text
 * and pastes then go into its one pane, and the screen, cursor or process number is asked for
 * afresh on each call. Input takes effect some time after it is sent, so a test follows it with
 * one of the waits, which look at the pane again and again until it matches or time runs out. The
 * fixture's temporary directory is the session's working directory and must outlast it.
 */
#include "e2e/tmux_session.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace ko {

namespace {

// Makes one shell word of any text. A quote inside closes the string, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'. Launching quotes twice, each word first and then the
// whole command line.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Returns what the command wrote to its standard output. The exit status is dropped, so callers
// see a failed command only as empty or short output.
std::string run_shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
    pclose(pipe);
    return output;
}

int next_session_number() {
    static int sessions = 0;  // distinct sockets for the sessions of one test run
    return ++sessions;
}

constexpr auto POLL_INTERVAL = std::chrono::milliseconds(20);
constexpr int POLL_ATTEMPTS = 250;  // five seconds

}  // namespace

void E2ETest::SetUp() {
    // mkdtemp writes the name it chose over the X's, so this has to be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/ko-e2e-XXXXXX";
    directory_ = mkdtemp(pattern);
}

void E2ETest::TearDown() {
    // An editor ended by its session's end saves its work into this directory as it goes: try
    // again until nothing is left.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // With an error code the removal reports failure instead of throwing, which lets the loop
        // try again, for about a second in all.
        std::error_code error;
        std::filesystem::remove_all(directory_, error);
        if (!error) return;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    ADD_FAILURE() << "could not remove " << directory_;
}

void E2ETest::write(const std::string& name, const std::string& contents) const {
    // The temporary stream is closed at the end of the statement, so the contents are in the file
    // before the test goes on.
    std::ofstream(path(name), std::ios::binary) << contents;
}

std::string E2ETest::read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

TmuxSession::TmuxSession(const std::vector<std::string>& words, const std::string& directory) {
    // exec puts the editor in the place of the shell, so the pane's process number is the editor's
    // own.
    std::string command = "exec \"$KO_EDITOR\"";
    for (const std::string& w : words) command += " " + quoted(w);
    launch(command, directory, true);
}

TmuxSession TmuxSession::shell(const std::string& command_line, const std::string& directory,
                               bool wait_for_editor) {
    TmuxSession session;
    session.launch(command_line, directory, wait_for_editor);
    return session;
}

void TmuxSession::launch(const std::string& command, const std::string& directory,
                         bool wait_for_editor) {
    // The process number keeps apart test programs running at the same time, the counter the
    // sessions within one.
    socket_ = "ko-e2e-" + std::to_string(getpid()) + "-" + std::to_string(next_session_number());
    // The editor is $KO_EDITOR. Its home, configuration and state are the test's own, so that
    // neither the user's init.tnb nor the files the editor saves for safety cross the boundary;
    // KO (the code-file prefix) is unset.
    const std::string home = directory + "/.home";
    const std::string setup =
        "cd " + quoted(directory) + " && mkdir -p " + quoted(home) +
        " && export TERM=xterm KO_EDITOR=" + quoted(KO_BINARY) + " HOME=" + quoted(home) +
        " XDG_CONFIG_HOME=" + quoted(home + "/.config") +
        " XDG_STATE_HOME=" + quoted(home + "/.local/state") + " && unset KO && ";
    // The size is fixed because tests name rows by number: 25 rows make 24 the last. The empty
    // configuration keeps the user's tmux settings out.
    tmux("-f /dev/null new-session -d -x 80 -y 25 " + quoted(setup + command));
    // A pane that stays after its program has ended can still be asked whether it is dead, which
    // wait_for_exit needs.
    tmux("set-option -g remain-on-exit on");
    if (wait_for_editor) wait_for("-- KO --");
}

TmuxSession::~TmuxSession() {
    // A session that was never launched has no server to end.
    if (socket_.empty()) return;
    // Killed outright: a hang-up from tmux would have the editor save its changed buffers into
    // the directory as the test removes it.
    const pid_t program = static_cast<pid_t>(pid());
    // No answer from tmux reads as 0, and kill with 0 would signal the test's own process group.
    // The number has to be fetched before kill-server, as the server supplies it. The negative
    // number reaches the program's children in its group too.
    if (program > 0) {
        kill(-program, SIGKILL);
        kill(program, SIGKILL);
    }
    tmux("kill-server");
}

std::string TmuxSession::tmux(const std::string& arguments) const {
    return run_shell("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
}

// tmux looks each string up as a key name, such as C-x or Enter; type sends the same letters
// literally.
void TmuxSession::send(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) tmux("send-keys -t 0 " + quoted(key));
}

void TmuxSession::resize(int rows, int cols) {
    tmux("resize-window -t 0 -x " + std::to_string(cols) + " -y " + std::to_string(rows));
}

void TmuxSession::type(const std::string& text) {
    tmux("send-keys -t 0 -l -- " + quoted(text));  // "--": text may begin with "-"
}

void TmuxSession::paste(const std::string& text) {
    tmux("set-buffer -- " + quoted(text));
    // With -p tmux puts the paste brackets round the text only if the program has asked for
    // bracketed paste.
    tmux("paste-buffer -p -t 0");
}

// Gives a character for each cell: '.' for the default colour, '*' for that in bold, '0' to '7'
// for a colour and 'A' to 'H' for a bold one. Bold red "ab" (1;31) and then a plain "c" after a
// reset give "BB.". The style carries over from row to row until a sequence changes it.
std::vector<std::string> TmuxSession::colours() const {
    const std::string captured = tmux("capture-pane -e -p -t 0");
    std::vector<std::string> rows(1);
    int foreground = -1;
    bool bold = false;
    for (size_t i = 0; i < captured.size(); ++i) {
        const auto c = static_cast<unsigned char>(captured[i]);
        if (c == '\n') {
            rows.emplace_back();
        } else if (c == 0x1b && i + 1 < captured.size() && captured[i + 1] == '[') {
            const size_t end = captured.find_first_of("ABCDEFGHJKSTfmhlnsu", i + 2);
            if (end == std::string::npos) break;
            if (captured[end] == 'm') {
                std::istringstream params(captured.substr(i + 2, end - i - 2));
                std::string p;
                while (std::getline(params, p, ';')) {
                    const int n = p.empty() ? 0 : std::atoi(p.c_str());
                    if (n == 0) foreground = -1, bold = false;
                    if (n == 1) bold = true;
                    if (n == 22) bold = false;
                    if (n >= 30 && n <= 37) foreground = n - 30;
                    // Bright colours fold onto the plain ones: 91 and 31 both give 1.
                    if (n >= 90 && n <= 97) foreground = n - 90;
                    if (n == 39) foreground = -1;
                }
            }
            // Stops on the sequence's last letter, which the loop's own step then passes, so no
            // part of the sequence counts as a cell.
            i = end;
        } else if ((c & 0xC0) != 0x80) {  // one cell a character
            rows.back() += foreground < 0 ? (bold ? '*' : '.')
                                          : static_cast<char>((bold ? 'A' : '0') + foreground);
        }
    }
    return rows;
}

// Width and text come from a single tmux run, so a resize cannot fall between two separate
// commands. The semicolon is escaped to reach tmux rather than end the shell's command.
std::vector<std::string> TmuxSession::screen() const {
    std::vector<std::string> rows;
    // Cells erased and never written again end a captured row early where written blanks do
    // not; a person sees no difference, so each row is padded to the width (given first).
    std::istringstream lines(
        tmux("display-message -p -t 0 '#{pane_width}' \\; capture-pane -p -N -t 0"));
    std::string line;
    std::getline(lines, line);
    const size_t width = std::strtoul(line.c_str(), nullptr, 10);
    while (std::getline(lines, line)) {
        // Padded by characters, not bytes (a wide one counts once).
        size_t cells = 0;
        for (char c : line) cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // In a pane 80 wide, a row holding only "é" is two bytes but one character, and gets 79
        // blanks.
        if (cells < width) line.append(width - cells, ' ');
        rows.push_back(line);
    }
    return rows;
}

// Row and column count from 0; both stay -1 if tmux prints nothing.
std::pair<int, int> TmuxSession::cursor() const {
    const std::string place = tmux("display-message -p -t 0 '#{cursor_y} #{cursor_x}'");
    std::istringstream fields(place);
    int row = -1;
    int column = -1;
    fields >> row >> column;
    return {row, column};
}

// Each call captures the screen again. To compare several rows as they stood at one moment, take
// them from one call of screen.
std::string TmuxSession::row(int r) const {
    std::vector<std::string> rows = screen();
    return r < static_cast<int>(rows.size()) ? rows[r] : "";
}

std::string TmuxSession::styled_row(int r) const {
    const std::string line = std::to_string(r);
    return tmux("capture-pane -p -e -t 0 -S " + line + " -E " + line);
}

// Looks before it sleeps, so a condition already met costs no delay. The screen in the failure
// message is captured after the last try and may be newer than the one that try saw.
template <typename Seen>
::testing::AssertionResult TmuxSession::poll(Seen seen, const std::string& awaited) const {
    for (int i = 0; i < POLL_ATTEMPTS; ++i) {
        if (seen()) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    auto failure = ::testing::AssertionFailure()
                   << "waited in vain for " << awaited << "; the screen was:\n";
    for (const std::string& line : screen()) failure << "|" << line << "\n";
    return failure;
}

::testing::AssertionResult TmuxSession::wait_for(const std::string& text) const {
    return poll(
        [&] {
            // The text must lie within one row; text wrapped onto the next is not found.
            for (const std::string& line : screen())
                if (line.find(text) != std::string::npos) return true;
            return false;
        },
        "\"" + text + "\"");
}

::testing::AssertionResult TmuxSession::wait_for_row(int r, const std::string& text) const {
    // Searching backwards from position 0 can match only at the start of the row.
    return poll([&] { return row(r).rfind(text, 0) == 0; },
                "row " + std::to_string(r) + " to begin with \"" + text + "\"");
}

::testing::AssertionResult TmuxSession::wait_for_cursor(int row, int column) const {
    return poll([&] { return cursor() == std::make_pair(row, column); },
                "the cursor at row " + std::to_string(row) + ", column " + std::to_string(column));
}

::testing::AssertionResult TmuxSession::wait_gone(const std::string& text) const {
    // Succeeds at once if the text has not appeared yet, so a test should first wait for it to
    // show.
    return poll(
        [&] {
            for (const std::string& line : screen())
                if (line.find(text) != std::string::npos) return false;
            return true;
        },
        "\"" + text + "\" to go");
}

::testing::AssertionResult TmuxSession::wait_for_exit() const {
    return poll([&] { return tmux("display-message -p -t 0 '#{pane_dead}'").rfind("1", 0) == 0; },
                "the editor to end");
}

long TmuxSession::pid() const {
    return std::atol(tmux("display-message -p -t 0 '#{pane_pid}'").c_str());
}

long TmuxSession::cpu_ms() const {
    std::ifstream stat("/proc/" + std::to_string(pid()) + "/stat");
    std::string fields;
    std::getline(stat, fields);
    // The command name in parentheses may hold blanks: count the fields after it.
    std::istringstream after(fields.substr(fields.rfind(')') + 2));
    std::string field;
    long user = 0;
    long system = 0;
    // The first field after the name is number 3, the state; 14 and 15 are user and system time in
    // clock ticks.
    for (int i = 3; i <= 15 && after >> field; ++i) {
        if (i == 14) user = std::atol(field.c_str());
        if (i == 15) system = std::atol(field.c_str());
    }
    // At 100 ticks a second, 12 user and 3 system ticks make 150 ms.
    return (user + system) * 1000 / sysconf(_SC_CLK_TCK);
}

}  // namespace ko
