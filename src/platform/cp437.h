// The PC's character set and colours on a UTF-8, ANSI-colour terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ko {

// The glyph the PC shows for a byte (code page 437), as UTF-8. Control bytes have glyphs too
// (0x01 is a smiling face); 0x00 shows as a blank.
std::string_view cp437_glyph(uint8_t byte);

// The SGR parameters of a PC text attribute: foreground with its bright bit, then background,
// e.g. "30;43" for black on brown; the default text (attribute 7) is the terminal's default
// foreground and background, "39;49". The blink bit is ignored.
std::string attribute_sgr(uint8_t attribute);

// The named colours of highlighting; a face's colour number (host.h) is the index here plus one.
// Each has its colour among the terminal's 16 (ANSI numbering, 8 and up bright) and among 256.
struct PaletteColour {
    const char* name;
    uint8_t ansi16;
    uint8_t xterm256;
};
constexpr PaletteColour PALETTE[] = {
    {"black", 0, 0},          {"red", 1, 160},
    {"green", 2, 34},         {"yellow", 3, 178},
    {"blue", 4, 33},          {"magenta", 5, 170},
    {"cyan", 6, 37},          {"white", 7, 252},
    {"grey", 8, 244},         {"bright-red", 9, 203},
    {"bright-green", 10, 83}, {"bright-yellow", 11, 227},
    {"bright-blue", 12, 75},  {"bright-magenta", 13, 213},
    {"bright-cyan", 14, 87},  {"bright-white", 15, 231},
    {"orange", 3, 208},       {"purple", 5, 97},
    {"brown", 3, 130},        {"pink", 13, 218},
};
constexpr int PALETTE_SIZE = sizeof PALETTE / sizeof PALETTE[0];

// The SGR parameters that a face (host.h) adds to its row's attribute on a terminal of this many
// colours, each with a leading ';': "" for face 0, and on a monochrome terminal.
std::string face_sgr(uint8_t face, int colours);

}  // namespace ko
