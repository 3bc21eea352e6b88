#include "commands/words.h"

#include <cstdlib>

#include "base/result.h"
#include "base/utf8.h"
#include "commands/kill.h"
#include "commands/movement.h"
#include "core/key_table.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"
#include "text/region.h"
#include "text/window.h"

namespace ko {

namespace {

constexpr KEYCODE KEY_RETURN = KEY_CONTROL | 'M';

bool is_space(uint8_t c) { return char_class(c) & CC_SPACE; }

// Changes the next n words in place: the first character of each word to the case first, the
// others to rest.
int case_words(int n, LetterCase first, LetterCase rest) {
    if (n < 0) return FALSE;
    mark_changed(WIN_ALL);
    for (int i = 0; i < n; ++i) {
        while (!at_word_char())
            if (next_character(FALSE, 1) != TRUE) return FALSE;
        LetterCase change = first;
        while (at_word_char()) {
            const MARK& d = dot();
            change_case(d.line, d.offset, char_end(d.line->text, d.line->used, d.offset) - d.offset,
                        change);
            change = rest;
            if (next_character(FALSE, 1) != TRUE) return FALSE;
        }
    }
    return TRUE;
}

// Deletes count characters from dot into register 0 under the kill-append rule.
int kill_forward(long count) {
    kill_append_rule();
    if (!deletion_fits(dot(), count)) return FALSE;
    return delete_chars(count, true);
}

}  // namespace

bool at_word_char() {
    const MARK& d = dot();
    if (d.offset >= d.line->used) return false;
    const uint8_t lead = d.line->text[d.offset];
    if (lead < 0x80 || !text_encoding.utf8) return char_class(lead) & CC_WORD;
    const Utf8Char c = utf8_decode(d.line->text + d.offset, d.line->used - d.offset);
    return c.valid && code_point_is_letter(c.code);
}

int word_scan(int n, int (*step)(int, int), long* count) {
    long moved = 0;
    // One step is one character: count its bytes, a line end being one.
    auto take_step = [&] {
        const MARK before = dot();
        if (step(FALSE, 1) != TRUE) return false;
        moved += dot().line == before.line ? std::abs(dot().offset - before.offset) : 1;
        return true;
    };
    for (int i = 0; i < n; ++i) {
        while (!at_word_char())
            if (!take_step()) return FALSE;
        while (at_word_char())
            if (!take_step()) return FALSE;
    }
    *count = moved;
    return TRUE;
}

int next_word(int f, int n) {
    if (n < 0) return previous_word(f, -n);
    long count;
    return word_scan(n, next_character, &count);
}

int previous_word(int f, int n) {
    if (n < 0) return next_word(f, -n);
    long count;
    if (previous_character(FALSE, 1) != TRUE) return FALSE;
    if (word_scan(n, previous_character, &count) != TRUE) return FALSE;
    return next_character(FALSE, 1);
}

int delete_word(int, int n) {
    if (n <= 0) return FALSE;
    const MARK start = dot();
    long count;
    if (word_scan(n, next_character, &count) != TRUE) return FALSE;
    if (dot().line != start.line) current_window()->flags |= WIN_MOVED;
    dot() = start;
    return kill_forward(count);
}

int delete_previous_word(int, int n) {
    if (n < 0) return FALSE;
    long count;
    if (previous_character(FALSE, 1) != TRUE || word_scan(n, previous_character, &count) != TRUE ||
        next_character(FALSE, 1) != TRUE)
        return FALSE;
    return kill_forward(count);
}

int case_word_upper(int, int n) { return case_words(n, LetterCase::UPPER, LetterCase::UPPER); }

int case_word_lower(int, int n) { return case_words(n, LetterCase::LOWER, LetterCase::LOWER); }

int case_word_capitalize(int, int n) { return case_words(n, LetterCase::UPPER, LetterCase::LOWER); }

int wrap_at_word() {
    LINE* line = dot().line;
    int i = line->used;
    while (i > 0 && !is_space(line->text[i - 1])) --i;
    if (i == 0) return FALSE;
    while (i > 0 && is_space(line->text[i - 1])) --i;
    dot().offset = i;

    // Whatever C-M runs breaks the line. When nothing does, deleting the blanks below would run
    // the last word into the one before it, so stop with the line as it was.
    int result;
    if (!run_key(KEY_RETURN, FALSE, 1, &result) || result != TRUE) {
        end_of_line(FALSE, 1);
        return FALSE;
    }
    const MARK& d = dot();
    int blanks = 0;
    while (d.offset + blanks < d.line->used && is_space(d.line->text[d.offset + blanks])) ++blanks;
    if (blanks > 0) delete_chars(blanks, false);
    return end_of_line(FALSE, 1);
}

}  // namespace ko
