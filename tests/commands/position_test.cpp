/*
 * Puts dot at chosen places, types C-X = and compares the message line with the expected
 * description, first for single-byte text and then for UTF-8. Positions given to put_dot are
 * zero-based lines and byte offsets, while the message counts lines and columns from 1.
 */
#include "commands/position.h"

#include "base/utf8.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

using PositionTest = StartedEditorTest;

TEST_F(PositionTest, DescribesLineColumnAndCharacter) {
    // The tab fills columns 1 to 8, so the t at offset 1 is reported in column 9.
    fill({"one", "\ttwo", "caf\xe9"});
    const struct {
        int line;
        int offset;
        const char* message;
    } cases[] = {
        {0, 0, "Line 1 of 3, column 1, character o (111, 0x6F)"},
        {1, 0, "Line 2 of 3, column 1, character ^I (9, 0x09)"},
        {1, 1, "Line 2 of 3, column 9, character t (116, 0x74)"},
        {2, 3, "Line 3 of 3, column 4, character \xe9 (233, 0xE9)"},
        {0, 3, "Line 1 of 3, column 4, end of line"},
        {3, 0, "End of buffer, after line 3"},
    };
    for (const auto& c : cases) {
        put_dot(c.line, c.offset);
        run("C-X =");
        EXPECT_EQ(message(), c.message);
    }
    fill({});
    run("C-X =");
    EXPECT_EQ(message(), "End of buffer, after line 0");
}

// In UTF-8 the character is the whole sequence and its number the code point; an invalid byte
// is still the byte.
TEST_F(PositionTest, Utf8CharactersByCodePoint) {
    text_encoding.utf8 = true;
    // The three-byte character is two columns wide: it starts in column 2, and the stray byte at
    // offset 4 is in column 4.
    fill({"a\xE6\x97\xA5\xFF"});
    const struct {
        int offset;
        const char* start;
        const char* code;
    } cases[] = {
        {1, "Line 1 of 1, column 2, character ", " (26085, 0x65E5)"},
        {4, "Line 1 of 1, column 4, character ", " (255, 0xFF)"},
    };
    for (const auto& c : cases) {
        put_dot(0, c.offset);
        run("C-X =");
        const std::string shown = message();
        EXPECT_EQ(shown.rfind(c.start, 0), 0u) << shown;
        EXPECT_TRUE(shown.ends_with(c.code)) << shown;
    }
}

}  // namespace
}  // namespace ko
