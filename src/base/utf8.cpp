/*
 * Finds where characters begin and end in a byte text, how many cells they take and which encoding
 * is in force. Sorted range tables hold the facts about code points; at compile time they are
 * condensed into a table per block of 256 code points and a table of lead bytes, which answer most
 * questions without a search. The functions that walk text read text_encoding at every call, so
 * offsets found under one setting need not be character boundaries under the other. In UTF-8 a
 * character is one sequence plus the zero-width code points after it, and stepping forwards,
 * stepping backwards and measuring must all agree on that.
 */
#include "base/utf8.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iterator>

#include "base/console.h"

namespace ko {

TextEncodingState text_encoding;

namespace {

// Both ends are inclusive. Each table must stay in ascending order without overlaps, because
// in_table looks at one candidate range only.
struct CodeRange {
    uint32_t first;
    uint32_t last;
};

// Combining marks and format characters that take no cell of their own.
constexpr CodeRange ZERO_WIDTH[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC},   {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902},
    {0x093A, 0x093A},   {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957},
    {0x0962, 0x0963},   {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF},   {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF},
    {0x302A, 0x302D},   {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
    {0xE0100, 0xE01EF},
};

// East Asian wide and full-width characters and the emoji shown two cells wide.
constexpr CodeRange WIDE[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18AFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Code points shown as U+FFFD, and those that take no cell and are not sent.
constexpr CodeRange REPLACED[] = {
    {0x0080, 0x009F}, {0x061C, 0x061C}, {0x2028, 0x2029}, {0x2066, 0x2069}, {0xFFF9, 0xFFFB},
};
// Each range here also lies in ZERO_WIDTH, so what is not sent is not counted as a cell either. A
// range added here needs its counterpart there.
constexpr CodeRange HIDDEN[] = {
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},
    {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Punctuation, symbols and spaces beyond ASCII that end a word.
constexpr CodeRange NOT_LETTERS[] = {
    {0x0080, 0x00A9}, {0x00AB, 0x00B4}, {0x00B6, 0x00B9}, {0x00BB, 0x00BF},   {0x00D7, 0x00D7},
    {0x00F7, 0x00F7}, {0x037E, 0x037E}, {0x0387, 0x0387}, {0x055A, 0x055F},   {0x0589, 0x058A},
    {0x05BE, 0x05BE}, {0x060C, 0x060D}, {0x061B, 0x061F}, {0x066A, 0x066D},   {0x06D4, 0x06D4},
    {0x0964, 0x0965}, {0x2000, 0x2BFF}, {0x2E00, 0x2E7F}, {0x3000, 0x3004},   {0x3008, 0x3020},
    {0x3030, 0x3030}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF0F},   {0xFF1A, 0xFF20},
    {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65}, {0xFFE0, 0xFFFF}, {0x1F000, 0x1FAFF},
};

// Lower-case letters from first to last, every step-th, and how far their capitals lie. Every
// pair is one to one and both sides take two bytes; letters whose other case is longer, or
// comes back as another letter (dotless i, final sigma, long s, micro), are left out.
struct CasePairs {
    uint32_t first;
    uint32_t last;
    // 2 where capitals and small letters alternate: from 0x0101 in steps of 2, 0x0102 is passed
    // over, being itself a capital.
    int step;
    // Added to a small letter to get its capital, so mostly negative; 0x00FF has its capital
    // higher up, at 0x0178.
    int to_upper;
};

constexpr CasePairs CASE_PAIRS[] = {
    {0x00E0, 0x00F6, 1, -0x20}, {0x00F8, 0x00FE, 1, -0x20}, {0x00FF, 0x00FF, 1, 0x79},
    {0x0101, 0x012F, 2, -1},    {0x0133, 0x0137, 2, -1},    {0x013A, 0x0148, 2, -1},
    {0x014B, 0x0177, 2, -1},    {0x017A, 0x017E, 2, -1},    {0x03AC, 0x03AC, 1, -0x26},
    {0x03AD, 0x03AF, 1, -0x25}, {0x03B1, 0x03C1, 1, -0x20}, {0x03C3, 0x03CB, 1, -0x20},
    {0x03CC, 0x03CC, 1, -0x40}, {0x03CD, 0x03CE, 1, -0x3F}, {0x0430, 0x044F, 1, -0x20},
    {0x0450, 0x045F, 1, -0x50}, {0x0461, 0x0481, 2, -1},    {0x048B, 0x04BF, 2, -1},
    {0x04C2, 0x04CE, 2, -1},    {0x04CF, 0x04CF, 1, -0x0F}, {0x04D1, 0x052F, 2, -1},
};

// The other case of code, upper (true) or lower, from the pair it belongs to.
uint32_t code_point_case(uint32_t code, bool upper) {
    for (const CasePairs& pairs : CASE_PAIRS) {
        // For lowering, the whole range is shifted onto the capitals: 0x00E0 to 0x00F6 becomes
        // 0x00C0 to 0x00D6, and 0x00C9 then gives 0x00E9. The negative shift relies on unsigned
        // wrap-around.
        const int shift = upper ? 0 : pairs.to_upper;
        const uint32_t first = pairs.first + shift;
        if (code < first || code > pairs.last + shift || (code - first) % pairs.step != 0) continue;
        return upper ? code + pairs.to_upper : code - pairs.to_upper;
    }
    // Letters already in the wanted case and ASCII letters, which no pair covers, end up here
    // unchanged.
    return code;
}

template <size_t N>
bool in_table(const CodeRange (&table)[N], uint32_t code) {
    // upper_bound gives the first range that starts after code, so only the range before it can
    // hold code. For 0x05BE in ZERO_WIDTH that is 0x0591 to 0x05BD, which ends too early, so the
    // answer is no.
    const CodeRange* hit =
        std::upper_bound(std::begin(table), std::end(table), code,
                         [](uint32_t c, const CodeRange& range) { return c < range.first; });
    return hit != std::begin(table) && code <= (hit - 1)->last;
}

// Covers every zero-width code point, format characters such as U+200B included, not just accents.
// An invalid byte is never a mark.
bool is_mark(const Utf8Char& c) { return c.valid && c.length > 1 && code_point_width(c.code) == 0; }

}  // namespace

// Judges by the lead byte alone; the bytes after it may still make the sequence invalid. C0, C1
// and F5 upwards begin no valid sequence and give 1.
int utf8_sequence_length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

namespace {

constexpr uint32_t BLOCKS = 0x110000 >> 8;

// Enters one width table into the block table. A block gets the width itself only if a single
// range covers all of it and no earlier range touched it: 0x4E00 to 0x9FFF gives its blocks 2,
// while 0x3400 to 0x4DBF leaves block 0x4D mixed.
template <size_t N>
constexpr void note_ranges(std::array<uint8_t, BLOCKS>& blocks, const CodeRange (&table)[N],
                           uint8_t width) {
    for (const CodeRange& range : table) {
        for (uint32_t block = range.first >> 8; block <= range.last >> 8; ++block) {
            const bool whole = range.first <= block << 8 && range.last >= (block << 8 | 0xFF);
            uint8_t& b = blocks[block];
            // A width of 1 means that no range has touched the block yet, which is why the table
            // must be filled with 1 beforehand.
            const uint8_t now = b & 3;
            b = static_cast<uint8_t>((b & BLOCK_SPECIAL_SHOW) |
                                     (whole && now == 1 ? width : BLOCK_MIXED_WIDTH));
        }
    }
}

// Marks every block a range touches, even in part; searched_show then settles the single code
// point. The width bits stay as they are.
template <size_t N>
constexpr void note_special(std::array<uint8_t, BLOCKS>& blocks, const CodeRange (&table)[N]) {
    for (const CodeRange& range : table)
        for (uint32_t block = range.first >> 8; block <= range.last >> 8; ++block)
            blocks[block] |= BLOCK_SPECIAL_SHOW;
}

constexpr std::array<uint8_t, BLOCKS> make_blocks() {
    std::array<uint8_t, BLOCKS> blocks{};
    blocks.fill(1);
    note_ranges(blocks, ZERO_WIDTH, 0);
    note_ranges(blocks, WIDE, 2);
    note_special(blocks, REPLACED);
    note_special(blocks, HIDDEN);
    return blocks;
}

// Lead bytes rise with the code point, so the leads of a range's two ends enclose all those
// between: 0x0300 to 0x036F gives CC and CD. A true entry means only that a mark is possible,
// since CD also begins letters; a false one rules it out.
constexpr std::array<bool, 256> make_mark_leads() {
    std::array<bool, 256> leads{};
    for (const CodeRange& range : ZERO_WIDTH)
        for (int b = utf8_lead_byte(range.first); b <= utf8_lead_byte(range.last); ++b)
            leads[b] = true;
    return leads;
}

}  // namespace

// These two stand outside the unnamed namespace because the header's inline functions read them
// from other sources.
constexpr std::array<bool, 256> mark_leads = make_mark_leads();
constexpr std::array<uint8_t, BLOCKS> code_blocks = make_blocks();

// Zero width is asked first because the tables overlap: U+302A lies in a wide range too, yet must
// count as 0.
int searched_width(uint32_t code) {
    if (in_table(ZERO_WIDTH, code)) return 0;
    return in_table(WIDE, code) ? 2 : 1;
}

// A marked block also holds ordinary characters: U+2013 shares its block with U+2028 but comes out
// as DRAWN.
CodeShow searched_show(uint32_t code) {
    if (in_table(REPLACED, code)) return CodeShow::REPLACED;
    return in_table(HIDDEN, code) ? CodeShow::HIDDEN : CodeShow::DRAWN;
}

// ASCII gives false even for letters, so callers must judge those bytes themselves. Whatever
// NOT_LETTERS does not list counts as a letter, combining marks included.
bool code_point_is_letter(uint32_t code) { return code >= 0x80 && !in_table(NOT_LETTERS, code); }

uint32_t code_point_upper(uint32_t code) { return code_point_case(code, true); }
uint32_t code_point_lower(uint32_t code) { return code_point_case(code, false); }

// Compares the part between the first '.' and an '@', without hyphens and in lower case:
// "en_US.UTF-8@euro" folds to "utf8". A name without a '.' is not UTF-8.
bool locale_is_utf8(const char* name) {
    const char* dot = std::strchr(name, '.');
    if (!dot) return false;
    const char* set = dot + 1;
    const char* end = std::strchr(set, '@');
    if (!end) end = set + std::strlen(set);
    char folded[8];
    int n = 0;
    for (const char* p = set; p < end; ++p) {
        if (*p == '-') continue;
        // A fifth character rules the name out and also keeps folded from overflowing.
        if (n == 4) return false;
        folded[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    return n == 4 && std::memcmp(folded, "utf8", 4) == 0;
}

EncodingChoice encoding_named(const char* name) {
    if (!name) return EncodingChoice::LOCALE;
    if (strcasecmp(name, "utf-8") == 0 || strcasecmp(name, "utf8") == 0)
        return EncodingChoice::UTF8;
    if (strcasecmp(name, "pc") == 0) return EncodingChoice::PC;
    return EncodingChoice::LOCALE;
}

// The first variable with a value decides, even against UTF-8: LC_ALL=C with LANG=en_US.UTF-8
// gives false.
bool environment_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
    for (const char* name : {lc_all, lc_ctype, lang})
        if (name && *name) return locale_is_utf8(name);
    return false;
}

// LOCALE doubles as "no choice made" and passes the question on to the next source. The last step
// holds three results of get_env at once, so a later call must not overwrite an earlier result.
bool chooses_utf8(EncodingChoice option, const char* (*get_env)(const char* name)) {
    if (option == EncodingChoice::LOCALE) option = encoding_named(get_env(ENCODING_VARIABLE));
    if (option != EncodingChoice::LOCALE) return option == EncodingChoice::UTF8;
    return environment_is_utf8(get_env("LC_ALL"), get_env("LC_CTYPE"), get_env("LANG"));
}

// Decodes as UTF-8 whatever text_encoding says, so callers check the encoding first. The lead byte
// test spares most text the decoding, and a mark cut short by used is invalid and ends the run.
int marks_end(const uint8_t* text, int used, int offset) {
    while (offset < used && may_begin_mark(text[offset])) {
        const Utf8Char next = utf8_decode(text + offset, used - offset);
        if (!is_mark(next)) break;
        offset += next.length;
    }
    return offset;
}

// In UTF-8, offset must be below used, as the byte there is read. If a mark stands at offset, it
// serves as the base itself.
int char_end(const uint8_t* text, int used, int offset) {
    if (!text_encoding.utf8) return offset + 1;
    return marks_end(text, used, offset + utf8_decode(text + offset, used - offset).length);
}

// Expects an offset above 0. Steps back one sequence at a time until it has passed something that
// is not a mark: for 65 CC 81 and offset 3 it goes to 1, finds the mark U+0301, and goes on to 0.
int char_start(const uint8_t* text, int offset) {
    if (!text_encoding.utf8) return offset - 1;
    while (offset > 0) {
        int start = offset - 1;
        while (start > 0 && offset - start < 4 && is_continuation_byte(text[start])) --start;
        // The sequence must end exactly at offset. Otherwise the last byte is an invalid character
        // by itself: E2 82 with offset 2 gives 1. Resetting c keeps is_mark from seeing the
        // rejected decoding.
        Utf8Char c = utf8_decode(text + start, offset - start);
        if (!c.valid || start + c.length != offset) {
            start = offset - 1;
            c = Utf8Char{};
        }
        offset = start;
        if (!is_mark(c)) break;
    }
    return offset;
}

bool is_char_boundary(const uint8_t* text, int used, int offset) {
    // Both ends of the text are boundaries, even before a leading mark, which has nothing to join.
    // This also keeps the decoding below within the text.
    if (!text_encoding.utf8 || offset <= 0 || offset >= used) return true;
    // A sequence has at most four bytes, so one that covers offset starts no more than three
    // before it. The nearest byte that is not a continuation byte decides: in E4 B8 AD, offset 1
    // falls inside the sequence that starts at 0.
    for (int start = offset - 1; start >= 0 && offset - start <= 3; --start) {
        if (is_continuation_byte(text[start])) continue;
        const Utf8Char c = utf8_decode(text + start, used - start);
        if (c.valid && start + c.length > offset) return false;
        break;
    }
    return !is_mark(utf8_decode(text + offset, used - offset));
}

int char_boundary_before(const uint8_t* text, int used, int offset) {
    while (offset > 0 && !is_char_boundary(text, used, offset)) --offset;
    // The loop ends at 0 at the latest, since that is a boundary.
    return offset;
}

// In UTF-8, "e" with U+0301 takes 1 cell, control A with the same mark 2 + 1 = 3, and an invalid
// byte with it 1 + 1 = 2. offset must be below the end of the text on entry.
int char_cells(const uint8_t* text, int used, int& offset) {
    const uint8_t lead = text[offset];
    if (!text_encoding.utf8) {
        ++offset;
        return is_control(lead) ? 2 : 1;
    }
    const Utf8Char c = utf8_decode(text + offset, used - offset);
    const int base_end = offset + c.length;
    offset = marks_end(text, used, base_end);
    // Marks are drawn in the cell of a character shown as itself; after a control's picture,
    // an invalid byte's glyph or a replacement they have a cell of their own.
    const bool pictured =
        lead < 0x80 ? is_control(lead) : !c.valid || code_point_show(c.code) == CodeShow::REPLACED;
    const int marks = offset > base_end && pictured ? 1 : 0;
    if (lead < 0x80) return (is_control(lead) ? 2 : 1) + marks;
    // An invalid byte keeps its one cell; a mark with nothing before it gets a cell of its own.
    return (c.valid ? std::max(1, code_point_width(c.code)) : 1) + marks;
}

// char_cells moves i itself, by at least one byte each time, so the loop has no step of its own.
int text_width(const uint8_t* text, int length) {
    int cells = 0;
    for (int i = 0; i < length;) cells += char_cells(text, length, i);
    return cells;
}

}  // namespace ko
