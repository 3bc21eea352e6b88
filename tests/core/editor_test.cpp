/*
 * Drives the whole editor through a fake host and checks what a user would see: buffer text,
 * screen rows, cursor, message line, bells and exit status. A test starts or restarts the editor,
 * feeds it key scripts that pass through the command loop, and then reads the state back. Keys go
 * through run, or are queued on the host when a test calls universal_argument or command_loop_step
 * itself. Leaving the editor arrives as a thrown FakeExit, so tests can go on after it.
 */
#include "core/editor.h"

#include "base/message_line.h"
#include "base/result.h"
#include "commands/editor_commands.h"
#include "core/macro.h"
#include "display/redisplay.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

using CommandLoopTest = EditorTest;

// The window's 23 text rows are 0 to 22, which puts its mode line on screen row 23.
TEST_F(CommandLoopTest, StartsWithScratchInOneWindow) {
    start();
    EXPECT_STREQ(current_buffer()->name.text, "*scratch*");
    EXPECT_EQ(windows.window_list, current_window());
    EXPECT_EQ(current_window()->rows, 23);
    EXPECT_TRUE(host.raw_mode());
    update();
    EXPECT_EQ(row(23).substr(0, 20), "-- KO -- *scratch* -");
}

// C-U starts the argument at 4 and each further C-U multiplies it by 4. The first digit replaces
// the default and later ones append, so C-U 3 C-U gives 3 * 4 = 12, as does C-U 1 2. Zero and
// negative counts insert nothing. A minus counts as a sign only before the digits; after the 5 it
// is the command itself, inserted five times.
TEST_F(CommandLoopTest, PrefixArguments) {
    struct Case {
        const char* keys;
        std::string inserted;
    } cases[] = {
        {"x", "x"},
        {"C-U x", "xxxx"},
        {"C-U C-U x", std::string(16, 'x')},
        {"C-U 3 C-U x", std::string(12, 'x')},
        {"C-U 1 2 x", std::string(12, 'x')},
        {"C-U - x", ""},
        {"C-U - 5 x", ""},
        {"C-U 0 x", ""},
        {"C-U 5 -", "-----"},
    };
    for (const Case& c : cases) {
        restart();
        run(c.keys);
        EXPECT_EQ(text(), c.inserted) << c.keys;
    }
}

// The caller's 2 is treated as digits already typed, so the 5 makes 2 * 10 + 5 = 25 instead of
// replacing it. universal_argument runs the command that follows the argument before it returns.
TEST_F(CommandLoopTest, ArgumentGivenByCallerIsExtended) {
    start();
    host.keys("5 x");
    EXPECT_EQ(universal_argument(TRUE, 2), TRUE);
    EXPECT_EQ(text(), std::string(25, 'x'));
}

// Arguments move dot along a line longer than any count, so where it lands is the count used.
TEST_F(CommandLoopTest, LargeArgumentsSaturateAndShowWhatIsUsed) {
    // Counts are held to 32767 either way. Eight C-U keys on top of the starting 4 would give 4 *
    // 4^8 = 262144, and a 9 after the caller's 30000 would give 300009. The limit holds for a
    // caller's -40000 too, even when no digit is typed.
    struct Case {
        const char* keys;
        int caller;  // 0: no argument from the caller
        int from;
        const char* shown;
        int to;
    } cases[] = {
        {"9 9 9 9 9 9 C-F", 0, 0, "Arg: 32767", 32767},
        {"- 9 9 9 9 9 C-F", 0, 40000, "Arg: -32767", 40000 - 32767},
        {"C-U C-U C-U C-U C-U C-U C-U C-U C-F", 0, 0, "Arg: 32767", 32767},
        {"9 C-F", 30000, 0, "Arg: 32767", 32767},
        {"C-F", -40000, 40000, "Arg: -32767", 40000 - 32767},
    };
    for (const Case& c : cases) {
        restart();
        fill({std::string(40000, 'a')});
        // Negative counts start at column 40000, so there is room to move back 32767 columns, to
        // 7233, without meeting the start of the line.
        put_dot(0, c.from);
        host.keys(c.keys);
        universal_argument(c.caller != 0, c.caller);
        EXPECT_NE(host.console_log().find(c.shown), std::string::npos) << c.keys;
        EXPECT_EQ(dot(), std::make_pair(0, c.to)) << c.keys;
    }
}

// The argument is shown as 4 before a key is typed, the minus turns it into -1, and the first
// digit replaces that 1 to give -5.
TEST_F(CommandLoopTest, NegativeArgumentShownWhileTyped) {
    start();
    host.keys("- 5 x");
    universal_argument(FALSE, 1);
    const std::string& log = host.console_log();
    const size_t four = log.find("Arg: 4");
    const size_t minus_one = log.find("Arg: -1");
    const size_t minus_five = log.find("Arg: -5");
    // A text not found gives npos, the greatest size_t. Being less than another position therefore
    // proves that the first two were found, and only the last needs its own check.
    EXPECT_LT(four, minus_one);
    EXPECT_LT(minus_one, minus_five);
    EXPECT_NE(minus_five, std::string::npos);
}

// The first space is used up by clearing the message. The second finds no message and is inserted,
// hence one space before the a.
TEST_F(CommandLoopTest, SpaceAfterMessageOnlyClearsIt) {
    run("C-G");
    EXPECT_EQ(message(), "[Abort]");
    EXPECT_EQ(host.bells(), 1);
    run("SPC SPC a");
    EXPECT_EQ(text(), " a");
    EXPECT_EQ(message(), "");
}

// A window scrolled until it shows nothing but the end of the buffer: typing there adds a last
// line before the header, and the next redisplay meets the header before the dot line and
// re-frames around dot, so the user sees where the text goes.
class EndOfBufferTypingTest : public CommandLoopTest {
protected:
    void SetUp() override {
        CommandLoopTest::SetUp();
        start();
        std::vector<std::string> lines;
        for (int i = 1; i <= 30; ++i) lines.push_back("L" + std::to_string(i));
        fill(lines);
        host.report_waiting = false;  // a redisplay after every key, as when typing slowly
        run("M-G 28 RET M-! C-U 5 C-X C-N");
        ASSERT_EQ(current_window()->top_line, current_buffer()->header);
        ASSERT_EQ(row(0), "");
    }
    void expect_reframed(const std::string& typed) {
        // Re-framing puts the dot line in the middle of the window, on row 23 / 2 = 11, which
        // leaves rows 0 to 10 for L20 to L30.
        for (int r = 0; r <= 10; ++r) EXPECT_EQ(row(r), "L" + std::to_string(20 + r)) << r;
        EXPECT_EQ(row(11), typed);
        EXPECT_EQ(row(12), "");
        EXPECT_EQ(host.cursor_row(), 11);
        EXPECT_EQ(host.cursor_col(), static_cast<int>(typed.size()));
    }
};

TEST_F(EndOfBufferTypingTest, TypedCharacterReframesTheWindow) {
    run("X");
    expect_reframed("X");
}

TEST_F(EndOfBufferTypingTest, KeysTypedAheadOfRedisplayReframeOnce) {
    host.report_waiting = true;  // redisplay gives up while keys wait
    run("X Y Z");
    expect_reframed("XYZ");
}

// Lines added to an empty buffer with no redisplay between the keys (typed ahead, or played
// from a macro) end with dot back on the end of the buffer: every window that showed the empty
// buffer still shows the new lines. The upper window of a split has rows 0-10, the lower 12-22.
TEST_F(CommandLoopTest, LinesAddedToAnEmptyBufferAreShownInEveryWindow) {
    // The third case moves to the lower window and to the end of the buffer, so the cursor is two
    // lines below that window's first row: 12 + 2 = 14. The last case records in one buffer and
    // plays into another that is still empty.
    const struct {
        const char* first;  // redisplayed before the second keys
        const char* keys;
        std::vector<std::pair<int, std::string>> rows;
        int cursor_row;
    } cases[] = {
        {"", "abc RET", {{0, "abc"}, {1, ""}}, 1},
        {"C-X 2", "abc RET", {{0, "abc"}, {1, ""}, {12, "abc"}, {13, ""}}, 1},
        {"C-X 2", "abc RET def RET C-X N M->", {{0, "abc"}, {12, "abc"}, {13, "def"}}, 14},
        {"C-X ( x RET C-X ) C-X B other RET", "C-X E", {{0, "x"}, {1, ""}}, 1},
    };
    for (const auto& c : cases) {
        restart();
        run(c.first);
        run(c.keys);
        for (const auto& [r, shown] : c.rows) EXPECT_EQ(row(r), shown) << c.keys << " row " << r;
        EXPECT_EQ(host.cursor_row(), c.cursor_row) << c.keys;
        EXPECT_EQ(host.cursor_col(), 0) << c.keys;
    }
}

TEST_F(CommandLoopTest, UnboundKeysFailSilently) {
    run("M-Z C-X C-Q F1");
    EXPECT_EQ(text(), "");
    EXPECT_EQ(message(), "");
    EXPECT_EQ(host.bells(), 0);
}

TEST_F(CommandLoopTest, LoadNamesAMissingCodeFile) {
    run("M-X load RET nothing RET");
    EXPECT_EQ(message(), "Can't open code file");
}

// Keys are executed while they are recorded, so recording leaves "ab" and one playback makes it
// "abab". An argument of 3 adds three more copies, 10 characters in all, and 0 plays nothing.
// Ending a macro when none is being recorded is refused.
TEST_F(CommandLoopTest, KeyboardMacro) {
    run("C-X ( a b C-X ) C-X E");
    EXPECT_EQ(text(), "abab");
    run("C-U 3 C-X E");
    EXPECT_EQ(text(), "ababababab");
    run("C-U 0 C-X E");
    EXPECT_EQ(text(), "ababababab");
    run("C-X ) ");
    EXPECT_EQ(message(), "Not now");
}

// The typed buffer name belongs to the macro, so playback answers the prompt from the recording.
// Recording put three x's in *scratch* and moved to the other buffer; playback from *scratch* does
// the same again, giving six.
TEST_F(CommandLoopTest, MacroRecordsPrefixArgumentsAndReplies) {
    run("C-X ( C-U 3 x C-X B other RET C-X )");
    EXPECT_EQ(text(), "");
    run("C-X B *scratch* RET");
    EXPECT_EQ(text(), "xxx");
    // The prompt was also shown during recording, so the log is emptied to leave just the output
    // of the playback.
    host.clear_console_log();
    run("C-X E");
    EXPECT_STREQ(current_buffer()->name.text, "other");
    EXPECT_EQ(host.console_log().find("Use buffer"), std::string::npos) << "replayed silently";
    run("C-X B *scratch* RET");
    EXPECT_EQ(text(), "xxxxxx");
}

TEST_F(CommandLoopTest, MacroHoldsAtMost254Words) {
    start();
    run("C-X (");
    host.type(std::string(254, 'a'));
    while (host.keys_left()) command_loop_step();
    // A plain letter takes one word, so 254 letters fill the macro exactly and recording is still
    // on. The next key is the one that aborts it.
    EXPECT_EQ(macro.count, 254);
    EXPECT_EQ(macro.mode, MACRO_RECORDING);
    run("b");
    EXPECT_EQ(macro.mode, MACRO_STOPPED);
    EXPECT_EQ(message(), "[Abort]");
    EXPECT_EQ(text(), std::string(254, 'a')) << "the overflowing key is not executed";
    run("C-X E");
    EXPECT_EQ(text(), std::string(254, 'a')) << "no macro remains";
}

// The second C-X ( goes into the macro although it cannot start another one, and C-X ) still ends
// the recording.
TEST_F(CommandLoopTest, NestedMacroCommandsAreRefused) {
    run("C-X ( C-X ( C-X )");
    EXPECT_EQ(message(), "[End macro]");
    run("C-X E");
    // Playback runs start-macro, which fails and stops it.
    EXPECT_EQ(message(), "Not now");
}

TEST_F(CommandLoopTest, ExitAsksOnlyForChangedBuffers) {
    start();
    EXPECT_THROW(run("C-C"), FakeExit);

    restart();
    run("a");
    // The changed buffer makes C-X C-C ask first, and the answer n must bring control back here
    // without a FakeExit.
    try {
        run("C-X C-C n RET");
        SUCCEED();
    } catch (const FakeExit&) {
        FAIL() << "exited after no";
    }
    EXPECT_EQ(message().substr(0, 13), "Quit [y/n]? n");
    try {
        // An argument skips the question even though the buffer is still changed. The terminal
        // must have left raw mode by the time the exit happens.
        run("C-U C-C");
        FAIL() << "did not exit";
    } catch (const FakeExit& e) {
        EXPECT_EQ(e.status, 0);
        EXPECT_FALSE(host.raw_mode());
    }
}

TEST_F(CommandLoopTest, ChangedHelpBufferAloneDoesNotAsk) {
    start();
    // The changed flag of a BF_DISPOSABLE buffer does not count when the editor decides whether to
    // ask.
    buffer_find("*Help*", true, BF_DISPOSABLE)->flags |= BF_CHANGED;
    EXPECT_THROW(run("C-C"), FakeExit);
}

// The last component of the path becomes the buffer name.
TEST_F(CommandLoopTest, StartupFileNamesTheScratchBuffer) {
    start({"/some/dir/notes.txt"});
    EXPECT_STREQ(current_buffer()->name.text, "notes.txt");
    EXPECT_EQ(text(), "");
}

TEST_F(CommandLoopTest, VersionBanner) {
    run("M-X version RET");
    EXPECT_EQ(message().substr(0, 2), "KO");
}

// Lets 0 to 5 allocations succeed before one fails, so each of the first six is the failing one in
// turn. Every such start must end in an exit with status 1.
TEST_F(CommandLoopTest, OutOfMemoryAtStartEndsWithStatusOne) {
    for (long successes = 0; successes < 6; ++successes) {
        host.fail_allocations_after(successes);
        try {
            restart();
            FAIL() << "started with " << successes << " allocations";
        } catch (const FakeExit& e) {
            EXPECT_EQ(e.status, 1);
        }
        // A count of -1 lifts the limit again.
        host.fail_allocations_after(-1);
    }
}

}  // namespace
}  // namespace ko
