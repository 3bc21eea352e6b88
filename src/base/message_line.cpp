/*
 * Writes text and numbers to the console's message row. msg_write and msg_puts go to column 0, put
 * out the text, erase what is left of a longer message to its right, then set msg_showing. The
 * msg_put helpers write where the cursor stands and leave both the erasing and the flag to their
 * caller.
 */
#include "base/message_line.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "base/console.h"

namespace ko {

MessageState message;

namespace {

constexpr char digits[] = "0123456789ABCDEF";

}  // namespace

void msg_erase() {
    move_cursor(console.msg_row, 0, true);
    con_erase_eol();
    message.msg_showing = 0;
}

// The number is first cut to 16 bits with its sign, so 40000 prints as -25536, and -1 in base 16
// prints as -1, not FFFF. text has room for the digits of bases 4 to 16.
void msg_putnum(int n, int base) {
    int value = static_cast<int16_t>(n);
    if (value < 0) con_putc('-');
    unsigned magnitude = value < 0 ? -value : value;
    char text[8];
    int length = 0;
    do {
        text[length++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude);
    while (length) con_putc(text[--length]);
}

void msg_putvis(const char* text) { con_put_visible(text, static_cast<int>(std::strlen(text))); }

void msg_putraw(const char* text) { con_write(text, static_cast<int>(std::strlen(text))); }

void msg_write(const char* format, ...) {
    move_cursor(console.msg_row, 0, true);
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            con_putc(static_cast<uint8_t>(*p));
            continue;
        }
        // A lone % at the end stops here, before the loop could step past the terminator.
        if (!*++p) break;
        switch (*p) {
            case 'd': msg_putnum(va_arg(args, int), 10); break;
            case 'x': msg_putnum(va_arg(args, int), 16); break;
            case 's': msg_putvis(va_arg(args, const char*)); break;
            default: con_putc(static_cast<uint8_t>(*p)); break;
        }
    }
    va_end(args);
    con_erase_eol();
    message.msg_showing = 1;
}

void msg_puts(const char* text) {
    move_cursor(console.msg_row, 0, true);
    msg_putvis(text);
    con_erase_eol();
    message.msg_showing = *text != '\0';
}

}  // namespace ko
