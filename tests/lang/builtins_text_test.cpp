// The builtins of the text at dot and of patterns, through assembled snippets.
#include <string>

#include "base/result.h"
#include "base/utf8.h"
#include "lang/vm.h"
#include "support/tarn_test.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"
#include "text/window.h"

namespace ko {
namespace {

// Calls single builtins through call_builtin and compares the text it returns: a string in its
// quotes, a number, TRUE, FALSE or VOID, or "aborted: " with the message. Arguments are written as
// assembler operands, so a string carries its own escaped quotes. Calls in one test share dot, the
// mark, the last match, the character classes and the settings, so the order of calls is part of
// what is tested.
class TextBuiltinTest : public TarnTest {
protected:
    // Writes slot 0 of the current buffer's marks directly and leaves dot where it is. Line and
    // offset count from 0, as for put_dot.
    void put_mark(int line, int offset) { current_buffer()->marks[0] = {line_at(line), offset}; }
};

TEST_F(TextBuiltinTest, InsertText) {
    fill({"ab"});
    put_dot(0, 1);
    // Numbers and bools are joined as their text, and the \n splits the line. Dot ends after the
    // '>' on the second line, at (1, 1).
    EXPECT_EQ(call_builtin("insert-text", {"\"<\"", "-7", "TRUE", "\"\\n>\""}), "VOID");
    EXPECT_EQ(text(), "a<-7TRUE\n>b");
    EXPECT_EQ(dot(), std::make_pair(1, 1));
    // Overstrike does not make inserted text overwrite.
    edit_settings.overstrike = 1;
    EXPECT_EQ(call_builtin("insert-text", {"\"12\""}), "VOID");
    // Had the 12 overwritten, it would have replaced the b after dot.
    EXPECT_EQ(text(), "a<-7TRUE\n>12b");
    EXPECT_EQ(edit_settings.overstrike, 1);
    // A joined text is cut at the text buffer's size.
    fill({""});
    // Two texts of 200 characters ask for 400, so the cut shows only while TEXT_BUFFER_SIZE is at
    // most 400.
    const std::string long_text = "\"" + std::string(200, 'x') + "\"";
    EXPECT_EQ(call_builtin("insert-text", {long_text, long_text}), "VOID");
    EXPECT_EQ(text(), std::string(TEXT_BUFFER_SIZE - 1, 'x'));
    // Lines grow past sixteen-bit lengths.
    fill({std::string(40000, 'a')});
    // 40000 is above 32767, the largest signed sixteen-bit number, so a length kept in such a type
    // would turn negative.
    EXPECT_EQ(call_builtin("insert-text", {"\"b\""}), "VOID");
    EXPECT_EQ(current_buffer()->header->next->used, 40001);
}

TEST_F(TextBuiltinTest, ColumnsAndLines) {
    // The TAB fills columns 2 to 8, so b stands at 9, c at 10 and the line's end at 11. That end
    // is where 1000 stops.
    fill({"a\tbc", "two", "three"});
    expect_calls({
        {"current-column", {}, "1"},
        {"current-column", {"9"}, "9"},  // before b, right of the TAB
        {"current-column", {"5"}, "2"},  // inside the TAB: on it
        {"current-column", {"1000"}, "11"},
        {"current-column", {"1"}, "1"},
        {"current-column", {"-3"}, "1"},
        {"forward-line", {"2"}, "TRUE"},
        {"forward-line", {"-1"}, "TRUE"},
    });
    EXPECT_EQ(dot(), std::make_pair(1, 0));
    EXPECT_EQ(call_builtin("forward-line", {"-5"}), "FALSE");
    EXPECT_EQ(dot(), std::make_pair(0, 0));
    EXPECT_EQ(call_builtin("forward-line", {"-1"}), "FALSE");
    EXPECT_EQ(dot(), std::make_pair(0, 0));
    // 65539 is 65536 + 3, and only its low sixteen bits count. Three steps from the first of three
    // lines reach the buffer's end, which still gives TRUE.
    EXPECT_EQ(call_builtin("forward-line", {"65539"}), "TRUE");  // 3: onto the end
    EXPECT_EQ(call_builtin("EoB"), "TRUE");
    EXPECT_EQ(call_builtin("forward-line", {"1"}), "FALSE");

    // to-col counts from 1 and indents with TABs where it can, returning its argument.
    fill({"x"});
    put_dot(0, 1);
    EXPECT_EQ(call_builtin("to-col", {"9"}), "9");
    EXPECT_EQ(text(), "x\t");
    EXPECT_EQ(call_builtin("to-col", {"11"}), "11");
    EXPECT_EQ(text(), "x\t  ");
    // 1, -4 and 0 are left of dot, which stands at column 11. 40000 is right of it and adds
    // nothing either. All four are returned unchanged.
    for (const char* n : {"1", "-4", "0", "40000"}) EXPECT_EQ(call_builtin("to-col", {n}), n);
    EXPECT_EQ(text(), "x\t  ");
    // The width is the buffer's own. With 4 the same column 9 is reached by eight spaces and no
    // TAB.
    current_buffer()->tab_stops = 4;
    fill({""});
    EXPECT_EQ(call_builtin("to-col", {"9"}), "9");
    EXPECT_EQ(text(), "        ");
}

TEST_F(TextBuiltinTest, CharacterAtDot) {
    fill({"a\tb", ""});
    EXPECT_EQ(call_builtin("isspace"), "FALSE");
    EXPECT_EQ(call_builtin("EoB"), "FALSE");
    put_dot(0, 1);
    EXPECT_EQ(call_builtin("isspace"), "TRUE");
    // The accumulator holds the class bit itself, not 1, so code that tests a bool must take any
    // nonzero payload as true.
    EXPECT_EQ(vm.acc.payload, CC_SPACE);
    // Offset 3 is the end of the line, which does not count as a space. Neither does the buffer's
    // end below.
    put_dot(0, 3);
    EXPECT_EQ(call_builtin("isspace"), "FALSE");
    put_dot(2, 0);
    EXPECT_EQ(call_builtin("isspace"), "FALSE");
    EXPECT_EQ(call_builtin("EoB"), "TRUE");
}

TEST_F(TextBuiltinTest, DotAndMark) {
    fill({"abcdef", "xy", "z"});
    put_dot(0, 4);
    // Both calls must come before the first put_mark, while the buffer has no mark.
    EXPECT_EQ(call_builtin("compare-dot-and-mark"), "aborted: No mark set in this window");
    EXPECT_EQ(call_builtin("region-stats", {"BLOB"}), "aborted: No mark set in this window");
    // With dot at (0, 4), 1 stands for a mark on dot's own line and 2 for one on a later line.
    const struct {
        int line, offset;
        const char* how;
    } marks[] = {{0, 1, "1"}, {1, 1, "2"}, {0, 0, "1"}, {2, 0, "2"}};
    for (const auto& m : marks) {
        put_mark(m.line, m.offset);
        EXPECT_EQ(call_builtin("compare-dot-and-mark"), m.how) << m.line << " " << m.offset;
    }
    put_dot(1, 1);
    // The mark's offset 4 is greater than dot's 1, but its line is earlier, and the line decides:
    // 3.
    put_mark(0, 4);
    EXPECT_EQ(call_builtin("compare-dot-and-mark"), "3");

    // Dot (0, 4), mark (1, 1): a rectangle of columns 2 to 4 on two lines, 4 characters.
    put_dot(0, 4);
    put_mark(1, 1);
    ASSERT_EQ(call_builtin("region-stats", {"BLOB"}), "VOID");
    // The first byte is the order, 2, as dot's line comes before the mark's. Then follow 2, 3 and
    // 2 in two bytes each, low byte first, and 4 in four bytes. The 4 characters are e, f, the
    // line's end and x.
    const uint8_t expected[11] = {2, 2, 0, 3, 0, 2, 0, 4, 0, 0, 0};
    const uint8_t* record = snippet_globals();
    for (int i = 0; i < 11; ++i) EXPECT_EQ(record[i], expected[i]) << "byte " << i;
    EXPECT_EQ(record[11], 0);  // nothing past the record
}

TEST_F(TextBuiltinTest, WordCharacters) {
    fill({"foo-bar baz"});
    // A leading w makes the characters after it word characters, so M-F runs over the '-' to
    // offset 7.
    EXPECT_EQ(call_builtin("modify-syntax-entry", {"\"w-\""}), "\"w-\"");
    run("M-F");
    EXPECT_EQ(dot(), std::make_pair(0, 7));
    // The pattern's \w uses the same classes as word movement, so it takes all of a-b.
    EXPECT_EQ(call_builtin("RE-string", {R"("\\w*")", "\"a-b\""}), "TRUE");
    EXPECT_EQ(call_builtin("get-matched", {"\"&\""}), "\"a-b\"");
    // A leading letter other than w or W changes nothing: '-' stays a word character and '+' does
    // not become one. The W below takes '-' out again.
    EXPECT_EQ(call_builtin("modify-syntax-entry", {"\"x-+\""}), "\"x-+\"");
    EXPECT_TRUE(char_class('-') & CC_WORD);
    EXPECT_FALSE(char_class('+') & CC_WORD);
    EXPECT_EQ(call_builtin("modify-syntax-entry", {"\"W-\""}), "\"W-\"");
    put_dot(0, 0);
    run("M-F");
    EXPECT_EQ(dot(), std::make_pair(0, 3));
    EXPECT_EQ(call_builtin("modify-syntax-entry", {"\"\""}),
              "aborted: PGM ABORT: invalid string format");
}

TEST_F(TextBuiltinTest, Patterns) {
    // This has to come before the first match of the test, which would give get-matched something
    // to expand.
    EXPECT_EQ(call_builtin("get-matched", {"\"&\""}), "aborted: PGM ABORT: get-matched failed.");
    fill({"hello world"});
    // Dot is before the w of world, so "hello" fails although the line contains it. In the third
    // pattern group 1 is "wo" and & is "wor", while \9 names no group and expands to nothing. A
    // failed match also discards the one before it, so the next get-matched aborts.
    put_dot(0, 6);
    expect_calls({
        // The pattern is the joined arguments, matched at dot.
        {"looking-at", {"\"wor\"", "\"ld\""}, "TRUE"},
        {"looking-at", {"\"hello\""}, "FALSE"},
        {"looking-at", {R"("\\(w.\\)r")"}, "TRUE"},
        {"get-matched", {R"("[\\1|&|\\9]")"}, "\"[wo|wor|]\""},
        {"RE-string", {"\"a*b\"", "\"aaab\""}, "TRUE"},
        {"get-matched", {"\"&\""}, "\"aaab\""},       // the last match is RE-string's
        {"RE-string", {"\"b\"", "\"ab\""}, "FALSE"},  // only at the start
        {"get-matched", {"\"&\""}, "aborted: PGM ABORT: get-matched failed."},
        {"looking-at", {R"("\\(")"}, "aborted: Unmatched \\(: \\("},
        {"RE-string", {"\"*a\"", "\"a\""}, "aborted: Empty closure: *a"},
    });
    // An expansion is cut at the text buffer's size.
    fill({std::string(400, 'q')});
    // The match itself may be longer than the buffer: q* takes all 400 characters, and only the
    // text made from it is cut.
    EXPECT_EQ(call_builtin("looking-at", {"\"q*\""}), "TRUE");
    EXPECT_EQ(call_builtin("get-matched", {"\"&\""}),
              "\"" + std::string(TEXT_BUFFER_SIZE - 1, 'q') + "\"");
}

TEST_F(TextBuiltinTest, CurrentLineFindTextAndCase) {
    fill({"first line", std::string(400, 'l')});
    // The whole line is returned wherever dot stands in it.
    put_dot(0, 3);
    EXPECT_EQ(call_builtin("current-line"), "\"first line\"");
    put_dot(1, 0);
    EXPECT_EQ(call_builtin("current-line"), "\"" + std::string(TEXT_BUFFER_SIZE - 1, 'l') + "\"");
    run("M->");
    EXPECT_EQ(call_builtin("current-line"), "\"\"");
    // Positions count from 0. In "abcabc" a start of -2 means 4, and -100, before the text, is
    // taken as 0. A start of 7 is past the end of "abc" and finds nothing.
    expect_calls({
        {"find-text", {"\"abcabc\"", "\"bc\""}, "1"},
        {"find-text", {"\"abcabc\"", "\"bc\"", "2"}, "4"},
        {"find-text", {"\"abcabc\"", "\"bc\"", "-2"}, "4"},  // from the end, as substring
        {"find-text", {"\"abcabc\"", "\"bc\"", "-100"}, "1"},
        {"find-text", {"\"abcabc\"", "\"x\""}, "-1"},
        {"find-text", {"\"abc\"", "\"\"", "3"}, "3"},
        {"find-text", {"\"abc\"", "\"a\"", "7"}, "-1"},
        {"find-text", {"\"\"", "\"\""}, "0"},
        {"upper-case", {"\"mIxed 1-z\""}, "\"MIXED 1-Z\""},
        {"lower-case", {"\"mIxed 1-Z\""}, "\"mixed 1-z\""},
    });
    // Letters beyond ASCII change in UTF-8 as the case commands change them; in the PC encoding
    // every byte beyond ASCII is its own case.
    const struct {
        bool utf8;
        const char* name;
        const char* text;
        const char* outcome;
    } cases[] = {
        {true, "upper-case", R"("\xC3\xA9t\xC3\xA9 \xCE\xB1")", "\"\xC3\x89T\xC3\x89 \xCE\x91\""},
        {true, "lower-case", R"("\xC3\x89T\xC3\x89 \xCE\x91")", "\"\xC3\xA9t\xC3\xA9 \xCE\xB1\""},
        {true, "upper-case", R"("\xE2\x82\xAC\xC3")", "\"\xE2\x82\xAC\xC3\""},
        {false, "upper-case", R"("\xC3\xA9t")", "\"\xC3\xA9T\""},
    };
    for (const auto& c : cases) {
        // The encoding is global, so it must be set before each row's call.
        text_encoding.utf8 = c.utf8;
        EXPECT_EQ(call_builtin(c.name, {c.text}), c.outcome) << c.text;
    }
}

}  // namespace
}  // namespace ko
