#include "core/prompt.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/message_line.h"
#include "base/result.h"
#include "core/completion.h"
#include "core/editor.h"
#include "core/file_completion.h"
#include "core/key_text.h"
#include "core/macro.h"
#include "display/redisplay.h"
#include "display/terminal.h"
#include "lang/program.h"

namespace ko {

namespace {

constexpr int KEY_TEXT_AREA = 20;
constexpr int YESNO_QUESTION_AREA = 80;
constexpr int YESNO_REPLY_AREA = 10;

// The reply so far, kept terminated.
struct Reply {
    char* area;
    int size;
    int length = 0;

    void append(uint8_t byte) {
        if (length >= size - 1) return;
        area[length++] = static_cast<char>(byte);
        area[length] = '\0';
        con_put_visible(byte);
    }
};

void rub_out(Reply& reply) {
    if (reply.length == 0) return;
    const uint8_t removed = static_cast<uint8_t>(reply.area[--reply.length]);
    reply.area[reply.length] = '\0';
    int columns = is_control(removed) ? 2 : 1;
    while (columns--) con_write("\b \b", 3);
}

// Completes the file name in area. With list, candidates that add nothing to it are listed over
// the windows.
void complete_file_in_area(char* area, int size, bool list) {
    const FileCompletion completion = complete_file_name(area);
    const size_t kept = std::min(completion.text.size(), static_cast<size_t>(size - 1));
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

int prompt_reply(const char* prompt, char* area, int size, int completion_key, int kinds) {
    if (programs.ask_from_args) {
        int s = arg_take_text(area, size);
        if (s == ABORT) return ABORT;
        return area[0] ? TRUE : FALSE;
    }
    if (macro_fetch_text(area, size)) return area[0] ? TRUE : FALSE;

    msg_puts(prompt);
    Reply reply{area, size};
    area[0] = '\0';
    bool list_next = false;  // the last key was a file completion
    for (;;) {
        int key = kbd_read();
        const bool list_now = list_next;
        list_next = false;
        if (completion_key != 0 && (kinds & COMPLETE_FILES)) {
            if (key == completion_key) {
                complete_file_in_area(area, size, list_now);
                list_next = true;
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
                if (macro_record_text(area) != TRUE) return ABORT;
                con_putc('\r');
                return area[0] ? TRUE : FALSE;
            case control_byte('G'): abort(FALSE, 1); return ABORT;
            case control_byte('H'):
            case control_byte('?'): rub_out(reply); break;
            case control_byte('U'):
                msg_puts(prompt);
                reply.length = 0;
                area[0] = '\0';
                break;
            case control_byte('L'):
                display.full_repaint = 1;
                update();
                msg_write("%s%s", prompt, area);
                break;
            case control_byte('Q'):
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
