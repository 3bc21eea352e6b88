#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/host.h"

namespace ko {
namespace {

TEST(Cp437, Glyphs) {
    const struct {
        uint8_t byte;
        const char* utf8;
    } cases[] = {
        {0x00, " "},      {0x01, "\u263A"}, {0x09, "\u25CB"}, {0x1B, "\u2190"}, {0x41, "A"},
        {0x7E, "~"},      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0xB3, "\u2502"}, {0xC9, "\u2554"},
        {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp437_glyph(c.byte), c.utf8) << "byte " << int(c.byte);
    }
}

// Every byte but NUL (shown blank, like the space) has a glyph of its own: a slip in the table
// would repeat one.
TEST(Cp437, GlyphsAreDistinct) {
    std::set<std::string_view> seen;
    for (int byte = 1; byte < 256; ++byte) {
        EXPECT_TRUE(seen.insert(cp437_glyph(static_cast<uint8_t>(byte))).second) << byte;
    }
}

TEST(Cp437, AttributesBecomeSgrInAnsiColourOrder) {
    const struct {
        uint8_t attribute;
        const char* sgr;
    } cases[] = {
        {0x60, "30;43"},                   // black on brown
        {0x07, "39;49"},                   // the PC's default text: the terminal's own colours
        {0x87, "39;49"}, {0x0F, "97;40"},  // its bright form keeps its colours
        {0x1F, "97;44"},                   // bright white on blue
        {0x4E, "93;41"},                   // yellow on red
        {0x01, "34;40"}, {0x0C, "91;40"}, {0x35, "35;46"},
        {0x22, "32;42"}, {0xF0, "30;47"},  // blink is ignored
    };
    for (const auto& c : cases) {
        EXPECT_EQ(attribute_sgr(c.attribute), c.sgr) << "attribute " << int(c.attribute);
    }
}

TEST(Cp437, FacesFitTheTerminalsColours) {
    const uint8_t red = 2, bright_blue = 13, orange = 17;  // palette index + 1
    const struct {
        uint8_t face;
        int colours;
        const char* sgr;
    } cases[] = {
        {0, 256, ""},
        {red, 0, ""},  // monochrome: no colour, and none of the faces' attributes
        {red | FACE_BOLD, 0, ""},
        {red, 8, ";31"},
        {red, 256, ";38;5;160"},
        {bright_blue, 16, ";94"},
        {bright_blue, 8, ";34"},
        {orange | FACE_BOLD | FACE_UNDERLINE, 16, ";1;4;33"},
        {FACE_UNDERLINE, 256, ";4"},
    };
    EXPECT_STREQ(PALETTE[red - 1].name, "red");
    EXPECT_STREQ(PALETTE[orange - 1].name, "orange");
    for (const auto& c : cases)
        EXPECT_EQ(face_sgr(c.face, c.colours), c.sgr) << int(c.face) << " " << c.colours;
}

}  // namespace
}  // namespace ko
