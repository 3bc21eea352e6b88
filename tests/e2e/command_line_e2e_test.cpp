// The editor started from a shell as other programs start it: options, line numbers, several
// files, a pipe, no terminal at all, and git's commit message.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"
#include "support/terminal_controls.h"

namespace ko {
namespace {

using CommandLineE2E = E2ETest;

TEST_F(CommandLineE2E, HelpVersionAndUsageErrorsNeverTouchTheTerminal) {
    // stty -g prints the terminal settings as one comparable string, so "untouched" appears when
    // the three runs left them as they were. The closing sleep keeps the session, and with it the
    // screen, there to be read.
    TmuxSession shell = TmuxSession::shell(
        "stty -g > before; \"$KO_EDITOR\" --help; echo \"help $?\"; \"$KO_EDITOR\" --version; "
        "echo \"version $?\"; \"$KO_EDITOR\" -q notes; echo \"usage $?\"; stty -g > after; "
        "cmp -s before after && echo untouched; sleep 30",
        directory_, false);
    EXPECT_TRUE(shell.wait_for("Usage: ko [+LINE] [FILE]..."));
    EXPECT_TRUE(shell.wait_for("help 0"));
    EXPECT_TRUE(shell.wait_for("KO 1.0"));
    EXPECT_TRUE(shell.wait_for("version 0"));
    EXPECT_TRUE(shell.wait_for("ko: unknown option -q"));
    EXPECT_TRUE(shell.wait_for("usage 2"));
    EXPECT_TRUE(shell.wait_for("untouched"));
}

// The usage error quotes the word it did not take in visible form, in either encoding.
TEST_F(CommandLineE2E, UsageErrorQuotesAHostileWordInVisibleForm) {
    for (const char* encoding : {"pc", "utf-8"}) {
        // The single quotes hand the word to the editor byte for byte. \xc2\x9b is two characters
        // in the PC encoding and one control character in UTF-8, so the two encodings have
        // different things to make visible.
        const std::string command = "cd '" + directory_ + "' && KO_ENCODING=" + encoding + " '" +
                                    KO_BINARY + "' '-\x1b]2;PWNED\x07\xc2\x9b\n' 2>err";
        const int status = std::system(command.c_str());
        // -1 stands for an end other than a normal exit, such as by a signal, and cannot be
        // mistaken for an exit status.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
        const std::string err = read("err");
        EXPECT_EQ(terminal_controls(err, AllowedControls::LINE_ENDS), std::vector<std::string>{})
            << err;
        // rfind() with position 0 matches at the start alone, so nothing may come before the
        // message.
        EXPECT_EQ(err.rfind("ko: unknown option -^[]2;PWNED^G", 0), 0u) << err;
    }
}

TEST_F(CommandLineE2E, NotATerminalSaysWhyAndExitsOne) {
    // The second message reaches the screen although standard output goes to a file, so it has to
    // come by another stream.
    TmuxSession shell = TmuxSession::shell(
        "\"$KO_EDITOR\" notes < /dev/null; echo \"input $?\"; \"$KO_EDITOR\" notes > out; "
        "echo \"output $?\"; sleep 30",
        directory_, false);
    EXPECT_TRUE(shell.wait_for("ko: standard input is not a terminal"));
    EXPECT_TRUE(shell.wait_for("input 1"));
    EXPECT_TRUE(shell.wait_for("ko: standard output is not a terminal"));
    EXPECT_TRUE(shell.wait_for("output 1"));
}

TEST_F(CommandLineE2E, LineNumberAndSeveralFiles) {
    std::string lines;
    for (int i = 1; i <= 100; ++i) lines += "line " + std::to_string(i) + "\n";
    write("long.txt", lines);
    write("other.txt", "the other file\n");
    TmuxSession ko({"+35", "long.txt", "other.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("-- KO -- long.txt "));
    ko.type("X");
    EXPECT_TRUE(ko.wait_for("Xline 35"));
    ko.send({"C-x", "b"});
    ASSERT_TRUE(ko.wait_for("Use buffer: "));
    ko.type("other.txt");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("the other file"));
    EXPECT_TRUE(ko.wait_for("-- KO -- other.txt "));
}

TEST_F(CommandLineE2E, StandardInputFromAPipeWithTheKeyboardOnTheTerminal) {
    // Standard input is taken by the pipe, so the keys have to come from the terminal itself. The
    // status printed is the editor's, as a pipeline ends with that of its last command.
    TmuxSession ko = TmuxSession::shell(
        "printf 'from a\\npipe\\n' | \"$KO_EDITOR\" -; echo \"status $?\"; sleep 30", directory_);
    EXPECT_TRUE(ko.wait_for("-- KO -- *stdin* "));
    EXPECT_EQ(ko.row(0).substr(0, 6), "from a");
    EXPECT_EQ(ko.row(1).substr(0, 4), "pipe");
    ko.send({"C-n", "C-e"});
    ko.type("d");
    EXPECT_TRUE(ko.wait_for("piped"));
    // The pipe is no file: saving asks for one.
    ko.send({"C-x", "C-s"});
    ASSERT_TRUE(ko.wait_for("Write file: "));
    ko.type("saved.txt");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("[Wrote 2 lines]"));
    EXPECT_EQ(read("saved.txt"), "from a\npiped\n");
    ko.send({"C-x", "C-c"});
    EXPECT_TRUE(ko.wait_for("status 0"));
}

// The shell's screen comes back while a shell command runs and when the editor ends; the
// editor's screen is gone then.
TEST_F(CommandLineE2E, AlternateScreenIsLeftForShellCommandsAndOnExit) {
    TmuxSession ko = TmuxSession::shell(
        "echo shell-before; \"$KO_EDITOR\"; echo \"status $?\"; sleep 30", directory_);
    // The line is hidden, not erased: it has to come back below.
    EXPECT_TRUE(ko.wait_gone("shell-before"));
    ko.type("edited");
    ASSERT_TRUE(ko.wait_for("edited"));
    ko.send({"C-x", "!"});
    ASSERT_TRUE(ko.wait_for("Shell command: "));
    ko.type("echo command-output");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("[Return to resume editing]"));
    EXPECT_TRUE(ko.wait_for("shell-before"));
    EXPECT_TRUE(ko.wait_for("command-output"));
    EXPECT_TRUE(ko.wait_gone("edited"));
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("edited"));
    EXPECT_TRUE(ko.wait_gone("shell-before"));
    // "edited" was not saved. With the C-u argument C-x C-c has to end the editor without a
    // question, for the test sends no answer.
    ko.send({"C-u", "C-x", "C-c"});
    EXPECT_TRUE(ko.wait_for("status 0"));
    EXPECT_TRUE(ko.wait_for("shell-before"));
    EXPECT_TRUE(ko.wait_gone("-- KO --"));
    EXPECT_TRUE(ko.wait_gone("edited"));
}

// git runs $GIT_EDITOR on its message file and commits what it finds there once it ends.
TEST_F(CommandLineE2E, GitCommitMessage) {
    // The identity is set in the repository, so the commit needs none from the user's own git
    // settings. The text goes in above git's template, whose # lines git strips by default.
    TmuxSession ko = TmuxSession::shell(
        "git init -q repo && cd repo && git config user.email ko@example.com && "
        "git config user.name KO && echo x > file && git add file && "
        "GIT_EDITOR=\"$KO_EDITOR\" git commit -q; echo \"status $?\"; git log --format=subject:%s; "
        "sleep 30",
        directory_);
    ASSERT_TRUE(ko.wait_for("-- KO -- COMMIT_EDITMSG "));
    ko.type("Written in KO");
    ko.send({"C-x", "C-s"});
    ASSERT_TRUE(ko.wait_for("[Wrote"));
    ko.send({"C-x", "C-c"});
    EXPECT_TRUE(ko.wait_for("status 0"));
    // The "subject:" prefix comes from git log, so this match cannot be the text typed in the
    // editor.
    EXPECT_TRUE(ko.wait_for("subject:Written in KO"));
}

}  // namespace
}  // namespace ko
