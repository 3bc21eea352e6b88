#include "text/region.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/message_line.h"
#include "base/result.h"
#include "base/utf8.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/indent.h"
#include "text/register.h"
#include "text/undo.h"
#include "text/window.h"

namespace ko {

namespace {

constexpr uint8_t line_end[] = {'\n'};
constexpr uint8_t blanks[] = "                                                                ";
constexpr size_t BLANK_RUN = sizeof blanks - 1;

// Dot to the end of the line before its own.
void dot_to_previous_line_end() {
    LINE* previous = dot().line->prev;
    move_dot({previous, previous->used});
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

// The block goes in as lines of its own between the two halves of the dot line, which are then
// joined to its ends.
int link_block(const uint8_t* bytes, size_t count) {
    if (split_line() != TRUE) return FALSE;
    dot_to_previous_line_end();
    LINE* first = dot().line;
    LINE* second = first->next;
    LINE* previous = first;
    int result = TRUE;
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + count;
    while (p < end) {
        const auto* line_break = static_cast<const uint8_t*>(std::memchr(p, '\n', end - p));
        const int length = static_cast<int>((line_break ? line_break : end) - p);
        LINE* piece = line_alloc_bulk(length);
        if (!piece) {
            result = FALSE;
            break;
        }
        std::memcpy(piece->text, p, length);
        ring_link_before(current_buffer(), piece, piece, previous->next);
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
        dot_to_previous_line_end();
        if (delete_chars(1, false) != TRUE) result = FALSE;
    }
    return result;
}

// The history takes the block as one insertion rather than the splits, lines and joins that
// make it.
int insert_block(const uint8_t* bytes, size_t count) {
    if (count == 0) return TRUE;
    BUFFER* b = current_buffer();
    record_insert_block(b, dot().line, dot().offset, bytes, static_cast<long>(count));
    int result;
    {
        const HistoryPaused paused;
        result = link_block(bytes, count);
    }
    if (result != TRUE) history_lost(b);
    return result;
}

// The rows of a rectangle register, in order.
class RectRows {
public:
    explicit RectRows(const REGISTER& r) : r_(r) {}

    // The next row's bytes and their count.
    std::pair<const uint8_t*, int> next() {
        const uint8_t* row = r_.data + at_;
        if (r_.type == REGISTER_RECT) {
            at_ += r_.width;
            return {row, r_.width};
        }
        const auto* end = static_cast<const uint8_t*>(std::memchr(row, '\n', r_.used - at_));
        const size_t length = end ? static_cast<size_t>(end - row) : r_.used - at_;
        at_ += std::min(length + 1, r_.used - at_);
        return {row, static_cast<int>(length)};
    }

private:
    const REGISTER& r_;
    size_t at_ = 0;
};

// Whether copies of a rectangle register inserted at dot keep every line in bounds. Rows below
// the first start at dot's column, short lines (and new lines at the end of the buffer) first
// indented up to it.
int rect_fits(const REGISTER& r, long copies) {
    const int col = current_column();
    LINE* line = dot().line;
    RectRows rows(r);
    for (int row = 0; row < r.height; ++row) {
        long length = line->used + copies * rows.next().second;
        if (row > 0) {
            const int column = line_column(line, column_to_offset(line, col));
            length += indentation_length(column, col);
        }
        if (!length_fits(length)) return FALSE;
        if (line != current_header()) line = line->next;
    }
    return TRUE;
}

int insert_rect(int number) {
    InsertMode insert_mode;
    const REGISTER& r = register_at(number);
    set_mark_at_dot(0);
    const int col = current_column();
    RectRows rows(r);
    for (int row = 0; row < r.height; ++row) {
        if (row > 0) {
            forward_lines(1);
            dot().offset = column_to_offset(dot().line, col);
            if (indent_to_column(col) != TRUE) return FALSE;
        }
        const auto [bytes, length] = rows.next();
        if (insert_text(bytes, length) != TRUE) return FALSE;
    }
    dot_to_mark(0, true);
    return TRUE;
}

int register_fits(int number, long copies) {
    const REGISTER& r = register_at(number);
    if (is_rectangle(r)) return rect_fits(r, copies);
    return block_fits(block_shape(r.data, r.used), copies);
}

int insert_register_checked(int number) {
    const REGISTER& r = register_at(number);
    return is_rectangle(r) ? insert_rect(number) : insert_block(r.data, r.used);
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

// The same in whole characters, for UTF-8: width cells and a 0x0A. A character inside the
// rectangle is copied; a TAB, or a character over either edge, becomes the blanks of its cells
// inside it; a short line is made up with blanks.
int copy_rect_cells(int number, const LINE* line, int left, int width) {
    const int right = left + width;
    int o = column_to_offset(line, left);
    int column = line_column(line, o);
    while (o < line->used && column < right) {
        const int start = o;
        const int next = column_after_char(line->text, line->used, o, column);
        const bool whole = column >= left && next <= right && line->text[start] != '\t';
        const int s = whole ? register_append(number, line->text + start, o - start)
                            : append_blanks(number, std::min(next, right) - std::max(column, left));
        if (s != TRUE) return FALSE;
        column = next;
    }
    if (append_blanks(number, std::max(0, right - std::max(column, left))) != TRUE) return FALSE;
    return register_append(number, line_end, 1);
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
        // The character at b spans the right edge.
        if (close) {
            s.target = column_after_char(line->text, line->used, s.b, start) - width;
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
    const int tabs = indentation_between(column, s.target).tabs;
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

}  // namespace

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
    for (long lines = 1; forward != current_header() || backward->prev != current_header();
         ++lines) {
        if (forward != current_header()) {
            forward = forward->next;
            if (forward == mark.line) {
                *r = {d.line, d.offset, forward_size + mark.offset, 0, 0, lines + 1};
                return REGION_MARK_AFTER;
            }
            forward_size += forward->used + 1;
        }
        if (backward->prev != current_header()) {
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

int region_to_register(const REGION& r, int number) {
    REGISTER& reg = register_at(number);
    const size_t before = reg.used;
    const LINE* line = r.line;
    int offset = r.offset;
    for (long left = r.size; left > 0 && line != current_header();) {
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

int register_insert(int number) { return register_insert_copies(number, 1); }

int register_insert_copies(int number, int copies) {
    if (!register_fits(number, copies)) return FALSE;
    for (int i = 0; i < copies; ++i)
        if (insert_register_checked(number) != TRUE) return FALSE;
    return TRUE;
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
        const int s = text_encoding.utf8 ? copy_rect_cells(number, line, r.left_col, r.width)
                                         : copy_rect_row(number, line, r.left_col, r.width);
        if (s != TRUE) {
            register_clear(number);
            return FALSE;
        }
    }
    REGISTER& reg = register_at(number);
    reg.type = text_encoding.utf8 ? REGISTER_RECT_LINES : REGISTER_RECT;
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
    set_mark_at_dot(0);
    for (long i = 0; i < r.lines; ++i) {
        if (i > 0) forward_lines(1);
        const EraseStep s = erase_step(dot().line, r.left_col, r.width, close);
        dot().offset = s.a;
        if (delete_chars(s.b - s.a, false) != TRUE) return FALSE;
        if (s.fill && indent_to_column(s.target) != TRUE) return FALSE;
    }
    dot_to_mark(0, true);
    dot().offset = column_to_offset(dot().line, r.left_col);
    return indent_to_column(r.left_col);
}

int deletion_fits(const MARK& position, long n) {
    const LINE* line = position.line;
    if (line == current_header() || n <= line->used - position.offset) return TRUE;
    n -= line->used - position.offset + 1;
    for (line = line->next; line != current_header() && n > line->used; line = line->next)
        n -= line->used + 1;
    if (line == current_header()) return TRUE;  // nothing joins the end of the buffer
    return length_fits(position.offset + line->used - n);
}

}  // namespace ko
