#include "text/char_class.h"

#include <algorithm>

#include "text/line.h"
#include "text/utf8.h"
#include "text/window.h"

namespace ko {

CharClassState char_classes;
CaseFoldState case_fold;

std::array<uint8_t, 256> initial_char_classes() {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        if (is_control(static_cast<uint8_t>(c))) table[c] = CC_CONTROL;
    for (int c = 0x09; c <= 0x0D; ++c) table[c] = CC_CONTROL | CC_SPACE;
    table[' '] = CC_SPACE;
    for (int c = 0x21; c <= 0x7E; ++c) table[c] = CC_PUNCT;
    for (int c = '0'; c <= '9'; ++c) table[c] = CC_WORD | CC_DIGIT;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = CC_WORD | CC_UPPER;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = CC_WORD | CC_LOWER;
    for (int c : {'$', '\'', '_'}) table[c] = CC_WORD | CC_PUNCT;
    return table;
}

std::array<uint8_t, 256> initial_case_fold() {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(c);
    return table;
}

void set_case_folding(int on) {
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<uint8_t>(c);
        case_fold.case_fold_table[c] =
            (on && (char_class(byte) & CC_LOWER)) ? static_cast<uint8_t>(c & ~0x20) : byte;
    }
}

uint8_t char_upper(uint8_t c) {
    return (char_class(c) & CC_LOWER) ? static_cast<uint8_t>(c & ~0x20) : c;
}

uint8_t char_lower(uint8_t c) {
    return (char_class(c) & CC_UPPER) ? static_cast<uint8_t>(c | 0x20) : c;
}

int column_after_char(const uint8_t* text, int used, int& offset, int column) {
    const uint8_t lead = text[offset];
    if (!text_encoding.utf8) {
        ++offset;
        return column_after(column, lead);
    }
    const Utf8Char c = utf8_decode(text + offset, used - offset);
    offset = char_end(text, used, offset);
    if (lead < 0x80) return column_after(column, lead);
    // An invalid byte keeps its one cell; a mark with nothing before it gets a cell of its own.
    return column + (c.valid ? std::max(1, code_point_width(c.code)) : 1);
}

int line_column(const LINE* line, int offset) {
    int column = 0;
    for (int i = 0; i < offset;) column = column_after_char(line->text, line->used, i, column);
    return column;
}

int current_column() {
    const MARK& dot = current_window()->dot;
    return line_column(dot.line, dot.offset);
}

int column_to_offset(const LINE* line, int column) {
    int c = 0;
    for (int i = 0; i < line->used;) {
        const int start = i;
        c = column_after_char(line->text, line->used, i, c);
        if (c > column) return start;
    }
    return line->used;
}

}  // namespace ko
