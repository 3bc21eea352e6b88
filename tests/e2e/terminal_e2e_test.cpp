// The editor and the terminal: keys that arrive in pieces, pasted text, and where dot is.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

using TerminalE2E = E2ETest;

// A cursor key whose sequence the link splits, 60 ms between its ESC and the rest, is still one
// key; an ESC typed alone is still the Meta prefix. tmux starts a client for each send, which a
// busy machine can slow past the timeout: such a try proves nothing and is made again.
TEST_F(TerminalE2E, EscapeSequenceSplitAcrossReads) {
    write("three.txt", "one\ntwo\nthree\n");
    bool timed = false;
    for (int attempt = 0; attempt < 5 && !timed; ++attempt) {
        TmuxSession ko({"three.txt"}, directory_);
        ASSERT_TRUE(ko.wait_for("three"));
        ko.send({"C-n", "C-n"});
        const auto start = std::chrono::steady_clock::now();
        ko.send({"Escape"});
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ko.type("[A");
        const auto gap = std::chrono::steady_clock::now() - start;
        if (gap >= std::chrono::milliseconds(95)) continue;
        timed = true;
        ko.type("X");
        EXPECT_TRUE(ko.wait_for("Xtwo"));
        EXPECT_EQ(ko.row(1).substr(0, 4), "Xtwo");
        ko.send({"Escape"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ko.type(">");  // M->: the end of the buffer, past the last line
        ko.type("Y");
        EXPECT_TRUE(ko.wait_for_row(3, "Y"));
    }
    if (!timed) GTEST_SKIP() << "tmux could not send the pieces 60 ms apart";
}

// Pasted text is text: its space after a message, its line ends and its indentation stand; in a
// prompt it is part of the reply.
TEST_F(TerminalE2E, BracketedPasteIntoTheBufferAndAPrompt) {
    TmuxSession ko({}, directory_);
    ko.send({"C-g"});
    ASSERT_TRUE(ko.wait_for("[Abort]"));
    ko.paste(" first\n    second\nthird");
    EXPECT_TRUE(ko.wait_for_row(2, "third"));
    EXPECT_EQ(ko.row(0).substr(0, 6), " first");
    EXPECT_EQ(ko.row(1).substr(0, 10), "    second");
    // A search string pasted with a line end in it: Return, not the paste, ends it.
    ko.send({"M-<", "C-s"});
    ASSERT_TRUE(ko.wait_for("Search"));
    ko.paste("first\n    sec");
    ko.send({"Enter"});
    ko.type("X");
    EXPECT_TRUE(ko.wait_for_row(1, "    secXond"));
}

TEST_F(TerminalE2E, TabCompletesAFileName) {
    write("completed-name.txt", "found by Tab\n");
    write("completely-other.txt", "");
    TmuxSession ko({}, directory_);
    ko.send({"C-x", "C-f"});
    ASSERT_TRUE(ko.wait_for("Visit file: "));
    ko.type("comp");
    ko.send({"Tab"});
    ASSERT_TRUE(ko.wait_for("Visit file: complete"));
    ko.send({"Tab"});
    EXPECT_TRUE(ko.wait_for_row(0, "completed-name.txt"));
    EXPECT_TRUE(ko.wait_for_row(1, "completely-other.txt"));
    ko.type("d");
    ko.send({"Tab"});
    ASSERT_TRUE(ko.wait_for("Visit file: completed-name.txt"));
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("found by Tab"));
    EXPECT_TRUE(ko.wait_for("-- KO -- completed-name.txt "));
}

TEST_F(TerminalE2E, DescribePositionOnCtrlXEquals) {
    write("text.txt", "alpha\nbeta\ngamma\n");
    TmuxSession ko({"text.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("gamma"));
    ko.send({"C-n", "C-f", "C-f"});
    ko.send({"C-x", "="});
    EXPECT_TRUE(ko.wait_for("Line 2 of 3, column 3, character t (116, 0x74)"));
}

}  // namespace
}  // namespace ko
