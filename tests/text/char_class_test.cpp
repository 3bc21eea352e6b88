/*
 * Checks the byte classes, case conversion, display columns and the fast scans for one byte.
 * Classes are read through compiled patterns and the scans are compared with a plain loop, so both
 * are judged by their results. The fold setting is shared state, so a test sets it before it
 * builds a scan or compares folded bytes.
 */
#include "text/char_class.h"

#include <vector>

#include "support/editor_test.h"
#include "text/line.h"
#include "text/regex.h"

namespace ko {
namespace {

using CharClassTest = EditorTest;

// The classes as patterns see them: every byte against \w, \a, \d and "\ ".
TEST_F(CharClassTest, ClassesAsPatternsSeeThem) {
    // The subject is the byte alone, matched at offset 0 without scanning, so true means that this
    // very byte belongs to the class.
    auto matches = [](const char* pattern, uint8_t c) {
        ReProgram program{};
        EXPECT_EQ(re_compile_program(pattern, program), nullptr);
        ReMatch match;
        return re_match(program, match, &c, 1, true, false, 0, nullptr) == 1;
    };
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        const auto b = static_cast<uint8_t>(c);
        EXPECT_EQ(matches("\\a", b), letter) << c;
        EXPECT_EQ(matches("\\d", b), digit) << c;
        EXPECT_EQ(matches("\\w", b), letter || digit || c == '$' || c == '\'' || c == '_') << c;
        EXPECT_EQ(matches("\\ ", b), c == ' ' || (c >= 0x09 && c <= 0x0D)) << c;
    }
    EXPECT_EQ(char_upper('a'), 'A');
    // Bytes beyond ASCII keep their value in case conversion.
    EXPECT_EQ(char_upper(0xE1), 0xE1);
    EXPECT_EQ(char_lower('['), '[');
    EXPECT_EQ(char_lower('Z'), 'z');
}

TEST_F(CharClassTest, DisplayColumns) {
    start();
    fill({"\tx", "abcdef\tg", "\x01y"});
    EXPECT_EQ(line_column(line_at(0), 1), 8);
    // Columns 0 to 7 lie within the tab and give its offset; a column past the end gives the
    // line's length, 2.
    for (int col = 0; col < 8; ++col) EXPECT_EQ(column_to_offset(line_at(0), col), 0);
    EXPECT_EQ(column_to_offset(line_at(0), 8), 1);
    EXPECT_EQ(column_to_offset(line_at(0), 50), 2);
    EXPECT_EQ(line_column(line_at(1), 7), 8);
    // The control character takes two columns, and column 1, its second half, still belongs to
    // offset 0.
    EXPECT_EQ(line_column(line_at(2), 1), 2);
    EXPECT_EQ(column_to_offset(line_at(2), 1), 0);
}

TEST_F(CharClassTest, CaseFolding) {
    set_case_folding(1);
    EXPECT_EQ(fold('a'), 'A');
    EXPECT_EQ(fold('A'), 'A');
    EXPECT_EQ(fold(0xE1), 0xE1);
    set_case_folding(0);
    EXPECT_EQ(fold('a'), 'a');
}

// The block scans against a byte at a time, both ways, folded and not, for every pattern byte:
// the subject holds every byte value at many alignments, so hits fall inside blocks, across
// their edges and in the tails.
TEST_F(CharClassTest, FoldScansFindWhatAByteLoopFinds) {
    std::vector<uint8_t> subject;
    unsigned seed = 7;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Each seventh byte is i / 7, which runs from 0 to 428 and so covers the 256 values; the
        // others come from a fixed seed and are the same in every run.
        subject.push_back(static_cast<uint8_t>(i % 7 == 0 ? i / 7 : seed >> 16));
    }
    for (const int folding : {1, 0}) {
        set_case_folding(folding);
        for (int c = 0; c < 256; ++c) {
            const FoldScan scan(static_cast<uint8_t>(c));
            for (const size_t start : {0, 1, 15, 17, 400}) {
                const uint8_t* begin = subject.data() + start;
                for (const size_t length : {0, 5, 16, 31, 33, 2000}) {
                    const uint8_t* end = begin + length;
                    // These are the results expected without a hit, an empty range included: find
                    // gives end, find_last a null pointer.
                    const uint8_t* first = end;
                    const uint8_t* last = nullptr;
                    for (const uint8_t* p = begin; p < end; ++p) {
                        if (fold(*p) != fold(static_cast<uint8_t>(c))) continue;
                        if (first == end) first = p;
                        last = p;
                    }
                    ASSERT_EQ(scan.find(begin, end), first) << c << " " << start << " " << length;
                    ASSERT_EQ(scan.find_last(begin, end), last)
                        << c << " " << start << " " << length;
                }
            }
        }
    }
}

}  // namespace
}  // namespace ko
