#include "base/console.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "base/utf8.h"
#include "base/visible_text.h"
#include "platform/host.h"

namespace ko {

ConsoleState console;

namespace {

bool on_message_line() { return console.cursor_row == console.msg_row; }

// The cursor's cell on the message line, blanking the other half of a wide character it cuts.
std::string& message_cell(int col) {
    std::vector<std::string>& cells = console.message_line.cells;
    if (cells.size() <= static_cast<size_t>(col) + 1) cells.resize(col + 2, " ");
    if (cells[col].empty() && col > 0) cells[col - 1] = " ";
    if (cells[col + 1].empty()) cells[col + 1] = " ";
    return cells[col];
}

// Whether a write of this many cells fits before the end of the cursor's row; the position is
// unknown while a child program's output stands.
bool fits(int cells) {
    return console.cursor_row < 0 || console.message_line.col + cells <= console.screen_cols;
}

// Follows a console byte's effect on the cursor and the message line.
void track_byte(uint8_t byte) {
    MessageLineCopy& line = console.message_line;
    switch (byte) {
        case '\r': line.col = 0; return;
        case '\n':
            if (console.cursor_row >= 0) ++console.cursor_row;
            return;
        case '\b':
            if (line.col > 0) --line.col;
            return;
        case '\a': return;
        default: break;
    }
    if (on_message_line()) message_cell(line.col) = std::string(1, static_cast<char>(byte));
    ++line.col;
}

// A byte sent as it is: one cell, or a control the terminal acts on.
void send_byte(uint8_t byte) {
    const bool moves = byte == '\r' || byte == '\n' || byte == '\b' || byte == '\a';
    if (!moves && !fits(1)) return;
    const char c = static_cast<char>(byte);
    host().console_write(&c, 1);
    track_byte(byte);
    console.marks_join = byte >= 0x20 && byte < 0x7F;
}

// One character's cells at the cursor, which fit there; a character of no cells goes into the
// cell before it.
void put_cells(const char* bytes, int length, int cells) {
    MessageLineCopy& line = console.message_line;
    host().console_write_char(bytes, length, cells);
    if (!on_message_line()) {
        line.col += cells;
        return;
    }
    if (cells == 0) {
        const auto col = static_cast<size_t>(line.col - 1);
        if (col >= line.cells.size()) return;
        const size_t base = col > 0 && line.cells[col].empty() ? col - 1 : col;
        line.cells[base].append(bytes, length);
        return;
    }
    // The right half first, so that the character itself is not blanked as a cut one.
    if (cells == 2) message_cell(line.col + 1) = " ";
    message_cell(line.col).assign(bytes, length);
    if (cells == 2) line.cells[line.col + 1].clear();
    line.col += cells;
}

// A complete UTF-8 character. A mark joins the cell before the cursor only when that shows a
// character as itself: drawn over a control's picture or a glyph it would change what they
// show, so there, as at the start of the row, it has a cell of its own, blank but for the mark.
void send_char(const char* bytes, int length, uint32_t code) {
    const CodeShow show = code_point_show(code);
    const int cells = show == CodeShow::REPLACED ? 1 : code_point_width(code);
    if (cells == 0 && (console.message_line.col == 0 || !console.marks_join)) {
        if (!fits(1)) return;
        std::string own = " ";
        if (show == CodeShow::DRAWN) own.append(bytes, length);
        put_cells(own.data(), static_cast<int>(own.size()), 1);
        console.marks_join = true;
        return;
    }
    switch (show) {
        case CodeShow::HIDDEN: return;
        case CodeShow::REPLACED:
            bytes = REPLACEMENT_CHARACTER;
            length = 3;
            break;
        case CodeShow::DRAWN: break;
    }
    if (!fits(cells)) return;
    put_cells(bytes, length, cells);
    if (cells > 0) console.marks_join = show == CodeShow::DRAWN;
}

// The bytes of a character not finished, each shown as the byte it is.
void flush_pending() {
    const std::string bytes = std::move(console.pending);
    console.pending.clear();
    for (char c : bytes) send_byte(static_cast<uint8_t>(c));
}

int sequence_length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

void put_byte(uint8_t byte) {
    if (!text_encoding.utf8) {
        send_byte(byte);
        return;
    }
    std::string& pending = console.pending;
    if (!pending.empty() && (byte & 0xC0) != 0x80) flush_pending();
    if (pending.empty() && sequence_length(byte) == 1) {
        send_byte(byte);
        return;
    }
    pending += static_cast<char>(byte);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pending.data());
    const int length = static_cast<int>(pending.size());
    if (length < sequence_length(bytes[0])) return;
    const Utf8Char c = utf8_decode(bytes, length);
    if (!c.valid) {
        flush_pending();
        return;
    }
    send_char(pending.data(), length, c.code);
    pending.clear();
}

// The console erased from the cursor to the end of its row (and below, with rows_below).
void forget_from_cursor(bool rows_below) {
    MessageLineCopy& line = console.message_line;
    if (on_message_line()) {
        const auto col = static_cast<size_t>(line.col);
        if (line.cells.size() <= col) return;
        // Erasing the right half of a wide character erases all of it.
        if (col > 0 && line.cells[col].empty()) line.cells[col - 1] = " ";
        line.cells.resize(col);
    } else if (rows_below && console.cursor_row >= 0 && console.cursor_row < console.msg_row) {
        line.cells.clear();
    }
}

}  // namespace

void con_open() {
    host().set_break_checking(false);
    host().set_editor_screen(true);
}

void con_open_keyboard() { host().set_break_checking(false); }

void con_close() {
    con_flush();
    host().set_break_checking(true);
    // Whatever runs now owns the terminal and its cursor.
    console.cursor_row = -1;
    console.screen_owned = false;
}

void con_putc(uint8_t byte) { put_byte(byte); }

void con_write(const char* bytes, int count) {
    for (int i = 0; i < count; ++i) put_byte(static_cast<uint8_t>(bytes[i]));
}

int con_visible_cells(const char* text, int length) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    int cells = 0;
    bool joins = false;  // whether a mark joins the cell before it
    for (int i = 0; i < length;) {
        const Utf8Char c =
            text_encoding.utf8 ? utf8_decode(bytes + i, length - i) : Utf8Char{bytes[i], 1, false};
        i += c.length;
        if (!c.valid || c.length == 1) {
            const bool control = is_control(static_cast<uint8_t>(c.code));
            cells += control ? 2 : 1;
            joins = c.valid && !control;
            continue;
        }
        const CodeShow show = code_point_show(c.code);
        const int width = show == CodeShow::REPLACED ? 1 : code_point_width(c.code);
        if (width == 0) {
            if (!joins) ++cells;  // a cell of its own, which the marks after it join
            joins = true;
        } else if (show != CodeShow::HIDDEN) {
            cells += width;
            joins = show == CodeShow::DRAWN;
        }
    }
    return cells;
}

void con_put_visible(const char* text, int length) {
    char piece[VISIBLE_CHAR_SIZE];
    for (int i = 0; i < length;) {
        const int start = i;
        const int count = visible_char(text, length, i, VisibleFor::CONSOLE, piece);
        con_write(piece, count);
        // A picture (^X, a replacement) is not the character: a mark after it joins nothing.
        if (count > 0 && (count != i - start || std::memcmp(piece, text + start, count) != 0))
            console.marks_join = false;
    }
}

void con_start_text() { console.marks_join = false; }

void con_move(int row, int col) {
    flush_pending();
    console.marks_join = false;
    char sequence[32];
    int length = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row + 1, col + 1);
    host().console_write(sequence, length);
    console.cursor_row = row;
    console.message_line.col = col;
}

void con_erase_eol() {
    flush_pending();
    host().console_write("\x1b[K", 3);
    forget_from_cursor(false);
}

void con_erase_eop() {
    flush_pending();
    host().console_write("\x1b[J", 3);
    forget_from_cursor(true);
}

void con_beep() {
    if (console.beeper) host().console_write("\a", 1);
}

// Output is buffered by the host and sent before any wait for a key.
void con_flush() {
    flush_pending();
    host().console_flush();
}

void move_cursor(int row, int col, bool force) {
    if (!force && row == console.con_row && col == console.con_col) return;
    con_move(row, col);
    console.con_row = static_cast<int16_t>(row);
    console.con_col = static_cast<int16_t>(col);
}

}  // namespace ko
