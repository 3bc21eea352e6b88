// The editor in tmux: typing, prefix arguments, windows, buffers, prompts and leaving.
#include <gtest/gtest.h>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

using SpineE2E = E2ETest;

TEST_F(SpineE2E, TypeSplitSwitchAndQuit) {
    TmuxSession ko({}, directory_);
    // Of the 25 rows, counted from 0, the last is left for messages and prompts, which puts the
    // mode line in row 23. No wait is needed, as the constructor has already waited for "-- KO
    // --".
    EXPECT_TRUE(ko.row(23).rfind("-- KO -- *scratch* ---", 0) == 0) << ko.row(23);
    ko.type("hello");
    ASSERT_TRUE(ko.wait_for("hello"));
    EXPECT_TRUE(ko.wait_for("-* KO -- *scratch*"));
    // The argument 3 repeats the character typed next.
    ko.send({"C-u", "3", "!"});
    EXPECT_TRUE(ko.wait_for("hello!!!"));

    ko.send({"C-x", "2"});
    ASSERT_TRUE(ko.wait_for("hello!!!"));
    std::vector<std::string> rows = ko.screen();
    EXPECT_EQ(rows[0].substr(0, 8), "hello!!!");
    // The 24 rows above the message line are halved, so the lower window begins at row 12 and
    // shows the same buffer.
    EXPECT_EQ(rows[12].substr(0, 8), "hello!!!");

    ko.send({"C-x", "b"});
    ASSERT_TRUE(ko.wait_for("Use buffer: "));
    ko.type("notes");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("-- KO -- notes "));

    ko.send({"C-x", "C-c"});
    // The question comes although "notes", the current buffer, is unchanged: *scratch* still holds
    // typed text.
    ASSERT_TRUE(ko.wait_for("Quit [y/n]? "));
    ko.type("y");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for_exit());
}

TEST_F(SpineE2E, EscapeFoldsIntoMetaAndAbortBeeps) {
    TmuxSession ko({}, directory_);
    // Two separate keys, Escape and then x, must act as the single key M-x.
    ko.send({"Escape", "x"});
    ASSERT_TRUE(ko.wait_for("Execute: "));
    ko.type("version");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("KO 1.0"));
    ko.send({"M-x"});
    ASSERT_TRUE(ko.wait_for("Execute: "));
    ko.send({"C-g"});
    EXPECT_TRUE(ko.wait_for("[Abort]"));
    // Nothing was typed into a buffer, so the editor ends without the question.
    ko.send({"C-c"});
    EXPECT_TRUE(ko.wait_for_exit());
}

TEST_F(SpineE2E, FunctionKeyInPromptAndCommandLineName) {
    // No such file was written, and the mode line shows only the last part of the path.
    TmuxSession ko({"dir/report.txt"}, directory_);
    EXPECT_TRUE(ko.wait_for("-- KO -- report.txt "));
    ko.send({"M-x"});
    ASSERT_TRUE(ko.wait_for("Execute: "));
    ko.send({"Home"});
    // In a prompt the Home key is not obeyed but spelled out as part of the reply.
    EXPECT_TRUE(ko.wait_for("Execute: F-A"));
    // The prompt is still open, so C-g leaves it first.
    ko.send({"C-g", "C-u", "C-c"});
    EXPECT_TRUE(ko.wait_for_exit());
}

TEST_F(SpineE2E, MacroAndWrongCommandName) {
    TmuxSession ko({}, directory_);
    ko.send({"C-x", "("});
    ASSERT_TRUE(ko.wait_for("[Start macro]"));
    // Keys are carried out while they are recorded, so one "ab" is already in the buffer.
    ko.type("ab");
    ko.send({"C-x", ")"});
    ASSERT_TRUE(ko.wait_for("[End macro]"));
    ko.send({"C-u", "3", "C-x", "e"});
    // One "ab" from the recording and three from the playback make four.
    EXPECT_TRUE(ko.wait_for("abababab"));
    ko.send({"M-x"});
    ASSERT_TRUE(ko.wait_for("Execute: "));
    ko.type("no-such-thing");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("Command \"no-such-thing\" does not exist"));
    // "HELP" is 1: the bindings are listed too.
    EXPECT_TRUE(ko.wait_for("-- KO -- *Help* "));
}

TEST_F(SpineE2E, FollowsTheTerminalSize) {
    TmuxSession ko({}, directory_);
    ko.type("sized");
    ASSERT_TRUE(ko.wait_for("sized"));
    ko.resize(30, 100);
    // The mode line is the last row but one, 30 - 2 = 28. Its text up to the dashes takes 19
    // columns, so 81 dashes fill the width of 100; at 40 columns it is 21.
    EXPECT_TRUE(ko.wait_for_row(28, "-* KO -- *scratch* " + std::string(81, '-')));
    ko.resize(10, 40);
    EXPECT_TRUE(ko.wait_for_row(8, "-* KO -- *scratch* " + std::string(21, '-')));
    EXPECT_EQ(ko.row(8).size(), 40u);
}

TEST_F(SpineE2E, ExitStatusZeroAndTerminalRestored) {
    // The editor is run without exec, so that the shell outlives it and can print its exit status.
    // The terminal settings are saved before and after, and "restored" is printed only if the two
    // files are equal.
    TmuxSession ko = TmuxSession::shell(
        "stty -g > before; \"$KO_EDITOR\"; echo \"status $?\"; stty -g > after; "
        "cmp -s before after && echo restored; sleep 30",
        directory_);
    ko.type("typed");
    ASSERT_TRUE(ko.wait_for("typed"));
    ko.send({"C-x", "C-c"});
    ASSERT_TRUE(ko.wait_for("Quit [y/n]? "));
    ko.type("y");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("status 0"));
    EXPECT_TRUE(ko.wait_for("restored"));
}

}  // namespace
}  // namespace ko
