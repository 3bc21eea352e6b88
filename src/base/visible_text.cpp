/*
 * Turns text into a form fit for display one character at a time. visible_char picks the form of a
 * single character and moves the offset past it; both visible_text functions call it until the
 * offset reaches the length, one growing a string, the other filling a fixed area.
 */
#include "base/visible_text.h"

#include <cstdint>
#include <cstring>

#include "base/console.h"
#include "base/utf8.h"
#include "platform/cp437.h"

namespace ko {

int visible_char(const char* text, int length, int& offset, VisibleFor where, char* out) {
    // The first byte is read unchecked, so offset must be below length; the loops below see to
    // that.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text) + offset;
    const uint8_t lead = bytes[0];
    const Utf8Char c =
        text_encoding.utf8 ? utf8_decode(bytes, length - offset) : Utf8Char{lead, 1, lead < 0x80};
    offset += c.length;
    // Tested before validity, so a control byte gets this form in either encoding: 0x1B ^ 0x40 is
    // 0x5B, shown as ^[.
    if (is_control(lead)) {
        out[0] = '^';
        out[1] = static_cast<char>(lead ^ 0x40);
        return 2;
    }
    if (!c.valid) {
        if (where == VisibleFor::CONSOLE) {
            out[0] = static_cast<char>(lead);
            return 1;
        }
        const std::string_view glyph = cp437_glyph(lead);
        std::memcpy(out, glyph.data(), glyph.size());
        return static_cast<int>(glyph.size());
    }
    if (c.length == 1) {
        out[0] = static_cast<char>(lead);
        return 1;
    }
    switch (code_point_show(c.code)) {
        case CodeShow::HIDDEN: return 0;
        case CodeShow::REPLACED: std::memcpy(out, REPLACEMENT_CHARACTER, 3); return 3;
        case CodeShow::DRAWN: break;
    }
    std::memcpy(out, bytes, c.length);
    return c.length;
}

std::string visible_text(std::string_view text, VisibleFor where) {
    std::string shown;
    const int length = static_cast<int>(text.size());
    char piece[VISIBLE_CHAR_SIZE];
    for (int i = 0; i < length;)
        shown.append(piece, visible_char(text.data(), length, i, where, piece));
    return shown;
}

void visible_text(std::string_view text, VisibleFor where, char* area, int size) {
    if (size <= 0) return;
    const int length = static_cast<int>(text.size());
    int used = 0;
    char piece[VISIBLE_CHAR_SIZE];
    for (int i = 0; i < length;) {
        const int n = visible_char(text.data(), length, i, where, piece);
        // One byte is held back for the terminator: with size 4 and 2 bytes used, a 2-byte piece
        // stops the loop.
        if (used + n > size - 1) break;
        std::memcpy(area + used, piece, n);
        used += n;
    }
    area[used] = '\0';
}

}  // namespace ko
