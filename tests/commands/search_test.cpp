/*
 * Fills a buffer, feeds a search or replace command the keys of its prompts and answers, then
 * checks the result, the text, dot, mark 0 and the message. Most tests use the literal commands;
 * the regular-expression ones join in where long scans are interrupted. The commands share the
 * global search state, so what one call leaves there becomes the default offered by the next, and
 * several tests depend on that order. Positions are zero-based pairs of line and byte offset; a
 * line equal to the number of lines is the end of the buffer.
 */
#include "commands/search.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/utf8.h"
#include "commands/regex_search.h"
#include "core/command_table.h"
#include "lang/program.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"
#include "text/window.h"

namespace ko {
namespace {

using Position = std::pair<int, int>;

// The leading blank is part of the message, and the wording stays plural even for a count of 1.
std::string replaced_message(int count) {
    std::string text = " ";
    text += std::to_string(count);
    text += " Strings Replaced";
    return text;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

class SearchTest : public StartedEditorTest {
protected:
    // Hides the inherited two-number form, so tests here pass a Position or a braced pair.
    void put_dot(Position p) { EditorTest::put_dot(p.first, p.second); }

    bool console_shows(const std::string& text) const {
        return host.console_log().find(text) != std::string::npos;
    }

    // Finds the line number by walking from the first line to the mark's line. Mark 0 must already
    // be set in the current buffer, because reaching its line is what ends the walk.
    Position mark0() const {
        const MARK& m = current_buffer()->marks[0];
        int number = 0;
        for (const LINE* l = current_buffer()->header->next; l != m.line; l = l->next) ++number;
        return {number, m.offset};
    }
};

TEST_F(SearchTest, SearchesInBothDirections) {
    struct Case {
        std::vector<std::string> lines;
        Position from;
        CommandFunction command;
        const char* keys;
        int n;
        int result;
        Position dot;
        const char* message;
    };
    // Forward, dot ends after the match; in reverse, at its start. When the count runs out of
    // matches, dot stays at the last one found: four searches for abc stop at 11, the end of the
    // third. In reverse a match must start before dot but may run past it, so from offset 5 of
    // "foo bar" the bar at 4 is found, while a b exactly at dot is not. Counts of 0 and below
    // succeed without moving.
    const Case cases[] = {
        {{"ABC abc Abc"}, {0, 0}, search_forward, "abc RET", 3, TRUE, {0, 11}, ""},
        {{"ABC abc Abc"}, {0, 0}, search_forward, "abc RET", 4, FALSE, {0, 11}, "Not found"},
        {{"abab"}, {0, 0}, search_forward, "ab RET", 1, TRUE, {0, 2}, ""},
        {{"xab", "cd"}, {0, 0}, search_forward, "b C-Q C-J c RET", 1, TRUE, {1, 1}, ""},
        {{"ab", "cd"}, {1, 0}, search_forward, "ab RET", 1, FALSE, {1, 0}, "Not found"},
        // A later line feed may match the end of the last line, the first never does.
        {{"ab"}, {0, 0}, search_forward, "b C-Q C-J RET", 1, TRUE, {1, 0}, ""},
        {{"ab"}, {0, 2}, search_forward, "C-Q C-J RET", 1, FALSE, {0, 2}, "Not found"},
        {{"ab", "cd"}, {0, 2}, search_forward, "C-Q C-J c RET", 1, TRUE, {1, 1}, ""},
        {{"ab"}, {1, 0}, search_forward, "ab RET", 1, FALSE, {1, 0}, "Not found"},
        {{"ab ab"}, {0, 0}, search_forward, "ab RET", 0, TRUE, {0, 0}, ""},
        {{"ab ab"}, {0, 0}, search_forward, "ab RET", -2, TRUE, {0, 0}, ""},
        {{"xab ab"}, {0, 6}, search_reverse, "ab RET", 2, TRUE, {0, 1}, ""},
        {{"xab ab"}, {0, 6}, search_reverse, "ab RET", 3, FALSE, {0, 1}, "Not found"},
        {{"foo bar"}, {0, 5}, search_reverse, "bar RET", 1, TRUE, {0, 4}, ""},
        {{"ab", "cd"}, {1, 2}, search_reverse, "b C-Q C-J c RET", 1, TRUE, {0, 1}, ""},
        {{"ab", "ab"}, {2, 0}, search_reverse, "AB RET", 1, TRUE, {1, 0}, ""},
        {{"ab", "cd"}, {0, 1}, search_reverse, "b RET", 1, FALSE, {0, 1}, "Not found"},
        {{"ab ab"}, {0, 5}, search_reverse, "ab RET", 0, TRUE, {0, 5}, ""},
        {{"x\xE9y \xC9"}, {0, 0}, search_forward, "\xC9 RET", 1, TRUE, {0, 5}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys << " n=" << c.n << " on " << c.lines[0]);
        restart();
        fill(c.lines);
        put_dot(c.from);
        EXPECT_EQ(call(c.command, c.keys, c.n), c.result);
        EXPECT_EQ(dot(), c.dot);
        if (*c.message) {
            EXPECT_EQ(message(), c.message);
        } else {
            // An empty expected message rules out only the failure text, since the prompt may
            // still be on the line.
            EXPECT_EQ(message().find("Not found"), std::string::npos);
        }
    }
}

TEST_F(SearchTest, CaseFoldingFollowsTheSetting) {
    struct Case {
        int folding;
        const char* keys;
        int n;
        int result;
        Position dot;
    };
    // The three words end at 3, 7 and 11. Without folding only the middle one is abc, so a count
    // of 2 fails with dot left at 7.
    const Case cases[] = {
        {1, "abc RET", 3, TRUE, {0, 11}}, {1, "ABC RET", 1, TRUE, {0, 3}},
        {0, "abc RET", 1, TRUE, {0, 7}},  {0, "abc RET", 2, FALSE, {0, 7}},
        {0, "Abc RET", 1, TRUE, {0, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys << " folding " << c.folding);
        fill({"ABC abc Abc"});
        set_case_folding(c.folding);
        EXPECT_EQ(call(search_forward, c.keys, c.n), c.result);
        EXPECT_EQ(dot(), c.dot);
    }
}

// A pattern that ends inside a character reads nothing past its end (it lies in a block of its
// own size): its lead byte finds that byte alone.
TEST_F(SearchTest, PatternEndingInsideACharacterReadsNoFurther) {
    text_encoding.utf8 = true;
    for (const std::string pattern : {"\xE3", "a\xF0", "\xF0\x9F\x98"}) {
        SCOPED_TRACE(pattern);
        // The whole character at the front begins with \xE3 too, but must not match. It takes
        // three bytes, and the blank and x two more, so the pattern's own copy starts at offset 5.
        fill({"\xE3\x81\x82 x" + pattern + "x"});
        EXPECT_EQ(search_forward_once(exact_copy(pattern).get()), TRUE);
        EXPECT_EQ(dot(), Position(0, 5 + static_cast<int>(pattern.size())));
    }
}

// Lines past sixteen-bit lengths, both ways, folded.
TEST_F(SearchTest, LongLinesAreSearchedWholeBothWays) {
    const std::string pad(100000, 'a');
    fill({pad + "NeEdle" + pad + "needLE", "x"});
    set_case_folding(1);
    EXPECT_EQ(call(search_forward, "needle RET", 2), TRUE);
    // Two pads and two six-letter words give 200012, the end of the second match. Going back twice
    // passes its start at 200006 and stops at the first word, at 100000.
    EXPECT_EQ(dot(), Position(0, 2 * 100000 + 12));
    EXPECT_EQ(call(search_reverse, "RET", 2), TRUE);
    EXPECT_EQ(dot(), Position(0, 100000));
}

TEST_F(SearchTest, RunFromTheDefaultKeys) {
    fill({"one two one two"});
    run("C-S two RET");
    EXPECT_EQ(dot(), Position(0, 7));
    run("C-\\ RET");
    EXPECT_EQ(dot(), Position(0, 15));
    run("C-U 2 C-R RET");
    EXPECT_EQ(dot(), Position(0, 4));
}

TEST_F(SearchTest, PromptsOfferTheRememberedText) {
    fill({"ab cd ab cd"});
    EXPECT_EQ(call(search_forward, "RET"), FALSE);  // nothing remembered: no search, no message
    EXPECT_TRUE(console_shows("Search: "));
    EXPECT_EQ(message(), "Search:");
    EXPECT_EQ(dot(), Position(0, 0));

    EXPECT_EQ(call(search_forward, "ab RET"), TRUE);
    // The log keeps everything written since it was last cleared, so an earlier prompt could
    // otherwise satisfy the next check.
    host.clear_console_log();
    EXPECT_EQ(call(search_forward, "RET"), TRUE);
    EXPECT_TRUE(console_shows("Search [ab]: "));
    EXPECT_EQ(dot(), Position(0, 8));
    EXPECT_EQ(call(search_reverse, "RET"), TRUE);
    EXPECT_TRUE(console_shows("Reverse search [ab]: "));
    EXPECT_EQ(dot(), Position(0, 6));

    // The remembered replacement is offered while the same pattern is reused.
    EXPECT_EQ(call(query_replace, "cd RET xy RET n"), TRUE);
    host.clear_console_log();
    EXPECT_EQ(call(query_replace, "RET RET n"), TRUE);
    EXPECT_TRUE(console_shows("Query Replace [cd]: "));
    EXPECT_TRUE(console_shows("New String [xy]: "));
    // Searching for a different pattern drops the remembered replacement, so the next New String
    // prompt offers none. Dot moves from 6 to 8, past the last ab.
    EXPECT_EQ(call(search_forward, "ab RET"), TRUE);
    host.clear_console_log();
    EXPECT_EQ(call(query_replace, "RET RET"), TRUE);  // no ab after dot: nothing to ask
    EXPECT_TRUE(console_shows("Query Replace [ab]: "));
    EXPECT_TRUE(console_shows("New String: "));

    EXPECT_EQ(call(search_forward, "zz C-G"), ABORT);
    EXPECT_EQ(message(), "[Abort]");
    EXPECT_STREQ(search.last_pattern, "ab");
}

TEST_F(SearchTest, QueryReplaceAnswers) {
    struct Case {
        const char* answers;
        std::string text;
        int replaced;
        int bells;
    };
    // y, Y and SPC replace; n, N and ESC skip; ! replaces the rest without further queries. Any
    // other key, like q and Home here, rings the bell and leaves the same match waiting for an
    // answer.
    const Case cases[] = {
        {"y n y", "xyz ab xyz", 2, 0}, {"SPC ESC Y", "xyz ab xyz", 2, 0},
        {"N y N", "ab xyz ab", 1, 0},  {"!", "xyz xyz xyz", 3, 0},
        {"n !", "ab xyz xyz", 2, 0},   {"q Home y n n", "xyz ab ab", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        fill({"ab ab ab"});
        put_dot({0, 0});
        host.clear_console_log();
        const int bells = host.bells();
        EXPECT_EQ(call(query_replace, std::string("ab RET xyz RET ") + c.answers), TRUE);
        EXPECT_EQ(text(), c.text);
        EXPECT_TRUE(console_shows("<ESC>,n,N : <SPACE>,y,Y : ! : ^G"));
        EXPECT_TRUE(console_shows(replaced_message(c.replaced) += ' '));
        EXPECT_EQ(host.bells() - bells, c.bells);
        // Dot is back where the command began; mark 0 is after the last match.
        EXPECT_EQ(dot(), Position(0, 0));
        // The last ab ends the line in every case, so the place after it, replaced or not, is the
        // length of the text.
        EXPECT_EQ(mark0(), Position(0, static_cast<int>(c.text.size())));
        EXPECT_EQ(console_shows("Replacing..."),
                  std::string(c.answers).find('!') != std::string::npos);
    }
}

TEST_F(SearchTest, CtrlGAtAQueryKeepsTheReplacementsMade) {
    fill({"ab ab ab"});
    put_dot({0, 0});
    const int bells = host.bells();
    EXPECT_EQ(call(query_replace, "ab RET xyz RET y C-G"), ABORT);
    EXPECT_EQ(text(), "xyz ab ab");
    EXPECT_EQ(message(), "[Abort]");
    EXPECT_EQ(host.bells(), bells + 1);
    // Unlike a completed run, an abort does not take dot back to the start: it stays after the
    // second ab, the match being asked about, which now spans 4 to 6.
    EXPECT_EQ(dot(), Position(0, 6));
}

TEST_F(SearchTest, QueryReplaceEdits) {
    struct Case {
        std::vector<std::string> lines;
        std::string keys;
        std::string text;
    };
    const Case cases[] = {
        {{"xabyab"}, "ab RET RET !", "xy"},     // an empty replacement deletes
        {{"aaa"}, "a RET aa RET !", "aaaaaa"},  // new text is never searched again
        {{"ab", "cd"}, "b C-Q C-J c RET X RET !", "aXd"},
        {{"ab"}, "b C-Q C-J RET X RET !", "aX"},
        {{"ab", "ab"}, "b C-Q C-J RET RET !", "aa"},
        {{"go"}, "o RET " + std::string(60, 'o') + " RET !", "g" + std::string(60, 'o')},
        {{"\x01\xE9\x01"}, "C-Q C-A RET - RET !", "-\xE9-"},
    };
    // Replacing has to insert the new text in either mode and leave the user's overstrike setting
    // as it found it.
    for (int overstrike = 0; overstrike <= 1; ++overstrike) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.keys << (overstrike ? " in overstrike" : ""));
            fill(c.lines);
            put_dot({0, 0});
            edit_settings.overstrike = overstrike;
            EXPECT_EQ(call(query_replace, c.keys), TRUE);
            EXPECT_EQ(text(), c.text);
            EXPECT_EQ(edit_settings.overstrike, overstrike);
            // Forgets the replacement, which would otherwise be offered when the next case uses
            // the same pattern. The fourth and fifth cases both search for b and a line feed: with
            // X still remembered, the empty reply could give aXaX instead of aa.
            search = SearchState{};
        }
    }
}

TEST_F(SearchTest, ReplacementLineFeedsSplitTheLine) {
    fill({"a,b,c"});
    EXPECT_EQ(call(query_replace, ", RET C-Q C-J RET y n"), TRUE);
    EXPECT_EQ(text(), "a\nb,c");
    EXPECT_EQ(dot(), Position(0, 0));
    // The first comma became a line end, so the second, which was declined, ends at offset 2 of
    // the new line "b,c".
    EXPECT_EQ(mark0(), Position(1, 2));
}

TEST_F(SearchTest, ProgramsReplaceWithoutAsking) {
    fill({"ab ab ab"});
    host.clear_console_log();
    // A nonzero run_depth makes the command act as if a program had called it. The keys hold no
    // answer to a query, so all three matches must be replaced unasked.
    programs.run_depth = 1;
    const int result = call(query_replace, "ab RET x RET");
    programs.run_depth = 0;
    EXPECT_EQ(result, TRUE);
    EXPECT_EQ(text(), "x x x");
    EXPECT_FALSE(console_shows("<ESC>"));
    EXPECT_EQ(message(), " 3 Strings Replaced");
}

// More replacements than a 16-bit count holds.
TEST_F(SearchTest, ReplacementCountDoesNotWrap) {
    fill(std::vector<std::string>(70000, "a"));
    EXPECT_EQ(call(query_replace, "a RET b RET !"), TRUE);
    EXPECT_EQ(line_at(69999)->text[0], 'b');
    EXPECT_EQ(message(), " 70000 Strings Replaced");
}

TEST_F(SearchTest, FailedReplacementKeepsTheMatchedText) {
    fill({"one ab two"});
    host.fail_allocations_after(0);
    EXPECT_EQ(call(query_replace, "ab RET " + std::string(40, 'x') + " RET y"), ABORT);
    host.fail_allocations_after(-1);
    EXPECT_EQ(message(), "replace_occ() failed");
    // Only the two ends are compared: the matched ab and the text after it must survive, whatever
    // stands between them.
    EXPECT_EQ(text().substr(0, 6), "one ab");
    EXPECT_EQ(text().substr(text().size() - 4), " two");
}

// C-G typed during a long search stops it; no other key typed ahead is taken.
TEST_F(SearchTest, CtrlGStopsLongSearches) {
    struct Case {
        CommandFunction command;
        const char* keys;
        std::vector<std::string> lines;
    };
    // More lines than the work between two looks for C-G.
    constexpr int lines = 2 * RE_INTERRUPT_STEPS;
    const std::vector<std::string> many(lines, "x");
    // A back-reference keeps the slow matcher; the b keeps the literal filter from settling it.
    const std::vector<std::string> long_line = {std::string(5000, 'a') + "-b"};
    // The last pattern can match the lone b with every a* empty, but the starts among the 5000 a's
    // come first and fail at the dash after many ways of dividing them. C-G must therefore be
    // noticed inside a single line, not just between lines.
    const Case cases[] = {
        {search_forward, "zz RET", many},
        {search_reverse, "zz RET", many},
        {query_replace, "zz RET y RET", many},
        {re_search_forward, "zz RET", many},
        {re_search_reverse, "z. RET", many},
        {re_query_replace, "zz RET y RET", many},
        {re_search_forward, "\\(a*\\)a*a*a*a*\\1b RET", long_line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        fill(c.lines);
        const bool reverse = c.command == search_reverse || c.command == re_search_reverse;
        // A reverse search starts at the end of the buffer so that it has all the lines to scan.
        const Position from = reverse ? Position(static_cast<int>(c.lines.size()), 0) : Position();
        put_dot(from);
        const int bells = host.bells();
        // The C-G follows the replies to the prompts, so it is the scan that meets it, not a
        // prompt.
        EXPECT_EQ(call(c.command, std::string(c.keys) + " C-G"), ABORT);
        EXPECT_EQ(message(), "[Abort]");
        EXPECT_EQ(host.bells(), bells + 1);
        EXPECT_EQ(text(), joined(c.lines));
        EXPECT_EQ(dot(), from);
    }

    fill(many);
    buffer_append_line("zz", current_buffer());
    // The x is already waiting while the scan looks for C-G, and must still be there to read
    // afterwards.
    host.keys("zz RET x");
    EXPECT_EQ(search_forward(FALSE, 1), TRUE);
    EXPECT_EQ(dot(), Position(lines, 2));
    ASSERT_TRUE(host.keys_left());
    EXPECT_EQ(host.read_key().ascii, 'x');
}

}  // namespace
}  // namespace ko
