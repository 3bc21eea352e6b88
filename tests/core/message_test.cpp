#include "base/message_line.h"
#include "base/result.h"
#include "core/prompt.h"
#include "display/redisplay.h"
#include "support/editor_test.h"
#include "text/utf8.h"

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
        EXPECT_EQ(std::string(reply_, c.reply.size()), c.reply) << c.keys;
        EXPECT_EQ(message(), c.screen) << c.keys;
    }
}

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

TEST_F(MessageTest, RedrawKeepsTheReply) {
    EXPECT_EQ(ask("ab C-L c RET"), TRUE);
    EXPECT_STREQ(reply_, "abc");
    EXPECT_EQ(message(), "Name: abc");
}

TEST_F(MessageTest, YesNoAsksUntilAnswered) {
    host.keys("maybe RET RET Yes RET");
    EXPECT_EQ(prompt_yesno("Quit"), TRUE);
    EXPECT_EQ(message(), "Quit [y/n]? Yes");
    host.keys("n RET");
    EXPECT_EQ(prompt_yesno("Quit"), FALSE);
    host.keys("C-G");
    EXPECT_EQ(prompt_yesno("Quit"), ABORT);
}

TEST_F(MessageTest, LongQuestionIsCut) {
    host.keys("y RET");
    EXPECT_EQ(prompt_yesno(std::string(100, 'q').c_str()), TRUE);
    EXPECT_EQ(message(), std::string(79, 'q') + "y");
    // Cut before a character that would not fit whole.
    text_encoding.utf8 = true;
    host.keys("y RET");
    EXPECT_EQ(prompt_yesno((std::string(78, 'q') + "\xE6\x97\xA5").c_str()), TRUE);
    EXPECT_EQ(message(), std::string(78, 'q') + "y");
    text_encoding.utf8 = false;
}

}  // namespace
}  // namespace ko
