/*
 * Walks terminal output once from the left and lists the control functions in it that the chosen
 * mode does not allow. Each step takes one unit: an escape sequence, a control byte, a plain ASCII
 * byte or a decoded UTF-8 character. Escape sequences are split into parameters and a final byte,
 * which draws_screen compares with the forms permitted for the screen. Scanning goes on after a
 * finding, so one call reports them all in order.
 */
#include "support/terminal_controls.h"

#include <cstdint>
#include <cstdio>

#include "base/utf8.h"

namespace ko {

namespace {

// The precision is a minimum: code 7 with 2 digits gives 07, while a five-digit code point keeps
// its five digits at 4.
std::string hex_name(const char* kind, uint32_t code, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%s%0*X", kind, digits, code);
    return text;
}

// Characters that move the cursor, or reorder or reshape the row around them.
bool acts_on_row(uint32_t code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// PosixHost's own: a place ("row;col" H, "col" G), an erase (K, J) and colours (m).
bool draws_screen(std::string_view parameters, char final) {
    // Counts the numbers between semicolons: "12;40" gives 2 and no parameters give 0. A missing
    // number, as in "5;" or ";5", is refused.
    int numbers = 0;
    for (size_t start = 0; !parameters.empty(); ++numbers) {
        const size_t semicolon = parameters.find(';', start);
        const std::string_view number = parameters.substr(start, semicolon - start);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        if (semicolon == std::string_view::npos) {
            ++numbers;
            break;
        }
        start = semicolon + 1;
    }
    switch (final) {
        case 'H': return numbers == 2;
        case 'G': return numbers == 1;
        case 'K':
        case 'J': return numbers == 0;
        case 'm': return numbers > 0;
        default: return false;
    }
}

}  // namespace

std::vector<std::string> terminal_controls(std::string_view bytes, AllowedControls allowed) {
    const bool screen = allowed == AllowedControls::SCREEN;
    const auto* text = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t size = bytes.size();
    std::vector<std::string> found;
    for (size_t i = 0; i < size;) {
        const uint8_t b = text[i];
        if (b == 0x1B && i + 1 < size && text[i + 1] == '[') {
            // Parameter bytes come first, then intermediate bytes, then one final byte. ESC [ 6 n
            // has parameters "6" and final n, and is reported as "CSI 6n".
            size_t end = i + 2;
            while (end < size && text[end] >= 0x30 && text[end] <= 0x3F) ++end;
            const std::string_view parameters = bytes.substr(i + 2, end - i - 2);
            while (end < size && text[end] >= 0x20 && text[end] <= 0x2F) ++end;
            // In a sequence cut off by the end of the input, end equals size; substr then clips to
            // what is there.
            const std::string sequence(bytes.substr(i + 2, end + 1 - i - 2));
            // False when intermediate bytes stand before the final one, a form that the screen
            // mode refuses.
            const bool plain = end == i + 2 + parameters.size();
            // The test on end comes before bytes[end] is read, so an unfinished sequence is
            // reported and not indexed past its end.
            if (!(screen && plain && end < size && draws_screen(parameters, bytes[end])))
                found.push_back("CSI " + sequence);
            i = end + 1;
        } else if (b == 0x1B) {
            // Saving and putting back the cursor around a row drawn whole.
            const char next = i + 1 < size ? bytes[i + 1] : ' ';
            if (!(screen && (next == '7' || next == '8')))
                found.push_back(std::string("ESC ") + next);
            // Just two bytes are taken, so whatever follows ESC ] is scanned as ordinary bytes.
            i += 2;
        } else if (b < 0x20 || b == 0x7F) {
            if (!(b == '\n' && !screen)) found.push_back(hex_name("C0 0x", b, 2));
            ++i;
        } else if (b < 0x80) {
            ++i;
        } else {
            const Utf8Char c = utf8_decode(text + i, static_cast<int>(size - i));
            // A stray byte 0x80-0x9F is named as C1; the same control encoded validly in two bytes
            // is named as U+ by the next test.
            if (!c.valid && b <= 0x9F) found.push_back(hex_name("C1 0x", b, 2));
            if (c.valid && acts_on_row(c.code)) found.push_back(hex_name("U+", c.code, 4));
            i += c.length;
        }
    }
    return found;
}

}  // namespace ko
