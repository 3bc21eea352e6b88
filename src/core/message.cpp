/*
 * Writes messages on the message row and asks for replies there. prompt_reply takes an answer from
 * a program's arguments, then from a playing macro, and only then from the keyboard, where it
 * edits the text in the caller's area and echoes it. The area is kept terminated throughout, so
 * completion and redrawing can use it at any point. Replies typed at the keyboard are handed to
 * the macro recorder when accepted.
 */
#include "core/message.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "commands/help.h"
#include "core/editor.h"
#include "core/file_completion.h"
#include "core/keys.h"
#include "core/macro.h"
#include "core/result.h"
#include "display/redisplay.h"
#include "display/terminal.h"
#include "lang/program.h"
#include "text/char_class.h"

namespace ko {

MessageState message;

namespace {

constexpr char digits[] = "0123456789ABCDEF";
constexpr int KEY_TEXT_AREA = 20;
constexpr int YESNO_QUESTION_AREA = 80;
constexpr int YESNO_REPLY_AREA = 10;

// A control byte takes two columns, as 0x07 shows as ^G; rub_out relies on this width.
void put_visible_byte(uint8_t b) {
    if (is_control(b)) {
        con_putc('^');
        con_putc(b ^ 0x40);
    } else {
        con_putc(b);
    }
}

}  // namespace

void msg_erase() {
    move_cursor(display.msg_row, 0, true);
    con_erase_eol();
    message.msg_showing = 0;
}

// The number is cut to 16 signed bits first, so 40000 prints as -25536.
void msg_putnum(int n, int base) {
    int value = static_cast<int16_t>(n);
    if (value < 0) con_putc('-');
    unsigned magnitude = value < 0 ? -value : value;
    // The largest magnitude, 32768, needs five digits in base 10 and four in base 16. A much
    // smaller base would overrun this array.
    char text[8];
    int length = 0;
    do {
        text[length++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude);
    while (length) con_putc(text[--length]);
}

void msg_putvis(const char* text) {
    for (const char* p = text; *p; ++p) put_visible_byte(static_cast<uint8_t>(*p));
}

void msg_putraw(const char* text) { con_write(text, static_cast<int>(std::strlen(text))); }

// Understands %d, %x and %s without widths or flags. Any other character after '%' is printed as
// itself, so "%%" gives one percent sign. The arguments must match the format in number and type.
void msg_write(const char* format, ...) {
    move_cursor(display.msg_row, 0, true);
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            con_putc(static_cast<uint8_t>(*p));
            continue;
        }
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

// Takes text literally, so it suits strings that may contain '%'. An empty string clears the row
// and marks no message as showing.
void msg_puts(const char* text) {
    move_cursor(display.msg_row, 0, true);
    msg_putvis(text);
    con_erase_eol();
    message.msg_showing = *text != '\0';
}

namespace {

// The reply so far, kept terminated.
struct Reply {
    char* area;
    int size;
    int length = 0;

    void append(uint8_t byte) {
        // A byte that does not fit is neither stored nor echoed, so the screen and the area stay
        // in step.
        if (length >= size - 1) return;
        area[length++] = static_cast<char>(byte);
        area[length] = '\0';
        put_visible_byte(byte);
    }
};

void rub_out(Reply& reply) {
    if (reply.length == 0) return;
    const uint8_t removed = static_cast<uint8_t>(reply.area[--reply.length]);
    reply.area[reply.length] = '\0';
    // Wipes as many columns as put_visible_byte used for the byte.
    int columns = is_control(removed) ? 2 : 1;
    while (columns--) con_write("\b \b", 3);
}

// Completes the file name in area. With list, candidates that add nothing to it are listed over
// the windows.
void complete_file_in_area(char* area, int size, bool list) {
    const FileCompletion completion = complete_file_name(area);
    const size_t kept = std::min(completion.text.size(), static_cast<size_t>(size - 1));
    // Completion counts as progress only when the text grew: "sr" completed to "src/" is 4 against
    // 2. If nothing was added, the result is a beep without candidates, or a list when one was
    // asked for.
    const bool added = kept > std::strlen(area);
    if (added) {
        std::memcpy(area, completion.text.data(), kept);
        area[kept] = '\0';
    } else if (completion.candidates.empty()) {
        con_beep();
    } else if (list) {
        list_names(completion.candidates);
    }
}

// Codes from 0x100 up go in as their key name, so pressing the key 0x0841 enters "F-A", which
// parse_key can read back.
void insert_key(Reply& reply, int key) {
    if (key < 0x100) {
        reply.append(static_cast<uint8_t>(key));
        return;
    }
    std::string text;
    key_name(text, static_cast<KEYCODE>(key));
    text.resize(std::min<size_t>(text.size(), KEY_TEXT_AREA - 1));
    for (char c : text) reply.append(static_cast<uint8_t>(c));
}

}  // namespace

// Returns TRUE for a reply with text, FALSE for an empty one and ABORT when it was cancelled or
// could not be taken. size counts the terminator. A completion_key of 0 disables completion.
int prompt_reply(const char* prompt, char* area, int size, int completion_key, int kinds) {
    if (programs.ask_from_args) {
        int s = arg_take_text(area, size);
        if (s == ABORT) return ABORT;
        return area[0] ? TRUE : FALSE;
    }
    // Also fails when the macro ends within the reply; the partial text is then discarded and the
    // question is asked at the keyboard.
    if (macro_fetch_text(area, size)) return area[0] ? TRUE : FALSE;

    msg_puts(prompt);
    Reply reply{area, size};
    area[0] = '\0';
    bool list_next = false;  // the last key was a file completion
    for (;;) {
        int key = kbd_read();
        // The flag is cleared for each key, so candidates are listed only when the completion key
        // is pressed twice in a row.
        const bool list_now = list_next;
        list_next = false;
        // For file names only the completion key is special; '?' goes into the reply like other
        // characters.
        if (completion_key != 0 && (kinds & COMPLETE_FILES)) {
            if (key == completion_key) {
                complete_file_in_area(area, size, list_now);
                list_next = true;
                // Completion wrote to the area directly, so the length must be taken again before
                // the next append or rub-out.
                reply.length = static_cast<int>(std::strlen(area));
                msg_write("%s%s", prompt, area);
                continue;
            }
        } else if (completion_key != 0 && (key == completion_key || key == '?')) {
            if (key == completion_key) {
                complete_name(area, size, kinds);
                reply.length = static_cast<int>(std::strlen(area));
            } else {
                list_completions(area, kinds);
            }
            msg_write("%s%s", prompt, area);
            continue;
        }
        switch (key) {
            case '\r':
                // Recorded only on acceptance, so the macro holds the finished text and not the
                // editing keys. A full macro cancels the prompt.
                if (macro_record_text(area) != TRUE) return ABORT;
                con_putc('\r');
                return area[0] ? TRUE : FALSE;
            case 0x07: abort(FALSE, 1); return ABORT;
            case 0x08:
            case 0x7F: rub_out(reply); break;
            // Ctrl-U discards the whole reply and shows the bare prompt again.
            case 0x15:
                msg_puts(prompt);
                reply.length = 0;
                area[0] = '\0';
                break;
            case 0x0C:
                // Ctrl-L forces a full redraw of the screen; the prompt and reply are then written
                // back and editing goes on.
                display.full_repaint = 1;
                update();
                msg_write("%s%s", prompt, area);
                break;
            case 0x11:
                // Ctrl-Q takes the next key as text, which lets keys such as Ctrl-G into a reply.
                // A quoted Return is stored as a newline.
                key = kbd_read();
                insert_key(reply, key == '\r' ? '\n' : key);
                break;
            case KEY_PASTE:
                // Reply text, line ends as a quoted Return gives them: the reply goes on.
                for (char byte : kbd_read_paste()) insert_key(reply, static_cast<uint8_t>(byte));
                break;
            default: insert_key(reply, key); break;
        }
    }
}

// Asks again until the reply begins with y or n in either case, so an empty reply repeats the
// question. Only cancelling leaves without an answer.
int prompt_yesno(const char* question) {
    char text[YESNO_QUESTION_AREA];
    std::string full = question;
    full += " [y/n]? ";
    // A question too long for its area is cut, as a reply too long for its area is.
    const size_t kept = std::min(full.size(), sizeof text - 1);
    std::memcpy(text, full.data(), kept);
    text[kept] = '\0';
    for (;;) {
        char answer[YESNO_REPLY_AREA];
        int s = prompt_reply(text, answer, sizeof answer, 0, 0);
        if (s == ABORT) return ABORT;
        if (answer[0] == 'y' || answer[0] == 'Y') return TRUE;
        if (answer[0] == 'n' || answer[0] == 'N') return FALSE;
    }
}

}  // namespace ko
