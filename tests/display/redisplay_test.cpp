/*
 * Checks what a redisplay leaves on the screen, through a fake host that keeps the cells, the
 * cursor and a count of the bytes sent. A test fills the buffer, changes dot, flags or settings
 * directly, calls update() and reads rows back, or uses run() to feed keys to the editor. At the
 * default 25 by 80, rows 0 to 22 hold text, row 23 the mode line and row 24 messages. The UTF-8
 * tests rest on byte offsets, characters and screen cells being three different counts.
 */
#include "display/redisplay.h"

#include "app/startup.h"
#include "base/console.h"
#include "base/message_line.h"
#include "base/result.h"
#include "base/utf8.h"
#include "commands/window_commands.h"
#include "core/editor.h"
#include "support/editor_test.h"
#include "support/invariants.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

class RedisplayTest : public StartedEditorTest {
protected:
    void SetUp() override {
        StartedEditorTest::SetUp();
        // With this off the host does not report queued keys, so redisplay goes ahead between the
        // keys of a run(); a key reported as waiting would hold it back.
        host.report_waiting = false;
    }
    // Sets dot without a command, so it raises WIN_MOVED itself for the next update() to see. The
    // offset counts bytes, not columns, and a line number equal to the number of lines gives the
    // end of the buffer.
    void put_dot(int line, int offset) {
        current_window()->dot = {line_at(line), offset};
        current_window()->flags |= WIN_MOVED;
    }
};

TEST_F(RedisplayTest, ModeLineOfScratch) {
    update();
    EXPECT_EQ(row(23), "-- KO -- *scratch* " + std::string(80 - 19, '-'));
    EXPECT_EQ(host.attribute_at(23, 0), 0x60);
    EXPECT_EQ(host.attribute_at(0, 0), 7);
    edit_settings.overstrike = 1;
    windows_set_flag(WIN_MODE);
    current_buffer()->flags |= BF_CHANGED;
    dstr_set(&current_buffer()->file_name, "/tmp/x");
    update();
    EXPECT_EQ(row(23).substr(0, 42), "-* KO [jam] -- *scratch* -- File: /tmp/x -");
}

TEST_F(RedisplayTest, LongModeLineEndsInDollar) {
    buffer_rename(current_buffer(), std::string(100, 'n').c_str());
    update();
    EXPECT_EQ(row(23).back(), '$');
    EXPECT_EQ(row(23).size(), 80u);
}

TEST_F(RedisplayTest, LinesTabsControlsAndTheRightEdge) {
    // 80 cells just fit; an 81st character turns the last cell into '$'. Tabs stop at multiples of
    // 8, so after "x" a tab takes 7 cells and after "abcdef" it takes 2.
    fill({std::string(80, 'a'), std::string(81, 'b'), "x\ty", "abcdef\tg", "\x01z", "\x7f"});
    update();
    EXPECT_EQ(row(0), std::string(80, 'a'));
    EXPECT_EQ(row(1), std::string(79, 'b') + "$");
    EXPECT_EQ(row(2), "x       y");
    EXPECT_EQ(row(3), "abcdef  g");
    EXPECT_EQ(row(4), "^Az");
    EXPECT_EQ(row(5), "^?");
    EXPECT_EQ(row(6), "");
}

TEST_F(RedisplayTest, HorizontalScroll) {
    fill({std::string(200, 'x'), ""});
    // Column 80 is the first one off the screen. The window moves 16 columns, which puts the
    // cursor at 80 - 16 = 64.
    put_dot(0, 80);
    update();
    EXPECT_EQ(current_window()->left_col, 16);
    EXPECT_EQ(host.cursor_col(), 64);
    EXPECT_EQ(row(0)[0], '$');
    EXPECT_EQ(row(1), "$") << "every line of a scrolled window, also an empty one";
    EXPECT_EQ(row(2), "") << "rows past the end of the buffer stay blank";
    put_dot(0, 10);
    update();
    EXPECT_EQ(current_window()->left_col, 0);
    EXPECT_EQ(row(0)[0], 'x');

    // With scrolling off the window stays at column 0, and a dot beyond the edge leaves the cursor
    // in the last cell.
    display.horizontal_scroll = 0;
    put_dot(0, 100);
    update();
    EXPECT_EQ(current_window()->left_col, 0);
    EXPECT_EQ(host.cursor_col(), 79);
}

TEST_F(RedisplayTest, ReframeByForceRow) {
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) lines.push_back("line " + std::to_string(i));
    fill(lines);
    update();
    // A positive force_row counts rows from the top starting at 1, a negative one from the bottom
    // starting at -1, and 0 centres: 5 gives row 4, -1 gives row 22, 0 gives 23 / 2 = 11. Values
    // past either end stop at the edge row.
    struct Case {
        int force_row;
        int row;
    } cases[] = {{-1, 22}, {1, 0}, {0, 11}, {5, 4}, {100, 22}, {-100, 0}};
    for (const Case& c : cases) {
        put_dot(50, 0);
        current_window()->force_row = static_cast<int8_t>(c.force_row);
        current_window()->flags |= WIN_REFRAME;
        update();
        EXPECT_EQ(display.cursor_row, c.row) << c.force_row;
        EXPECT_EQ(row(c.row), "line 50") << c.force_row;
        EXPECT_EQ(current_window()->force_row, 0);
    }
    put_dot(2, 0);
    current_window()->flags |= WIN_REFRAME;
    update();
    EXPECT_EQ(row(0), "line 0") << "near the start the first line stays on top";
}

TEST_F(RedisplayTest, DotAtEndOfShortBufferIsBelowTheLastLine) {
    fill({"one", "two"});
    current_window()->dot = {current_buffer()->header, 0};
    current_window()->flags |= WIN_MOVED;
    update();
    EXPECT_EQ(host.cursor_row(), 2);
    EXPECT_EQ(host.cursor_col(), 0);
    EXPECT_EQ(row(2), "");
}

TEST_F(RedisplayTest, NothingIsDrawnWhileAKeyWaits) {
    fill({"abc"});
    host.report_waiting = true;
    host.keys("a");
    host.reset_bytes_sent();
    update();
    EXPECT_EQ(host.bytes_sent(), 0u);
    EXPECT_EQ(row(0), "");
}

TEST_F(RedisplayTest, TypingSendsOneRowAndOneCursorMove) {
    fill({"hello"});
    put_dot(0, 5);
    update();
    run("!");  // first change: the row and the mode line
    host.reset_bytes_sent();
    host.clear_console_log();
    run("!");
    // The count is the 80 cells of row 0 plus the control sequence in the log. That sequence
    // counts rows and columns from 1, so 1;8 is row 0, column 7, just after "hello!!".
    EXPECT_EQ(host.bytes_sent(), 80u + host.console_log().size());
    EXPECT_EQ(host.console_log(), "\x1b[1;8H");
    EXPECT_EQ(row(0), "hello!!");
}

TEST_F(RedisplayTest, FullRepaintClearsTheMessageLine) {
    update();
    msg_write("hello");
    display.full_repaint = 1;
    update();
    EXPECT_EQ(message(), "");
    // Qualified because the fixture's message() hides the variable of the same name.
    EXPECT_EQ(ko::message.msg_showing, 0);
}

TEST_F(RedisplayTest, ScreenPutsAtWritesOverTheWindowsUntilTheNextUpdate) {
    fill({"text"});
    update();
    screen_puts_at(0, 2, "LIST");
    EXPECT_EQ(row(0), "teLIST");
    update();
    EXPECT_EQ(row(0), "text");
}

TEST_F(RedisplayTest, FollowsTheTerminalSize) {
    fill({"text"});
    split_window(FALSE, 1);
    WINDOW* bottom = windows.window_list->next;
    const int bottom_rows = bottom->rows;
    update();
    // The new size is picked up when the next key is run. The five added rows go to the bottom
    // window, which moves its mode line to row 28.
    host.resize(30, 100);
    run("x");
    EXPECT_EQ(console.msg_row, 29);
    EXPECT_EQ(console.screen_cols, 100);
    EXPECT_EQ(bottom->rows, bottom_rows + 5);
    EXPECT_EQ(row(28), "-* KO -- *scratch* " + std::string(100 - 19, '-'));
    EXPECT_EQ(row(0), "xtext");

    host.resize(8, 40);
    // Eight rows less a mode line and a message line leave 6 for text. One of the two windows is
    // gone now, so `bottom` may no longer point at one.
    run("y");
    EXPECT_EQ(windows.window_list->next, nullptr) << "too small for two windows";
    EXPECT_EQ(current_window()->rows, 6);
    EXPECT_EQ(row(6), "-* KO -- *scratch* " + std::string(40 - 19, '-'));
    EXPECT_EQ(row(0), "xytext");
}

TEST_F(RedisplayTest, TwoWindowsOnOneBufferBothShowAnEdit) {
    fill({"abc"});
    split_window(FALSE, 1);
    update();
    put_dot(0, 3);
    run("d");
    EXPECT_EQ(row(0), "abcd");
    EXPECT_EQ(row(12), "abcd");
}

// Edits on more than one line before a redisplay (keys typed ahead, or another window made
// current after an edit) reach every window of the buffer, not only the row of dot's line.
TEST_F(RedisplayTest, TwoWindowsShowEveryLineEditedAheadOfRedisplay) {
    const struct {
        const char* before;  // redisplayed after each key
        const char* burst;   // typed ahead
        std::vector<std::string> shown;
    } cases[] = {
        {"", "C-E x C-N y", {"onex", "twoy"}},
        {"", "M-> abc RET def", {"one", "two", "abc", "def"}},
        {"C-X N C-N C-X N", "C-E x C-X N", {"onex", "two"}},
    };
    for (const auto& c : cases) {
        restart();
        fill({"one", "two"});
        split_window(FALSE, 1);
        host.report_waiting = false;
        run(c.before);
        host.report_waiting = true;
        run(c.burst);
        for (size_t i = 0; i < c.shown.size(); ++i) {
            EXPECT_EQ(row(static_cast<int>(i)), c.shown[i]) << c.burst << " upper " << i;
            EXPECT_EQ(row(12 + static_cast<int>(i)), c.shown[i]) << c.burst << " lower " << i;
        }
    }
}

TEST_F(RedisplayTest, ModeLineShowsWhereDotIsWhenAsked) {
    fill({"one", "\tx", "three", "four"});
    display.mode_line_position = 1;
    const struct {
        int line, offset;
        const char* shown;
    } cases[] = {
        {0, 0, " L1 C1 0% "},  {1, 1, " L2 C9 25% "},  {2, 5, " L3 C6 50% "},
        {3, 2, " L4 C3 75% "}, {4, 0, " L5 C1 100% "},
    };
    for (const auto& c : cases) {
        put_dot(c.line, c.offset);
        update();
        const std::string start = std::string("-- KO -- *scratch* --") + c.shown;
        EXPECT_EQ(row(23), start + std::string(80 - start.size(), '-')) << c.line;
    }
    dstr_set(&current_buffer()->file_name, "/tmp/x");
    fill({});
    update();
    EXPECT_EQ(row(23).substr(0, 50), "-- KO -- *scratch* -- File: /tmp/x -- L1 C1 100% -");
}

// The numbers follow edits made in either window, the other window's too.
TEST_F(RedisplayTest, PositionsFollowEditsInEveryWindow) {
    fill({"a", "b", "c", "d", "e", "f"});
    display.mode_line_position = 1;
    split_window(FALSE, 1);
    put_dot(4, 1);
    run("C-X N");
    put_dot(1, 0);
    update();
    EXPECT_NE(row(11).find(" L5 C2 66% "), std::string::npos) << row(11);
    EXPECT_NE(row(23).find(" L2 C1 16% "), std::string::npos) << row(23);
    run("x RET RET");
    EXPECT_NE(row(11).find(" L7 C2 75% "), std::string::npos) << row(11);
    EXPECT_NE(row(23).find(" L4 C1 37% "), std::string::npos) << row(23);
    // The invariants count the lines afresh and compare what each mode line shows.
    for (const char* keys : {"C-A C-P C-K C-K C-K C-K", "M->", "C-X U C-X U", "C-X N C-P C-K",
                             "C-Y C-Y", "C-X N M-< C-K C-K", "C-X U", "C-X 1 C-X R"}) {
        run(keys);
        EXPECT_EQ(editor_invariant_violation(), "") << keys;
    }
}

// UTF-8 text on the screen: what a person sees of each kind of line.
class Utf8RedisplayTest : public RedisplayTest {
protected:
    void SetUp() override {
        RedisplayTest::SetUp();
        text_encoding.utf8 = true;
    }
};

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST_F(Utf8RedisplayTest, EachKindOfTextInItsCells) {
    const std::string a78(78, 'a');
    const struct {
        std::string line;
        std::string shown;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\u00e9 na\u00efve r\u00e9sum\u00e9", "caf\u00e9 na\u00efve r\u00e9sum\u00e9"},
        {"\u65e5\u672c\u8a9e|", "\u65e5\u672c\u8a9e|"},
        {"a\U0001F600b", "a\U0001F600b"},
        {"\u0416\u0436|\U00020001|", "\u0416\u0436|\U00020001|"},
        // Marks are drawn in the cell of the character before them; alone, over a blank.
        {"e\u0301x", "e\u0301x"},
        {"\u0301a", " \u0301a"},
        {"\u65e5\u0301|", "\u65e5\u0301|"},
        // Only a character shown as itself takes them: after a control's picture, a tab or a
        // byte's glyph they have a cell of their own, as after nothing.
        {"\x01\u0301\u0302|", "^A \u0301\u0302|"},
        {"\t\u0301|", "         \u0301|"},
        {"a\xff\u0301|", "a\xff \u0301|"},
        {"\x01\u200b|", "^A |"},
        // Bytes that are not UTF-8 keep one cell each, shown as the bytes they are.
        {"a\xff"
         "b\xc3",
         "a\xff"
         "b\xc3"},
        {"\xed\xa0\x80|", "\xed\xa0\x80|"},
        {"\xf4\x90\x80\x80|", "\xf4\x90\x80\x80|"},
        {"\xc0\xaf|", "\xc0\xaf|"},
        // Controls the terminal would act on never reach it.
        {"\xc2\x85x\u2028y", "\uFFFDx\uFFFDy"},
        {"a\u200b\u202e\ufe0fb", "ab"},
        {"\t\u00e9", "        \u00e9"},
        // Wide characters at the right edge: whole, or a '$' in place of the one that crosses.
        {a78 + "\u65e5", a78 + "\u65e5"},
        {a78 + "\u65e5b", a78 + " $"},
        {a78 + "a\u65e5", a78 + "a$"},
        {a78 + "\u00e9\u00e9\u00e9", a78 + "\u00e9$"},
    };
    for (const auto& c : cases) {
        fill({c.line});
        update();
        EXPECT_EQ(row(0), c.shown) << testing::PrintToString(c.line);
    }
}

// A byte that is no part of a valid character keeps its cell, marked as such; in the PC
// encoding every byte is a character.
TEST_F(Utf8RedisplayTest, InvalidBytesAreMarked) {
    // A sequence cut short or not allowed is marked byte by byte: \xe6\x97 begins a three-byte
    // character that '|' breaks off, so both bytes get a marked cell. A combining mark after such
    // a byte has its own, unmarked cell.
    const struct {
        std::string line;
        std::string marked;  // one letter a cell: i for a marked byte
    } cases[] = {
        {"caf\xe9 x", "...i.."}, {"caf\u00e9 x", "......"}, {"\xed\xa0\x80|", "iii."},
        {"\xe6\x97|", "ii."},    {"\xff\u0301x", "i.."},
    };
    for (const auto& c : cases) {
        fill({c.line});
        update();
        std::string marked;
        for (size_t col = 0; col < c.marked.size(); ++col)
            marked += host.cell_at(0, static_cast<int>(col)).kind == CellKind::INVALID ? 'i' : '.';
        EXPECT_EQ(marked, c.marked) << testing::PrintToString(c.line);
    }
    buffer_rename(current_buffer(), "caf\xe9");
    update();
    EXPECT_EQ(host.cell_at(23, 12).kind, CellKind::INVALID) << row(23);
    text_encoding.utf8 = false;
    fill({"caf\xe9"});
    update();
    EXPECT_EQ(host.cell_at(0, 3).kind, CellKind::BYTE);
}

TEST_F(Utf8RedisplayTest, CursorOnTheFirstCellOfTheCharacterAtDot) {
    // Offsets are bytes and columns are cells: in "a\U0001F600b" the middle character is 4 bytes
    // and 2 cells wide, so offset 5 is column 3. A combining mark that shares a cell adds bytes
    // but no column.
    const struct {
        std::string line;
        int offset;
        int col;
    } cases[] = {
        {"\u65e5\u672c\u8a9e", 3, 2}, {"\u65e5\u672c\u8a9e", 9, 6}, {"caf\u00e9 x", 6, 5},
        {"e\u0301\u0302x", 5, 1},     {"\xff\xfe|", 2, 2},          {"a\U0001F600b", 5, 3},
        {"\x01\u0301|", 3, 3},        {"\t\u0301|", 3, 9},          {"\xff\u0301|", 3, 2},
    };
    for (const auto& c : cases) {
        fill({c.line});
        put_dot(0, c.offset);
        update();
        EXPECT_EQ(host.cursor_col(), c.col) << testing::PrintToString(c.line) << " " << c.offset;
    }
}

TEST_F(Utf8RedisplayTest, WideCharactersAcrossTheScrollBoundary) {
    const std::string wide = "\u65e5";
    // The window scrolls to column 16, the first cell of a character, or inside one.
    fill({repeat(wide, 100), "a" + repeat(wide, 100)});
    // Each character is 3 bytes and 2 cells, so character 45 is at column 90. In the upper row '$'
    // covers the first half of a character and the other half is left blank; the lower row,
    // shifted by the "a", starts on a second half, which '$' takes alone.
    put_dot(0, 45 * 3);
    update();
    ASSERT_EQ(current_window()->left_col, 16);
    EXPECT_EQ(host.cursor_col(), 90 - 16);
    EXPECT_EQ(row(0), "$ " + repeat(wide, 38) + " $");
    EXPECT_EQ(row(1), "$" + repeat(wide, 39) + "$");
    // Column 95 would be the last cell with the window at 16, with room for half the character, so
    // the window goes on to 32 and the cursor to 63.
    put_dot(1, 1 + 47 * 3);
    update();
    EXPECT_EQ(host.cursor_col(), 1 + 94 - 32) << "scrolled on so that all of it shows";
}

TEST_F(Utf8RedisplayTest, ALineOfMarksKeepsACellOfItsOwn) {
    // These 32000 bytes add up to a single cell: six marks are shown over a blank, and the column
    // of dot still comes out as 1.
    const std::string marks = repeat("\xcc\x81", 16000);
    fill({marks + "x", "y"});
    put_dot(0, static_cast<int>(marks.size()));
    update();
    EXPECT_EQ(row(0), " " + repeat("\xcc\x81", 6) + "x") << "as many marks as a cell holds";
    EXPECT_EQ(host.cursor_col(), 1);
    EXPECT_EQ(row(1), "y");
}

TEST_F(Utf8RedisplayTest, ModeLineWithUtf8Names) {
    buffer_rename(current_buffer(), "\u65e5\u672c.txt");
    dstr_set(&current_buffer()->file_name, "/tmp/caf\u00e9");
    windows_set_flag(WIN_MODE);
    update();
    const std::string start = "-- KO -- \u65e5\u672c.txt -- File: /tmp/caf\u00e9 ";
    // 37 is the width in cells; start.size() is 40, as two wide characters and an accented one
    // take 3 more bytes than cells.
    EXPECT_EQ(row(23), start + std::string(80 - 37, '-'));
    // A control is a byte's glyph there, and a mark after it has a cell of its own.
    buffer_rename(current_buffer(), "a\x01\u0301b");
    update();
    EXPECT_EQ(row(23).substr(0, 16), "-- KO -- a\x01 \u0301b ");
    buffer_rename(current_buffer(), (std::string(70, 'n') + repeat("\u65e5", 10)).c_str());
    update();
    EXPECT_EQ(row(23), "-- KO -- " + std::string(70, 'n') + "$");
}

TEST_F(RedisplayTest, PcTextStaysOneCellABytes) {
    fill({"caf\xc3\xa9 \xe6\x97\xa5"});
    put_dot(0, 9);
    update();
    EXPECT_EQ(row(0), "caf\xc3\xa9 \xe6\x97\xa5");
    EXPECT_EQ(host.cursor_col(), 9);
}

}  // namespace
}  // namespace ko

namespace ko {
namespace {

// Has no fixture, so it does the start-up itself, with the host in place before the editor starts.
// At the end the editor is reset before the host is taken away, and both happen before `tiny`, a
// local, goes out of scope.
TEST(TinyTerminal, StillHasAWindowAndAModeLine) {
    FakeHost tiny(1, 5);
    set_host(&tiny);
    editor_reset();
    char name[] = "ko";
    char* argv[] = {name, nullptr};
    editor_startup(1, argv);
    tiny.keys("a b c d e f g");
    while (tiny.keys_left()) command_loop_step();
    EXPECT_EQ(current_window()->rows, 1);
    editor_reset();
    set_host(nullptr);
}

}  // namespace
}  // namespace ko
