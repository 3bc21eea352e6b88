/*
 * Finds bytes whatever their case, builds the byte class and fold tables, changes letter case in
 * lines and strings, and turns byte offsets into display columns and back. Case changes travel as
 * XOR masks: utf8_case_mask computes them, change_case hands them to rewrite_bytes, and
 * change_text_case applies them itself. line_column and column_to_offset both step with
 * column_after_char, so the two directions agree on widths. FoldScan and fold_code depend on the
 * shared table in case_fold, which set_case_folding rewrites.
 */
#include "text/char_class.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.h"
#include "text/line.h"
#include "text/window.h"

namespace ko {

#if defined(__SSE2__)
namespace {

constexpr long VECTOR = 16;

// Bit i set when byte i of the 16 at p qualifies.
unsigned vector_hits(const uint8_t* p, __m128i set_bits, __m128i wanted) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, set_bits), wanted)));
}

}  // namespace
#endif

const uint8_t* FoldScan::find(const uint8_t* p, const uint8_t* end) const {
#if defined(__SSE2__)
    const __m128i set_bits = _mm_set1_epi8(static_cast<char>(set_bits_));
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(wanted_));
    // The lowest set bit stands for the earliest byte, hence ctz. For 'k', set_bits_ is 0x20 and
    // wanted_ 0x6B; 'K' is 0x4B, and 0x4B | 0x20 = 0x6B, so it qualifies too. Fewer than 16
    // remaining bytes go to the loop below, so no load reads past end.
    for (; end - p >= VECTOR; p += VECTOR)
        if (const unsigned hits = vector_hits(p, set_bits, wanted)) return p + __builtin_ctz(hits);
#endif
    for (; p < end; ++p)
        if (matches(*p)) return p;
    return end;
}

const uint8_t* FoldScan::find_last(const uint8_t* begin, const uint8_t* end) const {
#if defined(__SSE2__)
    const __m128i set_bits = _mm_set1_epi8(static_cast<char>(set_bits_));
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(wanted_));
    // Blocks are taken from the end backwards, so the highest set bit is the last match: hits of
    // 0x0009 give clz 28, and 31 - 28 = 3 is the byte's place in the block.
    for (; end - begin >= VECTOR; end -= VECTOR)
        if (const unsigned hits = vector_hits(end - VECTOR, set_bits, wanted))
            return end - VECTOR + (31 - __builtin_clz(hits));
#endif
    while (end > begin)
        if (matches(*--end)) return end;
    return nullptr;
}

CharClassState char_classes;
CaseFoldState case_fold;

std::array<uint8_t, 256> initial_char_classes() {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        if (is_control(static_cast<uint8_t>(c))) table[c] = CC_CONTROL;
    // From here on later assignments replace earlier ones, so the order counts: the punctuation
    // loop also covers digits and letters, and the loops after it overwrite those entries.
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

// A FoldScan keeps the bytes it took from the table when it was built, so a scan must be built
// after the switch to follow it.
void set_case_folding(int on) {
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<uint8_t>(c);
        case_fold.case_fold_table[c] = on ? char_upper(byte) : byte;
    }
}

uint32_t fold_code(uint32_t code) {
    // The entry for 'a' tells whether folding is on: it is 'a' when off and 'A' when on.
    return case_fold.case_fold_table['a'] == 'a' ? code : code_point_upper(code);
}

namespace {

// The mask that changes the case of the UTF-8 character at p (left bytes on) when XORed over it,
// into mask: its length in bytes.
int utf8_case_mask(const uint8_t* p, int left, LetterCase to, uint8_t* mask) {
    const bool upper = to == LetterCase::UPPER;
    const Utf8Char c = utf8_decode(p, left);
    const uint32_t other = upper ? code_point_upper(c.code) : code_point_lower(c.code);
    if (c.length == 1) {
        mask[0] = p[0] ^ (upper ? UPPER_CASE : LOWER_CASE)[p[0]];
    } else if (c.valid && other != c.code) {
        // Both cases take two bytes.
        mask[0] = p[0] ^ static_cast<uint8_t>(0xC0 | other >> 6);
        // U+00E9 is C3 A9 and its upper case U+00C9 is C3 89, so the mask is 00 20.
        mask[1] = p[1] ^ static_cast<uint8_t>(0x80 | (other & 0x3F));
    } else {
        // A zero mask leaves the bytes as they are, while the length still carries the caller past
        // them.
        std::fill_n(mask, c.length, 0);
    }
    return c.length;
}

}  // namespace

void change_case(LINE* line, int offset, int count, LetterCase to) {
    if (!text_encoding.utf8) {
        change_bytes(line, offset, count, to == LetterCase::UPPER ? char_upper : char_lower);
        return;
    }
    constexpr int RUN = 64;  // bytes rewritten at a time from a stack area
    const int end = offset + count;
    while (offset < end) {
        uint8_t mask[RUN + 3];  // a sequence may start at the run's last byte
        int k = 0;
        // The last character starts at k = 63 at the latest and may add four bytes, so k ends at
        // 67 at most and no sequence is split between two runs.
        while (k < RUN && offset + k < end)
            k += utf8_case_mask(line->text + offset + k, end - offset - k, to, mask + k);
        rewrite_bytes(line, offset, mask, k);
        offset += k;
    }
}

void change_text_case(std::string& text, LetterCase to) {
    auto* bytes = reinterpret_cast<uint8_t*>(text.data());
    const int length = static_cast<int>(text.size());
    for (int i = 0; i < length;) {
        if (!text_encoding.utf8) {
            bytes[i] = (to == LetterCase::UPPER ? UPPER_CASE : LOWER_CASE)[bytes[i]];
            ++i;
            continue;
        }
        uint8_t mask[4];
        const int n = utf8_case_mask(bytes + i, length - i, to, mask);
        for (int k = 0; k < n; ++k) bytes[i + k] ^= mask[k];
        i += n;
    }
}

int column_after_char(const uint8_t* text, int used, int& offset, int column) {
    const uint8_t lead = text[offset];
    // ASCII that no mark follows needs no decoding.
    if (!text_encoding.utf8 ||
        (lead < 0x80 && (offset + 1 >= used || !may_begin_mark(text[offset + 1])))) {
        ++offset;
        return column_after(column, lead);
    }
    if (lead < 0x80) {
        const int start = offset;
        // Takes in the marks that follow, so offset ends on the next character.
        offset = char_end(text, used, offset);
        // Marks after a tab or a control's picture have a cell of their own.
        const bool own_cell = offset > start + 1 && is_control(lead);
        return column_after(column, lead) + (own_cell ? 1 : 0);
    }
    return column + char_cells(text, used, offset);
}

int line_column(const LINE* line, int offset) {
    int column = 0;
    // An offset inside a character gives the column after that character, since the loop steps
    // over it whole.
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
        // A TAB at column 0 ends at column 8, so asking for column 5 returns the offset of the TAB
        // itself.
        if (c > column) return start;
    }
    return line->used;
}

}  // namespace ko
