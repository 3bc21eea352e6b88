#include "text/region.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "commands/insertion.h"
#include "commands/movement.h"
#include "core/editor.h"
#include "core/message.h"
#include "core/result.h"
#include "platform/host.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/window.h"

namespace ko {

RegisterState register_state;

namespace {

constexpr uint8_t line_end[] = {'\n'};
constexpr uint8_t blanks[] = "                                                                ";
constexpr size_t BLANK_RUN = sizeof blanks - 1;

MARK& dot() { return current_window()->dot; }
LINE* header() { return current_buffer()->header; }

void move_dot(const MARK& to) {
    if (dot().line != to.line) current_window()->flags |= WIN_MOVED;
    dot() = to;
}

size_t round_up_to_step(size_t bytes) {
    return (bytes + REGISTER_STEP - 1) / REGISTER_STEP * REGISTER_STEP;
}

// Room for count more bytes in one step, so that a long kill does not grow the register piece
// by piece. Without that much memory the appends grow it as far as it goes.
void reserve_register(int number, long count) {
    REGISTER& r = register_at(number);
    const size_t capacity = round_up_to_step(r.used + count + 1);
    if (capacity <= r.capacity) return;
    if (void* grown = host().heap_resize(r.data, capacity)) {
        r.data = static_cast<uint8_t*>(grown);
        r.capacity = capacity;
    }
}

int append_blanks(int number, long count) {
    while (count > 0) {
        const long run = std::min<long>(count, BLANK_RUN);
        if (register_append(number, blanks, run) != TRUE) return FALSE;
        count -= run;
    }
    return TRUE;
}

// A text block cut at its 0x0A bytes; a final 0x0A makes no empty piece after it.
struct BlockShape {
    size_t pieces = 0;
    size_t first = 0;    // length of the first piece
    size_t last = 0;     // length of the last piece
    size_t longest = 0;  // length of the longest piece
    bool ends_with_line_end = false;
};

BlockShape block_shape(const uint8_t* bytes, size_t count) {
    BlockShape shape;
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + count;
    while (p < end) {
        const auto* line_break = static_cast<const uint8_t*>(std::memchr(p, '\n', end - p));
        const size_t length = (line_break ? line_break : end) - p;
        if (shape.pieces == 0) shape.first = length;
        shape.last = length;
        shape.longest = std::max(shape.longest, length);
        ++shape.pieces;
        p = line_break ? line_break + 1 : end;
    }
    shape.ends_with_line_end = count > 0 && bytes[count - 1] == '\n';
    return shape;
}

// Whether copies of the block inserted one after the other at dot keep every line in bounds.
// The first piece joins the text before dot, the last piece the text after it.
int block_fits(const BlockShape& shape, long copies) {
    if (shape.pieces == 0) return TRUE;
    if (!length_fits(static_cast<long>(shape.longest))) return FALSE;
    const long before = dot().offset;
    const long after = dot().line->used - dot().offset;
    const long first = static_cast<long>(shape.first);
    const long last = static_cast<long>(shape.last);
    if (shape.pieces == 1 && !shape.ends_with_line_end)
        return length_fits(before + copies * first + after);
    long longest = before + first;
    if (!shape.ends_with_line_end) {
        longest = std::max(longest, last + after);
        if (copies > 1) longest = std::max(longest, last + first);
    }
    return length_fits(longest);
}

void link_after(LINE* line, LINE* after) {
    line->prev = after;
    line->next = after->next;
    after->next->prev = line;
    after->next = line;
}

int insert_block(const uint8_t* bytes, size_t count) {
    if (count == 0) return TRUE;
    if (open_line(FALSE, 1) != TRUE) return FALSE;
    LINE* first = dot().line;
    LINE* second = first->next;
    LINE* previous = first;
    int result = TRUE;
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + count;
    while (p < end) {
        const auto* line_break = static_cast<const uint8_t*>(std::memchr(p, '\n', end - p));
        const int length = static_cast<int>((line_break ? line_break : end) - p);
        LINE* piece = line_alloc(length, false);
        if (!piece) {
            result = FALSE;
            break;
        }
        std::memcpy(piece->text, p, length);
        link_after(piece, previous);
        previous = piece;
        p = line_break ? line_break + 1 : end;
    }
    if (previous == first) {
        delete_chars(1, false);  // closes the line again where it was broken
        return FALSE;
    }
    if (delete_chars(1, false) != TRUE) result = FALSE;
    move_dot({second, 0});
    if (bytes[count - 1] != '\n') {
        previous_character(FALSE, 1);
        if (delete_chars(1, false) != TRUE) result = FALSE;
    }
    return result;
}

// Whether copies of a rectangle register inserted at dot keep every line in bounds. Rows below
// the first start at dot's column, short lines (and new lines at the end of the buffer) first
// indented up to it.
int rect_fits(const REGISTER& r, long copies) {
    const int col = current_column();
    const long grow = copies * r.width;
    LINE* line = dot().line;
    for (int row = 0; row < r.height; ++row) {
        long length = line->used + grow;
        if (row > 0) {
            const int column = line_column(line, column_to_offset(line, col));
            length += indentation_length(column, col);
        }
        if (!length_fits(length)) return FALSE;
        if (line != header()) line = line->next;
    }
    return TRUE;
}

int insert_rect(int number) {
    InsertMode insert_mode;
    const REGISTER& r = register_at(number);
    set_mark(FALSE, 1);
    const int col = current_column();
    for (int row = 0; row < r.height; ++row) {
        if (row > 0) {
            forward_lines(1);
            dot().offset = column_to_offset(dot().line, col);
            if (indent_to_column(col) != TRUE) return FALSE;
        }
        const uint8_t* bytes = r.data + static_cast<size_t>(row) * r.width;
        if (insert_text(bytes, r.width) != TRUE) return FALSE;
    }
    exchange_dot_and_mark(FALSE, 1);
    return TRUE;
}

int register_fits(int number, long copies) {
    const REGISTER& r = register_at(number);
    if (r.type == REGISTER_RECT) return rect_fits(r, copies);
    return block_fits(block_shape(r.data, r.used), copies);
}

int insert_register_checked(int number) {
    const REGISTER& r = register_at(number);
    return r.type == REGISTER_RECT ? insert_rect(number) : insert_block(r.data, r.used);
}

// Appends the part of one line that lies in the rectangle, exactly width bytes: TABs become the
// blanks of their span inside it, a short line is made up with blanks.
int copy_rect_row(int number, const LINE* line, int left, long width) {
    int o = column_to_offset(line, left);
    int column = line_column(line, o);
    int skip = left - column;  // how far the left edge lies inside the byte at o
    while (width > 0 && o < line->used) {
        if (line->text[o] == '\t') {
            const int next = column_after(column, '\t');
            const long span = std::min<long>(next - column - skip, width);
            if (append_blanks(number, span) != TRUE) return FALSE;
            width -= span;
            column = next;
            ++o;
        } else {
            const int start = o;
            while (o < line->used && o - start < width && line->text[o] != '\t')
                column = column_after(column, line->text[o++]);
            if (register_append(number, line->text + start, o - start) != TRUE) return FALSE;
            width -= o - start;
        }
        skip = 0;
    }
    return append_blanks(number, width);
}

// What rect_erase does to one line: delete [a, b), then, when fill is set, indent to target.
struct EraseStep {
    int a;
    int b;
    int target;
    bool fill;
};

EraseStep erase_step(const LINE* line, int left, int width, bool close) {
    const int right = left + width;
    EraseStep s{column_to_offset(line, left), column_to_offset(line, right), close ? left : right,
                true};
    if (s.b == line->used) {
        s.fill = false;
    } else if (const int start = line_column(line, s.b); start < right) {
        // The byte at b spans the right edge.
        if (close) {
            s.target = column_after(start, line->text[s.b]) - width;
            ++s.b;
        } else {
            s.target = start;
        }
    }
    return s;
}

// The column at which column_to_offset (left) lands once a line's erase step has been made:
// dot goes back there at the end of rect_erase and indents to left.
int landing_column(const LINE* line, const EraseStep& s, int left) {
    const int column = line_column(line, s.a);  // everything before a ends at or before left
    if (!s.fill) return column;
    int tabs = 0;
    if (current_buffer()->tab_stops == 0 && (column + 8) / 8 <= s.target / 8)
        tabs = s.target / 8 - (column + 8) / 8 + 1;
    int c = column;
    for (int i = 0; i < tabs; ++i) {
        const int next = column_after(c, '\t');
        if (next > left) return c;
        c = next;
    }
    // Blanks follow up to target; the text after them starts there.
    return std::min(s.target, left);
}

int rect_erase_fits(const REGION& r, bool close) {
    const LINE* line = r.line;
    for (long i = 0; i < r.lines; ++i, line = line->next) {
        const EraseStep s = erase_step(line, r.left_col, r.width, close);
        long length = line->used - (s.b - s.a);
        if (s.fill) length += indentation_length(line_column(line, s.a), s.target);
        if (i == 0) length += indentation_length(landing_column(line, s, r.left_col), r.left_col);
        if (!length_fits(length)) return FALSE;
    }
    return TRUE;
}

int change_region_case(uint8_t (*change)(uint8_t)) {
    REGION r;
    if (!region_measure(&r)) return FALSE;
    mark_changed(WIN_ALL);
    LINE* line = r.line;
    int offset = r.offset;
    for (long left = r.size; left > 0 && line != header();) {
        if (offset == line->used) {
            line = line->next;
            offset = 0;
            --left;
            continue;
        }
        const int chunk = static_cast<int>(std::min<long>(line->used - offset, left));
        for (int i = offset; i < offset + chunk; ++i) line->text[i] = change(line->text[i]);
        offset += chunk;
        left -= chunk;
    }
    return TRUE;
}

int delete_region(bool save) {
    REGION r;
    const int where = region_measure(&r);
    if (where == REGION_NO_MARK) return FALSE;
    if (save) kill_append_rule();
    // The start line joins what follows the region's end, which region_measure has just found.
    const MARK& end = where == REGION_MARK_AFTER ? current_buffer()->marks[0] : dot();
    if (where != REGION_ONE_LINE && end.line != header() &&
        !length_fits(static_cast<long>(r.offset) + end.line->used - end.offset))
        return FALSE;
    if (save) reserve_register(0, r.size);
    const MARK start{r.line, r.offset};
    move_dot(start);
    return delete_chars(r.size, save);
}

}  // namespace

int length_fits(long length) {
    if (length <= LINE_MAX_LENGTH) return TRUE;
    msg_write("Line too long");
    return FALSE;
}

int region_measure(REGION* r) {
    const MARK& mark = current_buffer()->marks[0];
    if (!mark.line) {
        msg_write("No mark set in this window");
        return REGION_NO_MARK;
    }
    const MARK& d = dot();
    if (mark.line == d.line) {
        r->line = d.line;
        r->offset = std::min(d.offset, mark.offset);
        r->size = std::abs(d.offset - mark.offset);
        r->lines = 1;
        return REGION_ONE_LINE;
    }
    // Outwards from dot both ways at once, so a nearby mark is found quickly.
    LINE* forward = d.line;
    long forward_size = d.line->used - d.offset + 1;
    LINE* backward = d.line;
    long backward_size = d.offset;
    for (long lines = 1; forward != header() || backward->prev != header(); ++lines) {
        if (forward != header()) {
            forward = forward->next;
            if (forward == mark.line) {
                *r = {d.line, d.offset, forward_size + mark.offset, 0, 0, lines + 1};
                return REGION_MARK_AFTER;
            }
            forward_size += forward->used + 1;
        }
        if (backward->prev != header()) {
            backward = backward->prev;
            backward_size += backward->used + 1;
            if (backward == mark.line) {
                *r = {mark.line, mark.offset, backward_size - mark.offset, 0, 0, lines + 1};
                return REGION_MARK_BEFORE;
            }
        }
    }
    msg_write("No mark set in this window");  // a mark outside the buffer's ring
    return REGION_NO_MARK;
}

void region_columns(REGION* r) {
    const MARK& mark = current_buffer()->marks[0];
    const int c1 = line_column(mark.line, mark.offset);
    const int c2 = current_column();
    r->left_col = std::min(c1, c2);
    r->width = std::abs(c1 - c2);
}

void register_clear(int number) {
    REGISTER& r = register_at(number);
    if (r.capacity > REGISTER_STEP) {
        host().heap_free(r.data);
        r.data = nullptr;
        r.capacity = 0;
    }
    r.type = REGISTER_TEXT;
    r.width = 0;
    r.height = 0;
    r.used = 0;
}

int register_append(int number, const uint8_t* bytes, size_t count) {
    REGISTER& r = register_at(number);
    if (r.used + count >= r.capacity) {
        // Growing by half again keeps a long run of appends linear; the exact step is the
        // fallback when that much memory is not there.
        const size_t exact = round_up_to_step(r.used + count + 1);
        const size_t ample = std::max(exact, round_up_to_step(r.capacity + r.capacity / 2));
        size_t capacity = ample;
        void* grown = host().heap_resize(r.data, capacity);
        if (!grown && ample > exact) grown = host().heap_resize(r.data, capacity = exact);
        if (!grown) {
            msg_write("Could not allocate register!");
            return FALSE;
        }
        r.data = static_cast<uint8_t*>(grown);
        r.capacity = capacity;
    }
    if (count) std::memcpy(r.data + r.used, bytes, count);
    r.used += count;
    return TRUE;
}

int region_to_register(const REGION& r, int number) {
    REGISTER& reg = register_at(number);
    const size_t before = reg.used;
    const LINE* line = r.line;
    int offset = r.offset;
    for (long left = r.size; left > 0 && line != header();) {
        int s;
        if (offset == line->used) {
            s = register_append(number, line_end, 1);
            line = line->next;
            offset = 0;
            --left;
        } else {
            const int chunk = static_cast<int>(std::min<long>(line->used - offset, left));
            s = register_append(number, line->text + offset, chunk);
            offset += chunk;
            left -= chunk;
        }
        if (s != TRUE) {
            reg.used = before;
            return FALSE;
        }
    }
    return TRUE;
}

int register_insert(int number) {
    if (!register_fits(number, 1)) return FALSE;
    return insert_register_checked(number);
}

int text_insert_block(const uint8_t* bytes, size_t count) {
    if (!block_fits(block_shape(bytes, count), 1)) return FALSE;
    return insert_block(bytes, count);
}

int rect_copy(int number) {
    REGION r;
    if (!region_measure(&r)) return FALSE;
    register_clear(number);
    region_columns(&r);
    const LINE* line = r.line;
    for (long i = 0; i < r.lines; ++i, line = line->next) {
        if (copy_rect_row(number, line, r.left_col, r.width) != TRUE) {
            register_clear(number);
            return FALSE;
        }
    }
    REGISTER& reg = register_at(number);
    reg.type = REGISTER_RECT;
    reg.width = r.width;
    reg.height = static_cast<int>(r.lines);
    return TRUE;
}

int rect_insert(int number) {
    if (!rect_fits(register_at(number), 1)) return FALSE;
    return insert_rect(number);
}

int rect_erase(bool close) {
    REGION r;
    if (!region_measure(&r)) return FALSE;
    region_columns(&r);
    if (!rect_erase_fits(r, close)) return FALSE;
    InsertMode insert_mode;
    move_dot({r.line, r.offset});
    set_mark(FALSE, 1);
    for (long i = 0; i < r.lines; ++i) {
        if (i > 0) forward_lines(1);
        const EraseStep s = erase_step(dot().line, r.left_col, r.width, close);
        dot().offset = s.a;
        if (delete_chars(s.b - s.a, false) != TRUE) return FALSE;
        if (s.fill && indent_to_column(s.target) != TRUE) return FALSE;
    }
    exchange_dot_and_mark(FALSE, 1);
    dot().offset = column_to_offset(dot().line, r.left_col);
    return indent_to_column(r.left_col);
}

void kill_append_rule() {
    if (!(editor.prev_cmd_flags & KILL_FLAG)) register_clear(0);
    editor.cur_cmd_flags |= KILL_FLAG;
}

int deletion_fits(const MARK& position, long n) {
    const LINE* line = position.line;
    if (line == header() || n <= line->used - position.offset) return TRUE;
    n -= line->used - position.offset + 1;
    for (line = line->next; line != header() && n > line->used; line = line->next)
        n -= line->used + 1;
    if (line == header()) return TRUE;  // nothing joins the end of the buffer
    return length_fits(position.offset + line->used - n);
}

void registers_free_all() {
    for (REGISTER& r : register_state.registers) {
        if (r.data) host().heap_free(r.data);
        r = REGISTER{};
    }
}

int yank(int, int n) {
    if (n < 0) return FALSE;
    if (n == 0) return TRUE;
    if (!register_fits(0, n)) return FALSE;
    for (int i = 0; i < n; ++i)
        if (insert_register_checked(0) != TRUE) return FALSE;
    return TRUE;
}

int kill_line(int f, int n) {
    kill_append_rule();
    MARK& d = dot();
    long count;
    if (!f) {
        count = d.line->used - d.offset;
        if (count == 0) count = 1;
    } else if (n == 0) {
        count = d.offset;
        d.offset = 0;
    } else if (n > 0) {
        count = d.line->used - d.offset + 1;
        const LINE* line = d.line;
        for (int i = 1; i < n; ++i) {
            if (line == header() || (line = line->next) == header()) return FALSE;
            count += line->used + 1;
        }
    } else {
        msg_write("neg kill");
        return FALSE;
    }
    if (!deletion_fits(d, count)) return FALSE;
    return delete_chars(count, true);
}

int kill_region(int, int) { return delete_region(true); }

int erase_region(int, int) { return delete_region(false); }

int copy_region(int, int) {
    REGION r;
    if (!region_measure(&r)) return FALSE;
    kill_append_rule();
    return region_to_register(r, 0);
}

int case_region_lower(int, int) { return change_region_case(char_lower); }

int case_region_upper(int, int) { return change_region_case(char_upper); }

}  // namespace ko
