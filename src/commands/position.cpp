/*
 * Walks the whole buffer to number dot's line and count the lines, then builds one message from
 * that, the display column and the character at dot. Dot on the header line or at a line's end has
 * no character to show, so those cases are told apart before any text is read.
 */
#include "commands/position.h"

#include <cstdio>
#include <string>

#include "base/message_line.h"
#include "base/result.h"
#include "base/utf8.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/window.h"

namespace ko {

int describe_position(int, int) {
    const BUFFER* b = current_buffer();
    const MARK& dot = current_window()->dot;
    long line = 0;
    long count = 0;
    for (const LINE* l = b->header->next; l != b->header; l = l->next) {
        ++count;
        if (l == dot.line) line = count;
    }
    std::string text;
    if (dot.line == b->header) {
        text = "End of buffer, after line " + std::to_string(count);
    } else {
        text = "Line " + std::to_string(line) + " of " + std::to_string(count) + ", column " +
               std::to_string(current_column() + 1) + ", ";
        if (dot.offset == dot.line->used) {
            text += "end of line";
        } else {
            const uint8_t* at = dot.line->text + dot.offset;
            const uint8_t c = *at;
            // Shown in visible form, as the message line shows control bytes; in UTF-8 the whole
            // character (with its marks) and its code point.
            const int length = char_end(dot.line->text, dot.line->used, dot.offset) - dot.offset;
            const uint32_t value =
                text_encoding.utf8 ? utf8_decode(at, dot.line->used - dot.offset).code : c;
            // Flipping bit 0x40 turns control byte 0x01 into 'A', shown as ^A. Otherwise the bytes
            // go in whole, marks included, while the code is that of the first code point alone.
            const std::string shown = is_control(c)
                                          ? std::string{'^', static_cast<char>(c ^ 0x40)}
                                          : std::string(reinterpret_cast<const char*>(at), length);
            char code[32];
            std::snprintf(code, sizeof code, " (%u, 0x%02X)", value, value);
            text += "character " + shown + code;
        }
    }
    // Passed as an argument, not as the format, because the character at dot may be '%'.
    msg_write("%s", text.c_str());
    return TRUE;
}

}  // namespace ko
