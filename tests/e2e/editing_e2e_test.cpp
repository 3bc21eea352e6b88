// The editing keys in tmux: killing and yanking lines, word motion and case, the mark, and
// killing or copying a region.
#include <gtest/gtest.h>

#include "commands/kill.h"
#include "e2e/tmux_session.h"

namespace ko {
namespace {

class EditingE2E : public E2ETest {
protected:
    static std::string trimmed(std::string row) {
        // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // row is erased.
        row.erase(row.find_last_not_of(' ') + 1);
        return row;
    }
};

TEST_F(EditingE2E, KillTwiceThenYankMovesALine) {
    TmuxSession ko({}, directory_);
    ko.type("first line");
    ko.send({"Enter"});
    ko.type("second line");
    ko.send({"Enter"});
    ko.type("third");
    ASSERT_TRUE(ko.wait_for("third"));
    // The first C-k takes the text of the line and the second its line break; both join into one
    // kill. C-n then goes from "second line" to "third", and the yank puts the whole line before
    // it.
    ko.send({"M-<", "C-k", "C-k", "C-n", "C-y"});
    ASSERT_TRUE(ko.wait_for("first line"));
    ko.type("!");
    ASSERT_TRUE(ko.wait_for("!third"));
    EXPECT_EQ(trimmed(ko.row(0)), "second line");
    EXPECT_EQ(trimmed(ko.row(1)), "first line");
    EXPECT_EQ(trimmed(ko.row(2)), "!third");
    ko.send({"C-u", "C-c"});
    EXPECT_TRUE(ko.wait_for_exit());
}

TEST_F(EditingE2E, WordMotionAndUpperCase) {
    TmuxSession ko({}, directory_);
    ko.type("alpha beta gamma");
    ASSERT_TRUE(ko.wait_for("alpha beta gamma"));
    // The second M-f stops right behind "beta", at column 10.
    ko.send({"C-a", "M-f", "M-f"});
    ko.type("X");
    ASSERT_TRUE(ko.wait_for("alpha betaX gamma"));
    // Back to the start of "betaX", the word the cursor stands behind.
    ko.send({"M-b"});
    ko.type("Y");
    ASSERT_TRUE(ko.wait_for("alpha YbetaX gamma"));
    ko.send({"C-a", "M-u"});
    EXPECT_TRUE(ko.wait_for("ALPHA YbetaX gamma"));
    ko.send({"C-u", "C-c"});
    EXPECT_TRUE(ko.wait_for_exit());
}

TEST_F(EditingE2E, MarkExchangeKillAndCopyRegion) {
    TmuxSession ko({}, directory_);
    ko.type("one two three");
    ASSERT_TRUE(ko.wait_for("one two three"));
    ko.send({"C-a", "C-Space"});
    ASSERT_TRUE(ko.wait_for("[Mark 0 set]"));
    // The exchange puts the cursor at the start and the mark at the end.
    ko.send({"C-e", "C-x", "C-x"});
    ko.type("<");
    ASSERT_TRUE(ko.wait_for("<one two three"));
    ko.send({"C-x", "C-x"});  // the mark now stands after the "<"
    ko.type(">");
    ASSERT_TRUE(ko.wait_for("<one two three>"));

    // M-f passes the "<" and stops after "one", so the region copied is "<one".
    ko.send({"C-a", "C-Space", "M-f", "M-w", "C-e", "C-y"});
    ASSERT_TRUE(ko.wait_for("<one two three><one"));
    // Two words this time: "<one two" is cut, and the next yank brings back this newer text.
    ko.send({"C-a", "C-Space", "M-f", "M-f", "C-w"});
    ASSERT_TRUE(ko.wait_for(" three><one"));
    ko.send({"C-e", "C-y"});
    EXPECT_TRUE(ko.wait_for(" three><one<one two"));
    ko.send({"C-u", "C-c"});
    EXPECT_TRUE(ko.wait_for_exit());
}

}  // namespace
}  // namespace ko
