/*
 * Runs the kill, copy, erase, case, yank and rectangle operations on small buffers and checks the
 * text, dot, marks, windows and registers they leave. Most tests follow one path: fill the buffer,
 * place dot and mark 0 as the two ends, run keys or call the function, then compare. Kills and
 * copies land in register 0, where yank finds them, so the order of commands inside a test
 * matters. Later tests go through rectangles, UTF-8 cells, failed allocations and very long lines.
 */
#include "text/region.h"

#include "base/result.h"
#include "base/utf8.h"
#include "commands/kill.h"
#include "commands/window_commands.h"
#include "core/editor.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/register.h"
#include "text/window.h"

namespace ko {
namespace {

// Dot belongs to the window and the marks to the buffer, so the helpers reach each end of a region
// by a different route. Both hold a line pointer, which is why the tests place them after filling
// the buffer.
class RegionTest : public StartedEditorTest {
protected:
    MARK& dot_mark() { return current_window()->dot; }
    void put_mark(int line, int offset) { current_buffer()->marks[0] = {line_at(line), offset}; }
    static std::string register_text(int number) {
        const REGISTER& r = register_at(number);
        return std::string(reinterpret_cast<const char*>(r.data), r.used);
    }
    // Clears first because an append adds to what is there. It only supplies bytes: a test that
    // wants a rectangle sets type, width and height itself afterwards.
    static void set_register(int number, const std::string& text) {
        register_clear(number);
        register_append(number, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
};

// The start is the earlier end, whichever of dot and mark that is, and the size counts one for
// each line end crossed. From (0,3) to (2,1) that is "def", a line end, "gh", a line end and "i":
// 3 + 1 + 2 + 1 + 1 = 8. A mark on the end-of-buffer line still adds that line to the line count,
// so "gh" and "ijk" give 3 lines.
TEST_F(RegionTest, MeasureFromEitherSide) {
    struct Case {
        std::pair<int, int> dot, mark;
        int result;
        std::pair<int, int> start;
        long size, lines;
    } cases[] = {
        {{0, 4}, {0, 1}, REGION_ONE_LINE, {0, 1}, 3, 1},
        {{0, 3}, {2, 1}, REGION_MARK_AFTER, {0, 3}, 3 + 1 + 2 + 1 + 1, 3},
        {{2, 1}, {0, 3}, REGION_MARK_BEFORE, {0, 3}, 8, 3},
        {{1, 0}, {3, 0}, REGION_MARK_AFTER, {1, 0}, 2 + 1 + 3 + 1, 3},  // mark at the end
        {{3, 0}, {0, 0}, REGION_MARK_BEFORE, {0, 0}, 6 + 1 + 2 + 1 + 3 + 1, 4},
    };
    for (const Case& c : cases) {
        fill({"abcdef", "gh", "ijk"});
        put_dot(c.dot.first, c.dot.second);
        put_mark(c.mark.first, c.mark.second);
        REGION r;
        EXPECT_EQ(region_measure(&r), c.result);
        EXPECT_EQ(r.line, line_at(c.start.first));
        EXPECT_EQ(r.offset, c.start.second);
        EXPECT_EQ(r.size, c.size);
        EXPECT_EQ(r.lines, c.lines);
    }
}

TEST_F(RegionTest, EveryRegionCommandNeedsTheMark) {
    fill({"abc"});
    const char* keys[] = {"C-W", "M-W", "C-X C-L", "C-X C-U"};
    for (const char* k : keys) {
        run(k);
        EXPECT_EQ(message(), "No mark set in this window") << k;
        // This key is used up without being inserted: the text is still "abc" at the end.
        run("SPC");
    }
    EXPECT_EQ(erase_region(FALSE, 1), FALSE);
    EXPECT_EQ(rect_copy(1), FALSE);
    EXPECT_EQ(rect_erase(false), FALSE);
    EXPECT_EQ(text(), "abc");
}

// A kill at the end of a line takes the line end itself. So the three kills take "one", then the
// line end, then "two", and dot stays on the emptied first line.
TEST_F(RegionTest, ConsecutiveKillLinesAccumulate) {
    fill({"one", "two", "three"});
    run("C-K C-K C-K");
    EXPECT_EQ(register_text(0), "one\ntwo");
    EXPECT_EQ(text(), "\nthree");
    run("C-N C-K");
    EXPECT_EQ(register_text(0), "three") << "a motion in between starts a new kill";
}

// With dot after "abc", a positive count takes that many stretches, each up to and including its
// line end. Count 0 kills backwards, from dot to the start of the line. Count 3 also takes the end
// of the last line, so the register ends in a newline although nothing follows "Z".
TEST_F(RegionTest, KillLineCounts) {
    struct Case {
        const char* keys;
        std::string left, killed;
        std::pair<int, int> dot;
    } cases[] = {
        {"C-U 2 C-K", "abcZ", "defghij\n12345\n", {0, 3}},
        {"C-U 0 C-K", "defghij\n12345\nZ", "abc", {0, 0}},
        {"C-U 3 C-K", "abc", "defghij\n12345\nZ\n", {0, 3}},
    };
    for (const Case& c : cases) {
        fill({"abcdefghij", "12345", "Z"});
        // Without this, the kill from the previous case would count as the command just before,
        // and this one would append to register 0 instead of replacing it.
        editor.prev_cmd_flags = 0;
        put_dot(0, 3);
        run(c.keys);
        EXPECT_EQ(text(), c.left) << c.keys;
        EXPECT_EQ(register_text(0), c.killed) << c.keys;
        EXPECT_EQ(dot(), c.dot) << c.keys;
    }
}

TEST_F(RegionTest, KillLineRefusals) {
    fill({"abc", "def"});
    set_register(0, "kept");
    put_dot(0, 1);
    EXPECT_EQ(kill_line(TRUE, -1), FALSE);
    run("");
    EXPECT_EQ(message(), "neg kill");
    // Only two line ends lie after dot, so a count of 3 cannot be met. The kill is refused as a
    // whole instead of taking what it can.
    EXPECT_EQ(kill_line(TRUE, 3), FALSE);
    EXPECT_EQ(text(), "abc\ndef") << "past the end of the buffer deletes nothing";
    // On the end-of-buffer line a plain kill succeeds with nothing to take, while an explicit
    // count of 2 fails.
    dot_mark() = {current_buffer()->header, 0};
    EXPECT_EQ(kill_line(FALSE, 1), TRUE);
    EXPECT_EQ(kill_line(TRUE, 2), FALSE);
    EXPECT_EQ(text(), "abc\ndef");
}

TEST_F(RegionTest, KillCopyAndEraseRegions) {
    fill({"abcdef", "ghijkl"});
    put_dot(0, 2);
    put_mark(1, 3);
    // A mark inside deleted text has no place left, so it falls back to the start of the region:
    // offset 5 becomes 2, where "ab" meets "jkl".
    current_buffer()->marks[4] = {line_at(0), 5};  // inside the killed text
    run("C-W");
    EXPECT_EQ(text(), "abjkl");
    EXPECT_EQ(register_text(0), "cdef\nghi");
    EXPECT_EQ(current_buffer()->marks[4].offset, 2);
    EXPECT_EQ(current_buffer()->marks[4].line, line_at(0));

    put_mark(0, 5);
    run("M-W");
    EXPECT_EQ(register_text(0), "cdef\nghijkl") << "a copy right after a kill appends";
    EXPECT_EQ(text(), "abjkl");
    EXPECT_EQ(dot(), std::make_pair(0, 2));

    // The motion breaks the chain of kills, so this copy replaces the register. Dot is now at 3
    // and the mark still at 5, which leaves "kl".
    run("C-F M-W");
    EXPECT_EQ(register_text(0), "kl");

    // Erasing takes the same two characters out of the buffer but leaves the register as the copy
    // made it.
    EXPECT_EQ(erase_region(FALSE, 1), TRUE);
    EXPECT_EQ(text(), "abj");
    EXPECT_EQ(register_text(0), "kl");
}

// With the mark on the end-of-buffer line the region includes the last line's end, so the register
// gets "bc\ndef\n". Yanked back after "a", that final newline leaves an empty third line.
TEST_F(RegionTest, RegionAcrossTheEndOfTheBuffer) {
    fill({"abc", "def"});
    put_dot(0, 1);
    current_buffer()->marks[0] = {current_buffer()->header, 0};
    run("C-W");
    EXPECT_EQ(text(), "a");
    EXPECT_EQ(register_text(0), "bc\ndef\n");
    run("C-E C-Y");
    EXPECT_EQ(text(), "abc\ndef\n");
}

// The region runs from "World" to the end of "mIxEd", so "Hello" and everything from the 0xE1 byte
// on must keep their form. The second command reuses the same dot and mark, which shows that
// changing case moves neither.
TEST_F(RegionTest, CaseRegion) {
    fill({"Hello World", "mIxEd \xe1 Case"});
    put_dot(0, 6);
    put_mark(1, 5);
    run("C-X C-U");
    EXPECT_EQ(text(), "Hello WORLD\nMIXED \xe1 Case");
    EXPECT_EQ(dot(), std::make_pair(0, 6));
    run("C-X C-L");
    EXPECT_EQ(text(), "Hello world\nmixed \xe1 Case");
}

// A block is inserted byte for byte between "X" and "Y", and dot ends after the last copy. A final
// newline therefore puts "Y" on a line of its own. Two copies of "a\n\nb" run together at "ba",
// giving five lines with dot at (4,1). Count 0 and an empty register change nothing.
TEST_F(RegionTest, YankBlocks) {
    const std::pair<std::string, Scenario> cases[] = {
        {"abc\n", {{"XY"}, {0, 1}, "C-Y", "Xabc\nY", {1, 0}}},
        {"abc", {{"XY"}, {0, 1}, "C-Y", "XabcY", {0, 4}}},
        {"ab\ncd", {{"XY"}, {0, 1}, "C-Y", "Xab\ncdY", {1, 2}}},
        {"\n", {{"XY"}, {0, 1}, "C-U 2 C-Y", "X\n\nY", {2, 0}}},
        {"a\n\nb", {{"XY"}, {0, 1}, "C-U 2 C-Y", "Xa\n\nba\n\nbY", {4, 1}}},
        {"abc", {{"XY"}, {0, 1}, "C-U 0 C-Y", "XY", {0, 1}}},
        {"", {{"XY"}, {0, 1}, "C-Y", "XY", {0, 1}}},
    };
    for (const auto& [kill, scenario] : cases) {
        SCOPED_TRACE(testing::Message() << "kill \"" << kill << "\"");
        set_register(0, kill);
        run_scenario(scenario);
    }
    EXPECT_EQ(yank(TRUE, -1), FALSE);
}

TEST_F(RegionTest, YankJoinsTheLastLineInOverstrikeToo) {
    fill({"XY"});
    set_register(0, "ab\ncd");
    put_dot(0, 1);
    // Overstrike would replace typed-over text, but a yank still inserts: "Y" must survive after
    // "cd".
    edit_settings.overstrike = 1;
    run("C-Y");
    edit_settings.overstrike = 0;
    EXPECT_EQ(text(), "Xab\ncdY");
}

// A mark and another window's dot start at the very point of the yank and part ways. The mark
// stays at (0,1), before the block, while the other dot moves past it to (1,2), just before "Y".
TEST_F(RegionTest, YankPositionsAroundTheBlock) {
    fill({"XY"});
    split_window(FALSE, 1);
    WINDOW* other = windows.window_list->next;
    other->dot = {line_at(0), 1};
    current_buffer()->marks[2] = {line_at(0), 1};
    put_dot(0, 1);
    set_register(0, "ab\ncd");
    run("C-Y");
    EXPECT_EQ(current_buffer()->marks[2].line, line_at(0));
    EXPECT_EQ(current_buffer()->marks[2].offset, 1) << "a mark at dot stays before the block";
    EXPECT_EQ(other->dot.line, line_at(1));
    EXPECT_EQ(other->dot.offset, 2);
}

TEST_F(RegionTest, YankIntoEmptyBufferAndAtTheEnd) {
    fill({});
    set_register(0, "one\ntwo");
    run("C-Y");
    EXPECT_EQ(text(), "one\ntwo");
    EXPECT_EQ(dot(), std::make_pair(1, 3));
    // The end of the buffer is past the last line, so the second block starts on a new line
    // instead of joining "two".
    run("M-> C-Y");
    EXPECT_EQ(text(), "one\ntwo\none\ntwo");
}

// Storage is taken in whole steps of REGISTER_STEP. Clearing keeps a single step for reuse, but
// gives back all of the storage that 5000 bytes needed.
TEST_F(RegionTest, RegisterStorageGrowsInStepsAndShrinksWhenLarge) {
    set_register(1, "abc");
    EXPECT_EQ(register_at(1).capacity % REGISTER_STEP, 0u);
    EXPECT_GT(register_at(1).capacity, register_at(1).used);
    register_clear(1);
    EXPECT_EQ(register_at(1).capacity, REGISTER_STEP) << "small storage stays";
    set_register(1, std::string(5000, 'x'));
    EXPECT_EQ(register_at(1).capacity % REGISTER_STEP, 0u);
    register_clear(1);
    EXPECT_EQ(register_at(1).capacity, 0u);
    EXPECT_EQ(register_at(1).used, 0u);
}

TEST_F(RegionTest, FailedAppendKeepsTheRegister) {
    set_register(2, std::string(1000, 'a'));
    // From here the next allocation fails, until -1 lifts the limit. Growing from 1000 to 3000
    // bytes needs new storage, and the old bytes must outlive the failed attempt.
    host.fail_allocations_after(0);
    const std::string more(2000, 'b');
    EXPECT_EQ(register_append(2, reinterpret_cast<const uint8_t*>(more.data()), more.size()),
              FALSE);
    host.fail_allocations_after(-1);
    EXPECT_EQ(message(), "Could not allocate register!");
    EXPECT_EQ(register_text(2), std::string(1000, 'a'));
}

// Storing a region appends to the register, so the ">" already there stays in front.
TEST_F(RegionTest, RegionIntoAnotherRegister) {
    fill({"abc", "def"});
    put_dot(0, 1);
    put_mark(1, 2);
    set_register(3, ">");
    REGION r;
    region_measure(&r);
    EXPECT_EQ(region_to_register(r, 3), TRUE);
    EXPECT_EQ(register_text(3), ">bc\nde");
    put_dot(1, 3);
    EXPECT_EQ(register_insert(3), TRUE);
    EXPECT_EQ(text(), "abc\ndef>bc\nde");
}

// Dot is at column 2 and the mark at column 6, so each row holds columns 2 to 5 as exactly four
// bytes. The TAB covers all of them and gives blanks, as do the lines that are too short. The
// control character's string is split because a hex escape would otherwise swallow the letters
// "bcdef" as more digits.
TEST_F(RegionTest, RectangleCopyOverTabsControlsAndShortLines) {
    fill({"abcdefgh", "\tx", "",
          "a\x01"
          "bcdef",
          "ab"});
    put_dot(4, 2);
    put_mark(0, 6);
    EXPECT_EQ(rect_copy(1), TRUE);
    const REGISTER& r = register_at(1);
    EXPECT_EQ(r.type, REGISTER_RECT);
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.height, 5);
    // A control character is one byte that takes two columns.
    EXPECT_EQ(register_text(1), std::string("cdef") + "    " + "    " +
                                    "\x01"
                                    "bcd" +
                                    "    ");
}

// Here dot is the top right corner. The columns are 3 to 8: five blanks for the part of the TAB
// inside, then "c" at column 8.
TEST_F(RegionTest, RectangleEdgeInsideATab) {
    fill({"ab\tcd", "abcdefghijkl"});
    put_dot(0, 4);  // column 9; the TAB spans columns 2 to 7
    put_mark(1, 3);
    EXPECT_EQ(rect_copy(1), TRUE);
    EXPECT_EQ(register_text(1),
              "     c"
              "defghi");
}

// Each row goes in at column 4. "ab" is padded up to it, and the TAB is split: four blanks before
// "56" and a TAB after it, which still brings "x" to column 8. Dot stays at the top left corner
// and mark 0 is set at the bottom right, offset 4 + 2 = 6, so the two enclose the new block.
TEST_F(RegionTest, RectangleInsertKeepsTheColumn) {
    fill({"abcdefgh", "ab", "\tx"});
    set_register(1, "123456");
    REGISTER& r = register_at(1);
    r.type = REGISTER_RECT;
    r.width = 2;
    r.height = 3;
    put_dot(0, 4);
    EXPECT_EQ(register_insert(1), TRUE);
    EXPECT_EQ(text(), "abcd12efgh\nab  34\n    56\tx");
    EXPECT_EQ(dot(), std::make_pair(0, 4));
    EXPECT_EQ(current_buffer()->marks[0].line, line_at(2));
    EXPECT_EQ(current_buffer()->marks[0].offset, 6);

    fill({"abcdefgh"});
    put_dot(0, 3);
    EXPECT_EQ(rect_insert(1), TRUE);
    EXPECT_EQ(text(), "abc12defgh\n   34\n   56") << "rows past the end of the buffer";
}

TEST_F(RegionTest, RectangleInsertInOverstrikeKeepsTheTextBeside) {
    fill({"abcdefgh", "\tx"});
    set_register(1, "1234");
    REGISTER& r = register_at(1);
    r.type = REGISTER_RECT;
    r.width = 2;
    r.height = 2;
    put_dot(0, 4);
    edit_settings.overstrike = 1;
    EXPECT_EQ(rect_insert(1), TRUE);
    edit_settings.overstrike = 0;
    EXPECT_EQ(text(), "abcd12efgh\n    34\tx");
}

// Without closing, blanks hold the place of the erased columns so that the text to the right stays
// put. When nothing lies to the right, as with 2 to 8, no trailing blanks are left.
TEST_F(RegionTest, RectangleErase) {
    struct Case {
        std::string line;
        int left, right;  // offsets of dot and mark on the line
        bool close;
        std::string expected;
    } cases[] = {
        {"abcdefgh", 2, 5, false, "ab   fgh"},
        {"abcdefgh", 2, 5, true, "abfgh"},
        {"ab", 2, 2, false, "ab"},
        {"abcdefgh", 2, 8, false, "ab"},
    };
    for (const Case& c : cases) {
        fill({c.line});
        put_dot(0, c.left);
        put_mark(0, c.right);
        EXPECT_EQ(rect_erase(c.close), TRUE);
        EXPECT_EQ(text(), c.expected) << c.line << (c.close ? " closed" : "");
        EXPECT_EQ(dot(), std::make_pair(0, 2));
    }
}

// A wide character across the right edge goes whole, never leaving part of its bytes.
TEST_F(RegionTest, RectangleEraseTakesAWideCharacterWhole) {
    text_encoding.utf8 = true;
    const std::string wide = "\xE6\x97\xA5";  // two cells, over columns 1 and 2
    // The rectangle is columns 0 and 1, so its right edge cuts the wide character. Closing removes
    // it and leaves one blank for its cell in column 2. Without closing, only "a" turns into a
    // blank and the character stays whole.
    for (bool close : {true, false}) {
        fill({"a" + wide + "b", "0123"});
        put_dot(0, 0);
        put_mark(1, 2);
        EXPECT_EQ(rect_erase(close), TRUE);
        EXPECT_EQ(text(), close ? " b\n23" : " " + wide + "b\n  23") << close;
    }
}

// In UTF-8 a rectangle is copied in whole characters: rows of as many cells, whatever their
// bytes; a character over an edge gives the blanks of its cells inside, as a TAB does.
TEST_F(RegionTest, Utf8RectangleCopiesWholeCharacters) {
    text_encoding.utf8 = true;
    const std::string sun = "\xE6\x97\xA5";   // two cells
    const std::string book = "\xE6\x9C\xAC";  // two cells
    const std::string e = "\xC3\xA9";
    // The mark and dot offsets count bytes, while the rows are cut by cells. In the first case
    // offset 5 of the last line is column 3, because the combining accent takes two bytes but no
    // cell, so the rows are columns 1 and 2. Each row ends in a newline, since equal cells no
    // longer mean equal bytes.
    const struct {
        std::vector<std::string> lines;
        std::pair<int, int> mark, dot;
        std::string rows;
    } cases[] = {
        {{"a" + sun + "b", e + "xyz", "\tq", "",
          "e\xCC\x81"
          "fg"},
         {0, 1},
         {4, 5},
         sun + "\nxy\n  \n  \nfg\n"},
        // Column 2: over the right edge of the first row, the left edge of the second.
        {{"ab" + sun, "a" + sun + "b", "abc" + sun}, {0, 2}, {2, 3}, " \n \nc\n"},
        {{sun + "x", "\x01yz"}, {0, 0}, {1, 2}, sun + "x\n\x01y\n"},  // columns 0 to 2
    };
    for (const auto& c : cases) {
        fill(c.lines);
        put_mark(c.mark.first, c.mark.second);
        put_dot(c.dot.first, c.dot.second);
        ASSERT_EQ(rect_copy(1), TRUE) << c.rows;
        const REGISTER& r = register_at(1);
        EXPECT_EQ(r.type, REGISTER_RECT_LINES);
        EXPECT_EQ(r.height, static_cast<int>(c.lines.size()));
        EXPECT_EQ(register_text(1), c.rows);
    }
    // Inserted, each row takes the same cells, so the text after it stays in its column.
    fill({"0123", "0123", "01"});
    put_mark(0, 1);
    put_dot(1, 3);
    ASSERT_EQ(rect_copy(1), TRUE);  // "12" and "12"
    // Dot is at byte 3, which is column 2 after the wide character. On the second line column 2 is
    // also byte 3, after the two-byte letter and "c".
    fill({sun + "ab", e + "cd"});
    put_dot(0, 3);
    EXPECT_EQ(rect_insert(1), TRUE);
    EXPECT_EQ(text(), sun + "12ab\n" + e + "c12d");
    fill({"x", "y"});
    put_mark(0, 0);
    put_dot(1, 1);
    ASSERT_EQ(rect_copy(2), TRUE);
    fill({sun + sun, "ab"});
    put_dot(0, 3);
    // Copies of a rectangle go side by side, row by row: "xx" on the first line and "yy" on the
    // second.
    EXPECT_EQ(register_insert_copies(2, 2), TRUE);
    EXPECT_EQ(text(), sun + "xx" + sun + "\nabyy");
}

TEST_F(RegionTest, RectangleEraseOverTabsAndShortLines) {
    fill({"0123456789", "ab\tcd", "a", "0123456789"});
    put_dot(0, 3);
    current_buffer()->marks[0] = {line_at(3), 7};
    // Columns 3 to 7: the TAB spans 2-8 and is cut on both sides.
    EXPECT_EQ(rect_erase(false), TRUE);
    EXPECT_EQ(text(), "012    789\nab\tcd\na\n012    789") << "a TAB over both edges stays";

    fill({"0123456789", "ab\tcd", "a", "0123456789"});
    put_dot(0, 3);
    current_buffer()->marks[0] = {line_at(3), 7};
    // Closing cannot keep the TAB whole. Of its columns 2 to 7, columns 3 to 6 go and two blanks
    // remain, so "cd" follows them directly.
    EXPECT_EQ(rect_erase(true), TRUE);
    EXPECT_EQ(text(), "012789\nab  cd\na\n012789");
    EXPECT_EQ(dot(), std::make_pair(0, 3));

    // Dot goes back to the top-left corner, inside the TAB that now ends the first line's gap.
    fill({"ab\tc", "0123456789"});
    // Offset 3 is after the TAB, at column 8, so dot is on the right edge and the mark gives the
    // left one, column 3. Column 8 is a tab stop, so one TAB fills the gap on each line and "c"
    // and "8" keep their columns.
    put_dot(0, 3);
    put_mark(1, 3);
    EXPECT_EQ(rect_erase(false), TRUE);
    EXPECT_EQ(text(), "ab \tc\n012\t89");
    EXPECT_EQ(dot(), std::make_pair(0, 3));
}

TEST_F(RegionTest, TenMegabyteKillComesBackExactly) {
    std::vector<std::string> lines;
    long total = 0;
    for (int i = 0; total < 10L * 1024 * 1024; ++i) {
        lines.push_back("line " + std::to_string(i) + std::string(50 + i % 13, '.'));
        total += static_cast<long>(lines.back().size()) + 1;
    }
    fill(lines);
    const std::string original = text();
    put_mark(0, 0);
    // Ending on the end-of-buffer line makes the kill include the last line end, hence the one
    // byte more than text() shows.
    dot_mark() = {current_buffer()->header, 0};
    run("C-W");
    EXPECT_EQ(text(), "");
    EXPECT_EQ(register_at(0).used, original.size() + 1);
    run("C-Y");
    EXPECT_EQ(text(), original);
}

TEST_F(RegionTest, OutOfMemoryDuringAKillLosesNothing) {
    std::vector<std::string> lines;
    for (int i = 0; i < 8; ++i) lines.push_back(std::to_string(i) + std::string(400, 'a' + i));
    // The budget is the number of allocations allowed before they fail. Raising it by one each
    // round makes the kill fail at each allocation in turn, until it has enough to finish.
    for (long budget = 0;; ++budget) {
        fill(lines);
        const std::string original = text();
        // Storage kept from the last round would spare the kill some allocations and move the
        // point of failure.
        registers_free_all();
        put_dot(0, 3);
        put_mark(3, 4);
        host.fail_allocations_after(budget);
        const int s = kill_region(FALSE, 1);
        host.fail_allocations_after(-1);
        // What left the buffer is what the kill buffer holds. When the join at the end fails
        // too (after a failed save, or with no room in either line), the line end there also
        // stays in the buffer.
        const std::string killed = register_text(0);
        EXPECT_EQ(original.substr(3, killed.size()), killed) << "budget " << budget;
        const std::string joined = original.substr(0, 3) + original.substr(3 + killed.size());
        const std::string kept = original.substr(0, 3) + "\n" + original.substr(3 + killed.size());
        const bool line_end_kept = killed.find('\n') != std::string::npos && text() == kept;
        EXPECT_TRUE(text() == joined || line_end_kept) << "budget " << budget;
        // The first success ends the loop. The mark is three lines of 401 bytes plus their line
        // ends, then 4 more, into the text: 3 * 402 + 4 = 1210.
        if (s == TRUE) {
            const size_t mark_at = 3 * (lines[0].size() + 1) + 4;
            EXPECT_EQ(text(), original.substr(0, 3) + original.substr(mark_at));
            break;
        }
        EXPECT_TRUE(message() == "Could not allocate register!" ||
                    message().rfind("Cannot allocate", 0) == 0)
            << message();
        ASSERT_LT(budget, 100);
    }
}

// Two copies of 20000 bytes bring the first line to 60000, more than a signed 16-bit length can
// hold. The kill then joins 59997 and 19998 bytes into 79995, beyond an unsigned one too, while
// the register holds just 3 + 1 + 2 bytes.
TEST_F(RegionTest, LinesLongerThanSixteenBitsAreYankedKilledAndErasedWhole) {
    const std::string half(20000, 'x');
    fill({half, half});
    set_register(0, half);
    put_dot(0, 5);
    run("C-U 2 C-Y");
    const std::string grown = half.substr(0, 5) + half + half + half.substr(5);
    EXPECT_EQ(text(), grown + "\n" + half);

    put_dot(0, static_cast<int>(grown.size()) - 3);
    put_mark(1, 2);
    run("C-W");
    EXPECT_EQ(text(), grown.substr(0, grown.size() - 3) + half.substr(2));
    EXPECT_EQ(register_at(0).used, 3u + 1 + 2);
    run("C-Y");
    EXPECT_EQ(text(), grown + "\n" + half);

    REGISTER& r = register_at(1);
    set_register(1, "12" + std::string(2, 'z'));
    r.type = REGISTER_RECT;
    r.width = 2;
    r.height = 2;
    fill({"a", std::string(40000, 'w')});
    put_dot(0, 0);
    EXPECT_EQ(register_insert(1), TRUE);
    EXPECT_EQ(text(), "12a\nzz" + std::string(40000, 'w'));

    // Blanks in place of TABs make the line longer, as they do a short one.
    std::string erased[2];
    // Three TABs at stops of 4 make columns 0 to 11 the rectangle. The short line serves as the
    // model: the long one must come out the same, followed by its 39990 further TABs.
    for (const int length : {10, 40000}) {
        fill({std::string(length, '\t')});
        current_buffer()->tab_stops = 4;
        put_dot(0, 0);
        put_mark(0, 3);
        EXPECT_EQ(rect_erase(false), TRUE);
        erased[length > 10] = text();
    }
    EXPECT_EQ(erased[1], erased[0] + std::string(40000 - 10, '\t'));
}

}  // namespace
}  // namespace ko
