#include "text/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/editor_test.h"
#include "text/char_class.h"

namespace ko {
namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(Utf8Test, DecodesValidAndRejectsInvalidSequences) {
    struct Case {
        std::string text;
        uint32_t code;
        int length;
        bool valid;
    };
    const Case cases[] = {
        {"a", 'a', 1, true},
        {"\xC3\xA9", 0xE9, 2, true},
        {"\xE6\x97\xA5", 0x65E5, 3, true},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        {"\xC0\xAF", 0xC0, 1, false},              // overlong '/'
        {"\xE0\x80\xAF", 0xE0, 1, false},          // overlong, three bytes
        {"\xF0\x80\x80\xAF", 0xF0, 1, false},      // overlong, four bytes
        {"\xED\xA0\x80", 0xED, 1, false},          // surrogate
        {"\xF4\x90\x80\x80", 0xF4, 1, false},      // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80", 0xF8, 1, false},  // five-byte form
        {"\xA9", 0xA9, 1, false},                  // lone continuation
        {"\xE6\x97", 0xE6, 1, false},              // cut short
        {"\xE6\x97z", 0xE6, 1, false},             // broken by an ASCII byte
        {std::string(1, '\0'), 0, 1, true},
    };
    for (const Case& c : cases) {
        const Utf8Char got = utf8_decode(bytes(c.text), static_cast<int>(c.text.size()));
        EXPECT_EQ(got.code, c.code) << c.text;
        EXPECT_EQ(got.length, c.length) << c.text;
        EXPECT_EQ(got.valid, c.valid) << c.text;
    }
}

TEST(Utf8Test, Widths) {
    const std::pair<uint32_t, int> cases[] = {
        {'a', 1},    {0xE9, 1},    {0x0301, 0},  {0x20DD, 0},  {0x200D, 0},   {0x65E5, 2},
        {0xAC00, 2}, {0xFF21, 2},  {0x1F600, 2}, {0x1F680, 2}, {0x3000, 2},   {0x303F, 1},
        {0x0416, 1}, {0x20000, 2}, {0x2603, 1},  {0xFE0F, 0},  {0x10FFFF, 1}, {0x3099, 0},
    };
    for (auto [code, width] : cases) EXPECT_EQ(code_point_width(code), width) << std::hex << code;
}

// The block table that answers most look-ups says what the searched tables say, for every code
// point; and every code point of no width begins with a byte that may begin a mark.
TEST(Utf8Test, BlockTableAgreesWithTheSearch) {
    int wrong = 0;
    for (uint32_t code = 0x300; code <= 0x10FFFF && wrong < 5; ++code) {
        const bool agrees = code_point_width(code) == searched_width(code) &&
                            code_point_show(code) == searched_show(code);
        const uint8_t lead = code < 0x800     ? 0xC0 | (code >> 6)
                             : code < 0x10000 ? 0xE0 | (code >> 12)
                                              : 0xF0 | (code >> 18);
        if (!agrees || (searched_width(code) == 0 && !may_begin_mark(lead))) {
            ADD_FAILURE() << std::hex << code;
            ++wrong;
        }
    }
    const std::pair<uint32_t, CodeShow> shows[] = {
        {0x85, CodeShow::Replaced}, {0x2028, CodeShow::Replaced}, {0x2067, CodeShow::Replaced},
        {0x202E, CodeShow::Hidden}, {0x200D, CodeShow::Hidden},   {0xFE0F, CodeShow::Hidden},
        {0x0301, CodeShow::Drawn},  {0xE9, CodeShow::Drawn},      {0x65E5, CodeShow::Drawn},
    };
    for (auto [code, show] : shows) EXPECT_EQ(code_point_show(code), show) << std::hex << code;
}

TEST(Utf8Test, LocaleNames) {
    for (const char* yes : {"en_US.UTF-8", "C.UTF-8", "ja_JP.utf8", "de_DE.UTF-8@euro", "x.Utf-8"})
        EXPECT_TRUE(locale_is_utf8(yes)) << yes;
    for (const char* no : {"C", "POSIX", "", "en_US", "en_US.ISO-8859-1", "UTF-8x", "a.UTF-88"})
        EXPECT_FALSE(locale_is_utf8(no)) << no;
    // The first of the three that is set decides, even against the others.
    EXPECT_TRUE(environment_is_utf8(nullptr, nullptr, "en_US.UTF-8"));
    EXPECT_TRUE(environment_is_utf8("", "C.UTF-8", "C"));
    EXPECT_FALSE(environment_is_utf8("C", "C.UTF-8", "en_US.UTF-8"));
    EXPECT_FALSE(environment_is_utf8(nullptr, nullptr, nullptr));
}

// Stepping forward and back through a line must meet the same character boundaries, whatever
// the bytes are.
TEST(Utf8Test, CharacterBoundariesAgreeBothWays) {
    struct Case {
        std::string text;
        std::vector<int> stops;
    };
    const Case cases[] = {
        {"ab", {0, 1, 2}},
        {"caf\xC3\xA9!", {0, 1, 2, 3, 5, 6}},
        {"\xE6\x97\xA5\xF0\x9F\x98\x80", {0, 3, 7}},
        {"e\xCC\x81\xCC\x88x", {0, 5, 6}},          // two marks join the e
        {"\xCC\x81\xCC\x81", {0, 4}},               // marks with nothing before them
        {"\xC3\xA9\xA9\xE6\x97", {0, 2, 3, 4, 5}},  // stray and cut bytes one each
        {"\xFF\xCC\x81", {0, 3}},                   // a mark joins an invalid byte too
        {"\xF0\x9F\x98", {0, 1, 2, 3}},
    };
    text_encoding.utf8 = true;
    for (const Case& c : cases) {
        const uint8_t* t = bytes(c.text);
        const int used = static_cast<int>(c.text.size());
        std::vector<int> forward{0};
        for (int o = 0; o < used;) forward.push_back(o = char_end(t, used, o));
        EXPECT_EQ(forward, c.stops) << c.text;
        std::vector<int> backward{used};
        for (int o = used; o > 0;) backward.insert(backward.begin(), o = char_start(t, o));
        EXPECT_EQ(backward, c.stops) << c.text;
        for (int o = 0; o <= used; ++o) {
            const bool stop = std::find(c.stops.begin(), c.stops.end(), o) != c.stops.end();
            EXPECT_EQ(is_char_boundary(t, used, o), stop) << c.text << " at " << o;
        }
    }
    text_encoding.utf8 = false;
    EXPECT_EQ(char_end(bytes("\xC3\xA9"), 2, 0), 1);
    EXPECT_EQ(char_start(bytes("\xC3\xA9"), 2), 1);
}

class Utf8EditorTest : public StartedEditorTest {
protected:
    void SetUp() override {
        StartedEditorTest::SetUp();
        text_encoding.utf8 = true;
    }
};

// e-acute, two CJK characters, an emoji, e with a combining acute, a stray byte.
const std::string MIXED =
    "\xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80"
    "e\xCC\x81\xFFz";

TEST_F(Utf8EditorTest, MotionAndDeletionTakeWholeCharacters) {
    run_scenarios({
        {{MIXED}, {0, 0}, "C-F", MIXED, {0, 2}},
        {{MIXED}, {0, 0}, "C-U 4 C-F", MIXED, {0, 12}},
        {{MIXED}, {0, 0}, "C-U 6 C-F", MIXED, {0, 16}},
        {{MIXED}, {0, 17}, "C-U 3 C-B", MIXED, {0, 12}},
        {{MIXED}, {0, 12}, "C-B", MIXED, {0, 8}},
        {{"a", MIXED}, {1, 2}, "C-U 2 C-B", "a\n" + MIXED, {0, 1}},
        {{MIXED}, {0, 2}, "C-D", "\xC3\xA9" + MIXED.substr(5), {0, 2}},
        {{MIXED}, {0, 15}, "C-U 2 C-D", MIXED.substr(0, 15), {0, 15}},
        {{MIXED}, {0, 15}, "C-H", MIXED.substr(0, 12) + "\xFFz", {0, 12}},
        {{MIXED}, {0, 8}, "C-U 2 C-H", "\xC3\xA9" + MIXED.substr(8), {0, 2}},
        {{"\xE6\x97\xA5", "x"}, {1, 0}, "C-U 2 C-H", "x", {0, 0}},
        {{"x\xCC\x81"}, {0, 3}, "C-H", "", {0, 0}},
    });
}

TEST_F(Utf8EditorTest, ColumnsCountCells) {
    fill({MIXED, "\t\xE6\x97\xA5x"});
    // Each character's first byte and the column it starts at; the end of the line last.
    const std::pair<int, int> starts[] = {{0, 0},  {2, 1},  {5, 3},  {8, 5},
                                          {12, 7}, {15, 8}, {16, 9}, {17, 10}};
    for (auto [offset, column] : starts) {
        EXPECT_EQ(line_column(line_at(0), offset), column) << offset;
        if (offset < 17) {
            EXPECT_EQ(column_to_offset(line_at(0), column), offset) << column;
        }
    }
    // The second cell of a wide character belongs to it.
    EXPECT_EQ(column_to_offset(line_at(0), 4), 5);
    EXPECT_EQ(column_to_offset(line_at(0), 6), 8);
    EXPECT_EQ(column_to_offset(line_at(0), 99), 17);
    EXPECT_EQ(line_column(line_at(1), 4), 10);
    EXPECT_EQ(column_to_offset(line_at(1), 9), 1);
}

TEST_F(Utf8EditorTest, LineMotionKeepsTheGoalInCells) {
    const std::string CJK = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
    const std::string MARKED =
        "e\xCC\x81"
        "e\xCC\x81"
        "e";
    run_scenarios({
        {{CJK, "abcdefgh"}, {0, 0}, "C-E C-N", CJK + "\nabcdefgh", {1, 6}},
        {{"abcdefgh", CJK}, {0, 0}, "C-U 3 C-F C-N", "abcdefgh\n" + CJK, {1, 3}},
        {{"abcdefgh", MARKED}, {0, 0}, "C-U 2 C-F C-N", "abcdefgh\n" + MARKED, {1, 6}},
        {{MARKED, CJK}, {0, 0}, "C-U 2 C-F C-N C-P", MARKED + "\n" + CJK, {0, 6}},
    });
}

// Letters beyond ASCII are part of words; punctuation, symbols and emoji end them. Deletion
// takes the bytes that motion went over, and case changes touch ASCII letters only.
TEST_F(Utf8EditorTest, WordsTakeLettersBeyondAscii) {
    const std::string cafe = "caf\xC3\xA9";                   // 5 bytes
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC";  // 6 bytes
    const std::string dash = "\xE2\x80\x94";                  // an em dash
    const std::string line = cafe + dash + japanese + " \xF0\x9F\x98\x80x";
    run_scenarios({
        {{line}, {0, 0}, "M-F", line, {0, 5}},
        {{line}, {0, 0}, "C-U 2 M-F", line, {0, 14}},
        {{line}, {0, 14}, "M-B", line, {0, 8}},
        {{line}, {0, 0}, "C-U 3 M-F", line, {0, 20}},
        {{line}, {0, 0}, "M-D", line.substr(5), {0, 0}},
        {{line}, {0, 5}, "M-D", cafe + line.substr(14), {0, 5}},
        {{line}, {0, 0}, "M-U", "CAF\xC3\xA9" + line.substr(5), {0, 5}},
        {{"\xC3\xA9t\xC3\xA9"}, {0, 0}, "M-C", "\xC3\xA9t\xC3\xA9", {0, 5}},
    });
}

// A match never starts or ends inside a character: not in a sequence, not before a mark.
TEST_F(Utf8EditorTest, SearchMatchesWholeCharacters) {
    const std::string line = "e\xCC\x81 caf\xC3\xA9 e";
    run_scenarios({
        {{line}, {0, 0}, "C-S e RET", line, {0, 11}},
        {{line}, {0, 0}, "C-S \xA9 RET", line, {0, 0}, "Not found"},
        {{line}, {0, 0}, "C-S caf\xC3 RET", line, {0, 0}, "Not found"},
        {{line}, {0, 0}, "C-S caf\xC3\xA9 RET", line, {0, 9}},
        {{line}, {0, 11}, "C-R e RET", line, {0, 10}},
        {{line}, {0, 10}, "C-R e RET", line, {0, 10}, "Not found"},
    });
}

TEST_F(EditorTest, PcEncodingStepsByBytes) {
    start();
    run_scenarios({{{"\xC3\xA9"}, {0, 0}, "C-F", "\xC3\xA9", {0, 1}},
                   {{"\xC3\xA9"}, {0, 2}, "C-H", "\xC3", {0, 1}}});
    EXPECT_EQ(line_column(line_at(0), 2), 2);
}

}  // namespace
}  // namespace ko
