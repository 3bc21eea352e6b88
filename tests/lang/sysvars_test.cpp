// The system variables read and assigned by programs, with the effects of assigning them.
#include "lang/sysvars.h"

#include <string>

#include "base/console.h"
#include "base/result.h"
#include "core/key_table.h"
#include "display/redisplay.h"
#include "support/invariants.h"
#include "support/tarn_test.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"
#include "text/window.h"

namespace ko {
namespace {

// Calls a variable by name, assigning value when one is given: the value it then has.
class SysvarAccess : public TarnTest {
protected:
    // The snippet opens a call by name, pushes the value if there is one, and makes the call. An
    // empty value means a plain read. The value is pasted as assembler text, so "0x17" is
    // accepted, while the result comes back in decimal as "23".
    std::string access(const std::string& name, const std::string& value = "") {
        std::string source = "OPEN_NAME_CALL \"" + name + "\"\n";
        if (!value.empty()) source += "NUMBER32 " + value + "\nPUSH\n";
        source += "CALL\nRETURN";
        // An abort is returned as text, so a failed comparison shows its message and not what an
        // earlier run left in the accumulator.
        if (run_code(source) != TRUE) return "aborted: " + message();
        return acc_text();
    }
};

TEST_F(SysvarAccess, StartValues) {
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"HELP", "1"},
        {"overstrike", "0"},
        {"screen-length", "24"},
        {"case-fold-search", "1"},
        {"tab-stops", "0"},
        {"word-wrap", "0"},
        {"text-color", "7"},
        {"modeline-color", "96"},
        {"beeper", "100"},
        {"screen-width", "80"},
        {"horizontal-scroll", "16"},
        {"mode-line-position", "0"},
        {"syntax-highlighting", "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(access(c.name), c.value) << c.name;
}

TEST_F(SysvarAccess, PlainSettingsAreStoredAsSixteenBits) {
    EXPECT_EQ(access("beeper", "0"), "0");
    EXPECT_EQ(console.beeper, 0);
    run("C-G");
    EXPECT_EQ(host.bells(), 0) << "the bell is silent";
    // Only the low 16 bits are kept: 65537 is 0x10001, which leaves 1.
    EXPECT_EQ(access("beeper", "65537"), "1");
    // Here the wrap gives -40000 + 65536 = 25536, which is positive as a signed 16-bit number.
    EXPECT_EQ(access("HELP", "-40000"), "25536");
    EXPECT_EQ(keys.help, 25536);
    EXPECT_EQ(access("tab-stops", "4"), "4");
    EXPECT_EQ(access("word-wrap", "72"), "72");
    EXPECT_EQ(current_buffer()->tab_stops, 4);
    EXPECT_EQ(current_buffer()->word_wrap, 72);
    run("C-X B other RET");
    EXPECT_EQ(access("tab-stops"), "0") << "each buffer has its own";
}

TEST_F(SysvarAccess, AnAssignedValueMustBeANumber) {
    // The snippet is written out because access() can push only a NUMBER32. The payload 1 would be
    // a usable width, so it is the BOOLEAN type that is refused.
    EXPECT_EQ(run_code("OPEN_NAME_CALL \"screen-width\"\nBOOL_CONST 1\nPUSH\nCALL\nRETURN"), FALSE);
    EXPECT_EQ(message(), "PGM ABORT: sysvar: Bad arg");
    // The width is unchanged, so the argument is checked before anything is stored.
    EXPECT_EQ(console.screen_cols, 80);
    expect_idle();
}

TEST_F(SysvarAccess, ModeLineSettingsMarkTheModeLinesOnlyWhenTheyChange) {
    const std::string scratch = "-- KO -- *scratch* ";
    const struct {
        const char* name;
        std::string shown;
    } cases[] = {
        {"overstrike", "-- KO [jam] -- *scratch* ---"},
        {"mode-line-position", "-- KO -- *scratch* -- L1 C1 100% ---"},
    };
    for (const auto& c : cases) {
        run("");
        // The flags are cleared by hand, so a WIN_MODE bit seen below can come only from the
        // assignment. Assigning 0 over 0 must not set it.
        current_window()->flags = 0;
        EXPECT_EQ(access(c.name, "0"), "0");
        EXPECT_EQ(current_window()->flags & WIN_MODE, 0) << c.name;
        EXPECT_EQ(access(c.name, "1"), "1");
        EXPECT_NE(current_window()->flags & WIN_MODE, 0) << c.name;
        run("");
        EXPECT_EQ(row(23).substr(0, c.shown.size()), c.shown);
        // Back to 0, so the next case starts from the plain mode line.
        access(c.name, "0");
        run("");
        // The text takes 19 columns and dashes fill the other 61.
        EXPECT_EQ(row(23), scratch + std::string(80 - scratch.size(), '-')) << c.name;
    }
}

TEST_F(SysvarAccess, CaseFoldingFollowsAtOnce) {
    EXPECT_EQ(fold('a'), 'A');
    EXPECT_EQ(access("case-fold-search", "0"), "0");
    EXPECT_EQ(fold('a'), 'a');
}

TEST_F(SysvarAccess, ColoursRepaintTheScreen) {
    run("");
    EXPECT_EQ(access("modeline-color", "0x17"), "23");
    // The assignment only requests the repaint. The colour is looked for on the screen after the
    // next run.
    EXPECT_EQ(display.full_repaint, 1);
    run("");
    EXPECT_EQ(host.attribute_at(23, 0), 0x17);
    EXPECT_EQ(access("text-color", "0x1E"), "30");
    run("");
    EXPECT_EQ(host.attribute_at(0, 0), 0x1E);
}

TEST_F(SysvarAccess, HorizontalScrollOffLeavesOneWindowAtColumnZero) {
    run("C-X 2");
    // A scrolled column is set by hand so that turning scrolling off has something to reset.
    current_window()->left_col = 16;
    EXPECT_EQ(access("horizontal-scroll", "8"), "8");
    EXPECT_NE(windows.window_list->next, nullptr) << "a new step changes nothing else";
    EXPECT_EQ(access("horizontal-scroll", "0"), "0");
    EXPECT_EQ(windows.window_list->next, nullptr);
    EXPECT_EQ(current_window()->left_col, 0);
}

TEST_F(SysvarAccess, ScreenLengthCountsTheMessageLine) {
    run("C-X 2 C-X O");
    EXPECT_EQ(access("screen-length", "25"), "24");
    EXPECT_EQ(windows.window_list->next, nullptr);
    EXPECT_EQ(current_window()->top_row, 0);
    // 25 lines less the message line give 24, and the mode line takes one more, leaving 23 rows of
    // text.
    EXPECT_EQ(current_window()->rows, 23);
    EXPECT_EQ(access("screen-length", "24"), "23");
    EXPECT_EQ(current_window()->rows, 22);
    run("");
    EXPECT_EQ(message(), "");
    EXPECT_EQ(editor_invariant_violation(), "");
}

TEST_F(SysvarAccess, ScreenSizeStaysWithinTheTerminal) {
    const struct {
        const char* name;
        const char* value;
        const char* result;
    } cases[] = {
        {"screen-length", "100", "24"}, {"screen-length", "1", "2"}, {"screen-length", "-5", "2"},
        {"screen-width", "200", "80"},  {"screen-width", "0", "1"},  {"screen-width", "40", "40"},
    };
    // The limits apply after the message line is taken off: a length of 1 would leave 0 and is
    // raised to 2, and 100 is cut to 24. Widths are held between 1 and 80.
    for (const auto& c : cases) {
        EXPECT_EQ(access(c.name, c.value), c.result) << c.name << " " << c.value;
        // Typing a key makes the editor work at the new size before its invariants are checked.
        run("x");
        EXPECT_EQ(editor_invariant_violation(), "") << c.name << " " << c.value;
    }
    // A resize of the terminal takes its size again.
    host.resize(30, 100);
    // The new size is read back after a run: 30 rows less the message line are 29, in place of the
    // width of 40 left by the last case.
    run("y");
    EXPECT_EQ(access("screen-length"), "29");
    EXPECT_EQ(access("screen-width"), "100");
}

}  // namespace
}  // namespace ko
