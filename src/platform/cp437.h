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

}  // namespace ko
