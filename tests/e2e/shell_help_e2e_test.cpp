// The editor in tmux handing the terminal to a shell command, a filter and an interactive shell,
// and explaining itself: apropos, and completion and listing in the command prompt.
#include <gtest/gtest.h>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

using ShellHelpE2E = E2ETest;

TEST_F(ShellHelpE2E, ShellCommandShowsOutputUntilReturn) {
    TmuxSession ko({}, directory_);
    ko.send({"C-x", "!"});
    ASSERT_TRUE(ko.wait_for("Shell command: "));
    ko.type("echo said-$((40+2))");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("said-42"));
    ASSERT_TRUE(ko.wait_for("[Return to resume editing]"));
    // Other keys are ignored, C-C included: the terminal is raw again while it waits.
    ko.send({"x", "C-c"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(ko.wait_for("[Return to resume editing]"));
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_gone("said-42"));
    EXPECT_TRUE(ko.wait_for("-- KO -- *scratch*"));
    ko.type("back");
    EXPECT_TRUE(ko.wait_for("back"));
    const std::string top = ko.row(0);
    EXPECT_EQ(top.substr(0, 4), "back");
    EXPECT_EQ(top.find_first_not_of(' ', 4), std::string::npos) << top;
}

TEST_F(ShellHelpE2E, FilterThroughSort) {
    write("list.txt", "pear\napple\nfig\nrest\n");
    TmuxSession ko({"list.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("pear"));
    // Mark at the first line, dot at the start of "rest".
    ko.send({"C-@", "C-n", "C-n", "C-n"});
    ko.send({"M-x"});
    ASSERT_TRUE(ko.wait_for("Execute: "));
    ko.type("filter-region");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("Filter: "));
    ko.type("sort");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("[Inserted 3 lines]"));
    std::vector<std::string> rows = ko.screen();
    EXPECT_EQ(rows[0].substr(0, 6), "apple ");
    EXPECT_EQ(rows[1].substr(0, 4), "fig ");
    EXPECT_EQ(rows[2].substr(0, 5), "pear ");
    EXPECT_EQ(rows[3].substr(0, 5), "rest ");
    EXPECT_TRUE(ko.wait_for("-* KO -- list.txt"));
    // The kill buffer holds the region as it was.
    ko.send({"C-y"});
    ASSERT_TRUE(ko.wait_for("-* KO -- list.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rows = ko.screen();
    EXPECT_EQ(rows[0].substr(0, 5), "pear ");
    EXPECT_EQ(rows[1].substr(0, 6), "apple ");
    EXPECT_EQ(rows[2].substr(0, 4), "fig ");
    EXPECT_EQ(rows[3].substr(0, 6), "apple ");
}

TEST_F(ShellHelpE2E, AproposAndCompletion) {
    TmuxSession ko({}, directory_);
    ko.send({"M-?"});
    ASSERT_TRUE(ko.wait_for("apropos keyword: "));
    ko.type("word");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("-- KO -- *Help*"));
    EXPECT_TRUE(ko.wait_for("next-word                  M-F"));

    // Space completes, '?' lists what the text could become.
    ko.send({"M-x"});
    ASSERT_TRUE(ko.wait_for("Execute: "));
    ko.type("next");
    ko.send({"?"});
    ASSERT_TRUE(ko.wait_for("------------------------"));
    EXPECT_EQ(ko.row(0).rfind("next-buffer", 0), 0u) << ko.row(0);
    EXPECT_EQ(ko.row(5).rfind("next-word", 0), 0u) << ko.row(5);
    EXPECT_TRUE(ko.wait_for("Execute: next"));
    ko.send({"C-u"});
    ko.type("next-w");
    ko.send({"Space"});
    ASSERT_TRUE(ko.wait_for("Execute: next-w"));
    ko.send({"C-u"});
    ko.type("describe-b");
    ko.send({"Space"});
    ASSERT_TRUE(ko.wait_for("Execute: describe-bindings"));
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("PROGRAMS:"));
    EXPECT_TRUE(ko.wait_for("bind-to-key                Not bound"));
    // The redisplay that shows the help has painted over the list.
    EXPECT_TRUE(ko.wait_gone("next-buffer"));
}

TEST_F(ShellHelpE2E, SpawnShellWithoutShellRunsTheDefault) {
    TmuxSession ko = TmuxSession::shell("export SHELL=; exec \"$KO_EDITOR\"", directory_);
    ko.type("kept");
    ASSERT_TRUE(ko.wait_for("kept"));
    ko.send({"C-_"});
    ko.type("echo \"in-$0-$((6*7))\"");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("in-KO-42"));
    ko.type("exit");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_gone("in-KO-42"));
    EXPECT_TRUE(ko.wait_for("-* KO -- *scratch*"));
    EXPECT_EQ(ko.row(0).substr(0, 5), "kept ");
}

}  // namespace
}  // namespace ko
