#include "base/console.h"
#include "base/message_line.h"
#include "base/result.h"
#include "base/utf8.h"
#include "core/prompt.h"
#include "display/redisplay.h"
#include "support/editor_test.h"

namespace ko {
namespace {

class MessageTest : public StartedEditorTest {
protected:
    void SetUp() override {
        StartedEditorTest::SetUp();
        update();
    }
    // Asks with the keys queued; returns the result and leaves the reply in reply_.
    int ask(const std::string& script, int size = 80, int completion_key = 0) {
        host.keys(script);
        return prompt_reply("Name: ", reply_, size, completion_key, 0);
    }
    char reply_[80];
};

// Numbers go through sixteen bits: 40000 comes out as 40000 - 65536 = -25536. Hex is a sign and a
// magnitude, so -255 is -FF, and an unknown conversion such as %q prints its own letter.
TEST_F(MessageTest, Formats) {
    struct Case {
        const char* format;
        int number;
        const char* text;
        const char* shown;
    } cases[] = {
        {"Arg: %d", -5, "", "Arg: -5"},
        {"%s not found", 0, "a\x01z", "a^Az not found"},
        {"%x", 255, "", "FF"},
        {"%x", -255, "", "-FF"},
        {"100%%", 0, "", "100%"},
        {"%d", 40000, "", "-25536"},
        {"%q", 0, "", "q"},
    };
    for (const Case& c : cases) {
        if (std::string(c.format).find("%s") != std::string::npos) {
            msg_write(c.format, c.text);
        } else {
            msg_write(c.format, c.number);
        }
        EXPECT_EQ(message(), c.shown) << c.format;
        // Qualified because the fixture's message() hides the variable of that name.
        EXPECT_EQ(ko::message.msg_showing, 1);
    }
}

TEST_F(MessageTest, PutsShowsControlsAndEmptyTextShowsNothing) {
    msg_puts("tab\there");
    EXPECT_EQ(message(), "tab^Ihere");
    msg_puts("");
    EXPECT_EQ(message(), "");
    EXPECT_EQ(ko::message.msg_showing, 0);
}

// The result follows the first byte of the reply: NUL a gives FALSE though the a is stored and
// shown. C-H takes back a whole ^A, two cells, in one step, and a function key puts in its name as
// text.
TEST_F(MessageTest, ReplyEditing) {
    struct Case {
        const char* keys;
        int result;
        std::string reply;
        const char* screen;
    } cases[] = {
        {"abc RET", TRUE, "abc", "Name: abc"},
        {"RET", FALSE, "", "Name:"},
        {"a C-A C-H C-H RET", FALSE, "", "Name:"},
        {"ab DEL c RET", TRUE, "ac", "Name: ac"},
        {"abc C-U xy RET", TRUE, "xy", "Name: xy"},
        {"C-Q RET RET", TRUE, "\n", "Name: ^J"},
        {"C-Q C-G RET", TRUE, "\x07", "Name: ^G"},
        {"Home RET", TRUE, "F-A", "Name: F-A"},
        {"M-F1 RET", TRUE, "M-F-1", "Name: M-F-1"},
        {"C-X C-F RET", TRUE, "\x18\x06", "Name: ^X^F"},
        {"NUL a RET", FALSE, std::string("\0a", 2), "Name: ^@a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ask(c.keys), c.result) << c.keys;
        // Compared by length, since a reply that starts with a null byte would look empty as a C
        // string.
        EXPECT_EQ(std::string(reply_, c.reply.size()), c.reply) << c.keys;
        EXPECT_EQ(message(), c.screen) << c.keys;
    }
}

// A size of 4 leaves three bytes and the ending null, so def is dropped and RET still gives TRUE.
// A key's name is cut in the same way.
TEST_F(MessageTest, FullAreaDropsBytes) {
    EXPECT_EQ(ask("abcdef RET", 4), TRUE);
    EXPECT_STREQ(reply_, "abc");
    EXPECT_EQ(ask("Home RET", 3), TRUE);
    EXPECT_STREQ(reply_, "F-");
}

// In UTF-8 the reply takes and gives back whole characters, and rubs out the cells they took.
TEST_F(MessageTest, Utf8RepliesKeepCharactersWhole) {
    text_encoding.utf8 = true;
    const std::string e = "\xC3\xA9";
    const std::string sun = "\xE6\x97\xA5";
    // The last case needs 1 + 2 + 3 bytes and the null, 7 in all, so with a size of 6 the
    // three-byte character is refused whole.
    const struct {
        std::string keys;
        int size;
        std::string reply;
    } cases[] = {
        {e + sun + " BS RET", 80, e},
        {e + sun + " BS BS RET", 80, ""},
        {"ae\xCC\x81 BS RET", 80, "a"},     // a combining mark goes with its letter
        {"x\xFF\xA9 BS RET", 80, "x\xFF"},  // invalid bytes one at a time
        {"C-Q " + sun + " RET", 80, sun},
        {"a" + e + sun + " RET", 6, "a" + e},  // no room for the whole of the last
    };
    for (const auto& c : cases) {
        host.clear_console_log();
        ask(c.keys, c.size);
        EXPECT_EQ(reply_, c.reply) << c.keys;
    }
    host.clear_console_log();
    ask(sun + " BS RET");
    EXPECT_NE(host.console_log().find("\b \b\b \b"), std::string::npos);  // two cells back
    host.paste("a" + e + sun);
    host.keys("RET");
    EXPECT_EQ(prompt_reply("Name: ", reply_, 5, 0, 0), TRUE);
    EXPECT_EQ(reply_, "a" + e);
    text_encoding.utf8 = false;
}

TEST_F(MessageTest, AbortInPrompt) {
    EXPECT_EQ(ask("ab C-G"), ABORT);
    EXPECT_EQ(message(), "[Abort]");
    EXPECT_EQ(host.bells(), 1);
}

// C-L is acted on, not put into the reply as C-A is.
TEST_F(MessageTest, RedrawKeepsTheReply) {
    EXPECT_EQ(ask("ab C-L c RET"), TRUE);
    EXPECT_STREQ(reply_, "abc");
    EXPECT_EQ(message(), "Name: abc");
}

// Neither maybe nor an empty reply counts as an answer, so the question is asked again until the
// third RET.
TEST_F(MessageTest, YesNoAsksUntilAnswered) {
    host.keys("maybe RET RET Yes RET");
    EXPECT_EQ(prompt_yesno("Quit"), TRUE);
    EXPECT_EQ(message(), "Quit [y/n]? Yes");
    host.keys("n RET");
    EXPECT_EQ(prompt_yesno("Quit"), FALSE);
    host.keys("C-G");
    EXPECT_EQ(prompt_yesno("Quit"), ABORT);
}

// The question gets at most 79 of the 80 cells, which leaves one for the answer; the [y/n] part
// falls off.
TEST_F(MessageTest, LongQuestionIsCut) {
    host.keys("y RET");
    EXPECT_EQ(prompt_yesno(std::string(100, 'q').c_str()), TRUE);
    EXPECT_EQ(message(), std::string(79, 'q') + "y");
    // Cut before a character that would not fit whole.
    text_encoding.utf8 = true;
    // 78 + 2 cells would pass 79, so the wide character is dropped and the y lands one cell
    // earlier.
    host.keys("y RET");
    EXPECT_EQ(prompt_yesno((std::string(78, 'q') + "\xE6\x97\xA5").c_str()), TRUE);
    EXPECT_EQ(message(), std::string(78, 'q') + "y");
    text_encoding.utf8 = false;
}

// UTF-8 on the message line: characters whole, counted in cells, never cut at the edge.
class Utf8MessageTest : public MessageTest {
protected:
    void SetUp() override {
        MessageTest::SetUp();
        text_encoding.utf8 = true;
    }
};

TEST_F(Utf8MessageTest, CharactersAreShownWholeAndCountedInCells) {
    const struct {
        std::string text;
        std::string shown;
        int col;
        int cells;  // what the whole text would take
    } cases[] = {
        {"caf\u00e9 \u65e5\u672c", "caf\u00e9 \u65e5\u672c", 9, 9},
        {"e\u0301!", "e\u0301!", 2, 2},
        // A mark joins only a character shown as itself; after a glyph, a control's picture, a
        // replacement or nothing it has a cell of its own.
        {"a\xff\u0301b", "a\xff \u0301b", 4, 4},
        {"\x13\u0301\u0302x", "^S \u0301\u0302x", 4, 4},
        {"\xc2\x85\u0301x", "\uFFFD \u0301x", 3, 3},
        {"\u0301x", " \u0301x", 2, 2},
        {"a\xe6\x97"
         "b\xff",
         "a\xe6\x97"
         "b\xff",
         5, 5},
        {"\xc2\x85|\u202e", "\uFFFD|", 2, 2},
        {"\x01\u00e9", "^A\u00e9", 3, 3},
        {std::string(79, 'a') + "\u65e5\u672c", std::string(79, 'a'), 79, 83},
        {std::string(78, 'a') + "\u65e5\u672c", std::string(78, 'a') + "\u65e5", 80, 82},
    };
    for (const auto& c : cases) {
        msg_puts(c.text.c_str());
        EXPECT_EQ(message(), c.shown) << testing::PrintToString(c.text);
        EXPECT_EQ(console.message_line.col, c.col) << testing::PrintToString(c.text);
        EXPECT_EQ(con_visible_cells(c.text.data(), static_cast<int>(c.text.size())), c.cells)
            << testing::PrintToString(c.text);
    }
}

// A mark typed after a control in a reply is sent in a cell of its own, not after the letter of
// the control's picture, where the terminal would draw it. A reply is a text of its own: a mark
// typed first joins nothing of the prompt. Rubbed out, a character takes all its cells back.
TEST_F(Utf8MessageTest, MarksInAReplyJoinOnlyCharactersShownAsThemselves) {
    host.clear_console_log();
    EXPECT_EQ(ask("C-S \xCC\x81 x RET"), TRUE);
    EXPECT_NE(host.console_log().find("^S \xCC\x81x"), std::string::npos);
    const struct {
        std::string keys;
        std::string reply;
        std::string shown;
    } cases[] = {
        {"C-S \xCC\x81 x RET", "\x13\xCC\x81x", "Name: ^S \u0301x"},
        {"C-S \xCC\x81 BS x RET", "x", "Name: x"},
        {"\xCC\x81 x RET", "\xCC\x81x", "Name:  \u0301x"},
        {"\xCC\x81 C-L x RET", "\xCC\x81x", "Name:  \u0301x"},
        {"\xCC\x81 BS x RET", "x", "Name: x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.keys), TRUE) << c.keys;
        EXPECT_EQ(reply_, c.reply) << c.keys;
        EXPECT_EQ(message(), c.shown) << c.keys;
    }
}

TEST_F(Utf8MessageTest, RepliesTakeCharactersAndComeBackAfterAResize) {
    EXPECT_EQ(ask("caf\xc3\xa9 RET"), TRUE);
    EXPECT_STREQ(reply_, "caf\u00e9");
    EXPECT_EQ(message(), "Name: caf\u00e9");
    // The size changes in mid-reply: what was typed is drawn again on the new last row, and the !
    // is added after it.
    EXPECT_EQ(ask("\xe6\x97\xa5\xe6\x9c\xac RESIZE=30x100 ! RET"), TRUE);
    EXPECT_EQ(message(), "Name: \u65e5\u672c!");
    EXPECT_EQ(console.msg_row, 29);
}

// Outside UTF-8 the two bytes of the accented letter are two cells, 3 + 2 = 5; the control byte
// counts two as ^A, hence 4.
TEST_F(MessageTest, PcBytesStayOneCellEach) {
    msg_puts("caf\xc3\xa9");
    EXPECT_EQ(message(), "caf\xc3\xa9");
    EXPECT_EQ(console.message_line.col, 5);
    EXPECT_EQ(con_visible_cells("\xc3\xa9\x01", 3), 4);
}

}  // namespace
}  // namespace ko
