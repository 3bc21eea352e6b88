// The real `ko` in a real terminal: a tmux session of its own at 80 x 25, keys sent with
// send-keys and the screen read with capture-pane.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ko {

class TmuxSession {
public:
    // Starts `ko` with the words in directory (the test's files live there).
    TmuxSession(const std::vector<std::string>& words, const std::string& directory);
    // Runs a shell command line instead, in which "$KO_EDITOR" names the editor; waits for the
    // editor's screen unless told the line may never show it.
    static TmuxSession shell(const std::string& command_line, const std::string& directory,
                             bool wait_for_editor = true);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Keys in tmux's names: "C-x", "Escape", "Enter", "Home", "F1" ...; each argument is one.
    void send(const std::vector<std::string>& keys);
    // The terminal changes size.
    void resize(int rows, int cols);
    // Text typed literally.
    void type(const std::string& text);
    // Text pasted, marked as a paste when the program asked the terminal for that.
    void paste(const std::string& text);
    std::vector<std::string> screen() const;
    // The terminal's cursor as (row, column), from 0.
    std::pair<int, int> cursor() const;
    std::string row(int r) const;
    // The colours of the screen's rows, one character a cell: '.' the terminal's default
    // foreground, '0' to '7' an ANSI foreground; bold as 'A' to 'H' ('*' bold in the default).
    std::vector<std::string> colours() const;
    // Row r with the escape sequences of its colours and attributes, as tmux writes them.
    std::string styled_row(int r) const;
    // The waits poll the screen for a few seconds; a failure carries the screen last seen.
    // Until some row contains text.
    ::testing::AssertionResult wait_for(const std::string& text) const;
    // Until row r begins with text.
    ::testing::AssertionResult wait_for_row(int r, const std::string& text) const;
    // Until the terminal's cursor stands at (row, column).
    ::testing::AssertionResult wait_for_cursor(int row, int column) const;
    // Until no row contains text.
    ::testing::AssertionResult wait_gone(const std::string& text) const;
    // Until the editor has ended.
    ::testing::AssertionResult wait_for_exit() const;
    // The process id of the pane's program (the editor, when it was started with exec).
    long pid() const;
    // The processor time the editor has used so far (user and system), in milliseconds.
    long cpu_ms() const;

    TmuxSession(TmuxSession&& other) noexcept : socket_(std::move(other.socket_)) {}

private:
    TmuxSession() = default;
    void launch(const std::string& command, const std::string& directory, bool wait_for_editor);
    std::string tmux(const std::string& arguments) const;
    // Polls until seen() holds; on failure, what was awaited and the screen.
    template <typename Seen>
    ::testing::AssertionResult poll(Seen seen, const std::string& awaited) const;
    std::string socket_;
};

// A fresh directory for each end-to-end test, removed afterwards.
class E2ETest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return directory_ + "/" + name; }
    void write(const std::string& name, const std::string& contents) const;
    std::string read(const std::string& name) const;
    std::string directory_;
};

}  // namespace ko
