/*
 * Checks the pattern compiler, the matchers and the substitution against exact program bytes,
 * match positions and group texts. Most tests compile into the shared regex state, run exec on a
 * subject and read the outcome from regex.re_last, so a result belongs to the pattern compiled
 * last before it. Later tests build several plans from one program and require the different
 * engines to give the same answers. The tests at the end use a started editor, because errors and
 * interrupts are shown on its message line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/utf8.h"
#include "commands/regex_search.h"
#include "support/editor_test.h"
#include "text/char_class.h"

namespace ko {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<int>;

// Joins pieces of an expected program, so that an opcode, the 16 bytes of a set and what follows
// can be written as one sum. The left operand is a copy, which is extended and returned.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 16 bytes of a set holding exactly the given members.
Bytes bits(const std::string& members) {
    Bytes set(RE_SET_BYTES, 0);
    // The low seven bits choose the byte and the low three the bit in it: 'a' is 97, so byte 12,
    // bit 1. 0xE1 is 225 and lands on the same bit, since 225 - 128 = 97 and 128 is a multiple of
    // 8.
    for (unsigned char c : members) set[(c & 0x7F) / 8] |= 1 << (c % 8);
    return set;
}

// Nothing is copied, so the string has to outlive the pointer.
const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Runs the pattern compiled last. The length comes from the string, so NUL bytes count as text.
// With scan off a match is tried at start alone; begins_line says whether the subject starts a
// line. The result is 1 for a match, 0 for none and ABORT for a match that was stopped or failed.
int exec(const std::string& subject, bool scan = true, bool begins_line = true, int start = 0) {
    return re_exec(bytes_of(subject), static_cast<int>(subject.size()), begins_line, scan, start);
}

// Group 0 is the whole match. A group that took no part has the start -1, which substr would
// refuse by throwing, so ask only for groups known to have matched.
std::string group_text(int group) {
    int start = regex.re_last.group_start[group];
    return regex.re_last.subject.substr(start, regex.re_last.group_end[group] - start);
}

bool never_interrupt() { return false; }
bool always_interrupt() { return true; }

class RegexTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // The pattern, the classes, the encoding and the folding are global, so they are put back both
    // before and after a test. A new RegexState needs its interrupt check set again, and folding
    // starts out on.
    static void reset() {
        regex = RegexState{};
        regex.re_interrupt_check = never_interrupt;
        char_classes = CharClassState{};
        text_encoding = TextEncodingState{};
        set_case_folding(1);
    }
};

TEST_F(RegexTest, CompilesEachPatternFormToItsProgram) {
    // A closure is the opcode 12, the repeated item and a 0 that ends the item; the second 0 ends
    // the program.
    const Bytes a_closure = {12, 1, 'a', 0, 0};
    // There is no opcode for one or more: the item is written once on its own and then again
    // inside a closure.
    const Bytes a_plus = {1, 'a', 12, 1, 'a', 0, 0};
    struct Case {
        const char* pattern;
        Bytes program;
    };
    // An anchor counts only at its own end of the pattern: ^ after a, and $ before a, compile to
    // plain characters. A second closure sign adds nothing, so a** and a*+ give the program of a*,
    // and a+* that of a+. A backslash at the very end stands for itself.
    const Case cases[] = {
        {".", {2, 0}},
        {"^a", {5, 1, 'a', 0}},
        {"a^", {1, 'a', 1, '^', 0}},
        {"a$", {1, 'a', 6, 0}},
        {"$a", {1, '$', 1, 'a', 0}},
        {"a\\$", {1, 'a', 1, '$', 0}},
        {"\\\\$", {1, '\\', 6, 0}},
        {"[ab]", Bytes{3} + bits("ab") + Bytes{0}},
        {"[^ab]", Bytes{4} + bits("ab") + Bytes{0}},
        {"a*", a_closure},
        {"a**", a_closure},
        {"a*+", a_closure},
        {"a+", a_plus},
        {"a+*", a_plus},
        {"[x]+", Bytes{3} + bits("x") + Bytes{12, 3} + bits("x") + Bytes{0, 0}},
        {"\\(a\\(b\\)\\)\\2", {7, 1, 1, 'a', 7, 2, 1, 'b', 8, 2, 8, 1, 11, 2, 0}},
        {"\\<a\\>", {9, 1, 'a', 10, 0}},
        {"\\ \\a\\d\\n\\w\\W", {13, 14, 15, 16, 17, 18, 0}},
        {"\\.\\\\\\*\\x\\0", {1, '.', 1, '\\', 1, '*', 1, 'x', 1, '0', 0}},
        {"a\\", {1, 'a', 1, '\\', 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_EQ(re_compile(c.pattern), nullptr);
        EXPECT_EQ(regex.re_valid, 1);
        // Only as many bytes as expected are compared; what lies behind the program's end is left
        // out.
        Bytes program(regex.re_program.begin(), regex.re_program.begin() + c.program.size());
        EXPECT_EQ(program, c.program);
    }
}

TEST_F(RegexTest, SetMembersRangesAndHighBytes) {
    struct Case {
        const char* pattern;
        std::string members;
    };
    // A ] in first place, or after a leading -, is a member, and so is a - at either edge. The end
    // of one range can start the next: [a-c-e] is a to c and then c to e. []-a] runs from ] (0x5D)
    // to a (0x61) and so takes in ^, _ and the backquote.
    const Case cases[] = {
        {"[]a]", "]a"},
        {"[-a]", "-a"},
        {"[a-]", "a-"},
        {"[-]]", "-]"},
        {"[a-d]", "abcd"},
        {"[d-a]", "d"},  // a reversed range adds nothing beyond its first character
        {"[a-c-e]", "abcde"},
        {"[]-a]", "]^_`a"},
        {"[\\]", "\\"},
        {"[\xE1]", "a"},  // bytes 128-255 share the bits of their low seven bits
        {"[\x80-\x82]", "\x80\x01\x02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_EQ(re_compile(c.pattern), nullptr);
        Bytes program(regex.re_program.begin(), regex.re_program.begin() + 2 + RE_SET_BYTES);
        EXPECT_EQ(program, Bytes{3} + bits(c.members) + Bytes{0});
    }
}

// In UTF-8 a multi-byte character is one item, and a set with members beyond ASCII lists them
// at the end of the program area.
TEST_F(RegexTest, Utf8PatternsCompileCharactersWhole) {
    text_encoding.utf8 = true;
    struct Case {
        const char* pattern;
        Bytes program;
        Bytes members;  // the last bytes of the program area
    };
    // A multi-byte character is 19 and its code point in three bytes: U+65E5 gives 0, 0x65, 0xE5.
    // A wide set is 20, or 21 when negated, then the ASCII bits and the place of its list, high
    // byte first. The list is a count and pairs of three-byte bounds, here 1 + 6 = 7 bytes at
    // 0x1F9, since 505 + 7 = 512, the end of the area. The invalid byte 0xA9 is listed as
    // 0x1100A9, above the last code point 0x10FFFF.
    const Case cases[] = {
        {"\xC3\xA9*", {12, 19, 0, 0, 0xE9, 0, 0}, {}},
        {"\\\xE6\x97\xA5", {19, 0, 0x65, 0xE5, 0}, {}},
        {"\xA9\xC3", {1, 0xA9, 1, 0xC3, 0}, {}},  // invalid bytes stay bytes
        {"[a\xC3\xA9-\xC3\xAA]",
         Bytes{20} + bits("a") + Bytes{0x01, 0xF9, 0},
         {1, 0, 0, 0xE9, 0, 0, 0xEA}},
        {"[^\xA9]", Bytes{21} + bits("") + Bytes{0x01, 0xF9, 0}, {1, 0x11, 0, 0xA9, 0x11, 0, 0xA9}},
        {"[a-z]", Bytes{3} + bits("abcdefghijklmnopqrstuvwxyz") + Bytes{0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_EQ(re_compile(c.pattern), nullptr);
        Bytes program(regex.re_program.begin(), regex.re_program.begin() + c.program.size());
        EXPECT_EQ(program, c.program);
        Bytes members(regex.re_program.end() - c.members.size(), regex.re_program.end());
        EXPECT_EQ(members, c.members);
    }
    std::string sets;
    // Each set takes 1 + 16 + 2 = 19 bytes of program and 7 of list, and 20 times 26 is 520, more
    // than the 512 bytes of the area.
    for (int i = 0; i < 20; ++i) sets += "[\xC3\xA9]";
    EXPECT_STREQ(re_compile(sets.c_str()), "Pattern too long");

    // A member list that would lie off the program area, which the compiler never makes, holds
    // nothing: the matchers never read beyond the area.
    for (const int at : {0xFFFF, 0x1F0}) {
        regex.re_program.fill(OP_END);
        const Bytes wide = Bytes{OP_WIDE_SET} + bits("a") + Bytes{at >> 8, at & 0xFF};
        std::copy(wide.begin(), wide.end(), regex.re_program.begin());
        // The place 0xFFFF is outside the area altogether. 0x1F0 (496) is inside, but 255 pairs of
        // 6 bytes would run far beyond 512. Either way the listed character is not found, while
        // the a in the bits still is.
        regex.re_program[0x1F0] = 255;
        EXPECT_EQ(exec("\xC3\xA9"), 0);
        EXPECT_EQ(exec("\xC3\xA9"
                       "a"),
                  1);
    }
}

// A pattern that ends inside a character reads nothing past its end (each lies in a block of
// its own size): its lead byte stands for itself, and a set stays open.
TEST_F(RegexTest, PatternEndingInsideACharacterReadsNoFurther) {
    text_encoding.utf8 = true;
    struct Case {
        std::string pattern;
        const char* message;  // null: it compiles and finds the bytes
        std::string bytes;
    };
    const Case cases[] = {
        {"\xE3", nullptr, "\xE3"},
        {"a\xF0", nullptr, "a\xF0"},
        {"\xF0\x9F\x98", nullptr, "\xF0\x9F\x98"},
        {"\\\xF0", nullptr, "\xF0"},
        {"[\xF0", "Missing ]", ""},
        {"[a-\xE3", "Missing ]", ""},
        {"[^\xC3", "Missing ]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto pattern = exact_copy(c.pattern);
        const char* message = re_compile(pattern.get());
        if (c.message) {
            EXPECT_STREQ(message, c.message);
            continue;
        }
        ASSERT_EQ(message, nullptr);
        // The x on both sides shows that the match takes exactly the pattern's bytes and nothing
        // next to them.
        ASSERT_EQ(exec("x" + c.bytes + "x"), 1);
        EXPECT_EQ(group_text(0), c.bytes);
    }
}

TEST_F(RegexTest, CompileErrorsEmptyTheProgram) {
    std::string nine_groups;
    for (int i = 0; i < 9; ++i) nine_groups += "\\(a\\)";
    std::string sets;
    // Each set is 17 bytes, so 29 take 493 and fit with OP_END. A + adds another copy and the
    // closure's two bytes, 493 + 17 + 2 = 512, which leaves no room for the end.
    for (int i = 0; i < 29; ++i) sets += "[a]";
    struct Case {
        std::string pattern;
        const char* message;
    };
    const Case cases[] = {
        {"[abc", "Missing ]"},
        {"[]", "Missing ]"},
        {"a[b-", "Missing ]"},
        {"*a", "Empty closure"},
        {"+", "Empty closure"},
        {"^*", "Illegal closure"},
        {"\\(a\\)*", "Illegal closure"},
        {"\\(+", "Illegal closure"},
        {"\\<*", "Illegal closure"},
        {"a\\>*", "Illegal closure"},
        {"\\(a\\)\\1*", "Illegal closure"},
        {nine_groups + "\\(", "Too many \\(\\) pairs"},
        {"\\(\\)", "Null pattern inside \\(\\)"},
        {"\\(a\\(\\)\\)", "Null pattern inside \\(\\)"},
        {"a\\)", "Unmatched \\)"},
        {"\\(a\\)\\)", "Unmatched \\)"},
        {"\\<\\>", "Null pattern inside \\<\\>"},
        {"\\(a\\1\\)", "Cyclical reference"},
        {"\\(a\\(b\\1\\)\\)", "Cyclical reference"},
        {"\\1", "Undetermined reference"},
        {"\\(a\\)\\2", "Undetermined reference"},
        {"\\(a", "Unmatched \\("},
        {"\\(a\\(b\\)", "Unmatched \\("},
        {std::string(256, 'a'), "Pattern too long"},  // 512 bytes and OP_END do not fit
        {sets + "+", "Pattern too long"},             // the copy and the closure no longer fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // A good pattern goes first, so that the checks below prove the failure discards it: the
        // state turns invalid, the program starts with OP_END, and even the text ab is no longer
        // found.
        ASSERT_EQ(re_compile("ab"), nullptr);
        const char* message = re_compile(c.pattern.c_str());
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message, c.message);
        EXPECT_EQ(regex.re_valid, 0);
        EXPECT_EQ(regex.re_program[0], OP_END);
        EXPECT_EQ(exec("ab"), 0);
    }
    // The same limits from the other side: 255 characters take 510 bytes and OP_END makes 511,
    // nine groups are as many as are allowed, and 29 sets without the + still fit.
    EXPECT_EQ(re_compile(std::string(255, 'a').c_str()), nullptr);
    EXPECT_EQ(re_compile(nine_groups.c_str()), nullptr);
    EXPECT_EQ(re_compile(sets.c_str()), nullptr);
}

TEST_F(RegexTest, EmptyPatternReusesTheLastGoodProgram) {
    EXPECT_STREQ(re_compile(""), "No previous regular expression");
    ASSERT_EQ(re_compile("b+"), nullptr);
    EXPECT_EQ(re_compile(""), nullptr);
    EXPECT_EQ(re_compile(nullptr), nullptr);
    EXPECT_EQ(exec("abb"), 1);
    EXPECT_EQ(group_text(0), "bb");

    // A failed compile also takes away the program that an empty pattern would have reused.
    ASSERT_NE(re_compile("["), nullptr);
    EXPECT_STREQ(re_compile(""), "No previous regular expression");
    EXPECT_EQ(exec("abb"), 0);
}

// One pattern, one subject and what is expected of them. When start is -1, end and groups are not
// looked at. With scan off the match is tried at offset 0 alone.
struct MatchCase {
    const char* pattern;
    std::string subject;
    int start;  // of the whole match, -1 for none
    int end;
    // Texts of the groups from 1 on. A case has to list each group of its pattern, because
    // check_matches requires the one after the last listed to be absent.
    std::vector<std::string> groups = {};
    bool scan = true;
};

void check_matches(const std::vector<MatchCase>& cases) {
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on \"" + c.subject + "\"");
        ASSERT_EQ(re_compile(c.pattern), nullptr);
        int result = exec(c.subject, c.scan);
        if (c.start < 0) {
            EXPECT_EQ(result, 0);
            // A failed match must clear the positions, or those of an earlier case would look like
            // its result.
            EXPECT_EQ(regex.re_last.group_start[0], -1);
            continue;
        }
        ASSERT_EQ(result, 1);
        EXPECT_EQ(regex.re_last.group_start[0], c.start);
        EXPECT_EQ(regex.re_last.group_end[0], c.end);
        for (size_t g = 0; g < c.groups.size(); ++g) EXPECT_EQ(group_text(g + 1), c.groups[g]);
        EXPECT_EQ(regex.re_last.group_start[c.groups.size() + 1], -1);
    }
}

TEST_F(RegexTest, MatchesCharactersAnchorsAndSets) {
    // Outside UTF-8 a high byte shares the set bit of its low seven bits: 0xE1 counts as a, so [a]
    // takes it and [^a-z] does not, while 0xC1 counts as A and passes [^a-z]. A scan does not try
    // the end of the subject as a start, so an empty match there needs scan off.
    check_matches({
        {"a.c", "xxabcx", 2, 5},
        {"a.c", "ac", -1, 0},
        {"abc", "xABC", 1, 4},  // folding is on at start
        {"b", "aB", 1, 2},
        {"[abc]", "A", -1, 0},  // sets do not fold
        {"\xE1", "a", -1, 0},
        {"a.b", "a\0b"s, 0, 3},  // NUL bytes are ordinary characters
        {"^abc", "abc", 0, 3},
        {"^abc", "xabc", -1, 0},
        {"abc$", "abcxabc", 4, 7},
        {"abc$", "abcx", -1, 0},
        {"a^b", "a^b", 0, 3},
        {"a$b", "a$b", 0, 3},
        {"^$", "", 0, 0},
        {"$", "abc", -1, 0},  // the end of the subject is never a start
        {"$", "", 0, 0, {}, false},
        {"b*", "", 0, 0, {}, false},
        {"x*", "abc", 0, 0},
        {"[]a]", "x]", 1, 2},
        {"[]a]", "xa", 1, 2},
        {"[-a]", "x-", 1, 2},
        {"[a-]", "x-", 1, 2},
        {"[^a-z]", "abcD1", 3, 4},
        {"[^a-z]", "abc", -1, 0},
        {"[^a-z]", "\xE1", -1, 0},
        {"[^a-z]", "\xC1", 0, 1},
        {"[a]", "\xE1", 0, 1},
        {"[^x]", "\0"s, 0, 1},
        {"[^x]*", "ab\0\xFF"s, 0, 4},
        {"[0-9]+\\.[0-9]*", "v12.5x", 1, 5},
    });
}

// In UTF-8 every single-character item takes a whole character, a valid sequence or one
// invalid byte, and a multi-byte letter folds to its one other case.
TEST_F(RegexTest, Utf8ItemsTakeWholeCharacters) {
    text_encoding.utf8 = true;
    // Positions count bytes, not characters: café is 5 bytes long, so caf. ends at 5, and three
    // characters of 3 bytes after an x end at 10.
    check_matches({
        {"caf.", "café", 0, 5},
        {"f.$", "café", 2, 5},
        {"..", "\xE6\x97z", 0, 2},  // a sequence cut short is two invalid bytes
        {".", "\xA9", 0, 1},
        {"[^x]*", "日本\xFFz", 0, 8},
        {"[^a]", "é", 0, 2},
        {"[^é]", "éè", 2, 4},
        {"[éà]+", "xàéa", 1, 5},
        {"[à-é]+", "âäèz", 0, 6},
        {"[日本]+語", "x本日語", 1, 10},
        {"[\xA9]", "é\xA9", 2, 3},  // an invalid byte is never a byte of a sequence
        {"\xA9", "é\xA9", 2, 3},
        {"\xC3", "é", -1, 0},
        {"日+", "日日本", 0, 6},
        {"é", "xÉé", 1, 3},
        {"É*x", "éÉx", 0, 5},
        {"σ", "ΑΣ", 2, 4},
        {"р", "Р", 0, 2},  // the two cases begin with different bytes
        {"\\a+", "naïve!", 0, 6},
        {"\\<\\w+\\>", "..été..", 2, 7},
        {"x\\>", "xé x", 4, 5},
        {"\\W", "é!", 2, 3},
        {"\\d\\ ", "日1 ", 3, 5},
    });
    set_case_folding(0);
    // Both cases of é are two bytes long, so passing over the capital puts the match at 2. Sets do
    // not fold here either.
    check_matches({{"é", "Éé", 2, 4}, {"[é]", "É", -1, 0}});
}

TEST_F(RegexTest, ClosuresAreGreedyAndGiveBack) {
    // In a*ab on aaab the closure first takes all three a and gives one back for the a that
    // follows. Of two equal closures the first takes everything and the second is left empty. On
    // 1,2,3 the starts 0 and 1 fail because another comma stands where $ wants the end, so the
    // match begins at 2.
    check_matches({
        {"x+", "x", 0, 1},
        {"x+", "xxx", 0, 3},
        {"x+", "y", -1, 0},
        {"x**", "xxy", 0, 2},
        {"a*ab", "aaab", 0, 4},
        {".*b", "abab", 0, 4},
        {"a*a*a*c", "aaaab", -1, 0},
        {"\\(a*\\)\\(a*\\)", "aaa", 0, 3, {"aaa", ""}},
        {"\\(.*\\)-\\(.*\\)", "a-b-c", 0, 5, {"a-b", "c"}},
        {"\\([^,]*\\),\\([^,]*\\)$", "1,2,3", 2, 5, {"2", "3"}},
    });
}

TEST_F(RegexTest, GroupsAndBackReferences) {
    // A back-reference needs the very bytes its group took. On xxyxz the start 0 fails, since xx
    // does not come again after the y; from 1 the group is a single x and the match runs to 5.
    check_matches({
        {"\\(a\\)\\(b\\)\\2\\1", "abba", 0, 4, {"a", "b"}},
        {"\\(a\\(b\\)\\)c", "xabc", 1, 4, {"ab", "b"}},
        {"\\(x*\\)y\\1z", "xxyxz", 1, 5, {"x"}},
        {"\\(a\\)\\1", "xaa", 1, 3, {"a"}},
        {"\\(a\\)\\1", "aA", -1, 0},  // back-references compare exactly
        {"\\(A\\)\\1", "aA", -1, 0},
    });
}

TEST_F(RegexTest, ClassesAndWordBoundaries) {
    // Here \w takes _ and $ as well as letters and digits, so foo_1$ is one word from 2 to 8. The
    // boundaries take no bytes, so \< alone gives an empty match at 1. The class \n stands for
    // letters and digits and does not match a newline.
    check_matches({
        {"\\<the\\>", "other there the", 12, 15},
        {"\\<the\\>", "other", -1, 0},
        {"\\<don't\\>", "I don't", 2, 7},
        {"\\<", " x", 1, 1},
        {"x\\>", "xx x", 1, 2},
        {"\\w+", "  foo_1$ x", 2, 8},
        {"\\W", "ab c", 2, 3},
        {"\\W", "abc", -1, 0},
        {"\\ ", "a b", 1, 2},
        {"\\ ", "a\tb", 1, 2},
        {"\\ ", "ab", -1, 0},
        {"\\a\\d", "1b2", 1, 3},
        {"\\n*", "ab1 c", 0, 3},
        {"\\n", "\n", -1, 0},
        {"\\d+", "ab123", 2, 5},
    });
}

TEST_F(RegexTest, SubjectStartingInsideALine) {
    struct Case {
        const char* pattern;
        const char* text;
        int start;
        bool begins_line;
        bool scan;
        int result;
        int match_start;
        int match_end;
    };
    // Positions are counted from the beginning of the subject even when the match starts further
    // in. A boundary looks at the byte before start: \<bar fails at 3 in foobar and holds at 4 in
    // "foo bar". From the very end b* finds nothing while scanning, yet b*$ matches empty at 4
    // with scan off.
    const Case cases[] = {
        {"\\<bar", "foobar", 3, false, false, 0, 0, 0},  // the real character before is seen
        {"\\<bar", "foo bar", 4, false, false, 1, 4, 7},
        {"\\>", "ab", 1, false, false, 0, 0, 0},
        {"\\>", "ab", 2, false, false, 1, 2, 2},
        {"\\>", "ab", 0, true, false, 0, 0, 0},
        {"\\<b", "b", 0, false, false, 1, 0, 1},
        {"^b", "ab", 1, false, true, 0, 0, 0},
        {"^a", "ab", 0, true, true, 1, 0, 1},
        {"b", "abcb", 2, false, true, 1, 3, 4},
        {"ab", "abab", 3, false, true, 0, 0, 0},
        {"b*", "abab", 4, false, true, 0, 0, 0},
        {"b*$", "abab", 4, false, false, 1, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.text + " from " + std::to_string(c.start));
        ASSERT_EQ(re_compile(c.pattern), nullptr);
        EXPECT_EQ(exec(c.text, c.scan, c.begins_line, c.start), c.result);
        if (c.result != 1) continue;
        EXPECT_EQ(regex.re_last.group_start[0], c.match_start);
        EXPECT_EQ(regex.re_last.group_end[0], c.match_end);
    }
}

TEST_F(RegexTest, FoldingFollowsTheFoldTable) {
    // With folding off abc passes over the capitals at 1 and is found at 4. check_matches compiles
    // each pattern again, so each half runs with programs made under its own setting.
    set_case_folding(0);
    check_matches({
        {"abc", "xABCabc", 4, 7},
        {"b", "aB", -1, 0},
        {"[B]", "b", -1, 0},
    });
    set_case_folding(1);
    check_matches({{"abc", "xAbC", 1, 4}, {"ABC", "abc", 0, 3}});
}

TEST_F(RegexTest, WordSetFollowsTheClassTable) {
    check_matches({{"\\w+", "a-b", 0, 1}, {"\\<b", "a-b", 2, 3}});
    // Once - belongs to words, a-b is a single word: \w+ takes all 3 bytes and no word begins at
    // the b. The next reset restores the table.
    char_classes.char_class['-'] |= CC_WORD;
    check_matches({{"\\w+", "a-b", 0, 3}, {"\\<b", "a-b", -1, 0}});
}

TEST_F(RegexTest, SubstitutesTheLastMatch) {
    std::string out = "stale";
    EXPECT_EQ(re_substitute("&", out), FALSE);  // no match yet
    struct Case {
        const char* pattern;
        std::string subject;
        const char* template_text;
        int result;
        std::string expansion;
    };
    // Both & and \0 give the whole match, so \2\1\0 on ab becomes b, a and ab. A backslash makes &
    // or another backslash literal, and one at the end of the template stands for itself.
    const Case cases[] = {
        {"\\(a*\\)b", "aab", "[&|\\1]", TRUE, "[aab|aa]"},
        {"\\(a\\)\\(b\\)", "xab", "\\2\\1\\0", TRUE, "baab"},
        {"a", "a", "\\&\\\\x\\", TRUE, "&\\x\\"},
        {"a", "a", "<\\3>", TRUE, "<>"},  // a group not in the match gives nothing
        {"\\(x*\\)b", "b", "[\\1]", TRUE, "[]"},
        {"a", "xyz", "&", FALSE, ""},  // the failed match forgets the one before
        {"a.b", "a\0b"s, "&", FALSE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " with " + c.template_text);
        ASSERT_EQ(re_compile(c.pattern), nullptr);
        exec(c.subject);
        EXPECT_EQ(re_substitute(c.template_text, out), c.result);
        // After a failure the content of out is not checked; the caller has just the result to go
        // by.
        if (c.result == TRUE) {
            EXPECT_EQ(out, c.expansion);
        }
    }
}

TEST_F(RegexTest, StringMatchIsAnchoredAtALineStart) {
    EXPECT_EQ(re_string_match("\\(a\\)b", "abc"), 1);
    EXPECT_EQ(regex.re_last.subject, "abc");
    EXPECT_EQ(group_text(1), "a");
    // The b is there but not at the beginning, so nothing matches: the subject is not scanned.
    EXPECT_EQ(re_string_match("b", "abc"), 0);
    EXPECT_EQ(re_string_match("", "bcd"), 1);  // reuses b
    EXPECT_EQ(re_string_match("^a$", "a"), 1);
}

TEST_F(RegexTest, LongSubjectsMatchWhole) {
    const std::string as(100000, 'a');
    ASSERT_EQ(re_compile("a*b"), nullptr);
    EXPECT_EQ(exec(as + "b", false), 1);
    EXPECT_EQ(regex.re_last.group_end[0], 100001);

    // The closure gives back half the line before the back-reference fits.
    ASSERT_EQ(re_compile("\\(a*\\)\\1b"), nullptr);
    EXPECT_EQ(exec(as + "b", false), 1);
    // Group 1 and its repetition must share the 100000 a evenly for the b to follow, which gives
    // 50000 each.
    EXPECT_EQ(regex.re_last.group_end[1], 50000);

    ASSERT_EQ(re_compile("\\<b\\w*"), nullptr);
    // 100000 blanks, b, x and 100000 a put the end at 200002; the blanks before the word have to
    // be scanned first.
    EXPECT_EQ(exec(std::string(100000, ' ') + "bx" + as), 1);
    EXPECT_EQ(regex.re_last.group_start[0], 100000);
    EXPECT_EQ(regex.re_last.group_end[0], 200002);
}

// The automata with the linear matcher, the linear matcher alone, both with their filters, and
// the backtracking matcher alone agree on every start, direction and mode, with folding on and
// off, in the PC encoding and in UTF-8.
TEST_F(RegexTest, AllMatchersAgree) {
    std::string many_items;  // past the 63 items that fit the bit passes
    for (int i = 0; i < 9; ++i) many_items += "\\(a*b*\\)";
    for (int i = 0; i < 15; ++i) many_items += "a*b*";
    const std::string patterns[] = {
        many_items + "$",
        "\\(a*\\)\\(a*\\)b",
        "\\(a\\(b*\\)\\)\\(c*\\)",
        "\\(.*\\)-\\(.*\\)",
        "\\(x*\\)\\(x+\\)\\(x*\\)$",
        "a*a*a*c",
        ".*.*.*x",
        "a+b+",
        "[^,]*,\\([^,]*\\)",
        "^\\(ab*\\)",
        "^a*$",
        "b*$",
        "x*",
        "\\<\\w+\\>",
        "\\<b",
        "a\\>",
        "\\W*\\d",
        "\\ \\a\\n",
        ".ABc",
        "[0-9]+x",
        "\xE9+.\xC9",
        "[\xE1-\xE3]+",
        "\\(q\\)\\(u\\)ick",
        "qu*ick\\>",
        "caf.",
        ".*é",
        "[^x]*[éà]\\a*",
        "\\(É*\\)\\(.\\)日+",
        "[^日]+\\>",
        "[à-ÿ\\xA9]+.",
        "\\W\\w*Σ",
        "a[bc]*de",
        "[0-9]\\(x\\)y",
        "[^ ]+zq",
    };
    const std::string subjects[] = {
        "",
        "aab",
        "abbbcc abc",
        "a-b-c",
        "xxxx",
        "aaaac aac",
        "one ahx two x",
        "1,2,3",
        "ababab",
        "aaa",
        "abbb b",
        "foo_1 bar baz",
        " ab-b ba a",
        "--12 x3",
        "a b1 c  d",
        "xyABC zabc",
        "12x 3y 45x",
        "\xE9\xE9"
        "a\xC9 \xC9\xE9",
        "\xE1\x61\xE3"
        "b",
        "the quick Quick QUICK quuick",
        "café Éé x",
        "日本日日 語",
        "\xC3\xA9\xA9\xE6\x97 \xF0\x9F\x98\x80\xFF",
        "aé\xCC\x81 ΣσΣ",
        "\xE0\xA9éàÿx",
        // Long enough for the filters' sixteen-byte blocks, with their last block overlapping.
        "ab cd x 12 abcdex yx 9xy zz 1234567890 qx7x",
        "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx1xy",
        "ade abbcde zq azq bcbcbcbcbcbcbcbcde \xE9zq ..zq",
    };
    // Bit 1 of the counter picks UTF-8 and bit 0 turns folding off: 0 is the PC encoding with
    // folding, 3 is UTF-8 without. Patterns are compiled inside the loop because the encoding
    // changes the program they give.
    for (int encoding = 0; encoding < 4; ++encoding) {
        text_encoding.utf8 = encoding & 2;
        const int folding = ~encoding & 1;
        set_case_folding(folding);
        for (const std::string& pattern : patterns) {
            ReProgram program;
            ASSERT_EQ(re_compile_program(pattern.c_str(), program), nullptr) << pattern;
            RePlan automata;
            RePlan linear;
            RePlan reference;
            re_plan(program, automata);
            re_plan(program, linear, ReEngine::LINEAR);
            re_plan(program, reference, ReEngine::BACKTRACK);
            ASSERT_TRUE(linear.linear) << pattern;
            // Only the first pattern has too many items for the bit passes, so exactly that one
            // must do without them.
            EXPECT_EQ(linear.bits, pattern != patterns[0]);
            // A word boundary in the pattern rules out the automaton, and nothing else in this
            // list does.
            EXPECT_EQ(automata.dfa, pattern.find("\\<") == std::string::npos &&
                                        pattern.find("\\>") == std::string::npos)
                << pattern;
            for (const std::string& subject : subjects) {
                const int length = static_cast<int>(subject.size());
                for (int start = 0; start <= length; ++start) {
                    // Modes 0 to 3 go forwards, with bit 1 for a subject that begins a line and
                    // bit 0 for scanning; mode 4 looks backwards from start for the last match.
                    for (int mode = 0; mode < 5; ++mode) {
                        SCOPED_TRACE(testing::Message()
                                     << pattern << " on \"" << subject << "\" from " << start
                                     << " mode " << mode << " folding " << folding << " utf8 "
                                     << text_encoding.utf8);
                        const auto run = [&](const RePlan& plan, ReMatch& match) {
                            if (mode == 4)
                                return re_match_last(plan, match, bytes_of(subject), length, start,
                                                     nullptr);
                            return re_match(plan, match, bytes_of(subject), length, mode & 2,
                                            mode & 1, start, nullptr);
                        };
                        ReMatch b;
                        // The backtracking matcher gives the expected answer. The other two must
                        // return the same result, and after a match also the same group positions
                        // and subject.
                        const int rb = run(reference, b);
                        for (const RePlan* plan : {&automata, &linear}) {
                            ReMatch a;
                            ASSERT_EQ(run(*plan, a), rb) << plan->dfa;
                            if (rb != 1) continue;
                            EXPECT_EQ(a.group_start, b.group_start) << plan->dfa;
                            EXPECT_EQ(a.group_end, b.group_end) << plan->dfa;
                            EXPECT_EQ(a.subject, b.subject) << plan->dfa;
                        }
                    }
                }
            }
        }
    }
}

// An automaton that needs more states than its bound keeps is emptied, and after a few emptyings
// leaves the matches to the linear matcher: they stay the same throughout.
TEST_F(RegexTest, AutomataOutgrowingTheirBoundAgree) {
    // To know whether the byte 13 places before a c was an a, an automaton must tell apart the
    // recent runs of a and b, up to 2 to the 13th or 8192 of them. That is what drives it past its
    // bound.
    std::string pattern = "\\([ab]*\\)a";
    for (int i = 0; i < 12; ++i) pattern += "[ab]";
    pattern += "c";
    std::string subject;
    uint32_t seed = 1;
    for (int i = 0; i < 200000; ++i) {
        // A fixed seed and unsigned arithmetic that wraps give the same text on each run.
        seed = seed * 1103515245u + 12345u;
        subject += (seed >> 16) & 1 ? 'a' : 'b';
    }
    // The a put here is followed by 12 letters and then the c, so the pattern is sure to match at
    // the end of the text.
    subject[subject.size() - 13] = 'a';
    subject += 'c';
    const int length = static_cast<int>(subject.size());
    ReProgram program;
    ASSERT_EQ(re_compile_program(pattern.c_str(), program), nullptr);
    RePlan automata;
    RePlan linear;
    re_plan(program, automata);
    re_plan(program, linear, ReEngine::LINEAR);
    // From 0 and 1000 the closure can reach the a placed near the end. The start length - 13 lies
    // just behind that a, with 12 letters and the c left, so there the engines have to agree on a
    // failure.
    for (const int start : {0, 1000, length - 13}) {
        for (const bool scan : {true, false}) {
            ReMatch a;
            ReMatch b;
            const int result =
                re_match(linear, b, bytes_of(subject), length, true, scan, start, nullptr);
            ASSERT_EQ(re_match(automata, a, bytes_of(subject), length, true, scan, start, nullptr),
                      result);
            EXPECT_EQ(a.group_start, b.group_start);
            EXPECT_EQ(a.group_end, b.group_end);
        }
    }
    ReMatch a;
    ReMatch b;
    ASSERT_EQ(re_match_last(automata, a, bytes_of(subject), length, length, nullptr), 1);
    ASSERT_EQ(re_match_last(linear, b, bytes_of(subject), length, length, nullptr), 1);
    EXPECT_EQ(a.group_start, b.group_start);
    EXPECT_EQ(a.group_end, b.group_end);
    // Without a single emptying the test would pass and prove nothing about the bound.
    EXPECT_GT(automata.forward.resets, 0);
}

// The filters: a text lacking the literal every match holds, or any byte a match can begin
// with, is not matched at all; one holding them is matched in full.
TEST_F(RegexTest, FiltersSkipOnlyTextsThatCannotMatch) {
    // In "xy bxy" the first xy has nothing before it and is passed over; the second follows a b,
    // so the match is 3 to 6. The long subjects hold many an x without a digit in front, and in
    // the last of them only the x after the 7 may count, at 36 to 38.
    check_matches({
        {".abc", "xyABC", 1, 5},  // the literal is found under folding
        {".abc", "xyab-c", -1, 0},
        {"\\(.\\)\\<bc", "a bc", 1, 4, {" "}},   // zero-width items lie inside the literal
        {"[0-9]*\xE9x", "1\xC9x 2\xE9x", 4, 7},  // bytes 128-255 never fold
        {"\\d+x", "ab 12 x 34x", 8, 11},
        {"\\d+x", "ab x", -1, 0},
        {"q*uick", "UICK", 0, 4},
        // A literal after an item that must take a character: only an occurrence with a byte
        // that item (or the closures between) can take before it counts.
        {"\\d+x", "x 12x", 2, 5},
        {"\\d+x", "xx ax bx cx dx ex fx gx hx ix jx kx", -1, 0},
        {"\\d+x", "xx ax bx cx dx ex fx gx hx ix jx kx 7x", 36, 38},
        {"\\d+x", "1234567890abcdefghijkl9x", 22, 24},
        {"[ab][0-9]*xy", "xy bxy", 3, 6},
        {"[ab][0-9]*xy", "xy cxy c9xy", -1, 0},
    });
    set_case_folding(0);
    // With folding off the capitals no longer hold the literal. In xABCabc the dot takes the C at
    // 3, and abc follows it.
    check_matches({{".abc", "xyABC", -1, 0}, {".abc", "xABCabc", 3, 7}});
}

// Nested closures and many closures in a row on long lines end, forwards and backwards; the
// time they take is measured in the benchmarks.
TEST_F(RegexTest, NestedClosuresOnLongLinesEnd) {
    const std::string as(50000, 'a');
    struct Case {
        const char* pattern;
        std::string subject;
        int start;
        int end;
    };
    // In the second case the c stops each start among the a, so the match is the lone b at 50001
    // with all six closures empty.
    const Case cases[] = {
        {".*.*.*.*.*[0-9]", as, -1, 0},
        {"a*a*a*a*a*a*b", as + "cb", 50001, 50002},
        {"\\(a*\\)\\(a*a*\\)a*x", as + "x", 0, 50001},
        {"\\(\\w*\\)\\(\\w*\\)\\(\\w*\\)\\W", as + "-", 0, 50001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_EQ(re_compile(c.pattern), nullptr);
        if (c.start < 0) {
            EXPECT_EQ(exec(c.subject), 0);
        } else {
            ASSERT_EQ(exec(c.subject), 1);
            EXPECT_EQ(regex.re_last.group_start[0], c.start);
            EXPECT_EQ(regex.re_last.group_end[0], c.end);
        }
        RePlan plan;
        re_plan(regex.re_program, plan);
        const int length = static_cast<int>(c.subject.size());
        // This writes over regex.re_last, so the forward positions have to be checked before it.
        // Backwards only the result is compared, since the last match may lie elsewhere.
        const int last =
            re_match_last(plan, regex.re_last, bytes_of(c.subject), length, length, nullptr);
        EXPECT_EQ(last, c.start < 0 ? 0 : 1);
    }
}

// Errors go to the message line, so these run in a started editor.
class RegexMessageTest : public EditorTest {
protected:
    // The check is set to never_interrupt so that a match can be stopped only in a test that
    // installs another one.
    void SetUp() override {
        EditorTest::SetUp();
        regex = RegexState{};
        regex.re_interrupt_check = never_interrupt;
        start();
    }
    void TearDown() override {
        regex = RegexState{};
        EditorTest::TearDown();
    }

    // Cuts the blanks at the end of the message line. For a line of blanks alone find_last_not_of
    // gives npos, and npos + 1 wraps to 0, so the result is empty.
    std::string shown() const {
        std::string line = message();
        return line.erase(line.find_last_not_of(' ') + 1);
    }
};

TEST_F(RegexMessageTest, CompileErrorsShowMessageAndPattern) {
    // A pattern that does not compile gives ABORT rather than 0, so a caller can tell it from a
    // text that does not match. The message is followed by a colon and the pattern.
    EXPECT_EQ(re_string_match("[a", "a"), ABORT);
    EXPECT_EQ(shown(), "Missing ]: [a");
    EXPECT_EQ(re_compile_or_show("\\(x"), ABORT);
    EXPECT_EQ(shown(), "Unmatched \\(: \\(x");
    EXPECT_EQ(re_compile_or_show("x"), TRUE);
}

// Only a back-reference keeps the matcher that can take long; the text holds the literal b, so
// that no filter settles the match before it starts.
const char SLOW_PATTERN[] = "\\(a*\\)a*a*a*a*\\1b";
// The - keeps the b from following the a directly, so each start among the 5000 a fails, and only
// after trying the many ways to share them out between five closures and the back-reference. Left
// alone, the match would end at the b, with the group empty.
const std::string SLOW_SUBJECT = std::string(5000, 'a') + "-b";

TEST_F(RegexMessageTest, InterruptStopsAPathologicalMatch) {
    ASSERT_EQ(re_compile(SLOW_PATTERN), nullptr);
    regex.re_interrupt_check = always_interrupt;
    EXPECT_EQ(exec(SLOW_SUBJECT), ABORT);
    // An interrupted match leaves its error in re_last and no positions, so a substitution after
    // it is refused.
    EXPECT_EQ(regex.re_last.error, ABORT);
    EXPECT_EQ(regex.re_last.group_start[0], -1);
    EXPECT_EQ(shown(), "[Abort]");
    std::string out;
    EXPECT_EQ(re_substitute("&", out), FALSE);

    regex.re_interrupt_check = never_interrupt;
    ASSERT_EQ(re_compile("a*a*b"), nullptr);
    EXPECT_EQ(exec("xaab"), 1);
    // The next match clears the error, so one interrupt does not spoil later searches.
    EXPECT_EQ(regex.re_last.error, 0);
}

// The keyboard is only looked at: C-G typed ahead stops the match, any other key stays waiting.
TEST_F(RegexMessageTest, OnlyAWaitingCtrlGStopsAMatch) {
    regex.re_interrupt_check = kbd_interrupt;
    const int bells = host.bells();
    ASSERT_EQ(re_compile(SLOW_PATTERN), nullptr);
    host.keys("C-G");
    EXPECT_EQ(exec(SLOW_SUBJECT), ABORT);
    // The C-G has been taken from the waiting keys and must not reach the editor as a command; it
    // rings the bell once.
    EXPECT_FALSE(host.keys_left());
    EXPECT_EQ(shown(), "[Abort]");
    EXPECT_EQ(host.bells(), bells + 1);

    // Long enough to look at the keyboard many times, short enough to end.
    ASSERT_EQ(re_compile("\\(a*\\)a*\\1b"), nullptr);
    host.keys("x");
    EXPECT_EQ(exec(std::string(300, 'a') + "-b"), 1);  // at the b, after long trials
    ASSERT_TRUE(host.keys_left());
    // Reading the key after the match shows that it was neither lost nor changed by the looks at
    // the keyboard.
    EXPECT_EQ(host.read_key().ascii, 'x');
}

TEST_F(RegexMessageTest, ImpossibleOpcodesFailTheMatch) {
    struct Case {
        Bytes program;
        const char* message;
    };
    // These programs are written by hand. The first runs into a byte that is no opcode, the second
    // has a line start in the middle, and the third repeats a group mark, which is not a single
    // character; that one is reported by the closure.
    const Case cases[] = {
        {{OP_CHAR, 'a', 0x7F}, "re_exec: bad dfa."},
        {{OP_CHAR, 'a', OP_LINE_START, OP_END}, "re_exec: bad dfa."},
        {{OP_REPEAT, OP_GROUP_START, 1, OP_END, OP_END}, "closure: bad dfa."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        regex.re_program.fill(OP_END);
        std::copy(c.program.begin(), c.program.end(), regex.re_program.begin());
        // The a at offset 1 lets the first two programs get past their character and on to the
        // opcode that stops them.
        EXPECT_EQ(exec("xab"), ABORT);
        EXPECT_EQ(regex.re_last.error, ABORT);
        EXPECT_EQ(shown(), c.message);
    }

    // A program area with no end at all fails where the matcher runs off it.
    regex.re_program.fill(OP_ANY);
    // Three characters run out long before the 512 opcodes do, so this is an ordinary failure.
    // With 600 the matcher gets to the end of the area with text left and has to stop there with
    // an error.
    EXPECT_EQ(exec("xab"), 0);
    EXPECT_EQ(exec(std::string(600, 'x')), ABORT);
    EXPECT_EQ(shown(), "re_exec: bad dfa.");
}

}  // namespace
}  // namespace ko
