// Searching and replacing in tmux: the remembered pattern, both directions, the query keys and a
// pattern replacement run by name.
#include <gtest/gtest.h>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

using SearchE2E = E2ETest;

// Each search is followed by a typed capital letter, which lands at dot and so shows on the screen
// where the search stopped.
TEST_F(SearchE2E, SearchRemembersThePatternAndGoesBothWays) {
    write("text.txt", "one two three two\n");
    TmuxSession ko({"text.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("[Read 1 line]"));
    ko.send({"C-s"});
    ASSERT_TRUE(ko.wait_for("Search: "));
    ko.type("two");
    ko.send({"Enter"});
    // A forward search leaves dot behind the match, so X follows the first "two".
    ko.type("X");
    ASSERT_TRUE(ko.wait_for("one twoX three two"));

    ko.send({"C-s"});
    ASSERT_TRUE(ko.wait_for("Search [two]: "));
    // An empty reply takes the pattern in brackets. The search goes on from dot, behind X, and so
    // finds the last "two".
    ko.send({"Enter"});
    ko.type("Y");
    ASSERT_TRUE(ko.wait_for("one twoX three twoY"));

    ko.send({"C-r"});
    ASSERT_TRUE(ko.wait_for("Reverse search [two]: "));
    ko.type("three");
    ko.send({"Enter"});
    // A reverse search leaves dot in front of its match: Z comes before "three", not after it.
    ko.type("Z");
    ASSERT_TRUE(ko.wait_for("one twoX Zthree twoY"));

    ko.send({"C-s"});
    // Both directions share one remembered pattern: "three" was given to the reverse search.
    ASSERT_TRUE(ko.wait_for("Search [three]: "));
    ko.type("four");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("Not found"));
}

TEST_F(SearchE2E, QueryReplaceAsksAtEachMatch) {
    write("text.txt", "ab ab ab ab ab\n");
    TmuxSession ko({"text.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("[Read 1 line]"));
    ko.send({"M-q"});
    ASSERT_TRUE(ko.wait_for("Query Replace: "));
    ko.type("ab");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("New String: "));
    ko.type("xyz");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("<ESC>,n,N : <SPACE>,y,Y : ! : ^G"));
    ko.type("y");
    ASSERT_TRUE(ko.wait_for("xyz ab ab ab ab"));
    // The second "ab" is passed over and the third replaced.
    ko.type("n");
    ko.type("y");
    ASSERT_TRUE(ko.wait_for("xyz ab xyz ab ab"));
    // The last two matches are replaced without asking: with the two answered by "y" that makes 4,
    // the skipped one not counted.
    ko.type("!");
    ASSERT_TRUE(ko.wait_for(" 4 Strings Replaced"));
    EXPECT_EQ(ko.row(0).substr(0, 18), "xyz ab xyz xyz xyz");
    // Dot is back where the command began.
    ko.type("Q");
    EXPECT_TRUE(ko.wait_for("Qxyz ab xyz xyz xyz"));
}

TEST_F(SearchE2E, PatternReplacementByName) {
    write("pairs.txt", "k=v\nname=value\n");
    TmuxSession ko({"pairs.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("[Read 2 lines]"));
    ko.send({"M-x"});
    ASSERT_TRUE(ko.wait_for("Execute: "));
    ko.type("re-query-replace");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("RE query replace: "));
    // C++ halves the backslashes, so the editor gets \(\w*\)=\(\w*\), a group on each side of the
    // "=".
    ko.type("\\(\\w*\\)=\\(\\w*\\)");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("New String: "));
    // The groups change places: "name=value" becomes "value=name".
    ko.type("\\2=\\1");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("<ESC>,n,N : <SPACE>,y,Y : ! : ^G"));
    ko.type("y");
    ASSERT_TRUE(ko.wait_for("v=k"));
    ko.type("!");
    ASSERT_TRUE(ko.wait_for(" 2 Strings Replaced"));
    // The blank after the text proves that nothing of the old line is left; screen() pads rows to
    // the full width, so it is there to compare.
    EXPECT_EQ(ko.row(0).substr(0, 4), "v=k ");
    EXPECT_EQ(ko.row(1).substr(0, 11), "value=name ");
}

}  // namespace
}  // namespace ko
