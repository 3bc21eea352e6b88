#include "text/char_class.h"

#include "support/editor_test.h"
#include "text/line.h"

namespace ko {
namespace {

using CharClassTest = EditorTest;

TEST_F(CharClassTest, InitialClasses) {
    struct Case {
        int c;
        uint8_t bits;
    } cases[] = {{0x00, 0x08}, {0x09, 0x28}, {0x0D, 0x28}, {0x0E, 0x08}, {' ', 0x20}, {'$', 0x41},
                 {'\'', 0x41}, {'_', 0x41},  {'!', 0x40},  {'~', 0x40},  {'0', 0x11}, {'Q', 0x03},
                 {'q', 0x05},  {0x7F, 0x08}, {0x80, 0},    {0xFF, 0}};
    for (const Case& c : cases) EXPECT_EQ(char_class(c.c), c.bits) << c.c;
    EXPECT_EQ(char_upper('a'), 'A');
    EXPECT_EQ(char_upper(0xE1), 0xE1);
    EXPECT_EQ(char_lower('['), '[');
    EXPECT_EQ(char_lower('Z'), 'z');
}

TEST_F(CharClassTest, DisplayColumns) {
    start();
    fill({"\tx", "abcdef\tg", "\x01y"});
    EXPECT_EQ(line_column(line_at(0), 1), 8);
    for (int col = 0; col < 8; ++col) EXPECT_EQ(column_to_offset(line_at(0), col), 0);
    EXPECT_EQ(column_to_offset(line_at(0), 8), 1);
    EXPECT_EQ(column_to_offset(line_at(0), 50), 2);
    EXPECT_EQ(line_column(line_at(1), 7), 8);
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

}  // namespace
}  // namespace ko
