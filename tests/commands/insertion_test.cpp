/*
 * Runs the commands that insert, break, transpose and delete text on small buffers, then checks
 * the text, dot and kill buffer. A test fills the buffer, places dot, and either sends a key
 * script or calls the command directly. Offsets count bytes, and the expected text is the buffer's
 * lines joined by newlines. Overstrike, tab stops and UTF-8 change what the same keys do, so they
 * are set before the keys run.
 */
#include "commands/insertion.h"

#include "base/result.h"
#include "base/utf8.h"
#include "commands/window_commands.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/indent.h"
#include "text/region.h"
#include "text/register.h"
#include "text/window.h"

namespace ko {
namespace {

class InsertionTest : public StartedEditorTest {
protected:
    std::string kill_text() {
        const REGISTER& r = register_at(0);
        return std::string(reinterpret_cast<const char*>(r.data), r.used);
    }
    void overstrike(bool on) { edit_settings.overstrike = on ? 1 : 0; }
};

// Tab stops of 0 insert a tab character; a positive value inserts spaces up to its next multiple.
// From column 5 with stops of 4, one Tab adds 3 spaces to reach 8, and a second adds 4 to reach
// 12.
TEST_F(InsertionTest, TabInsertsTabsOrSpacesToTheNextStops) {
    struct Case {
        int tab_stops;
        const char* keys;
        std::string expected;
    } cases[] = {
        {0, "TAB", "abcde\t"},  {0, "C-U 2 TAB", "abcde\t\t"},
        {4, "TAB", "abcde   "}, {4, "C-U 2 TAB", "abcde       "},
        {3, "TAB", "abcde "},
    };
    for (const Case& c : cases) {
        fill({"abcde"});
        current_buffer()->tab_stops = static_cast<int16_t>(c.tab_stops);
        put_dot(0, 5);
        run(c.keys);
        EXPECT_EQ(text(), c.expected) << c.tab_stops << " " << c.keys;
    }
}

TEST_F(InsertionTest, TabRefusals) {
    fill({"abc"});
    put_dot(0, 1);
    EXPECT_EQ(tab(TRUE, 0), FALSE);
    overstrike(true);
    EXPECT_EQ(tab(FALSE, 1), FALSE);
    overstrike(false);
    current_buffer()->tab_stops = -4;
    EXPECT_EQ(tab(FALSE, 1), FALSE);
    EXPECT_EQ(text(), "abc");
}

// A tab is used when it does not pass the target: from 5 to 17, tabs reach 8 and 16 and one space
// finishes, while 7 takes two spaces. A target behind dot inserts nothing.
TEST_F(InsertionTest, IndentToColumn) {
    struct Case {
        int tab_stops;
        int column;
        std::string inserted;
    } cases[] = {
        {0, 7, "  "}, {0, 17, "\t\t "}, {0, 8, "\t"}, {0, 3, ""}, {4, 17, std::string(12, ' ')},
    };
    for (const Case& c : cases) {
        fill({"12345"});
        current_buffer()->tab_stops = static_cast<int16_t>(c.tab_stops);
        put_dot(0, 5);
        EXPECT_EQ(indent_to_column(c.column), TRUE);
        EXPECT_EQ(text(), "12345" + c.inserted) << c.column;
        EXPECT_EQ(indentation_length(5, c.column), static_cast<int>(c.inserted.size()));
    }
}

// A tab in the text counts as 8 columns even with tab stops of 4, so the indentation is 8 + 3 = 11
// columns wide and is copied as 11 spaces.
TEST_F(InsertionTest, NewlineAndIndentCopiesTheIndentation) {
    struct Case {
        int tab_stops;
        std::string indentation;
    } cases[] = {{0, "\t   "}, {4, std::string(11, ' ')}};
    for (const Case& c : cases) {
        fill({"\t   body text"});
        current_buffer()->tab_stops = static_cast<int16_t>(c.tab_stops);
        put_dot(0, 8);
        run("C-U 2 C-J");
        EXPECT_EQ(text(), "\t   body\n" + c.indentation + "\n" + c.indentation + " text");
    }
    EXPECT_EQ(newline_and_indent(TRUE, 0), FALSE);
}

TEST_F(InsertionTest, Newline) {
    run_scenarios({
        {{"abcd"}, {0, 2}, "RET", "ab\ncd", {1, 0}},
        {{"ab", "", "cd"}, {0, 2}, "RET", "ab\n\ncd", {1, 0}},  // into the empty line
        {{"ab", "", "cd"}, {0, 2}, "C-U 2 RET", "ab\n\n\ncd", {2, 0}},
        {{"ab"}, {0, 2}, "RET", "ab", {1, 0}},  // the end of the buffer
        {{"ab"}, {0, 2}, "C-U 3 RET", "ab\n\n", {3, 0}},
    });
    EXPECT_EQ(newline(FALSE, 0), FALSE);
}

// Dot moves past the pair after a swap, so a count carries one character along: from a|bcd, two
// swaps give ba|cd and then bca|d. At the start of a line nothing is swapped.
TEST_F(InsertionTest, TransposeCharacters) {
    run_scenarios({
        {{"abcd"}, {0, 1}, "C-T", "bacd", {0, 2}},
        {{"abcd"}, {0, 4}, "C-T", "abdc", {0, 4}},  // at the end, the two before dot
        {{"abcd"}, {0, 1}, "C-U 2 C-T", "bcad", {0, 3}},
        {{"abcd"}, {0, 3}, "C-U 5 C-T", "abdc", {0, 4}},  // stops once it meets the end
        {{"abcd", "ef"}, {1, 0}, "C-T", "abcd\nef", {1, 0}},
        {{"a"}, {0, 1}, "C-T", "a", {0, 1}},
        {{""}, {0, 0}, "C-T", "", {0, 0}},
    });
    // Overstrike does not eat the text after the pair; undo takes the swap back in one step.
    fill({"abcd"});
    put_dot(0, 2);
    overstrike(true);
    run("C-T");
    overstrike(false);
    EXPECT_EQ(text(), "acbd");
    run("C-X U");
    EXPECT_EQ(text(), "abcd");
}

// The three characters take 1, 3 and 3 bytes, so dot lands at 3 + 1 = 4 after the first swap, and
// 7 is the end of the line. The accent must travel with its e.
TEST_F(InsertionTest, TransposeCharactersKeepsUtf8CharactersWhole) {
    text_encoding.utf8 = true;
    fill(
        {"a\xE6\x97\xA5"
         "e\xCC\x81"});  // a, a CJK character, e with a combining acute
    put_dot(0, 1);
    run("C-T");
    EXPECT_EQ(text(),
              "\xE6\x97\xA5"
              "ae\xCC\x81");
    EXPECT_EQ(dot(), std::make_pair(0, 4));
    put_dot(0, 7);
    run("C-T");
    EXPECT_EQ(text(),
              "\xE6\x97\xA5"
              "e\xCC\x81"
              "a");
}

TEST_F(InsertionTest, NewlineInOverstrikeMovesDownThenBreaks) {
    fill({"abc", "def"});
    put_dot(0, 1);
    overstrike(true);
    // The first two move down, to def and then to the end of the buffer; the third adds an empty
    // line there.
    run("C-U 3 RET");
    overstrike(false);
    EXPECT_EQ(text(), "abc\ndef\n");
    EXPECT_EQ(current_window()->dot.line, current_buffer()->header);
}

TEST_F(InsertionTest, OpenLineLeavesDotBeforeTheBreaks) {
    fill({"abcd"});
    put_dot(0, 2);
    run("C-U 3 C-O");
    EXPECT_EQ(text(), "ab\n\n\ncd");
    EXPECT_EQ(dot(), std::make_pair(0, 2));
    EXPECT_EQ(open_line(TRUE, 0), FALSE);
}

TEST_F(InsertionTest, QuoteInsertsTheRawKey) {
    struct Case {
        const char* keys;
        std::string expected;
    } cases[] = {
        {"C-Q LFD", "a\nb"},
        {"C-Q RET", "a\rb"},
        {"C-U 3 C-Q C-G",
         "a\x07\x07\x07"
         "b"},
        {"C-^ TAB", "a\tb"},
        {"C-U 0 C-Q x", "ab"},  // the key is read whatever the count
    };
    for (const Case& c : cases) {
        fill({"ab"});
        put_dot(0, 1);
        run(c.keys);
        EXPECT_EQ(text(), c.expected) << c.keys;
    }
}

TEST_F(InsertionTest, QuotedOverstrikeKeepsOtherPositionsInTheLine) {
    fill({"abcdef"});
    split_window(FALSE, 1);
    WINDOW* other = windows.window_list->next;
    other->dot = {line_at(0), 6};
    current_buffer()->marks[1] = {line_at(0), 5};
    put_dot(0, 4);
    overstrike(true);
    // Four x replace ef and add two more, so the line grows from 6 to 8 bytes. The other window's
    // dot and the mark must not end up beyond that.
    run("C-U 4 C-Q x");
    overstrike(false);
    EXPECT_EQ(text(), "abcdxxxx");
    EXPECT_EQ(other->dot.line, line_at(0));
    EXPECT_LE(other->dot.offset, 8);
    EXPECT_LE(current_buffer()->marks[1].offset, 8);
}

// A line break counts as one character: three from before c take c, the break and d. A negative
// count deletes backwards.
TEST_F(InsertionTest, DeleteCharacters) {
    struct Case {
        std::pair<int, int> at;
        const char* keys;
        std::string expected;
        std::pair<int, int> dot;
    } cases[] = {
        {{0, 1}, "C-D", "ac\ndef", {0, 1}},        {{0, 3}, "C-D", "abcdef", {0, 3}},
        {{0, 2}, "C-U 3 C-D", "abef", {0, 2}},     {{1, 1}, "C-H", "abc\nef", {1, 0}},
        {{1, 0}, "BS", "abcdef", {0, 3}},          {{1, 1}, "C-U -2 C-D", "abcef", {0, 3}},
        {{0, 2}, "C-U 5 C-H", "abc\ndef", {0, 0}},  // moves back, deletes nothing
    };
    for (const Case& c : cases) {
        fill({"abc", "def"});
        put_dot(c.at.first, c.at.second);
        run(c.keys);
        EXPECT_EQ(text(), c.expected) << c.keys;
        EXPECT_EQ(dot(), c.dot) << c.keys;
    }
}

// Without an argument the deleted text is not saved. With one, the first deletion replaces old
// with c, and the next in a row appends de.
TEST_F(InsertionTest, DeletingWithAnArgumentAccumulatesInTheKillBuffer) {
    fill({"abcdef"});
    register_clear(0);
    register_append(0, reinterpret_cast<const uint8_t*>("old"), 3);
    put_dot(0, 1);
    run("C-D");
    EXPECT_EQ(kill_text(), "old");
    run("C-U 1 C-D C-U 2 C-D");
    EXPECT_EQ(kill_text(), "cde");
    run("C-E C-U 1 C-H");
    EXPECT_EQ(kill_text(), "f") << "a motion in between starts a new kill";
    EXPECT_EQ(text(), "a");
}

TEST_F(InsertionTest, OverstrikeBackspaceOnlyMoves) {
    fill({"abc"});
    put_dot(0, 3);
    overstrike(true);
    run("C-U 2 C-H");
    overstrike(false);
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(dot(), std::make_pair(0, 1));
}

// A length of 40000 is past 32767, the most a signed 16-bit integer holds, so joining, breaking
// and indenting must all use wider ones.
TEST_F(InsertionTest, LinesGrowPastSixteenBitLengths) {
    const std::string long_line(40000, 'x');
    fill({long_line, "123456"});
    put_dot(0, static_cast<int>(long_line.size()));
    run("C-D");
    EXPECT_EQ(text(), long_line + "123456");
    run("RET");
    put_dot(1, 0);
    run("C-H");
    EXPECT_EQ(text(), long_line + "123456");
    EXPECT_EQ(dot(), std::make_pair(0, 40000));

    put_dot(0, 2);
    EXPECT_EQ(indent_to_column(20), TRUE);
    // From column 2, two tabs reach 16 and four spaces reach 20, which makes 6 more characters.
    EXPECT_EQ(line_at(0)->used, 40006 + 6);

    fill({"\t\t\t\t" + long_line});
    current_buffer()->tab_stops = 4;
    // Offset 8 is after four tabs and four x. The tabs are worth 32 columns, hence 32 spaces on
    // the new line.
    put_dot(0, 8);
    run("C-J");
    EXPECT_EQ(text(), "\t\t\t\t" + long_line.substr(0, 4) + "\n" + std::string(32, ' ') +
                          long_line.substr(4));
}

}  // namespace
}  // namespace ko
