// Text as UTF-8 in a terminal whose locale says UTF-8: typed characters go in, come out and
// are saved whole, and the cursor counts the cells they take.
#include <gtest/gtest.h>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

using Utf8E2E = E2ETest;

TEST_F(Utf8E2E, TypedCharactersAreEditedAndSavedWhole) {
    TmuxSession ko = TmuxSession::shell("LANG=C.UTF-8 exec \"$KO_EDITOR\" typed.txt", directory_);
    ko.type("\xC3\xA9\xE6\x97\xA5");  // e-acute, then a wide character
    ko.send({"BSpace"});
    ko.type("\xE6\x97\xA5\xE6\x9C\xAC!");
    ko.send({"BSpace", "C-a", "C-e"});
    // One cell for the e-acute, two for each wide character.
    EXPECT_TRUE(ko.wait_for_cursor(0, 5));
    ko.send({"C-b"});
    EXPECT_TRUE(ko.wait_for_cursor(0, 3));
    // A count repeats the whole character, and C-Q quotes it whole.
    ko.send({"C-e", "C-u", "3"});
    ko.type("\xC3\xBC");
    ko.send({"C-q"});
    ko.type("\xE6\x97\xA5");
    EXPECT_TRUE(ko.wait_for_cursor(0, 10));
    ko.send({"C-x", "C-s"});
    ASSERT_TRUE(ko.wait_for("[Wrote 1 line]"));
    EXPECT_EQ(read("typed.txt"),
              "\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC\xC3\xBC\xC3\xBC\xC3\xBC\xE6\x97\xA5\n");
}

TEST_F(Utf8E2E, FileAndRepliesAreShownAsTheirCharacters) {
    const std::string text =
        "caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
    write("mixed.txt", text + "\n");
    TmuxSession ko = TmuxSession::shell("LANG=C.UTF-8 exec \"$KO_EDITOR\" mixed.txt", directory_);
    ASSERT_TRUE(ko.wait_for("[Read 1 line]"));
    EXPECT_TRUE(ko.wait_for_row(0, text));
    ko.send({"C-e"});
    EXPECT_TRUE(ko.wait_for_cursor(0, 25));
    ko.send({"C-x", "C-w"});
    ko.type("r\xC3\xA9sum\xC3\xA9\xE6\x97\xA5");
    ko.send({"BSpace"});
    EXPECT_TRUE(ko.wait_for_row(24, "Write file: r\xC3\xA9sum\xC3\xA9"));
    EXPECT_TRUE(ko.wait_for_cursor(24, 18));
}

// The same keys in the C locale edit bytes, as the editor always has.
TEST_F(Utf8E2E, TheCLocaleEditsBytes) {
    TmuxSession ko = TmuxSession::shell("LANG=C exec \"$KO_EDITOR\" typed.txt", directory_);
    ko.type("\xC3\xA9\xE6\x97\xA5");
    ko.send({"BSpace", "C-x", "C-s"});
    ASSERT_TRUE(ko.wait_for("[Wrote 1 line]"));
    EXPECT_EQ(read("typed.txt"), "\xC3\xA9\xE6\x97\n");
}

}  // namespace
}  // namespace ko
