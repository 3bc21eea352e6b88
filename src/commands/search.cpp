#include "commands/search.h"

#include <cstring>
#include <string>
#include <utility>

#include "base/console.h"
#include "base/key_codes.h"
#include "base/message_line.h"
#include "base/result.h"
#include "base/text_helpers.h"
#include "base/utf8.h"
#include "commands/editor_commands.h"
#include "commands/regex_search.h"
#include "core/program_calls.h"
#include "core/prompt.h"
#include "display/keyboard.h"
#include "display/redisplay.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {

SearchState search;

namespace {

constexpr char QUERY_HELP[] = "<ESC>,n,N : <SPACE>,y,Y : ! : ^G";

MARK step_forward(MARK from, long n) {
    const LINE* header = current_buffer()->header;
    while (n > from.line->used - from.offset && from.line != header) {
        n -= from.line->used - from.offset + 1;
        from = {from.line->next, 0};
    }
    if (from.line != header) from.offset += static_cast<int>(n);
    return from;
}

int plain_step() { return search_forward_once(search.last_pattern); }

// After an empty pattern match has been handled: one character on, so that the loop ends.
void step_over_empty_match() { move_dot(step_forward(current_window()->dot, 1)); }

enum class Answer { REPLACE, REPLACE_ALL, SKIP, ABORTED };

// Reads keys straight from the keyboard (never from a macro) until one means something.
Answer ask_at_match() {
    update();
    for (;;) {
        switch (kbd_read() & 0xFF) {
            case '!': return Answer::REPLACE_ALL;
            case control_byte('['):
            case 'n':
            case 'N': return Answer::SKIP;
            case ' ':
            case 'y':
            case 'Y': return Answer::REPLACE;
            case control_byte('G'): return Answer::ABORTED;
            default: con_beep(); break;
        }
    }
}

}  // namespace

bool position_before(MARK from, long n, MARK* to) {
    const LINE* header = current_buffer()->header;
    while (n > from.offset) {
        if (from.line->prev == header) return false;
        n -= from.offset + 1;
        from.line = from.line->prev;
        from.offset = from.line->used;
    }
    from.offset -= static_cast<int>(n);
    *to = from;
    return true;
}

int search_prompt(const char* word, char* remembered) {
    std::string prompt = word;
    if (*remembered) {
        prompt += " [";
        prompt += remembered;
        prompt += "]";
    }
    prompt += ": ";
    char reply[SEARCH_TEXT_AREA] = {};
    int s = prompt_reply(prompt.c_str(), reply, SEARCH_TEXT_AREA, 0, 0);
    if (s == ABORT) return ABORT;
    if (reply[0]) {
        search.last_replacement[0] = '\0';
        std::memcpy(remembered, reply, SEARCH_TEXT_AREA);
        remembered[SEARCH_TEXT_AREA - 1] = '\0';
        return TRUE;
    }
    return *remembered ? TRUE : FALSE;
}

namespace {

// In UTF-8, the bytes of text[0..available) that match the character pattern begins with under
// folding, or 0, when either begins beyond ASCII: characters are compared whole, and a letter
// matches its one other case, which is as long.
int folded_match(const uint8_t* text, int available, const uint8_t* pattern) {
    const Utf8Char have = utf8_decode(text, available);
    const Utf8Char want = utf8_decode_string(pattern);
    if (have.valid != want.valid || have.length != want.length) return 0;
    if (!have.valid) return have.code == want.code ? 1 : 0;
    return fold_code(have.code) == fold_code(want.code) ? have.length : 0;
}

// Finds where a folded match of a pattern can begin: a byte its first character can begin with.
// That is one byte, found as FoldScan finds it, but for a letter whose other case begins with
// another byte (Cyrillic 'р' and 'Р'), which the second scan finds.
class StartScan {
public:
    explicit StartScan(const char* pattern)
        : StartScan(static_cast<uint8_t>(pattern[0]), other_lead(pattern)) {}

    const uint8_t* find(const uint8_t* p, const uint8_t* end) const {
        const uint8_t* found = scan_.find(p, end);
        return two_ ? other_.find(p, found) : found;
    }

    // How much of the pattern a byte found has matched: its first character when that is one
    // byte, else nothing (the character is compared whole).
    int matched() const { return lead_bytes_; }

    const uint8_t* find_last(const uint8_t* begin, const uint8_t* end) const {
        const uint8_t* found = scan_.find_last(begin, end);
        if (!two_) return found;
        const uint8_t* other = other_.find_last(found ? found + 1 : begin, end);
        return other ? other : found;
    }

private:
    StartScan(uint8_t lead, uint8_t other)
        : scan_(lead),
          other_(other),
          two_(other != lead),
          lead_bytes_(text_encoding.utf8 && lead >= 0x80 ? 0 : 1) {}

    static uint8_t other_lead(const char* pattern) {
        const auto lead = static_cast<uint8_t>(pattern[0]);
        if (!text_encoding.utf8 || lead < 0x80) return lead;
        const Utf8Char c = utf8_decode_string(reinterpret_cast<const uint8_t*>(pattern));
        if (!c.valid) return lead;
        for (const uint32_t code : {code_point_upper(c.code), code_point_lower(c.code)}) {
            if (fold_code(code) == fold_code(c.code) && utf8_lead_byte(code) != lead)
                return utf8_lead_byte(code);
        }
        return lead;
    }

    FoldScan scan_;
    FoldScan other_;
    bool two_;
    int lead_bytes_;
};

}  // namespace

bool search_match_at(MARK position, const char* pattern) {
    const LINE* header = current_buffer()->header;
    const bool utf8 = text_encoding.utf8;
    for (const auto* p = reinterpret_cast<const uint8_t*>(pattern); *p;) {
        if (position.line == header) return false;
        if (position.offset == position.line->used) {
            if (fold(*p++) != fold('\n')) return false;
            position = {position.line->next, 0};
            continue;
        }
        const uint8_t* text = position.line->text + position.offset;
        if (!utf8 || (*text < 0x80 && *p < 0x80)) {
            if (fold(*text) != fold(*p)) return false;
            ++position.offset;
            ++p;
            continue;
        }
        const int matched = folded_match(text, position.line->used - position.offset, p);
        if (matched == 0) return false;
        position.offset += matched;
        p += matched;
    }
    if (!is_char_boundary(position.line->text, position.line->used, position.offset)) return false;
    move_dot(position);
    return true;
}

int search_forward_once(const char* pattern) {
    if (!*pattern) return FALSE;
    const LINE* header = current_buffer()->header;
    LINE* line = current_window()->dot.line;
    int offset = current_window()->dot.offset;
    if (line == header) return FALSE;
    const StartScan first(pattern);
    const bool first_is_line_end = fold(static_cast<uint8_t>(pattern[0])) == fold('\n');
    for (;;) {
        const uint8_t* end = line->text + line->used;
        for (const uint8_t* p = first.find(line->text + offset, end); p != end;
             p = first.find(p + 1, end)) {
            const int start = static_cast<int>(p - line->text);
            if (!is_char_boundary(line->text, line->used, start)) continue;
            if (search_match_at({line, start + first.matched()}, pattern + first.matched()))
                return TRUE;
        }
        // The end of the last line is no starting point.
        LINE* next = line->next;
        if (next == header) return FALSE;
        if (first_is_line_end && search_match_at({line, line->used}, pattern)) return TRUE;
        if (search_interrupted(1)) return ABORT;
        line = next;
        offset = 0;
    }
}

int search_reverse_once(const char* pattern) {
    if (!*pattern) return FALSE;
    const StartScan first(pattern);
    const bool first_is_line_end = fold(static_cast<uint8_t>(pattern[0])) == fold('\n');
    const LINE* header = current_buffer()->header;
    LINE* line = current_window()->dot.line;
    int offset = current_window()->dot.offset;  // candidates lie before it
    for (;;) {
        if (const uint8_t* hit = first.find_last(line->text, line->text + offset)) {
            offset = static_cast<int>(hit - line->text);
            if (is_char_boundary(line->text, line->used, offset) &&
                search_match_at({line, offset + first.matched()}, pattern + first.matched())) {
                move_dot({line, offset});
                return TRUE;
            }
            continue;
        }
        // The line end before this line.
        LINE* previous = line->prev;
        if (previous == header) return FALSE;
        if (search_interrupted(1)) return ABORT;
        line = previous;
        offset = line->used;
        if (first_is_line_end && search_match_at({line, offset}, pattern)) {
            move_dot({line, offset});
            return TRUE;
        }
    }
}

namespace {

// A plain search command: the prompt with word, then n searches with once, each from the dot the
// one before left.
int search_repeated(const char* word, int (*once)(const char*), int n) {
    int s = search_prompt(word, search.last_pattern);
    if (s != TRUE) return s;
    for (int i = 0; i < n; ++i) {
        s = once(search.last_pattern);
        if (s == ABORT) return ABORT;
        if (s != TRUE) {
            msg_write("Not found");
            return FALSE;
        }
    }
    return TRUE;
}

}  // namespace

int search_forward(int, int n) { return search_repeated("Search", search_forward_once, n); }

int search_reverse(int, int n) { return search_repeated("Reverse search", search_reverse_once, n); }

int replace_occ(long length, const char* text) {
    MARK start;
    if (!position_before(current_window()->dot, length, &start)) return FALSE;
    const long n = static_cast<long>(std::strlen(text));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    int s;
    // Where the line can hold the match and the new text at once, the new text goes in first,
    // after the match: running out of memory part way then never loses the matched text.
    if (current_window()->dot.line->used + n > LINE_MAX_LENGTH) {
        move_dot(start);
        if (length > 0 && (s = delete_chars(length, false)) != TRUE) return s;
        return insert_text(bytes, n);
    }
    if ((s = insert_text(bytes, n)) != TRUE) return s;
    // Each byte inserted moved dot on by one character, a line feed over one line end.
    position_before(current_window()->dot, n + length, &start);
    move_dot(start);
    // Straight deletion: nothing goes to the kill buffer, and overstrike does not apply.
    if (length > 0 && (s = delete_chars(length, false)) != TRUE) return s;
    move_dot(step_forward(current_window()->dot, n));
    return TRUE;
}

int query_replace_loop(SearchStep step, bool regular) {
    BUFFER* b = current_buffer();
    b->marks[0] = current_window()->dot;
    msg_write("[Mark %d set]", 0);
    long count = 0;
    // A running program has every match replaced without being asked.
    bool asking = !program_running();
    if (asking) msg_write(QUERY_HELP);
    std::string expansion;
    for (;;) {
        int s = step();
        if (s == ABORT) return ABORT;
        if (s != TRUE) break;
        const bool empty_match =
            regular && regex.re_last.group_end[0] == regex.re_last.group_start[0];
        bool replace = true;
        if (asking) {
            switch (ask_at_match()) {
                case Answer::REPLACE_ALL:
                    asking = false;
                    msg_write("Replacing...");
                    break;
                case Answer::REPLACE: break;
                case Answer::SKIP: replace = false; break;
                case Answer::ABORTED: return abort(FALSE, 1);
            }
        }
        if (replace) {
            ++count;
            long length;
            if (regular) {
                if (re_substitute(search.last_replacement, expansion) != TRUE) {
                    msg_write("Invalid replace string");
                    return ABORT;
                }
                length = regex.re_last.group_end[0] - regex.re_last.group_start[0];
            } else {
                expansion = search.last_replacement;
                length = static_cast<long>(std::strlen(search.last_pattern));
            }
            if (replace_occ(length, expansion.c_str()) != TRUE) {
                msg_write("replace_occ() failed");
                return ABORT;
            }
        }
        if (empty_match) step_over_empty_match();
    }
    // As text: the count is not a 16-bit %d, which would wrap.
    msg_write(" %s Strings Replaced ", long_to_text(static_cast<int32_t>(count)));
    // Back to where the command began; mark 0 keeps the end of the last match reached.
    WINDOW* w = current_window();
    std::swap(w->dot, b->marks[0]);
    w->flags |= WIN_MOVED;
    return TRUE;
}

int query_replace(int, int) {
    int s = search_prompt("Query Replace", search.last_pattern);
    if (s != TRUE) return s;
    // An empty reply with nothing remembered replaces by nothing.
    if (search_prompt("New String", search.last_replacement) == ABORT) return ABORT;
    return query_replace_loop(plain_step, false);
}

}  // namespace ko
