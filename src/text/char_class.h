// Character classes and display columns: what a word character, a letter, a digit, white space
// and a control character are, and at which screen column each byte of a line is shown.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/console.h"

namespace ko {

struct LINE;

constexpr uint8_t CC_WORD = 0x01;
constexpr uint8_t CC_UPPER = 0x02;
constexpr uint8_t CC_LOWER = 0x04;
constexpr uint8_t CC_CONTROL = 0x08;  // shown as ^X, two columns
constexpr uint8_t CC_DIGIT = 0x10;
constexpr uint8_t CC_SPACE = 0x20;
constexpr uint8_t CC_PUNCT = 0x40;

// The tables the editor starts with: the classes of ASCII, and no case folding.
std::array<uint8_t, 256> initial_char_classes();
std::array<uint8_t, 256> initial_case_fold();

// The class table; only the word bit changes after start-up ("modify-syntax-entry").
struct CharClassState {
    std::array<uint8_t, 256> char_class = initial_char_classes();
};
extern CharClassState char_classes;

// The CC_ bits of a byte.
inline uint8_t char_class(uint8_t c) { return char_classes.char_class[c]; }

// The case of every byte: ASCII letters change, every other byte is its own case.
enum class LetterCase { UPPER, LOWER };
constexpr std::array<uint8_t, 256> byte_case_table(LetterCase to) {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool from = to == LetterCase::UPPER ? c >= 'a' && c <= 'z' : c >= 'A' && c <= 'Z';
        table[c] = static_cast<uint8_t>(from ? c ^ 0x20 : c);
    }
    return table;
}
inline constexpr std::array<uint8_t, 256> UPPER_CASE = byte_case_table(LetterCase::UPPER);
inline constexpr std::array<uint8_t, 256> LOWER_CASE = byte_case_table(LetterCase::LOWER);
inline uint8_t char_upper(uint8_t c) { return UPPER_CASE[c]; }
inline uint8_t char_lower(uint8_t c) { return LOWER_CASE[c]; }

// Changes the case of the letters in count bytes of a line of the current buffer, from a
// character boundary on, in place: ASCII letters, and in UTF-8 also the letters that
// code_point_upper and code_point_lower map; never a byte inside a sequence. The caller marks
// the buffer changed.
void change_case(LINE* line, int offset, int count, LetterCase to);
// The same change over a text of any length.
void change_text_case(std::string& text, LetterCase to);

// Display width of byte c starting at column column.
inline int column_after(int column, uint8_t c) {
    if (c == '\t') return (column | 7) + 1;
    return column + (is_control(c) ? 2 : 1);
}

// The column after the character at text[offset], which starts at column; offset moves past
// it. In UTF-8 a character is a sequence with its combining marks, as wide as it is shown.
int column_after_char(const uint8_t* text, int used, int& offset, int column);

// The fold of every byte for plain and pattern search: with folding on, lower-case letters fold
// to upper case.
struct CaseFoldState {
    std::array<uint8_t, 256> case_fold_table = initial_case_fold();
    int16_t search = 1;  // "case-fold-search"
};
extern CaseFoldState case_fold;
// Folding on: searches match letters of either case (fold maps them to upper case); off: every
// byte folds to itself.
void set_case_folding(int on);
inline uint8_t fold(uint8_t c) { return case_fold.case_fold_table[c]; }
// The fold of a code point beyond ASCII: with folding on, the letters code_point_upper maps
// fold to upper case.
uint32_t fold_code(uint32_t code);

// Finds the next byte whose fold equals the fold of one pattern byte. The folding table only
// ever maps a byte to itself or to itself without bit 0x20, so at most two bytes qualify, and a
// byte qualifies when it equals the lower-case one after bit 0x20 is set, or the one byte
// itself. The scans take 16 bytes at a step where the processor has vector compares.
class FoldScan {
public:
    explicit FoldScan(uint8_t c) : wanted_(fold(c)) {
        const auto other = static_cast<uint8_t>(wanted_ | 0x20);
        if (other != wanted_ && fold(other) == wanted_) {
            wanted_ = other;
            set_bits_ = 0x20;
        }
    }

    bool matches(uint8_t c) const { return (c | set_bits_) == wanted_; }

    // The first qualifying byte in [p, end), or end.
    const uint8_t* find(const uint8_t* p, const uint8_t* end) const;
    // The last qualifying byte in [begin, end), or null.
    const uint8_t* find_last(const uint8_t* begin, const uint8_t* end) const;

private:
    uint8_t wanted_;        // the byte, or the lower-case letter of the two that fold alike
    uint8_t set_bits_ = 0;  // 0x20 when two bytes qualify
};

// The display column (from 0) at which the character at offset of line starts, each character
// before it counted as column_after_char counts it.
int line_column(const LINE* line, int offset);
// The same at dot.
int current_column();
// The offset of the character of line that covers display column column, or the line's length
// when the line ends before it.
int column_to_offset(const LINE* line, int column);

}  // namespace ko
