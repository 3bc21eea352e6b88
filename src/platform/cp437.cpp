/*
 * Turns PC screen bytes and colours into what a UTF-8, ANSI-colour terminal takes. The code page's
 * code points are encoded into a glyph table at compile time, so showing a byte is one table
 * lookup. Row attributes and highlighting faces become SGR parameter strings without the escape
 * sequence around them; a face's string starts with a semicolon so that it can follow its row's.
 * Nothing here changes state.
 */
#include "platform/cp437.h"

#include <array>

#include "platform/host.h"

namespace ko {

namespace {

// Unicode code points of code page 437, in byte order.
constexpr char16_t CODE_POINTS[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C,
    0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, ' ',    '!',    '"',    '#',
    '$',    '%',    '&',    '\'',   '(',    ')',    '*',    '+',    ',',    '-',    '.',    '/',
    '0',    '1',    '2',    '3',    '4',    '5',    '6',    '7',    '8',    '9',    ':',    ';',
    '<',    '=',    '>',    '?',    '@',    'A',    'B',    'C',    'D',    'E',    'F',    'G',
    'H',    'I',    'J',    'K',    'L',    'M',    'N',    'O',    'P',    'Q',    'R',    'S',
    'T',    'U',    'V',    'W',    'X',    'Y',    'Z',    '[',    '\\',   ']',    '^',    '_',
    '`',    'a',    'b',    'c',    'd',    'e',    'f',    'g',    'h',    'i',    'j',    'k',
    'l',    'm',    'n',    'o',    'p',    'q',    'r',    's',    't',    'u',    'v',    'w',
    'x',    'y',    'z',    '{',    '|',    '}',    '~',    0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4,
    0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C,
    0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264,
    0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Each glyph's UTF-8 bytes; every code point above is below 0x10000, so three bytes suffice.
struct Utf8 {
    // Not NUL-terminated when all three bytes are in use, so length must go with them.
    char bytes[3];
    uint8_t length;
};

// Picks the shortest UTF-8 form: 0x00E9 gives C3 A9 in two bytes, 0x263A gives E2 98 BA in three.
// It has no case for surrogates, and the table holds none.
constexpr Utf8 encode(char16_t code) {
    if (code < 0x80) return {{static_cast<char>(code), 0, 0}, 1};
    if (code < 0x800) {
        return {{static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F)), 0},
                2};
    }
    return {{static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
             static_cast<char>(0x80 | (code & 0x3F))},
            3};
}

constexpr std::array<Utf8, 256> make_glyphs() {
    std::array<Utf8, 256> glyphs{};
    for (int i = 0; i < 256; ++i) glyphs[i] = encode(CODE_POINTS[i]);
    return glyphs;
}

constexpr std::array<Utf8, 256> GLYPHS = make_glyphs();

// The PC numbers its colours blue=1, green=2, red=4; ANSI numbers red=1, green=2, blue=4.
int ansi_colour(int pc_colour) {
    // Swaps bits 0 and 2 and keeps green in the middle: PC 1 (blue) becomes 4, PC 6 (red and
    // green) becomes 3.
    return ((pc_colour & 1) << 2) | (pc_colour & 2) | ((pc_colour & 4) >> 2);
}

}  // namespace

std::string_view cp437_glyph(uint8_t byte) {
    const Utf8& glyph = GLYPHS[byte];
    // The view points into the static table, so it stays valid for the whole run.
    return {glyph.bytes, glyph.length};
}

std::string attribute_sgr(uint8_t attribute) {
    // The PC's default text, white on black, is the terminal's own default: the user's theme,
    // light or dark.
    if ((attribute & 0x7F) == 0x07) return "39;49";
    // The bright bit moves the foreground from 30-37 to 90-97. Attribute 0x1E has foreground 6
    // with the bright bit and background 1, which gives "93;44".
    int foreground = ((attribute & 0x08) ? 90 : 30) + ansi_colour(attribute & 0x07);
    int background = 40 + ansi_colour((attribute >> 4) & 0x07);
    return std::to_string(foreground) + ";" + std::to_string(background);
}

// Face 0x22 is bold with colour 2, red: ";1;38;5;160" on 256 colours, ";1;31" on 16 or 8. With no
// colours even bold and underline are dropped.
std::string face_sgr(uint8_t face, int colours) {
    if (face == 0 || colours == 0) return "";
    std::string sgr;
    if (face & FACE_BOLD) sgr += ";1";
    if (face & FACE_UNDERLINE) sgr += ";4";
    const int colour = face & FACE_COLOUR_MASK;
    // The mask lets numbers up to 31 through, more than the palette has; this check keeps the
    // index below in range, and such a face keeps only its bold and underline.
    if (colour == 0 || colour > PALETTE_SIZE) return sgr;
    const PaletteColour& c = PALETTE[colour - 1];
    if (colours >= 256) return sgr + ";38;5;" + std::to_string(c.xterm256);
    // Bright colours have their own codes from 90: ansi16 9 gives 91.
    if (colours >= 16 && c.ansi16 >= 8) return sgr + ";" + std::to_string(90 + c.ansi16 - 8);
    // With fewer than 16 colours a bright one falls back to its plain counterpart: 9 becomes 1, so
    // 31.
    return sgr + ";" + std::to_string(30 + (c.ansi16 & 7));
}

}  // namespace ko
