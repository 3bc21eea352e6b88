#include "commands/insertion.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "base/utf8.h"
#include "commands/kill.h"
#include "commands/movement.h"
#include "commands/words.h"
#include "core/editor.h"
#include "core/key_text.h"
#include "core/macro.h"
#include "core/program_calls.h"
#include "display/keyboard.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/indent.h"
#include "text/line.h"
#include "text/region.h"
#include "text/undo.h"
#include "text/window.h"

namespace ko {

namespace {

// The bytes of the n characters from position on, a line end counting as one; past the end of
// the buffer each missing character counts one, so that the deletion is refused as too long.
long character_bytes(MARK position, int n) {
    long count = 0;
    for (int i = 0; i < n; ++i) {
        if (position.offset < position.line->used) {
            const int end = char_end(position.line->text, position.line->used, position.offset);
            count += end - position.offset;
            position.offset = end;
        } else {
            ++count;
            if (position.line != current_header()) position = {position.line->next, 0};
        }
    }
    return count;
}

// The display column where the first byte other than TAB or space stands.
int indentation_of(const LINE* line) {
    int column = 0;
    for (int i = 0; i < line->used; ++i) {
        const uint8_t c = line->text[i];
        if (c != '\t' && c != ' ') break;
        column = column_after(column, c);
    }
    return column;
}

// One copy of a typed character at dot. Overstrike writes over the character at dot in place
// when the two have as many bytes, and else puts the new one in its place.
int insert_one_char(const std::string& bytes) {
    const MARK& d = dot();
    const int size = static_cast<int>(bytes.size());
    const auto* text = reinterpret_cast<const uint8_t*>(bytes.data());
    if (edit_settings.overstrike && d.offset < d.line->used) {
        const int length = char_end(d.line->text, d.line->used, d.offset) - d.offset;
        if (length != size) {
            if (delete_chars(length, false) != TRUE) return FALSE;
            return insert_text(text, size);
        }
    }
    for (int i = 0; i < size; ++i)
        if (insert_chars(1, text[i]) != TRUE) return FALSE;
    return TRUE;
}

int split_lines(int n) {
    int s = TRUE;
    for (int i = 0; i < n && s == TRUE; ++i) s = split_line();
    return s;
}

}  // namespace

int insert_typed_char(int n, const std::string& bytes) {
    const MARK& d = dot();
    const int size = static_cast<int>(bytes.size());
    const auto* text = reinterpret_cast<const uint8_t*>(bytes.data());
    const bool whole =
        size == 1 && (!edit_settings.overstrike || d.offset >= d.line->used ||
                      char_end(d.line->text, d.line->used, d.offset) == d.offset + 1);
    if (whole) return insert_chars(n, text[0]);
    if (!edit_settings.overstrike && n > 1) {
        // Many copies go in as one insertion, then get their bytes: the rest of the line moves
        // once, not once a byte.
        if (!length_fits(d.line->used + static_cast<long>(n) * size)) return FALSE;
        const int count = n * size;
        if (insert_chars(count, text[0]) != TRUE) return FALSE;
        constexpr int RUN = 192;  // a multiple of every sequence's length
        uint8_t mask[RUN];
        for (int i = 0; i < RUN; ++i) mask[i] = text[0] ^ text[i % size];
        const int start = dot().offset - count;
        for (int done = 0; done < count; done += RUN)
            rewrite_bytes(dot().line, start + done, mask, std::min(count - done, RUN));
        return TRUE;
    }
    for (int i = 0; i < n; ++i)
        if (insert_one_char(bytes) != TRUE) return FALSE;
    return TRUE;
}

// Self-insertion of a plain character, after word wrap. A program's keys are bytes: only the
// keyboard and macros bring the rest of a character along.
int insert_typed(KEYCODE key, int n) {
    const auto first = static_cast<uint8_t>(key);
    const std::string bytes =
        program_running() ? std::string(1, static_cast<char>(first)) : typed_char(first, false);
    if (n == 0) {
        editor.prev_cmd_flags = 0;
        return TRUE;
    }
    if (n < 0) {
        editor.prev_cmd_flags = 0;
        return FALSE;
    }
    const MARK& dot = current_window()->dot;
    const int16_t wrap = current_buffer()->word_wrap;
    const bool wraps = wrap > 0 && current_column() > wrap && dot.offset == dot.line->used;
    // Typing from the keyboard makes one step per run; a macro's or program's is theirs.
    if (macro.mode != MACRO_PLAYING && !program_running()) history_typing(!wraps);
    if (wraps) wrap_at_word();
    editor.cur_cmd_flags = 0;
    int result = insert_typed_char(n, bytes);
    editor.prev_cmd_flags = editor.cur_cmd_flags;
    return result;
}

int quote(int, int n) {
    uint16_t key;
    if (get_recorded_key(&key, false) != TRUE) return FALSE;
    if (key & KEY_PASTE) return insert_pasted_text(kbd_read_paste());  // text is text already
    const auto first = static_cast<uint8_t>(key);
    const std::string bytes = key < 0x100 ? typed_char(first, false) : std::string(1, first);
    if (n <= 0) return FALSE;
    if (key == '\n') return split_lines(n);
    return insert_typed_char(n, bytes);
}

int open_line(int f, int n) {
    if (n <= 0) return FALSE;
    const int s = split_lines(n);
    if (s != TRUE) return s;
    return previous_character(f, n);
}

int newline(int, int n) {
    if (n <= 0) return FALSE;
    if (edit_settings.overstrike) {
        while (n > 0 && forward_lines(1) == TRUE) --n;
        if (n == 0) return TRUE;
    }
    for (; n > 0; --n) {
        const MARK& d = dot();
        int s;
        if (d.offset == d.line->used && d.line != current_buffer()->header &&
            d.line->next->used == 0) {
            s = next_character(FALSE, 1);
        } else {
            s = split_line();
        }
        if (s != TRUE) return s;
    }
    return TRUE;
}

int newline_and_indent(int, int n) {
    if (n <= 0) return FALSE;
    const int indentation = indentation_of(dot().line);
    // Every new line holds the indentation and the rest of the dot line; check once up front
    // so that a line too long breaks nothing.
    const long rest = dot().line->used - dot().offset;
    const long indent = indentation_length(0, indentation);
    if (!length_fits(edit_settings.overstrike ? std::max(rest, indent) : rest + indent))
        return FALSE;
    for (int i = 0; i < n; ++i) {
        if (split_line() != TRUE || indent_to_column(indentation) != TRUE) return FALSE;
    }
    return TRUE;
}

int tab(int, int n) {
    if (n <= 0 || edit_settings.overstrike) return FALSE;
    const int stops = current_buffer()->tab_stops;
    if (stops == 0) return insert_chars(n, '\t');
    // A negative setting has no stops to reach.
    if (stops < 0) return FALSE;
    const long count = static_cast<long>(n) * stops - current_column() % stops;
    if (!dot_line_takes(count)) return FALSE;
    return insert_chars(static_cast<int>(count), ' ');
}

int delete_character(int f, int n) {
    if (n < 0) return delete_previous_character(f, -n);
    if (f) kill_append_rule();
    const long count = character_bytes(dot(), n);
    if (!deletion_fits(dot(), count)) return FALSE;
    return delete_chars(count, f != 0);
}

int delete_previous_character(int f, int n) {
    if (n < 0) return delete_character(f, -n);
    if (edit_settings.overstrike) return previous_character(f, n);
    if (f) kill_append_rule();
    const MARK start = dot();
    const int s = previous_character(f, n);
    if (s != TRUE) return s;
    const long count = character_bytes(dot(), n);
    if (!deletion_fits(dot(), count)) {
        dot() = start;
        return FALSE;
    }
    return delete_chars(count, f != 0);
}

int transpose_characters(int, int n) {
    if (n < 1) return FALSE;
    for (int i = 0; i < n; ++i) {
        const LINE* line = dot().line;
        const int at = dot().offset;
        if (at == 0) return FALSE;
        // At the end of a line the two characters before it, where a typo is noticed; a count
        // drags the character on only as far as the end.
        const bool at_end = at == line->used;
        if (at_end && i > 0) break;
        const int middle = at_end ? char_start(line->text, at) : at;
        if (middle == 0) return FALSE;
        const int start = char_start(line->text, middle);
        const int end = at_end ? at : char_end(line->text, line->used, at);
        std::string swapped(reinterpret_cast<const char*>(line->text) + middle, end - middle);
        swapped.append(reinterpret_cast<const char*>(line->text) + start, middle - start);
        dot().offset = start;
        if (delete_chars(end - start, false) != TRUE) return FALSE;
        if (insert_text(reinterpret_cast<const uint8_t*>(swapped.data()),
                        static_cast<long>(swapped.size())) != TRUE)
            return FALSE;
        if (at_end) break;
    }
    return TRUE;
}

int insert_pasted_text(const std::string& text) {
    return text_insert_block(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace ko
