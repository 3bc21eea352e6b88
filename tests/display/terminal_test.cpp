/*
 * Checks the terminal layer against the fake host: keys go in as scan codes and come out of
 * kbd_read() as editor key codes, and console calls come out as bytes in the host's log. The
 * fixture starts the editor and then empties that log, so a test sees just the sequences it
 * caused.
 */
#include "base/console.h"
#include "display/terminal.h"

#include "support/editor_test.h"

namespace ko {
namespace {

class TerminalTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        start();
        host.clear_console_log();
    }
};

TEST_F(TerminalTest, ScanCodes) {
    struct Case {
        uint8_t scan;
        int key;
    } cases[] = {
        {0x47, 0x0841}, {0x48, 0x0843}, {0x50, 0x0844}, {0x4B, 0x0846}, {0x4D, 0x0845},
        {0x3B, 0x0831}, {0x43, 0x0839}, {0x44, 0x0830}, {0x54, 0x1831}, {0x5D, 0x1830},
        {0x5E, 0x0931}, {0x67, 0x0930}, {0x68, 0x0A31}, {0x71, 0x0A30}, {0x78, 0x0231},
        {0x80, 0x0239}, {0x81, 0x0230}, {0x2D, 0x0258}, {0x1E, 0x0241}, {0x32, 0x024D},
        {0x0F, 0x0249}, {0x03, 0x0000}, {0x53, 0x0848}, {0x84, 0x0949}, {0x73, -1},
        {0x74, -1},     {0x4A, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(scan_to_key(c.scan), c.key) << std::hex << +c.scan;
    // A scan code listed twice would leave its key to the order of the table, so each pair of
    // entries is compared.
    for (const ScanEntry& a : scan_table) {
        for (const ScanEntry& b : scan_table) {
            if (&a != &b) {
                EXPECT_NE(a.scan, b.scan);
            }
        }
    }
}

TEST_F(TerminalTest, UntranslatedKeysAreSkipped) {
    host.push_key({0, 0x73});  // Ctrl-Left
    host.keys("Up");
    EXPECT_EQ(kbd_read(), 0x0843);
}

TEST_F(TerminalTest, CursorSequences) {
    // con_move() counts from 0 and the terminal from 1, so (24, 79) is sent as 25;80.
    con_move(0, 0);
    con_move(24, 79);
    con_erase_eol();
    con_erase_eop();
    EXPECT_EQ(host.console_log(), "\x1b[1;1H\x1b[25;80H\x1b[K\x1b[J");
}

TEST_F(TerminalTest, Beeper) {
    con_beep();
    console.beeper = 0;
    con_beep();
    EXPECT_EQ(host.bells(), 1);
}

TEST_F(TerminalTest, InterruptTakesOnlyAWaitingAbort) {
    host.keys("a");
    EXPECT_FALSE(kbd_interrupt());
    // A key that is not an abort stays queued for the next read.
    EXPECT_TRUE(host.keys_left());
    host.clear_keys();
    host.keys("C-G");
    EXPECT_TRUE(kbd_interrupt());
    EXPECT_FALSE(host.keys_left());
}

}  // namespace
}  // namespace ko
