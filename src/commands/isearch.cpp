#include "commands/isearch.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/key_codes.h"
#include "base/message_line.h"
#include "base/result.h"
#include "commands/search.h"
#include "core/command_table.h"
#include "core/editor.h"
#include "core/key_text.h"
#include "core/macro.h"
#include "core/program_calls.h"
#include "display/keyboard.h"
#include "display/redisplay.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {

namespace {

bool same_place(MARK a, MARK b) { return a.line == b.line && a.offset == b.offset; }

// Where one step left the search. The text of a step extends the text of the step before it
// (or is the same), so a step keeps only its length.
struct Step {
    int length = 0;
    MARK start;  // the match; while failing, the last match found
    MARK end;
    MARK at;  // dot: the end of a match found forward, the start of one found backward
    bool reverse = false;
    bool failing = false;
    bool wrapped = false;
};

class Isearch {
public:
    explicit Isearch(bool reverse) : origin_(dot()) {
        Step first;
        first.start = first.end = first.at = origin_;
        first.reverse = reverse;
        steps_.push_back(first);
    }
    // However the search stops short of its end (C-G, a scan stopped, a program's abort
    // unwinding), dot goes back where it began.
    ~Isearch() {
        if (!ended_) move_dot(origin_);
    }
    Isearch(const Isearch&) = delete;
    Isearch& operator=(const Isearch&) = delete;

    bool failing() const { return steps_.back().failing; }

    // The text goes on with bytes (nothing when they would not fit) and the search with it, from
    // the match it stands at; reverse is the way it then goes. TRUE, or ABORT when C-G stopped
    // the scan.
    int add(const std::string& bytes, bool reverse) {
        const Step& was = steps_.back();
        const int length = was.length + static_cast<int>(bytes.size());
        if (bytes.empty() || length > SEARCH_TEXT_AREA - 1) return TRUE;
        Step next = was;
        std::memcpy(text_ + was.length, bytes.data(), bytes.size());
        text_[length] = '\0';
        next.length = length;
        next.reverse = reverse;
        // A text whose beginning has no match has none either.
        if (was.failing) return push(next);
        return search_step(next, was.start, was.length > 0);
    }
    int add(const std::string& bytes) { return add(bytes, steps_.back().reverse); }

    // C-S or C-R: the next match that way. An empty text takes the remembered pattern; a
    // failing search the same way starts again from the other end of the buffer.
    int repeat(bool reverse) {
        Step next = steps_.back();
        next.reverse = reverse;
        if (next.length == 0) {
            if (search.last_pattern[0]) return add(search.last_pattern, reverse);
            return push(next);
        }
        MARK from = reverse || next.failing ? next.start : next.end;
        if (next.failing && steps_.back().reverse == reverse) {
            next.wrapped = true;
            const LINE* header = current_buffer()->header;
            from = reverse ? MARK{header->prev, header->prev->used} : MARK{header->next, 0};
        }
        return search_step(next, from, false);
    }

    // Backspace: back to the step before the last, text, direction, dot and all.
    void take_back() {
        if (steps_.size() == 1) return;
        steps_.pop_back();
        text_[steps_.back().length] = '\0';
        move_dot(steps_.back().at);
    }

    // The search so far on the message line, the cursor on the screen at its match.
    void show() const {
        msg_write("%s%s", prompt().c_str(), text_);
        update();
    }

    // Return: the search ends where it stands. TRUE on a match, FALSE when failing.
    int finish() {
        const std::string shown = prompt();
        const bool failing = steps_.back().failing;
        if (end()) {
            msg_write("[Mark %d set]", 0);
        } else {
            msg_write("%s%s", shown.c_str(), text_);
        }
        return failing ? FALSE : TRUE;
    }

    // A key that is no part of the search ends it and runs, on a clear message line as after
    // any message.
    int finish_with(KEYCODE key) {
        const bool failing = steps_.back().failing;
        end();
        if (message.msg_showing) msg_erase();
        const int s = execute_key(key, FALSE, 1);
        return failing ? FALSE : s;
    }

private:
    // The step next, whose text text_ holds, searched for from `from` in its direction: forward
    // a match at or after it, backward one before it or, with here, at it. A step that finds
    // none keeps dot and the last match.
    int search_step(Step next, MARK from, bool here) {
        move_dot(from);
        int s;
        if (!next.reverse) {
            s = search_forward_once(text_);
            if (s == TRUE) {
                next.end = dot();
                position_before(next.end, next.length, &next.start);
            }
        } else if (here && search_match_at(from, text_)) {
            s = TRUE;
            next.start = from;
            next.end = dot();
        } else {
            s = search_reverse_once(text_);
            if (s == TRUE) {
                next.start = dot();
                search_match_at(next.start, text_);
                next.end = dot();
            }
        }
        if (s == ABORT) return ABORT;
        next.failing = s != TRUE;
        if (!next.failing) next.at = next.reverse ? next.start : next.end;
        return push(next);
    }

    int push(const Step& next) {
        steps_.push_back(next);
        move_dot(next.at);
        return TRUE;
    }

    // "I-search: ", "Failing wrapped reverse I-search: " and the forms between; an empty text
    // offers the remembered pattern in brackets, as the other search prompts do.
    std::string prompt() const {
        const Step& now = steps_.back();
        std::string words;
        if (now.failing) words += "failing ";
        if (now.wrapped) words += "wrapped ";
        if (now.reverse) words += "reverse ";
        words += "I-search";
        if (words[0] >= 'a' && words[0] <= 'z') words[0] = static_cast<char>(words[0] - 0x20);
        if (now.length == 0 && search.last_pattern[0]) {
            words += " [";
            words += search.last_pattern;
            words += "]";
        }
        return words + ": ";
    }

    // The text becomes the remembered pattern (a new one forgets the remembered replacement)
    // and mark 0 keeps where the search began, when dot has left it. Whether it has.
    bool end() {
        ended_ = true;
        if (text_[0] && std::strcmp(text_, search.last_pattern) != 0) {
            std::memcpy(search.last_pattern, text_, sizeof text_);
            search.last_replacement[0] = '\0';
        }
        if (same_place(dot(), origin_)) return false;
        current_buffer()->marks[0] = origin_;
        return true;
    }

    MARK origin_;
    char text_[SEARCH_TEXT_AREA] = {};
    std::vector<Step> steps_;
    bool ended_ = false;
};

// What C-Q puts into the text: the next key as it stands, Return as a line end.
std::string quoted_text(uint16_t key) {
    if (key == '\r') return "\n";
    if (key & KEY_PASTE) return kbd_read_paste();
    if (key < 0x100) return typed_char(static_cast<uint8_t>(key), false);
    return "";
}

int isearch(bool reverse) {
    Isearch session(reverse);
    // A program gives the whole text at once, as a reply to a prompt.
    if (program_asks_from_args()) {
        char text[SEARCH_TEXT_AREA];
        if (arg_take_text(text, sizeof text) == ABORT) return ABORT;
        const int s = text[0] ? session.add(text) : session.repeat(reverse);
        return s == ABORT ? ABORT : session.finish();
    }
    for (;;) {
        // A playing macro's keys go by unseen, as its replies to prompts do.
        if (macro.mode != MACRO_PLAYING) session.show();
        uint16_t key;
        if (get_recorded_key(&key, true) != TRUE) return ABORT;  // the macro was full
        int s;
        switch (key) {
            case key_code("C-S"): s = session.repeat(false); break;
            case key_code("C-R"): s = session.repeat(true); break;
            case key_code("C-H"):
            case key_code("C-?"): session.take_back(); continue;
            case key_code("C-M"): return session.finish();
            case key_code("C-G"): return call_command(command_index("abort"), FALSE, 1);
            case key_code("C-Q"):
                if (get_recorded_key(&key, false) != TRUE) return ABORT;
                s = session.add(quoted_text(key));
                break;
            case KEY_PASTE: s = session.add(kbd_read_paste()); break;
            default:
                if (key < 0x20 || key > 0xFF) return session.finish_with(key);
                s = session.add(typed_char(static_cast<uint8_t>(key), false));
                break;
        }
        if (s == ABORT) return ABORT;
        if (session.failing()) con_beep();
    }
}

}  // namespace

int isearch_forward(int, int) { return isearch(false); }
int isearch_backward(int, int) { return isearch(true); }

}  // namespace ko
