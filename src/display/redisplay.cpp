#include "display/redisplay.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/console.h"
#include "base/message_line.h"
#include "base/result.h"
#include "base/utf8.h"
#include "display/keyboard.h"
#include "platform/host.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"
#include "text/syntax.h"
#include "text/window.h"

namespace ko {

DisplayState display;

uint8_t& row_flags(int row) { return display.virt_screen[row]; }

Cell* row_cells(int row) {
    return reinterpret_cast<Cell*>(display.virt_screen + display.virt_rows) +
           static_cast<size_t>(row) * display.virt_cols;
}

void virt_free() {
    if (display.virt_screen) host().heap_free(display.virt_screen);
    display.virt_screen = nullptr;
    display.virt_rows = display.virt_cols = 0;
}

void virt_init(bool again) {
    if (again) {
        virt_free();
    } else {
        con_open();
        // A window, its mode line and the message line need three rows at the least.
        VideoMode mode = host().video_mode();
        console.msg_row = static_cast<int16_t>(std::clamp(mode.rows, 3, 1000) - 1);
        console.screen_cols = static_cast<int16_t>(std::clamp(mode.cols, 1, 1000));
    }
    const int rows = std::max<int>(console.msg_row, 0);
    const int cols = std::max<int>(console.screen_cols, 1);
    const size_t cells = static_cast<size_t>(rows) * cols;
    auto* screen = static_cast<uint8_t*>(host().heap_alloc(rows + cells * sizeof(Cell)));
    if (!screen) host_exit(1);
    std::memset(screen, 0, rows);
    std::uninitialized_fill_n(reinterpret_cast<Cell*>(screen + rows), cells, Cell{});
    display.virt_screen = screen;
    display.virt_rows = rows;
    display.virt_cols = cols;
    // The message line's copy holds a cell for each column (and one past): once it has the
    // room, a message written as memory runs out is shown whole.
    try {
        console.message_line.cells.reserve(static_cast<size_t>(cols) + 1);
    } catch (const std::bad_alloc&) {
        // Then it grows as messages are written.
    }
}

void screen_resize(int rows, int cols) {
    rows = std::clamp(rows, 3, 1000);
    cols = std::clamp(cols, 1, 1000);
    console.msg_row = static_cast<int16_t>(rows - 1);
    console.screen_cols = static_cast<int16_t>(cols);
    windows_fit(console.msg_row);
    virt_init(true);
    display.full_repaint = 1;
}

void screen_follow_size(int rows, int cols) {
    const bool at_message_line = console.cursor_row == console.msg_row;
    const MessageLineCopy shown = console.message_line;
    const int showing = message.msg_showing;
    screen_resize(rows, cols);
    // What a child program left on the terminal stays until the editor repaints after it.
    if (!console.screen_owned) return;
    update();
    const int cursor_row = console.con_row;
    const int cursor_col = console.con_col;
    move_cursor(console.msg_row, 0, true);
    for (const std::string& cell : shown.cells)
        con_write(cell.data(), static_cast<int>(cell.size()));
    con_erase_eol();
    message.msg_showing = showing;
    if (at_message_line) {
        move_cursor(console.msg_row, std::min<int>(shown.col, console.screen_cols - 1), true);
    } else {
        move_cursor(cursor_row, cursor_col, true);
    }
}

void virt_tidy() {
    move_cursor(console.msg_row, 0, false);
    con_erase_eol();
    con_close();
}

void virt_move(int row, int col) {
    display.virt_row = static_cast<int16_t>(row);
    display.virt_col = static_cast<int16_t>(col);
}

namespace {

constexpr Cell BLANK_CELL = byte_cell(' ');
constexpr Cell CHAR_CELL = {CellKind::CHAR, 0, {}};

// Adds the bytes of a combining mark to a character's cell; marks beyond what a cell holds are
// left out, so that a line of nothing but marks costs one cell.
void add_mark(Cell& cell, const uint8_t* mark, int length) {
    if (cell.size + length > CELL_TEXT_SIZE) return;
    std::memcpy(cell.text + cell.size, mark, length);
    cell.size = static_cast<uint8_t>(cell.size + length);
    cell.kind = CellKind::CHAR;
}

bool is_mark(const Utf8Char& c) { return c.valid && c.length > 1 && code_point_width(c.code) == 0; }

// How a character of UTF-8 text is shown: how many columns it takes and where it ends (past
// the marks that join it).
struct ShownChar {
    int width;
    int end;
};

// show_char for all but the characters beyond ASCII that are simply drawn. Marks join only a
// character shown as itself: after a byte's glyph or a replacement they are left to be drawn
// as after nothing, in a cell of their own.
ShownChar show_other_char(const uint8_t* text, int length, int i, const Utf8Char& base,
                          Cell& cell) {
    ShownChar shown{1, i + base.length};
    cell = BLANK_CELL;
    if (!base.valid || base.length == 1) {
        cell.kind = base.valid ? CellKind::BYTE : CellKind::INVALID;
        cell.text[0] = static_cast<char>(text[i]);
        if (!base.valid || is_control(text[i])) return shown;
    } else {
        const CodeShow show = code_point_show(base.code);
        const int width = code_point_width(base.code);
        if (show == CodeShow::REPLACED) {
            cell.kind = CellKind::CHAR;
            cell.size = 3;
            std::memcpy(cell.text, REPLACEMENT_CHARACTER, 3);
            return shown;
        }
        if (width == 0) {
            // A mark with nothing before it is drawn over a blank cell of its own.
            if (show == CodeShow::DRAWN) add_mark(cell, text + i, base.length);
        } else {
            cell.kind = CellKind::CHAR;
            cell.size = static_cast<uint8_t>(base.length);
            for (int k = 0; k < base.length; ++k) cell.text[k] = static_cast<char>(text[i + k]);
            shown.width = width;
        }
    }
    while (shown.end < length && may_begin_mark(text[shown.end])) {
        const Utf8Char next = utf8_decode(text + shown.end, length - shown.end);
        if (!is_mark(next)) break;
        if (code_point_show(next.code) == CodeShow::DRAWN)
            add_mark(cell, text + shown.end, next.length);
        shown.end += next.length;
    }
    return shown;
}

// The character at text[i], which is not an ASCII control or tab, into the cell of its first
// column. The cell is written in place: one built aside and copied costs more than the rest.
// Inline, for the characters that need one look-up: most characters beyond ASCII are drawn as
// themselves with no mark after them.
inline ShownChar show_char(const uint8_t* text, int length, int i, Cell& cell) {
    const Utf8Char base = utf8_decode(text + i, length - i);
    const int end = i + base.length;
    const int width = base.length > 1 ? plain_width(base.code) : 0;
    if (width == 0 || (end < length && may_begin_mark(text[end])))
        return show_other_char(text, length, i, base, cell);
    cell = CHAR_CELL;
    cell.size = static_cast<uint8_t>(base.length);
    cell.text[0] = static_cast<char>(text[i]);
    cell.text[1] = static_cast<char>(text[i + 1]);
    if (base.length > 2) cell.text[2] = static_cast<char>(text[i + 2]);
    if (base.length > 3) cell.text[3] = static_cast<char>(text[i + 3]);
    return {width, end};
}

// Whether UTF-8 text from i on is drawn by show_char: anything beyond ASCII and an ASCII
// character that marks join.
bool needs_decoding(const uint8_t* text, int length, int i) {
    if (text[i] >= 0x80) return true;
    return i + 1 < length && text[i + 1] >= 0x80 && may_begin_mark(text[i + 1]);
}

// Puts '$' in a cell, and a blank in the other half of a wide character it cuts.
void put_edge_marker(Cell* cells, int cell, int width) {
    if (cells[cell].kind == CellKind::WIDE_RIGHT && cell > 0) cells[cell - 1] = BLANK_CELL;
    if (cell + 1 < width && cells[cell + 1].kind == CellKind::WIDE_RIGHT)
        cells[cell + 1] = BLANK_CELL;
    cells[cell] = byte_cell('$');
}

}  // namespace

void virt_putc(uint8_t byte) {
    Cell* cells = row_cells(display.virt_row);
    if (display.virt_col < display.virt_cols) {
        Cell& c = cells[display.virt_col++];
        c = BLANK_CELL;
        c.text[0] = static_cast<char>(byte);
    } else {
        put_edge_marker(cells, display.virt_cols - 1, display.virt_cols);
    }
}

void virt_puts(const char* text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const int length = static_cast<int>(std::strlen(text));
    for (int i = 0; i < length;) {
        if (!text_encoding.utf8 || !needs_decoding(bytes, length, i)) {
            virt_putc(bytes[i++]);
            continue;
        }
        Cell cell;
        const ShownChar shown = show_char(bytes, length, i, cell);
        i = shown.end;
        Cell* cells = row_cells(display.virt_row);
        if (display.virt_col + shown.width > display.virt_cols) {
            display.virt_col = display.virt_cols;
            put_edge_marker(cells, display.virt_cols - 1, display.virt_cols);
            continue;
        }
        cells[display.virt_col++] = cell;
        if (shown.width == 2) cells[display.virt_col++] = WIDE_RIGHT_CELL;
    }
}

void virt_blank_row() { std::fill_n(row_cells(display.virt_row), display.virt_cols, BLANK_CELL); }

namespace {

// A byte's cell with a face. Built as two words in registers where the layout allows: a byte
// stored into a cell just stored whole waits for that store.
inline void put_byte_cell(Cell& c, uint8_t b, uint8_t face) {
    static_assert(sizeof(Cell) == 16 && offsetof(Cell, text) == 2 && offsetof(Cell, face) == 15);
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t words[2];
        std::memcpy(words, &BLANK_CELL, sizeof words);
        words[0] = (words[0] & ~(uint64_t{0xFF} << 16)) | uint64_t{b} << 16;
        words[1] = (words[1] & ~(uint64_t{0xFF} << 56)) | uint64_t{face} << 56;
        std::memcpy(&c, words, sizeof words);
    } else {
        c = BLANK_CELL;
        c.text[0] = static_cast<char>(b);
        c.face = face;
    }
}

// virt_putline, with faces or without: each is its own loop, so that plain text pays nothing for
// faces and a face costs one store per cell.
template <bool Faces>
void put_line(const uint8_t* text, int length, int left, const uint8_t* faces) {
    Cell* cells = row_cells(display.virt_row);
    const int width = display.virt_cols;
    const long limit = static_cast<long>(left) + width;
    // Read once: the cells written could alias it.
    const bool utf8 = text_encoding.utf8;
    long col = 0;
    int cell = 0;
    int i = 0;
    auto put = [&](long column, const Cell& c) {
        if (column >= left && column < limit) cells[cell++] = c;
    };
    // Stored in place: a cell built elsewhere byte by byte and then copied whole costs a stall.
    auto put_byte = [&](long column, uint8_t b, uint8_t face) {
        if (column < left || column >= limit) return;
        Cell& c = cells[cell++];
        if constexpr (Faces) {
            put_byte_cell(c, b, face);
        } else {
            c = BLANK_CELL;
            c.text[0] = static_cast<char>(b);
        }
    };
    // The cells from first on show the character at byte: they take its face.
    auto paint = [&](int first, int byte) {
        if constexpr (Faces)
            for (int k = first; k < cell; ++k) cells[k].face = faces[byte];
    };
    while (i < length && col < limit) {
        const uint8_t b = text[i];
        const bool decoding = utf8 && needs_decoding(text, length, i);
        const int first_cell = cell;
        const int byte = i;
        if (decoding && b != '\t' && !is_control(b)) {
            const bool visible = col >= left;
            Cell scratch;
            const ShownChar shown = show_char(text, length, i, visible ? cells[cell] : scratch);
            if (shown.width == 2 && col + 1 >= limit) {
                // Never half a character: one that crosses the right edge is left for the '$'.
                cells[cell++] = BLANK_CELL;
                break;
            }
            i = shown.end;
            if (shown.width == 1) {
                if (visible) ++cell;
                ++col;
            } else {
                if (visible) ++cell;
                put(col + 1, visible ? WIDE_RIGHT_CELL : BLANK_CELL);
                col += 2;
            }
            paint(first_cell, byte);
            continue;
        }
        // Marks after a tab or a control's picture come next, in a cell of their own.
        ++i;
        if (b == '\t') {
            const long stop = (col | 7) + 1;
            for (; col < stop && col < limit; ++col) put(col, BLANK_CELL);
            paint(first_cell, byte);
        } else if (is_control(b)) {
            const uint8_t face = Faces ? faces[byte] : 0;
            put_byte(col++, '^', face);
            put_byte(col++, b ^ 0x40, face);
        } else {
            put_byte(col++, b, Faces ? faces[byte] : 0);
        }
    }
    if (i < length) {
        if (cell > 0) put_edge_marker(cells, cell - 1, width);
    } else {
        std::fill(cells + cell, cells + width, BLANK_CELL);
    }
    if (left > 0) put_edge_marker(cells, 0, width);
}

}  // namespace

void virt_putline(const uint8_t* text, int length, int left, const uint8_t* faces) {
    if (faces)
        put_line<true>(text, length, left, faces);
    else
        put_line<false>(text, length, left, nullptr);
}

void mode_line(WINDOW* w) {
    const int row = w->top_row + w->rows;
    row_flags(row) |= ROW_CHANGED | ROW_MODELINE;
    virt_move(row, 0);
    BUFFER* b = w->buffer;
    virt_putc('-');
    virt_putc((b->flags & BF_CHANGED) ? '*' : '-');
    virt_puts(" KO ");
    if (edit_settings.overstrike) virt_puts("[jam] ");
    virt_puts("-- ");
    virt_puts(b->name.text);
    virt_putc(' ');
    if (b->file_name.text[0]) {
        virt_puts("-- File: ");
        virt_puts(b->file_name.text);
        virt_putc(' ');
    }
    if (display.mode_line_position) {
        virt_puts("--");
        virt_puts(w->position_shown);
    }
    while (display.virt_col < display.virt_cols) virt_putc('-');
}

namespace {

// dot_last: the last column of the character at dot, which shows whole.
void scroll_sideways(WINDOW* w, int dot_col, int dot_last) {
    const int step = display.horizontal_scroll;
    if (step == 0) return;
    long left = w->left_col;
    if (dot_col < left) {
        left -= ((left - dot_col + step - 1) / step) * step;
        if (left < 0) left = 0;
        w->flags |= WIN_ALL;
    } else if (dot_last >= left + console.screen_cols) {
        left += ((dot_last - left - console.screen_cols + step) / step) * step;
        w->flags |= WIN_ALL;
    }
    w->left_col = static_cast<int>(left);
}

int dot_last_column(int dot_col) {
    const MARK& dot = current_window()->dot;
    if (!text_encoding.utf8 || dot.offset >= dot.line->used) return dot_col;
    int offset = dot.offset;
    const int after = column_after_char(dot.line->text, dot.line->used, offset, dot_col);
    // A tab or a control shows its first column; only a wide character is kept whole.
    return dot.line->text[dot.offset] < 0x80 ? dot_col : after - 1;
}

// True when the dot line is among the rows lines from top_line.
bool dot_visible(const WINDOW* w) {
    const LINE* line = w->top_line;
    const LINE* header = w->buffer->header;
    for (int row = 0; row < w->rows; ++row) {
        if (line == w->dot.line) return true;
        if (line == header) return false;
        line = line->next;
    }
    return false;
}

void reframe(WINDOW* w) {
    int r;
    if (w->force_row > 0) {
        r = std::min(w->force_row - 1, w->rows - 1);
    } else if (w->force_row < 0) {
        r = std::max(w->rows + w->force_row, 0);
    } else {
        r = w->rows / 2;
    }
    LINE* line = w->dot.line;
    const LINE* header = w->buffer->header;
    while (r-- > 0 && line->prev != header) line = line->prev;
    w->top_line = line;
    w->flags |= WIN_ALL;
}

void mark_text_row(int row) {
    row_flags(row) = (row_flags(row) | ROW_CHANGED) & ~ROW_MODELINE;
    virt_move(row, 0);
}

// The window's rows from row on, showing the lines from line on.
void draw_rows(const WINDOW* w, int row, const LINE* line, LineFaces& faces) {
    const LINE* header = w->buffer->header;
    for (; row < w->top_row + w->rows; ++row) {
        mark_text_row(row);
        if (line != header) {
            virt_putline(line->text, line->used, w->left_col, faces.next(line));
            line = line->next;
        } else {
            virt_blank_row();
        }
    }
}

void draw_window_text(WINDOW* w) {
    const LINE* header = w->buffer->header;
    const LINE* line = w->top_line;
    int row = w->top_row;
    const int end_row = w->top_row + w->rows;
    if ((w->flags & ~WIN_MODE) == WIN_LINE) {
        // Only the changed line, unless its change carries into the lines below it.
        while (row < end_row && line != header && line != w->changed_line) {
            ++row;
            line = line->next;
        }
        if (row == end_row || line == header) return;
        LineFaces faces(w->buffer, line);
        mark_text_row(row);
        virt_putline(line->text, line->used, w->left_col, faces.next(line));
        if (faces.settled()) return;
        draw_rows(w, row + 1, line->next, faces);
        return;
    }
    if (!(w->flags & (WIN_LINE | WIN_ALL))) return;
    LineFaces faces(w->buffer, line);
    draw_rows(w, row, line, faces);
}

// Where the window's dot is, as the mode line shows it: line and column from 1, and how far
// through the buffer's lines the dot line lies; a change marks the mode line.
void note_position(WINDOW* w) {
    const long line = window_dot_line_number(w);
    const long lines = w->buffer->line_count;
    const long percent = lines == 0 ? 100 : line * 100 / lines;
    char text[POSITION_TEXT_AREA];
    std::snprintf(text, sizeof text, " L%ld C%d %ld%% ", line + 1,
                  line_column(w->dot.line, w->dot.offset) + 1, percent);
    if (std::strcmp(text, w->position_shown) == 0) return;
    std::memcpy(w->position_shown, text, sizeof text);
    w->flags |= WIN_MODE;
}

}  // namespace

void update() {
    if (kbd_waiting()) return;
    WINDOW* cw = current_window();
    const int dot_col = current_column();
    display.cursor_col = dot_col;
    scroll_sideways(cw, dot_col, dot_last_column(dot_col));

    for (WINDOW* w = windows.window_list; w; w = w->next) {
        if (display.mode_line_position) note_position(w);
        if (!w->flags) continue;
        if ((w->flags & WIN_REFRAME) || !dot_visible(w)) reframe(w);
        draw_window_text(w);
        if (w->flags & WIN_MODE) mode_line(w);
        w->flags = 0;
        w->force_row = 0;
    }

    int cur_row = cw->top_row;
    for (const LINE* line = cw->top_line; line != cw->dot.line; line = line->next) ++cur_row;
    display.cursor_row = static_cast<int16_t>(cur_row);

    if (display.full_repaint) {
        for (int row = 0; row < display.virt_rows; ++row) row_flags(row) |= ROW_CHANGED;
        move_cursor(0, 0, true);
        con_erase_eop();
        message.msg_showing = 0;
        display.full_repaint = 0;
        console.screen_owned = true;
    }
    for (int row = 0; row < display.virt_rows; ++row) {
        if (!(row_flags(row) & ROW_CHANGED)) continue;
        if (kbd_waiting()) return;
        row_flags(row) &= ~ROW_CHANGED;
        video_write_row(
            row, row_cells(row),
            (row_flags(row) & ROW_MODELINE) ? display.modeline_color : display.text_color);
    }
    const int col = std::clamp(dot_col - cw->left_col, 0, console.screen_cols - 1);
    move_cursor(cur_row, col, false);
}

void screen_puts_at(int row, int col, const char* text) {
    con_move(row, col);
    con_erase_eol();
    msg_putvis(text);
    if (row >= 0 && row < display.virt_rows) row_flags(row) |= ROW_CHANGED;
}

}  // namespace ko
