/*
 * Exercises word motion, killing by word, case changes and word wrap against a real buffer. Most
 * cases go through key scripts, so they also depend on the bindings and the command loop; direct
 * calls are used where the TRUE or FALSE result matters. Cases start from fill(), which sets the
 * text, and put_dot() where dot must not be at the start. Killed text is read back from register
 * 0, which successive kills share.
 */
#include "commands/words.h"

#include "base/result.h"
#include "core/key_table.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/region.h"
#include "text/register.h"
#include "text/window.h"

namespace ko {
namespace {

class WordsTest : public StartedEditorTest {
protected:
    // Register 0 receives the kills. Its data is bytes with a count in used, so the string is
    // built from that length and not from a terminator.
    static std::string kill_text() {
        const REGISTER& r = register_at(0);
        return std::string(reinterpret_cast<const char*>(r.data), r.used);
    }
};

TEST_F(WordsTest, WordMotion) {
    struct Case {
        std::pair<int, int> from;
        const char* keys;
        std::pair<int, int> to;
    } cases[] = {
        {{0, 0}, "M-F", {0, 12}},                                  // don't_stop$1 is one word
        {{0, 0}, "C-U 2 M-F", {0, 14}}, {{0, 14}, "M-F", {1, 3}},  // a line end separates words
        {{1, 2}, "M-B", {1, 0}},        {{1, 0}, "M-B", {0, 13}},
        {{1, 3}, "C-U 3 M-B", {0, 0}},  {{0, 0}, "C-U -1 M-B", {0, 12}},
    };
    // Positions are (line, column) from zero. C-U 3 M-B from (1, 3) goes by (1, 0) and (0, 13) to
    // (0, 0).
    for (const Case& c : cases) {
        fill({"don't_stop$1 x", "yes"});
        put_dot(c.from.first, c.from.second);
        run(c.keys);
        EXPECT_EQ(dot(), c.to) << c.keys << " from " << c.from.second;
    }
}

TEST_F(WordsTest, MotionStopsAtTheEdgesOfTheBuffer) {
    fill({"first word"});
    put_dot(0, 3);
    // Reaching the start of the buffer gives FALSE even though dot did arrive at the start of the
    // word.
    EXPECT_EQ(previous_word(FALSE, 1), FALSE);
    EXPECT_EQ(dot(), std::make_pair(0, 0));
    // Only two words lie ahead, so dot runs off the last line onto the header.
    EXPECT_EQ(next_word(FALSE, 3), FALSE);
    EXPECT_EQ(current_window()->dot.line, current_buffer()->header);
}

TEST_F(WordsTest, TheWordBitDecides) {
    fill({"a-b c"});
    // The class table is shared state. Clearing the bit again restores the hyphen as a separator
    // and gives the second half its opposite case.
    char_classes.char_class['-'] |= CC_WORD;
    run("M-F");
    EXPECT_EQ(dot(), std::make_pair(0, 3));
    char_classes.char_class['-'] &= ~CC_WORD;
    put_dot(0, 0);
    run("M-F");
    EXPECT_EQ(dot(), std::make_pair(0, 1));
}

TEST_F(WordsTest, DeleteWordsIntoTheKillBuffer) {
    fill({"one two three four"});
    put_dot(0, 3);
    // The second M-D directly follows the first, so " three" is added to " two" in one kill.
    run("M-D M-D");
    EXPECT_EQ(text(), "one four");
    EXPECT_EQ(kill_text(), " two three");
    run("C-E M-C-H");
    EXPECT_EQ(text(), "one ");
    EXPECT_EQ(kill_text(), "four") << "a motion in between starts a new kill";

    fill({"alpha beta gamma"});
    put_dot(0, 10);
    // C-F C-B returns to column 10 but ends the chain of kills. M-D then takes " gamma", and M-C-H
    // adds "beta" behind it.
    run("C-F C-B M-D M-C-H");
    EXPECT_EQ(text(), "alpha ");
    EXPECT_EQ(kill_text(), " gammabeta") << "appended after, not in buffer order";
}

TEST_F(WordsTest, DeleteWordRefusals) {
    fill({"one two"});
    // Emptying the register first makes the final check prove that no refused call saved anything.
    register_clear(0);
    put_dot(0, 0);
    // Three words are asked for and two exist: dot moves to the header, yet no text is deleted.
    EXPECT_EQ(delete_word(FALSE, 3), FALSE);
    EXPECT_EQ(current_window()->dot.line, current_buffer()->header);
    EXPECT_EQ(text(), "one two");
    put_dot(0, 0);
    EXPECT_EQ(delete_word(TRUE, 0), FALSE);
    EXPECT_EQ(delete_previous_word(TRUE, -1), FALSE);
    EXPECT_EQ(delete_previous_word(FALSE, 1), FALSE);
    EXPECT_EQ(text(), "one two");
    EXPECT_EQ(kill_text(), "");
}

TEST_F(WordsTest, CaseWords) {
    struct Case {
        std::string line;
        const char* keys;
        std::string expected;
        int dot;
    } cases[] = {
        {"hELLO world", "M-C", "Hello world", 5},
        {"1abc", "M-C", "1abc", 4},
        {"  mIxed \xe9t\xe9 up", "C-U 2 M-U", "  MIXED \xe9T\xe9 up", 10},
        {"ABC Def", "C-U 2 M-L", "abc def", 7},
        {"Stay", "C-U -1 M-U", "Stay", 0},
    };
    // The byte 0xE9 is no word character here, so the second word of the third case is the lone t
    // and dot ends at 10. In "1abc" the digit takes the place of the capital.
    for (const Case& c : cases) {
        fill({c.line});
        run(c.keys);
        EXPECT_EQ(text(), c.expected) << c.keys;
        EXPECT_EQ(dot(), std::make_pair(0, c.dot)) << c.keys;
    }
}

TEST_F(WordsTest, CaseWordsPastTheEndFail) {
    fill({"word"});
    // The failure comes after the first word was changed, and that change stays.
    EXPECT_EQ(case_word_upper(FALSE, 2), FALSE);
    EXPECT_EQ(text(), "WORD");
}

TEST_F(WordsTest, WrapWhileTyping) {
    struct Case {
        std::string line;
        int wrap;
        std::string expected;
    } cases[] = {
        {"the quick brown fox jumps", 20, "the quick brown fox\njumpsX"},
        {"the quick brown fox jumps", 25, "the quick brown fox jumpsX"},  // not beyond
        {"the quick brown fox jumps", 0, "the quick brown fox jumpsX"},
        {"no_white_space_in_this_line", 10, "no_white_space_in_this_lineX"},
        {"ends with blanks   ", 10, "ends with blanks\nX"},
        {"   leading", 2, "\nleadingX"},
    };
    // The line is measured before X goes in: 25 columns are not beyond 25, but are beyond 20. The
    // blanks at the break are dropped, even when that leaves an empty line.
    for (const Case& c : cases) {
        fill({c.line});
        current_buffer()->word_wrap = static_cast<int16_t>(c.wrap);
        run("C-E X");
        EXPECT_EQ(text(), c.expected) << c.line << " at " << c.wrap;
    }
}

TEST_F(WordsTest, WrapOnlyAtTheEndOfTheLine) {
    fill({"the quick brown fox jumps"});
    current_buffer()->word_wrap = 10;
    put_dot(0, 20);
    run("X");
    EXPECT_EQ(text(), "the quick brown fox Xjumps");
}

TEST_F(WordsTest, WrapBreaksThroughTheBindingOfReturn) {
    fill({"    indented words here"});
    current_buffer()->word_wrap = 15;
    ASSERT_EQ(bind_key(&keys.global_keys, KEY_CONTROL | 'M', "newline-and-indent"), TRUE);
    // The break runs whatever command C-M is bound to, so here the new line copies the indentation
    // of four.
    run("C-E X");
    EXPECT_EQ(text(), "    indented words\n    hereX");

    fill({"some words here"});
    unbind_key(keys.global_keys, KEY_CONTROL | 'M');
    current_buffer()->word_wrap = 5;
    run("C-E X");
    EXPECT_EQ(text(), "some words hereX") << "nothing breaks the line, so no blank is lost";
}

}  // namespace
}  // namespace ko
