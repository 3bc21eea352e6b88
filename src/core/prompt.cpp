#include "core/prompt.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/message_line.h"
#include "base/result.h"
#include "base/utf8.h"
#include "core/command_table.h"
#include "core/completion.h"
#include "core/editor.h"
#include "core/file_completion.h"
#include "core/key_text.h"
#include "core/macro.h"
#include "core/program_calls.h"
#include "display/keyboard.h"
#include "display/redisplay.h"

namespace ko {

namespace {

constexpr int KEY_TEXT_AREA = 20;
constexpr int YESNO_QUESTION_AREA = 80;
constexpr int YESNO_REPLY_AREA = 10;

// The reply so far, kept terminated. It takes characters whole: one that does not fit in the
// area is left out, never cut.
struct Reply {
    char* area;
    int size;
    int length = 0;

    void append(const uint8_t* bytes, int n) {
        if (length + n > size - 1) return;
        std::memcpy(area + length, bytes, n);
        length += n;
        area[length] = '\0';
        con_put_visible(reinterpret_cast<const char*>(bytes), n);
    }
    // Text as it stands (a paste, a key's name), character by character.
    void append_text(const std::string& text) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        const int used = static_cast<int>(text.size());
        for (int i = 0; i < used;) {
            const int end = char_end(bytes, used, i);
            append(bytes + i, end - i);
            i = end;
        }
    }
};

// Takes the last character back, and the cells it took on the message line.
void rub_out(Reply& reply) {
    if (reply.length == 0) return;
    const auto* text = reinterpret_cast<const uint8_t*>(reply.area);
    const int start = char_start(text, reply.length);
    int cells = text_width(text + start, reply.length - start);
    reply.length = start;
    reply.area[start] = '\0';
    while (cells--) con_write("\b \b", 3);
}

// The prompt and the reply so far, a text of its own: a mark it starts with joins nothing of
// the prompt, and a rub-out takes back only the reply's cells.
void show_prompt(const char* prompt, const char* area) {
    msg_puts(prompt);
    con_start_text();
    msg_putvis(area);
    if (*area) message.msg_showing = 1;
}

// Completes the file name in area. With list, candidates that add nothing to it are listed over
// the windows.
void complete_file_in_area(char* area, int size, bool list) {
    const FileCompletion completion = complete_file_name(area);
    const auto* text = reinterpret_cast<const uint8_t*>(completion.text.data());
    const auto kept = static_cast<size_t>(
        char_boundary_before(text, static_cast<int>(completion.text.size()),
                             static_cast<int>(std::min<size_t>(completion.text.size(), size - 1))));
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

// A typed key: a character whole, with the bytes that follow its first; another key by name.
void insert_key(Reply& reply, int key) {
    if (key < 0x100) {
        reply.append_text(typed_char(static_cast<uint8_t>(key), true));
        return;
    }
    std::string text;
    key_name(text, static_cast<KEYCODE>(key));
    text.resize(std::min<size_t>(text.size(), KEY_TEXT_AREA - 1));
    reply.append_text(text);
}

}  // namespace

int prompt_reply(const char* prompt, char* area, int size, int completion_key, int kinds,
                 const char* initial) {
    if (program_asks_from_args()) {
        int s = arg_take_text(area, size);
        if (s == ABORT) return ABORT;
        return area[0] ? TRUE : FALSE;
    }
    if (macro_fetch_text(area, size)) return area[0] ? TRUE : FALSE;

    Reply reply{area, size};
    area[0] = '\0';
    show_prompt(prompt, area);
    reply.append_text(initial);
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
                show_prompt(prompt, area);
                continue;
            }
        } else if (completion_key != 0 && (key == completion_key || key == '\t' || key == '?')) {
            // Tab completes names as the completion key does.
            if (key != '?') {
                complete_name(area, size, kinds);
                reply.length = static_cast<int>(std::strlen(area));
            } else {
                list_completions(area, kinds);
            }
            show_prompt(prompt, area);
            continue;
        }
        switch (key) {
            case '\r':
                if (macro_record_text(area) != TRUE) return ABORT;
                con_putc('\r');
                return area[0] ? TRUE : FALSE;
            case control_byte('G'): call_command(command_index("abort"), FALSE, 1); return ABORT;
            case control_byte('H'):
            case control_byte('?'): rub_out(reply); break;
            case control_byte('U'):
                reply.length = 0;
                area[0] = '\0';
                show_prompt(prompt, area);
                break;
            case control_byte('L'):
                display.full_repaint = 1;
                update();
                show_prompt(prompt, area);
                break;
            case control_byte('Q'):
                key = kbd_read();
                insert_key(reply, key == '\r' ? '\n' : key);
                break;
            case KEY_PASTE:
                // Reply text, line ends as a quoted Return gives them: the reply goes on.
                reply.append_text(kbd_read_paste());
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
    const auto kept = static_cast<size_t>(char_boundary_before(
        reinterpret_cast<const uint8_t*>(full.data()), static_cast<int>(full.size()),
        static_cast<int>(std::min(full.size(), sizeof text - 1))));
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
