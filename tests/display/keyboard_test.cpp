/*
 * Checks the key reader and the console calls against a scripted host, by the key returned, the
 * bytes logged, the bells counted and the keys left queued.
 */
#include "display/keyboard.h"

#include "base/console.h"
#include "base/key_codes.h"
#include "support/editor_test.h"

namespace ko {
namespace {

class KeyboardTest : public StartedEditorTest {
protected:
    void SetUp() override {
        StartedEditorTest::SetUp();
        // Drops whatever startup wrote, so a test can compare the whole log.
        host.clear_console_log();
    }
};

TEST_F(KeyboardTest, UntranslatedKeysAreSkipped) {
    host.push_key({0, 0x73});  // Ctrl-Left
    host.keys("Up");
    EXPECT_EQ(kbd_read(), key_code("Up"));
}

TEST_F(KeyboardTest, CursorSequences) {
    // Positions count from zero but the sequences from one: (24, 79) goes out as 25;80.
    con_move(0, 0);
    con_move(24, 79);
    con_erase_eol();
    con_erase_eop();
    EXPECT_EQ(host.console_log(), "\x1b[1;1H\x1b[25;80H\x1b[K\x1b[J");
}

TEST_F(KeyboardTest, Beeper) {
    con_beep();
    // Zero silences the bell, so two calls ring once.
    console.beeper = 0;
    con_beep();
    EXPECT_EQ(host.bells(), 1);
}

TEST_F(KeyboardTest, InterruptTakesOnlyAWaitingAbort) {
    host.keys("a");
    EXPECT_FALSE(kbd_interrupt());
    EXPECT_TRUE(host.keys_left());
    // The refused "a" is still queued; clearing it puts C-G first.
    host.clear_keys();
    host.keys("C-G");
    EXPECT_TRUE(kbd_interrupt());
    EXPECT_FALSE(host.keys_left());
}

}  // namespace
}  // namespace ko
