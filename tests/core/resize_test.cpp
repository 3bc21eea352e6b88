// A change of the terminal's size inside any wait for a key: the screen takes the new size, the
// prompt or message comes back where the user was, and the wait goes on for the key.
#include "base/console.h"
#include "display/redisplay.h"
#include "support/editor_test.h"

namespace ko {
namespace {

using ResizeTest = EditorTest;

struct WaitCase {
    const char* wait;
    std::vector<std::string> lines;  // the buffer's text before the keys
    const char* keys_before;         // the keys that open the wait
    const char* shown;               // the message line after the resize
    int cursor_col;                  // the cursor there, or -1 when it is not on it
    const char* keys_after;          // the rest of the interaction
    const char* text;                // the buffer's text at the end
};

const WaitCase wait_cases[] = {
    {"file-name prompt", {}, "C-X C-F no", "Visit file: no", 14, "tes RET abc", "abc"},
    {"search prompt", {"alpha beta"}, "C-S be", "Search: be", 10, "ta RET x", "alpha betax"},
    {"command-name prompt", {"ab"}, "M-X end-of", "Execute: end-of", 15, "-line RET x", "abx"},
    {"completion list", {"ab"}, "M-X end-of-l ?", "Execute: end-of-l", 17, "ine RET y", "aby"},
    {"yes/no question", {}, "a C-X C-C", "Quit [y/n]?", 12, "n RET b", "ab"},
    {"query-replace question",
     {"a a"},
     "M-Q a RET b RET",
     "<ESC>,n,N : <SPACE>,y,Y : ! : ^G",
     -1,
     "!",
     "b b"},
    {"quote", {}, "C-Q", "", -1, "C-A", "\x01"},
    {"prefix digits", {}, "C-U", "Arg: 4", -1, "3 x", "xxx"},
};

TEST_F(ResizeTest, EveryWaitTakesTheNewSizeAndGoesOnWithTheKeys) {
    for (const WaitCase& c : wait_cases) {
        SCOPED_TRACE(c.wait);
        restart();
        fill(c.lines);
        run_until_waiting(std::string(c.keys_before) + " RESIZE=30x100");
        EXPECT_EQ(console.msg_row, 29);
        EXPECT_EQ(row(29), c.shown);
        EXPECT_EQ(row(28).substr(2, 17), " KO -- *scratch* ");
        if (c.cursor_col >= 0) {
            EXPECT_EQ(host.cursor_row(), 29);
            EXPECT_EQ(host.cursor_col(), c.cursor_col);
        }

        restart();
        fill(c.lines);
        run(std::string(c.keys_before) + " RESIZE=30x100 " + c.keys_after);
        EXPECT_EQ(text(), c.text);
        EXPECT_EQ(row(28).substr(2, 4), " KO ");
    }
}

// A message showing when the size changes is still there afterwards, and the next key clears it
// as it would have.
TEST_F(ResizeTest, MessageSurvivesTheRepaint) {
    start();
    run("C-S zz RET");
    ASSERT_EQ(message(), "Not found");
    run_until_waiting("RESIZE=12x40");
    EXPECT_EQ(row(11), "Not found");
    run("C-F");
    EXPECT_EQ(row(11), "");
}

}  // namespace
}  // namespace ko
