// The pattern commands and the operations the builtins use, on buffers.
#include "commands/regex_search.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "commands/search.h"
#include "core/command_table.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

using namespace std::string_literals;
using Position = std::pair<int, int>;

// The wording stays plural for a count of 1, and the leading blank is part of the message.
std::string replaced_message(int count) {
    std::string text = " ";
    text += std::to_string(count);
    text += " Strings Replaced";
    return text;
}

class RegexSearchTest : public StartedEditorTest {
protected:
    void put_dot(Position p) { EditorTest::put_dot(p.first, p.second); }
};

TEST_F(RegexSearchTest, SearchesInBothDirections) {
    // A forward search leaves dot after the match, a reverse search at its start. When fewer than
    // n matches exist, dot stays at the last one found: four "a" in "a a a" end at offset 5 with
    // FALSE. A count of 0 does not move forwards but acts as 1 backwards. An empty match at dot
    // succeeds without moving, and from the end of a line the forward search goes on with the next
    // line.
    struct Case {
        std::vector<std::string> lines;
        Position from;
        CommandFunction command;
        const char* keys;
        int n;
        int result;
        Position dot;
    };
    const Case cases[] = {
        {{"xabc", "abc"}, {0, 0}, re_search_forward, "^abc RET", 1, TRUE, {1, 3}},
        {{"abcx abc"}, {0, 0}, re_search_forward, "abc$ RET", 1, TRUE, {0, 8}},
        {{"a^b a$b"}, {0, 0}, re_search_forward, "a$b RET", 1, TRUE, {0, 7}},
        {{"xb"}, {0, 0}, re_search_forward, "b* RET", 1, TRUE, {0, 0}},
        {{"ab", "xy"}, {0, 2}, re_search_forward, "b* RET", 1, TRUE, {1, 0}},
        {{"other there the"}, {0, 0}, re_search_forward, "\\<the\\> RET", 1, TRUE, {0, 15}},
        {{"foobar bar"}, {0, 3}, re_search_forward, "\\<bar RET", 1, TRUE, {0, 10}},
        {{"a a a"}, {0, 0}, re_search_forward, "a RET", 3, TRUE, {0, 5}},
        {{"a a a"}, {0, 0}, re_search_forward, "a RET", 4, FALSE, {0, 5}},
        {{"a a"}, {0, 0}, re_search_forward, "a RET", 0, TRUE, {0, 0}},
        {{"", "x"}, {0, 0}, re_search_forward, "^$ RET", 1, TRUE, {0, 0}},
        {{"ab"}, {1, 0}, re_search_forward, "a RET", 1, FALSE, {1, 0}},
        {{"ab", "cd"}, {0, 0}, re_search_forward, "b.c RET", 1, FALSE, {0, 0}},
        {{"abab"}, {0, 4}, re_search_reverse, "ab RET", 2, TRUE, {0, 0}},
        {{"abab"}, {0, 4}, re_search_reverse, "ab RET", 0, TRUE, {0, 2}},
        {{"abab"}, {0, 4}, re_search_reverse, "ab RET", 3, FALSE, {0, 0}},
        {{"abc"}, {0, 1}, re_search_reverse, "abc RET", 1, TRUE, {0, 0}},
        {{"ab", "cd"}, {1, 1}, re_search_reverse, "b RET", 1, TRUE, {0, 1}},
        {{"ab", "b"}, {2, 0}, re_search_reverse, "^b RET", 1, TRUE, {1, 0}},
        {{"ab"}, {1, 0}, re_search_reverse, "$ RET", 1, FALSE, {1, 0}},
        {{"foobar bar"}, {0, 10}, re_search_reverse, "\\<bar RET", 2, FALSE, {0, 7}},
        // Bytes 128-255 are judged by their low seven bits: \xE1 is taken for an a.
        {{"abc\xE1"
          "d\xC1"},
         {0, 0},
         re_search_forward,
         "[^a-z] RET",
         1,
         TRUE,
         {0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys << " n=" << c.n << " on " << c.lines[0]);
        // Starts the editor afresh so that no pattern or message from the case before can affect
        // this one.
        restart();
        fill(c.lines);
        put_dot(c.from);
        EXPECT_EQ(call(c.command, c.keys, c.n), c.result);
        EXPECT_EQ(dot(), c.dot);
        if (c.result == FALSE) {
            EXPECT_EQ(message(), "Not found");
        }
    }
}

TEST_F(RegexSearchTest, BadPatternsAbortBeforeAnyChange) {
    struct Case {
        CommandFunction command;
        const char* keys;
        const char* message;
    };
    const Case cases[] = {
        {re_search_forward, "[abc RET", "Missing ]: [abc"},
        {re_search_reverse, "* RET", "Empty closure: *"},
        {re_query_replace, "\\(a RET", "Unmatched \\(: \\(a"},  // before "New String" is asked
        {re_query_replace, "\\(x\\)* RET", "Illegal closure: \\(x\\)*"},
    };
    // The message is the reason followed by the whole pattern as typed. Compilation comes before
    // any search, so text and dot must be as they were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        fill({"abc (a x"});
        put_dot({0, 1});
        EXPECT_EQ(call(c.command, c.keys), ABORT);
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(text(), "abc (a x");
        EXPECT_EQ(dot(), Position(0, 1));
    }
}

TEST_F(RegexSearchTest, QueryReplaceExpandsTheTemplate) {
    struct Case {
        std::vector<std::string> lines;
        const char* keys;
        std::vector<std::string> text;
        int replaced;
    };
    // The keys are the pattern, the template and the answers to the questions: y replaces, n
    // skips, ! replaces all the rest. In the template & stands for the whole match and \1 for the
    // first group; a group the pattern does not have, such as \3, adds nothing. The quoted C-J in
    // the template breaks the line.
    const Case cases[] = {
        {{"aab"}, "\\(a*\\)b RET [&|\\1] RET !", {"[aab|aa]"}, 1},
        {{"k=v, a=b"}, "\\(\\w\\)=\\(\\w\\) RET \\2=\\1 RET y y", {"v=k, b=a"}, 2},
        {{"ab ab"}, "a\\(b\\) RET <\\1\\3> RET n y", {"ab <b>"}, 1},
        // Empty matches: each is handled once, then the loop moves on a character.
        {{"ab", "c"}, "x* RET - RET !", {"-a-b", "-c"}, 3},
        {{"ab"}, "x* RET - RET n n", {"ab"}, 0},
        {{"one", "two"}, "^ RET > RET !", {">one", ">two"}, 2},
        {{"a,b"}, ", RET C-Q C-J RET y", {"a", "b"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Drops the pattern and other search state that the previous case left behind.
        search = SearchState{};
        fill(c.lines);
        put_dot({0, 0});
        host.clear_console_log();
        // The result is TRUE even when each match is declined; only the count in the message shows
        // that nothing was replaced.
        EXPECT_EQ(call(re_query_replace, c.keys), TRUE);
        std::string expected;
        for (size_t i = 0; i < c.text.size(); ++i) expected += (i ? "\n" : "") + c.text[i];
        EXPECT_EQ(text(), expected);
        EXPECT_EQ(message(), replaced_message(c.replaced));
        // The loop puts dot back where the command began, however far the replacements went.
        EXPECT_EQ(dot(), Position(0, 0));
    }
}

TEST_F(RegexSearchTest, ExpansionThatCannotBeMadeStopsTheLoop) {
    fill({});
    // The zero byte in the first match is the point here: "." matches it, but & would have to copy
    // it into the replacement, which is refused. The line is added with an explicit length because
    // a C string would end at that byte.
    const uint8_t line[] = {'a', 0, 'b', ' ', 'a', 'x', 'b'};
    buffer_append_bytes(line, sizeof line, current_buffer());
    put_dot({0, 0});
    EXPECT_EQ(call(re_query_replace, "a.b RET [&] RET y"), ABORT);
    EXPECT_EQ(message(), "Invalid replace string");
    // Neither match has changed: the failure on the first one ends the command before "axb" is
    // reached.
    EXPECT_EQ(text(), "a\0b axb"s);
}

TEST_F(RegexSearchTest, PatternIsSharedWithPlainSearch) {
    fill({"a.c abc"});
    EXPECT_EQ(call(search_forward, "b RET"), TRUE);
    // Plain search takes the dot literally, so it passes over "abc" and finds "a.c" at the start.
    EXPECT_EQ(call(search_reverse, "a.c RET"), TRUE);
    EXPECT_EQ(dot(), Position(0, 0));
    host.clear_console_log();
    // The empty reply reuses the stored pattern. As a regular expression it matches both "a.c" and
    // "abc", so the second match ends at offset 7.
    EXPECT_EQ(call(re_search_forward, "RET", 2), TRUE);  // now a pattern: . is any character
    EXPECT_NE(host.console_log().find("RE Search [a.c]: "), std::string::npos);
    EXPECT_EQ(dot(), Position(0, 7));
    EXPECT_EQ(call(re_search_reverse, "RET"), TRUE);
    EXPECT_EQ(dot(), Position(0, 4));
}

TEST_F(RegexSearchTest, LookingAtMatchesAtDot) {
    struct Case {
        int offset;
        const char* pattern;
        int result;
    };
    const Case cases[] = {
        {4, "bar", 1},  {4, "\\<bar", 1}, {5, "\\<ar", 0}, {5, "ar\\>", 1},
        {4, "^bar", 0}, {0, "^foo", 1},   {4, "oo", 0},    {7, "$", 1},
        {3, "\\>", 1},  {0, "\\>", 0},    {4, "b*", 1},
    };
    fill({"foo bar"});
    // The match has to begin exactly at dot: "oo" at offset 4 fails although it occurs earlier in
    // the line. The character before dot still counts, which is why "\<ar" fails inside "bar" and
    // "\>" succeeds at offset 3. "b*" may match nothing, so it would succeed anywhere in the line.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " at " << c.offset);
        put_dot({0, c.offset});
        EXPECT_EQ(re_looking_at(c.pattern), c.result);
    }
    put_dot({0, 4});
    EXPECT_EQ(re_looking_at("\\(b\\)a"), 1);
    std::string expansion;
    // Uses the groups of the match just made: \1 is "b" and & is "ba", which gives "<bba>".
    EXPECT_EQ(re_substitute("<\\1&>", expansion), TRUE);
    EXPECT_EQ(expansion, "<bba>");
    EXPECT_EQ(re_looking_at(""), 1);  // the program of the last good pattern
    EXPECT_EQ(re_looking_at("[b"), ABORT);
    EXPECT_EQ(message(), "Missing ]: [b");
    // A pattern that fails to compile also discards the one before it, so an empty pattern no
    // longer has anything to reuse.
    EXPECT_EQ(re_looking_at(""), ABORT);
    EXPECT_EQ(message(), "No previous regular expression:");
}

TEST_F(RegexSearchTest, LongLinesMatchWhole) {
    const std::string long_line = std::string(30000, 'a') + "b";
    fill({long_line, long_line});
    put_dot({0, 0});
    // The first line is one match of 30001 bytes, and & copies all of it before adding "c". The
    // second line is declined and must stay the same.
    EXPECT_EQ(call(re_query_replace, "a*b RET &c RET y n"), TRUE);
    EXPECT_EQ(text(), long_line + "c\n" + long_line);
    put_dot({1, 0});
    EXPECT_EQ(call(re_search_reverse, "ba* RET"), TRUE);
    // The "b" stands after 30000 a's, and with no "a" behind it the closure matches nothing.
    EXPECT_EQ(dot(), Position(0, 30000));

    // A line beyond sixteen-bit lengths takes a longer replacement at its end.
    const std::string longest = std::string(100000, 'a') + "b";
    fill({longest});
    EXPECT_EQ(call(re_query_replace, "b$ RET cd RET y"), TRUE);
    EXPECT_EQ(text(), std::string(100000, 'a') + "cd");
}

// A line of a megabyte past many empty lines, nested closures, folding beside bytes 128-255: each
// search ends, on the match the definition gives.
TEST_F(RegexSearchTest, HugeLinesAndManyEmptyLines) {
    // After the 2^20 a's come 8 bytes, so "Z" is at size - 8, "9" at size - 7 and the two "t" at
    // size - 5 and size - 2. \xE9 and \xC9 differ only in the bit that separates small and capital
    // ASCII letters, which shows whether folding wrongly reaches bytes above 127.
    const std::string huge = std::string(1 << 20, 'a') + "Z9 t\xE9 t\xC9";
    const int size = static_cast<int>(huge.size());
    std::vector<std::string> lines(100000, "");
    lines.push_back(huge);
    fill(lines);
    struct Case {
        Position from;
        CommandFunction command;
        const char* keys;
        int result;
        Position dot;
    };
    // Blanks in the key strings only separate keys, so the fourth pattern is "[0-9]*T\xC9". Its T
    // matches a small t, but \xC9 must not match \xE9, so the match is the last two bytes and ends
    // at size. Going backwards, "a*z" is found at the "Z" itself, with no a's, because that start
    // is nearest to dot.
    const Case cases[] = {
        {{0, 0}, re_search_forward, ".*.*.*[0-9] RET", TRUE, {100000, size - 6}},
        {{0, 0}, re_search_forward, "a*a*a*a*z9 RET", TRUE, {100000, size - 6}},
        {{0, 0}, re_search_forward, "\\(a*\\)\\(a*\\)\\(a*\\)q RET", FALSE, {0, 0}},
        {{0, 0}, re_search_forward, "[0-9]* T\xC9 RET", TRUE, {100000, size}},
        {{100000, size}, re_search_reverse, "a*z RET", TRUE, {100000, size - 8}},  // the last start
        {{100000, size}, re_search_reverse, "[0-9] RET", TRUE, {100000, size - 7}},
        {{100000, size}, re_search_reverse, "t\xE9 RET", TRUE, {100000, size - 5}},
        {{100000, size}, re_search_reverse, "^$ RET", FALSE, {100000, size}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // The buffer is filled once for all cases, as a search changes only dot.
        put_dot(c.from);
        EXPECT_EQ(call(c.command, c.keys), c.result);
        EXPECT_EQ(dot(), c.dot);
    }

    // Backwards with a back-reference, every start of the line is tried, but the line is looked
    // through for the literal b only once.
    const std::string far_b = "aab" + std::string(1 << 20, 'c') + "b";
    fill({far_b});
    put_dot({0, static_cast<int>(far_b.size())});
    EXPECT_EQ(call(re_search_reverse, "\\(a\\)\\1b RET"), TRUE);
    // Only "aab" at the very beginning fits the pattern, so the search has to go back over more
    // than a million starts to reach it.
    EXPECT_EQ(dot(), Position(0, 0));
}

}  // namespace
}  // namespace ko
