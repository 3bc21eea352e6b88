// Incremental search in tmux, a letter at a time, and the keys that came with it: C-X O, and Tab
// completing names in M-X and C-X B.
#include <gtest/gtest.h>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

using IsearchE2E = E2ETest;

// One search goes forward with repeat, failure, wrap, undo and abort; a second goes backward and
// is accepted with Return. The text has cart twice, at column 8 of row 0 and at column 0 of row 1,
// and the expected positions follow from that.
TEST_F(IsearchE2E, TheCursorFollowsEveryLetter) {
    write("text.txt", "cab cat cart\ncart\n");
    TmuxSession ko({"text.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("[Read 2 lines]"));
    ko.send({"M-x"});
    ASSERT_TRUE(ko.wait_for("Execute: "));
    ko.type("isearch-forward");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for_row(24, "I-search: "));

    // Each letter moves the cursor to the end of the match so far.
    const struct {
        const char* letter;
        int column;
    } steps[] = {{"c", 1}, {"a", 2}, {"r", 11}, {"t", 12}};
    // "c" and "ca" match in cab and end at 1 and 2; "car" first matches in cart, so the cursor
    // jumps to 8 + 3 = 11, then 12.
    for (const auto& step : steps) {
        ko.type(step.letter);
        EXPECT_TRUE(ko.wait_for_cursor(0, step.column)) << step.letter;
    }
    EXPECT_TRUE(ko.wait_for_row(24, "I-search: cart"));
    ko.send({"C-s"});
    EXPECT_TRUE(ko.wait_for_cursor(1, 4));
    // Row 1 holds the last match: this C-s fails, and the next one wraps to the first cart.
    ko.send({"C-s"});
    EXPECT_TRUE(ko.wait_for_row(24, "Failing I-search: cart"));
    ko.send({"C-s"});
    EXPECT_TRUE(ko.wait_for_row(24, "Wrapped I-search: cart"));
    EXPECT_TRUE(ko.wait_for_cursor(0, 12));
    // Backspace takes back one step, and a repeated C-s is a step too: the wrap goes first, then
    // the failure, then the move to row 1. The search string stays cart throughout.
    ko.send({"BSpace"});
    EXPECT_TRUE(ko.wait_for_row(24, "Failing I-search: cart"));
    EXPECT_TRUE(ko.wait_for_cursor(1, 4));
    ko.send({"BSpace"});
    ko.send({"BSpace"});
    EXPECT_TRUE(ko.wait_for_row(24, "I-search: cart"));
    EXPECT_TRUE(ko.wait_for_cursor(0, 12));
    ko.send({"C-g"});
    EXPECT_TRUE(ko.wait_for_row(24, "[Abort]"));
    EXPECT_TRUE(ko.wait_for_cursor(0, 0));

    // Return stays at the match with the mark where the search began; C-X C-X goes back.
    ko.send({"C-e"});
    ASSERT_TRUE(ko.wait_for_cursor(0, 12));
    ko.send({"M-x"});
    ASSERT_TRUE(ko.wait_for("Execute: "));
    ko.type("isearch-backward");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for_row(24, "Reverse I-search: "));
    // Backward, the cursor rests on the start of the match: cart at 8, then cat at 4.
    ko.type("ca");
    EXPECT_TRUE(ko.wait_for_cursor(0, 8));
    ko.send({"C-r"});
    EXPECT_TRUE(ko.wait_for_cursor(0, 4));
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for_row(24, "[Mark 0 set]"));
    ko.type("X");
    EXPECT_TRUE(ko.wait_for("cab Xcat cart"));
    // The mark was set at column 12, the line's end. X went in before it, yet the exchange still
    // lands after cart, where Y is typed.
    ko.send({"C-x", "C-x"});
    ko.type("Y");
    EXPECT_TRUE(ko.wait_for("cab Xcat cartY"));
}

TEST_F(IsearchE2E, CtrlXOMovesToTheNextWindow) {
    write("text.txt", "one\n");
    TmuxSession ko({"text.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("[Read 1 line]"));
    ko.send({"C-x", "2"});
    ASSERT_TRUE(ko.wait_for_row(11, "-- KO -- text.txt"));
    ko.send({"C-x", "o"});
    // The upper window's mode line is on row 11, so the lower window's text begins on row 12.
    EXPECT_TRUE(ko.wait_for_cursor(12, 0));
    ko.send({"C-x", "o"});
    EXPECT_TRUE(ko.wait_for_cursor(0, 0));
}

TEST_F(IsearchE2E, TabCompletesCommandAndBufferNames) {
    write("one.txt", "first\n");
    write("second.txt", "second\n");
    TmuxSession ko({"one.txt", "second.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("-- KO -- one.txt"));
    ko.send({"M-x"});
    ASSERT_TRUE(ko.wait_for("Execute: "));
    ko.type("isearch-b");
    ko.send({"Tab"});
    EXPECT_TRUE(ko.wait_for_row(24, "Execute: isearch-backward"));
    // Return acts on the completed name, so the search prompt shows that Tab changed the reply
    // itself.
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for_row(24, "Reverse I-search: "));
    // The search has to end first, or C-X B would be typed into it.
    ko.send({"C-g"});
    ASSERT_TRUE(ko.wait_for_row(24, "[Abort]"));

    ko.send({"C-x", "b"});
    ASSERT_TRUE(ko.wait_for("Use buffer: "));
    ko.type("sec");
    ko.send({"Tab"});
    EXPECT_TRUE(ko.wait_for_row(24, "Use buffer: second.txt"));
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("-- KO -- second.txt"));
    EXPECT_TRUE(ko.wait_for_row(0, "second"));
}

}  // namespace
}  // namespace ko
