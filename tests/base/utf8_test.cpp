#include "base/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "support/editor_test.h"
#include "text/buffer.h"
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

// A string's first character, from no more bytes than lie before its NUL (each string in a
// block of its own size).
TEST(Utf8Test, DecodesAStringsFirstCharacterUpToItsEnd) {
    const std::tuple<std::string, uint32_t, int, bool> cases[] = {
        {"", 0, 1, true},
        {"\xE6\x97\xA5z", 0x65E5, 3, true},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
        {"\xE3", 0xE3, 1, false},
        {"\xE3\x81", 0xE3, 1, false},
        {"\xF0\x9F\x98", 0xF0, 1, false},
    };
    for (const auto& [text, code, length, valid] : cases) {
        const auto copy = exact_copy(text);
        const Utf8Char got = utf8_decode_string(reinterpret_cast<const uint8_t*>(copy.get()));
        EXPECT_EQ(got.code, code) << text;
        EXPECT_EQ(got.length, length) << text;
        EXPECT_EQ(got.valid, valid) << text;
    }
}

// Every code point's encoding decodes back whole, except the surrogates; any such sequence cut
// short, or with a continuation byte replaced, is one invalid byte.
TEST(Utf8Test, DecodesTheEncodingOfEveryCodePoint) {
    int wrong = 0;
    for (uint32_t code = 0x80; code <= 0x10FFFF && wrong < 5; ++code) {
        uint8_t s[4];
        int n;
        if (code < 0x800) {
            s[0] = static_cast<uint8_t>(0xC0 | code >> 6);
            n = 2;
        } else if (code < 0x10000) {
            s[0] = static_cast<uint8_t>(0xE0 | code >> 12);
            n = 3;
        } else {
            s[0] = static_cast<uint8_t>(0xF0 | code >> 18);
            n = 4;
        }
        for (int k = 1; k < n; ++k)
            s[k] = static_cast<uint8_t>(0x80 | ((code >> 6 * (n - 1 - k)) & 0x3F));
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        const Utf8Char whole = utf8_decode(s, n);
        bool right = surrogate ? !whole.valid && whole.length == 1 && whole.code == s[0]
                               : whole.valid && whole.length == n && whole.code == code;
        for (int cut = 1; cut < n; ++cut) {
            const Utf8Char c = utf8_decode(s, cut);
            right = right && !c.valid && c.length == 1;
        }
        for (int k = 1; k < n; ++k) {
            uint8_t broken[4];
            std::copy(s, s + n, broken);
            broken[k] = 'z';
            const Utf8Char c = utf8_decode(broken, n);
            right = right && !c.valid && c.length == 1;
        }
        if (!right) {
            ADD_FAILURE() << std::hex << code;
            ++wrong;
        }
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

// Every pair maps both ways, stays within two-byte sequences, and maps nothing else.
TEST(Utf8Test, CasePairsAreOneToOne) {
    int pairs = 0;
    for (uint32_t code = 0; code < 0x3000; ++code) {
        const uint32_t upper = code_point_upper(code);
        if (upper == code) continue;
        ++pairs;
        EXPECT_EQ(code_point_lower(upper), code) << std::hex << code;
        EXPECT_EQ(code_point_upper(upper), upper) << std::hex << code;
        EXPECT_GE(std::min(code, upper), 0xC0u) << std::hex << code;
        EXPECT_LT(std::max(code, upper), 0x800u) << std::hex << code;
    }
    for (uint32_t code = 0; code < 0x3000; ++code) {
        const uint32_t lower = code_point_lower(code);
        if (lower != code) {
            EXPECT_EQ(code_point_upper(lower), code) << std::hex << code;
        }
    }
    EXPECT_GT(pairs, 250);
    EXPECT_EQ(code_point_upper('a'), uint32_t{'a'});  // ASCII is the byte tables' own
    EXPECT_EQ(code_point_upper(0x00DF), 0x00DFu);
    EXPECT_EQ(code_point_upper(0x03C2), 0x03C2u);
    EXPECT_EQ(code_point_lower(0x0130), 0x0130u);
}

// The block table that answers most look-ups says what the searched tables say, for every code
// point; and every code point of no width begins with a byte that may begin a mark.
TEST(Utf8Test, BlockTableAgreesWithTheSearch) {
    int wrong = 0;
    for (uint32_t code = 0x80; code <= 0x10FFFF && wrong < 5; ++code) {
        const bool agrees = code_point_width(code) == searched_width(code) &&
                            code_point_show(code) == searched_show(code);
        const uint8_t lead = code < 0x800     ? 0xC0 | (code >> 6)
                             : code < 0x10000 ? 0xE0 | (code >> 12)
                                              : 0xF0 | (code >> 18);
        const int plain = plain_width(code);
        const bool plain_agrees =
            plain == 0 || (plain == searched_width(code) && searched_show(code) == CodeShow::DRAWN);
        if (!agrees || !plain_agrees || (searched_width(code) == 0 && !may_begin_mark(lead))) {
            ADD_FAILURE() << std::hex << code;
            ++wrong;
        }
    }
    const std::pair<uint32_t, CodeShow> shows[] = {
        {0x85, CodeShow::REPLACED}, {0x2028, CodeShow::REPLACED}, {0x2067, CodeShow::REPLACED},
        {0x202E, CodeShow::HIDDEN}, {0x200D, CodeShow::HIDDEN},   {0xFE0F, CodeShow::HIDDEN},
        {0x0301, CodeShow::DRAWN},  {0xE9, CodeShow::DRAWN},      {0x65E5, CodeShow::DRAWN},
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
// takes the bytes that motion went over.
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
        {{line}, {0, 0}, "M-U", "CAF\xC3\x89" + line.substr(5), {0, 5}},
        {{"\xC3\xA9t\xC3\xA9"}, {0, 0}, "M-C", "\xC3\x89t\xC3\xA9", {0, 5}},
    });
}

// Region and word case: ASCII, and the letters of Latin, Greek and Cyrillic with a one-to-one
// other case of the same length; sharp s, dotless i, final sigma, long s, micro, marks, wide
// characters and invalid bytes stay as they are.
TEST_F(Utf8EditorTest, CaseChangesLettersWithOneToOneCases) {
    const struct {
        std::string lower;
        std::string upper;
    } cases[] = {
        {"café naïve ÿ", "CAFÉ NAÏVE Ÿ"},
        {"łódź ĳ ŉ", "ŁÓDŹ Ĳ ŉ"},
        {"αβγ άέώ ϊ", "ΑΒΓ ΆΈΏ Ϊ"},
        {"привет ёж ѣ ӂ", "ПРИВЕТ ЁЖ Ѣ Ӂ"},
        {"e\xCC\x81 日本 😀", "E\xCC\x81 日本 😀"},
    };
    for (const auto& c : cases) {
        for (const auto& [from, keys, to] :
             {std::tuple{c.lower, "C-X C-U", c.upper}, std::tuple{c.upper, "C-X C-L", c.lower}}) {
            fill({from});
            current_buffer()->marks[0] = {line_at(0), 0};
            put_dot(0, static_cast<int>(from.size()));
            run(keys);
            EXPECT_EQ(text(), to) << from << " " << keys;
        }
    }
    const std::string unchanged =
        "ßıſµς İ \xC3"
        "a\xFF\xA9z";
    const std::string ascii_up =
        "ßıſµς İ \xC3"
        "A\xFF\xA9Z";
    run_scenarios({
        {{unchanged}, {0, 0}, "C-U 4 M-U", ascii_up, {0, 19}},
        {{unchanged}, {0, 0}, "C-U 4 M-L", unchanged, {0, 19}},
        {{"ÉCOLE όλα"}, {0, 0}, "C-U 2 M-C", "École Όλα", {0, 13}},
        {{"шЁпот"}, {0, 0}, "M-C", "Шёпот", {0, 10}},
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
        // Folding takes the letters with one other case of the same length, as whole
        // characters, both ways; their cases may begin with different bytes.
        {{"CAFÉ café"}, {0, 0}, "C-S é RET", "CAFÉ café", {0, 5}},
        {{"CAFÉ café"}, {0, 5}, "C-S CAFÉ RET", "CAFÉ café", {0, 11}},
        {{"CAFÉ café"}, {0, 11}, "C-R É RET", "CAFÉ café", {0, 9}},
        {{"xР р"}, {0, 0}, "C-S р RET", "xР р", {0, 3}},
        {{"xР р"}, {0, 6}, "C-R Р RET", "xР р", {0, 4}},
        {{"xР р"}, {0, 4}, "C-R р RET", "xР р", {0, 1}},
        {{"ΣΑσα"}, {0, 0}, "C-S σα RET", "ΣΑσα", {0, 4}},
        {{"ß é"}, {0, 0}, "C-S SS RET", "ß é", {0, 0}, "Not found"},
        // A folded match is as long as the pattern, so replacing takes it whole.
        {{"Été été"}, {0, 0}, "M-X query-replace RET été RET x RET !", "x x", {0, 0}},
        {{"café cafÉ"}, {0, 0}, "M-X re-query-replace RET f. RET F RET !", "caF caF", {0, 0}},
        {{"\xC3\xA9\xA9"}, {0, 0}, "C-S \xA9 RET", "\xC3\xA9\xA9", {0, 3}},
        // A regular expression's single-character items take whole characters; a match that
        // would end before a combining mark is passed over.
        {{"\xC3\xA9 x"}, {0, 0}, "M-X re-search-forward RET . RET", "\xC3\xA9 x", {0, 2}},
        {{"a\xC3\xA9"}, {0, 3}, "M-X re-search-reverse RET . RET", "a\xC3\xA9", {0, 1}},
        {{"caf\xC3\xA9"}, {0, 0}, "M-X re-search-forward RET f. RET", "caf\xC3\xA9", {0, 5}},
        {{line}, {0, 0}, "M-X re-search-forward RET e RET", line, {0, 11}},
        {{line}, {0, 11}, "M-X re-search-reverse RET [^a]\\> RET", line, {0, 10}},
        {{"x café"}, {0, 0}, "M-X re-search-forward RET CAF[éè] RET", "x café", {0, 7}},
        {{"x café"}, {0, 7}, "M-X re-search-reverse RET \\<é RET", "x café", {0, 7}, "Not found"},
        {{"x café"}, {0, 0}, "M-X re-search-forward RET CAFÉ RET", "x café", {0, 7}},
        {{"日本語"}, {0, 0}, "M-X re-search-forward RET [^日]+ RET", "日本語", {0, 9}},
        {{"caf\xC3\xA9!"},
         {0, 0},
         "M-X re-search-forward RET \xC3\xA9. RET",
         "caf\xC3\xA9!",
         {0, 6}},
    });
}

std::string repeated(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

// A character typed, quoted or played from a macro arrives whole, so a count repeats it whole.
TEST_F(Utf8EditorTest, TypingTakesWholeCharacters) {
    const std::string e = "\xC3\xA9";
    const std::string sun = "\xE6\x97\xA5";
    const std::string smile = "\xF0\x9F\x98\x80";
    run_scenarios({
        {{"ab"}, {0, 1}, "C-U 3 " + e, "a" + e + e + e + "b", {0, 7}},
        {{""}, {0, 0}, "C-U 2 " + smile, smile + smile, {0, 8}},
        {{"ab"}, {0, 1}, "C-U 100 " + sun, "a" + repeated(sun, 100) + "b", {0, 301}},
        {{"ab"}, {0, 1}, "C-U 100 " + sun + " C-X U", "ab", {0, 1}},
        {{""}, {0, 0}, e + sun + " BS", e, {0, 2}},
        {{""}, {0, 0}, "C-U 2 C-Q " + sun, sun + sun, {0, 6}},
        {{""}, {0, 0}, "C-U 0 C-Q " + sun + " x", "x", {0, 1}},
        {{""},
         {0, 0},
         "C-X ( C-U 2 " + sun + " " + e + " C-X ) C-X E",
         sun + sun + e + sun + sun + e,
         {0, 16}},
        // After a prefix key the character goes whole with the key, leaving no stray bytes.
        {{""}, {0, 0}, "ESC " + sun + " x C-X " + e + " y", "xy", {0, 2}},
        // A byte that continues nothing, or a sequence cut short, goes in as it stands.
        {{""}, {0, 0}, "\xA9 \xE6\x97x", "\xA9\xE6\x97x", {0, 4}},
        {{""}, {0, 0}, "C-U 2 \xE6\x97x", "\xE6\x97\xE6\x97x", {0, 5}},
    });
    // A paste goes in byte for byte, broken sequences and all.
    fill({""});
    host.paste(
        "\xE6\x97"
        "a\xC3\xA9\xC3");
    run("");
    EXPECT_EQ(text(),
              "\xE6\x97"
              "a\xC3\xA9\xC3");
}

// With folding off, a letter beyond ASCII finds only itself.
TEST_F(Utf8EditorTest, UnfoldedSearchMatchesExactly) {
    set_case_folding(0);
    run_scenarios({
        {{"CAFÉ café"}, {0, 0}, "C-S é RET", "CAFÉ café", {0, 11}},
        {{"xР р"}, {0, 6}, "C-R Р RET", "xР р", {0, 1}},
        {{"CAFÉ café"}, {0, 0}, "M-X re-search-forward RET É RET", "CAFÉ café", {0, 5}},
    });
    set_case_folding(1);
}

// Overstrike puts the typed character in the place of the whole character at dot.
TEST_F(Utf8EditorTest, OverstrikeReplacesWholeCharacters) {
    const std::string e = "\xC3\xA9";
    const std::string sun = "\xE6\x97\xA5";
    const std::string marked = "e\xCC\x81";
    const Scenario cases[] = {
        {{sun + "b"}, {0, 0}, "x", "xb", {0, 1}},
        {{"ab"}, {0, 0}, sun, sun + "b", {0, 3}},
        {{e + "b"},
         {0, 0},
         "\xC3\xA8",
         "\xC3\xA8"
         "b",
         {0, 2}},
        {{marked + "b"}, {0, 0}, "C-U 2 x", "xx", {0, 2}},
        {{"a" + sun}, {0, 1}, "C-U 3 " + e, "a" + e + e + e, {0, 7}},
        {{"ab"}, {0, 0}, "C-Q " + sun, sun + "b", {0, 3}},
    };
    edit_settings.overstrike = 1;
    for (const Scenario& c : cases) run_scenario(c);
    edit_settings.overstrike = 0;
}

TEST_F(EditorTest, PcEncodingStepsByBytes) {
    start();
    run_scenarios({{{"\xC3\xA9"}, {0, 0}, "C-F", "\xC3\xA9", {0, 1}},
                   {{"\xC3\xA9"}, {0, 2}, "C-H", "\xC3", {0, 1}},
                   {{""}, {0, 0}, "C-U 2 \xC3\xA9", "\xC3\xC3\xA9", {0, 3}},
                   {{"caf\xC3\xA9"}, {0, 0}, "M-U", "CAF\xC3\xA9", {0, 3}}});
    EXPECT_EQ(line_column(line_at(0), 2), 2);
}

}  // namespace
}  // namespace ko
