// Incremental search as the user sees it: the text and the state of the search on the message
// line, the cursor at the match after every key; how each way of ending it leaves dot, mark 0 and
// the remembered pattern; macros, programs and C-G during a long scan.
#include "commands/isearch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/utf8.h"
#include "commands/regex_search.h"
#include "commands/search.h"
#include "support/tarn_test.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/window.h"

namespace ko {
namespace {

using Position = std::pair<int, int>;
// The message line and the cursor.
using Seen = std::pair<std::string, Position>;

const std::vector<std::string> TEXT = {"one two three", "four TWO five", "two", "xaaab"};

class IsearchTest : public TarnTest {
protected:
    // Types keys into a search begun at from, and what the screen shows when the search waits
    // for the next key: the message line and the cursor.
    Seen searching(CommandFunction command, Position from, const std::string& keys) {
        put_dot(from.first, from.second);
        host.keys(keys);
        try {
            command(FALSE, 1);
            ADD_FAILURE() << "the search ended on " << keys;
        } catch (const ScriptExhausted&) {
        }
        return {message(), {host.cursor_row(), host.cursor_col()}};
    }

    Position mark0() const {
        const MARK& m = current_buffer()->marks[0];
        if (!m.line) return {-1, -1};
        int number = 0;
        for (const LINE* l = current_buffer()->header->next; l != m.line; l = l->next) ++number;
        return {number, m.offset};
    }
};

TEST_F(IsearchTest, EveryKeyMovesTheSearch) {
    struct Case {
        CommandFunction command;
        Position from;
        const char* keys;
        const char* message;
        Position cursor;
        int bells = 0;
        int folding = 1;
    };
    const Case cases[] = {
        {isearch_forward, {0, 0}, "", "I-search:", {0, 0}},
        {isearch_forward, {0, 0}, "t", "I-search: t", {0, 5}},
        {isearch_forward, {0, 0}, "t w", "I-search: tw", {0, 6}},
        // A longer text searches on from the match.
        {isearch_forward, {0, 0}, "t h", "I-search: th", {0, 10}},
        {isearch_forward, {0, 0}, "t w x", "Failing I-search: twx", {0, 6}, 1},
        {isearch_forward, {0, 0}, "t w x y", "Failing I-search: twxy", {0, 6}, 2},
        {isearch_forward, {0, 0}, "t w x BS", "I-search: tw", {0, 6}, 1},
        {isearch_forward, {0, 0}, "t w C-S", "I-search: tw", {1, 7}},
        {isearch_forward, {0, 0}, "t w C-S", "I-search: tw", {2, 2}, 0, 0},
        {isearch_forward, {0, 0}, "t w C-S BS", "I-search: tw", {0, 6}},
        {isearch_forward, {0, 0}, "t w C-S C-S C-S", "Failing I-search: tw", {2, 2}, 1},
        {isearch_forward, {0, 0}, "t w C-S C-S C-S C-S", "Wrapped I-search: tw", {0, 6}, 1},
        {isearch_forward, {0, 0}, "t w C-S C-S C-S C-S o", "Wrapped I-search: two", {0, 7}, 1},
        {isearch_forward,
         {0, 0},
         "t w C-S C-S C-S C-S x",
         "Failing wrapped I-search: twx",
         {0, 6},
         2},
        {isearch_forward, {0, 0}, "t w C-S C-S C-S C-S BS", "Failing I-search: tw", {2, 2}, 1},
        {isearch_forward, {1, 0}, "t w C-R", "Reverse I-search: tw", {0, 4}},
        {isearch_forward, {0, 0}, "o n e C-R", "Failing reverse I-search: one", {0, 3}, 1},
        {isearch_forward, {0, 0}, "BS BS", "I-search:", {0, 0}},
        // A line end is typed quoted, and shown as ^J.
        {isearch_forward, {0, 0}, "e C-Q C-J f", "I-search: e^Jf", {1, 1}},
        {isearch_forward, {0, 0}, "e C-Q RET f", "I-search: e^Jf", {1, 1}},
        {isearch_backward, {2, 3}, "", "Reverse I-search:", {2, 3}},
        {isearch_backward, {2, 3}, "t", "Reverse I-search: t", {2, 0}},
        // Backward, a longer text stays on the match while it still matches there.
        {isearch_backward, {2, 3}, "t w", "Reverse I-search: tw", {2, 0}},
        {isearch_backward, {2, 3}, "o n", "Reverse I-search: on", {0, 0}},
        {isearch_backward, {2, 3}, "t w o C-R", "Reverse I-search: two", {1, 5}},
        {isearch_backward, {2, 3}, "t w o C-R C-R C-R", "Failing reverse I-search: two", {0, 4}, 1},
        {isearch_backward,
         {2, 3},
         "t w o C-R C-R C-R C-R",
         "Wrapped reverse I-search: two",
         {2, 0},
         1},
        {isearch_backward, {2, 3}, "t w o C-R C-R C-S", "I-search: two", {1, 8}},
        {isearch_backward, {2, 3}, "t w o C-R BS", "Reverse I-search: two", {2, 0}},
        {isearch_backward, {0, 3}, "w", "Failing reverse I-search: w", {0, 3}, 1},
        // Turned round after failing, the search starts at the last match, not after it.
        {isearch_backward, {3, 2}, "a a b C-S", "I-search: aab", {3, 5}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.command == isearch_forward ? "forward " : "backward ")
                                        << c.keys << " folding " << c.folding);
        restart();
        fill(TEXT);
        set_case_folding(c.folding);
        const int bells = host.bells();
        const auto [shown, cursor] = searching(c.command, c.from, c.keys);
        EXPECT_EQ(shown, c.message);
        EXPECT_EQ(cursor, c.cursor);
        EXPECT_EQ(host.bells() - bells, c.bells);
    }
}

TEST_F(IsearchTest, AnEmptySearchTakesTheRememberedPattern) {
    fill(TEXT);
    EXPECT_EQ(call(search_forward, "five RET"), TRUE);
    EXPECT_EQ(searching(isearch_forward, {0, 0}, ""), Seen("I-search [five]:", {0, 0}));
    EXPECT_EQ(searching(isearch_forward, {0, 0}, "C-S"), Seen("I-search: five", {1, 13}));
    EXPECT_EQ(searching(isearch_backward, {2, 0}, "C-R BS"),
              Seen("Reverse I-search [five]:", {2, 0}));
    // Nothing remembered: C-R only turns the search round.
    search = SearchState{};
    EXPECT_EQ(searching(isearch_forward, {1, 0}, "C-R o"), Seen("Reverse I-search: o", {0, 6}));

    // The text it ends with is remembered for every search, and forgets the replacement.
    std::strcpy(search.last_replacement, "x");
    put_dot(0, 0);
    EXPECT_EQ(call(isearch_forward, "t h r RET"), TRUE);
    EXPECT_STREQ(search.last_pattern, "thr");
    EXPECT_STREQ(search.last_replacement, "");
    std::strcpy(search.last_replacement, "x");
    EXPECT_EQ(call(isearch_forward, "C-S RET"), FALSE);
    EXPECT_STREQ(search.last_replacement, "x");
    put_dot(0, 0);
    EXPECT_EQ(call(search_forward, "RET"), TRUE);
    EXPECT_EQ(dot(), Position(0, 11));
}

TEST_F(IsearchTest, HowTheSearchEnds) {
    struct Case {
        const char* keys;
        int result;
        Position dot;
        Position mark;  // {-1, -1}: not set
        const char* message;
        const char* remembered;
    };
    const Case cases[] = {
        {"t w RET", TRUE, {0, 6}, {0, 0}, "[Mark 0 set]", "tw"},
        {"t w x RET", FALSE, {0, 6}, {0, 0}, "[Mark 0 set]", "twx"},
        {"z RET", FALSE, {0, 0}, {-1, -1}, "Failing I-search: z", "z"},
        {"RET", TRUE, {0, 0}, {-1, -1}, "I-search:", ""},
        {"t w C-G", ABORT, {0, 0}, {-1, -1}, "[Abort]", ""},
        {"t w x C-G", ABORT, {0, 0}, {-1, -1}, "[Abort]", ""},
        // Any other key ends the search and runs, with mark 0 already set.
        {"t w C-E", TRUE, {0, 13}, {0, 0}, "", "tw"},
        {"t w x C-E", FALSE, {0, 13}, {0, 0}, "", "twx"},
        {"t w C-X C-X", TRUE, {0, 0}, {0, 6}, "", "tw"},
        {"f i v e M-B", TRUE, {1, 9}, {0, 0}, "", "five"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        restart();
        fill(TEXT);
        EXPECT_EQ(call(isearch_forward, c.keys), c.result);
        EXPECT_EQ(dot(), c.dot);
        EXPECT_EQ(mark0(), c.mark);
        EXPECT_EQ(message(), c.message);
        EXPECT_STREQ(search.last_pattern, c.remembered);
    }
}

TEST_F(IsearchTest, FoldsAndTakesCharactersWhole) {
    text_encoding.utf8 = true;
    fill({"un café, deux CAFÉ"});
    EXPECT_EQ(searching(isearch_forward, {0, 0}, "c a f \xC3\x89"),
              Seen("I-search: caf\xC3\x89", {0, 7}));
    EXPECT_EQ(searching(isearch_forward, {0, 0}, "c a f \xC3\xA9 C-S"),
              Seen("I-search: caf\xC3\xA9", {0, 18}));
    // Backspace takes back the whole character.
    EXPECT_EQ(searching(isearch_forward, {0, 0}, "C A F \xC3\xA9 BS ,"),
              Seen("Failing I-search: CAF,", {0, 6}));
    set_case_folding(0);
    EXPECT_EQ(searching(isearch_forward, {0, 0}, "C A F \xC3\xA9"),
              Seen("Failing I-search: CAF\xC3\xA9", {0, 17}));
}

TEST_F(IsearchTest, MacrosRecordAndReplayTheKeys) {
    fill({"two two two"});
    // Each round finds the next "wo" and deletes its o; the round that finds none stops the
    // macro.
    run("C-X ( M-X isearch-forward RET w o C-B C-D C-X ) C-A C-U 5 C-X E");
    EXPECT_EQ(text(), "tw tw tw");
    EXPECT_EQ(dot(), Position(0, 7));
    // A reply with backspaces and a repeat is replayed as it was typed.
    fill({"ab ab ab ab"});
    run("C-E C-X ( M-X isearch-backward RET b x BS C-R RET C-X ) C-A C-U 5 C-F");
    host.clear_console_log();
    run("C-X E");
    EXPECT_EQ(dot(), Position(0, 1));
    // Nothing of it is shown while it plays.
    EXPECT_EQ(host.console_log().find("I-search"), std::string::npos);
}

TEST_F(IsearchTest, ProgramsGiveTheWholeText) {
    fill(TEXT);
    EXPECT_EQ(call_builtin("isearch-forward", {"\"five\""}), "TRUE");
    EXPECT_EQ(dot(), Position(1, 13));
    EXPECT_EQ(mark0(), Position(0, 0));
    EXPECT_EQ(call_builtin("isearch-backward", {"\"\""}), "TRUE");
    EXPECT_EQ(dot(), Position(1, 9));
    EXPECT_EQ(call_builtin("isearch-forward", {"\"twos\""}), "FALSE");
    EXPECT_EQ(dot(), Position(1, 9));
    EXPECT_EQ(message(), "Failing I-search: twos");
    EXPECT_STREQ(search.last_pattern, "twos");
}

// C-G typed during a long scan stops it; the search ends where it began.
TEST_F(IsearchTest, CtrlGStopsALongScan) {
    const std::vector<std::string> many(2 * RE_INTERRUPT_STEPS, "x");
    for (CommandFunction command : {isearch_forward, isearch_backward}) {
        fill(many);
        const Position from = command == isearch_forward
                                  ? Position(0, 0)
                                  : Position(static_cast<int>(many.size()), 0);
        put_dot(from.first, from.second);
        const int bells = host.bells();
        EXPECT_EQ(call(command, "z C-G"), ABORT);
        EXPECT_EQ(message(), "[Abort]");
        EXPECT_EQ(host.bells(), bells + 1);
        EXPECT_EQ(dot(), from);
    }
}

}  // namespace
}  // namespace ko
