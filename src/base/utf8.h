// UTF-8 text: which encoding the editor shows and edits, decoding one character, and the width
// a character takes on the screen. Invalid bytes are characters of one byte and one cell each,
// so every byte stays reachable and is kept as it is.
#pragma once

#include <array>
#include <cstdint>

namespace ko {

struct TextEncodingState {
    // False: every byte is one character and one cell (the PC's code page 437 glyphs).
    bool utf8 = false;
};
extern TextEncodingState text_encoding;

// One decoded character: its code point (or the byte itself when invalid) and its length.
struct Utf8Char {
    uint32_t code = 0;
    int length = 1;
    bool valid = false;
};

// How many bytes the sequence a lead byte begins has: 1 for ASCII and for bytes that begin none.
int utf8_sequence_length(uint8_t lead);
inline bool is_continuation_byte(uint8_t b) { return (b & 0xC0) == 0x80; }
// The first byte of the sequence of a code point beyond ASCII.
constexpr uint8_t utf8_lead_byte(uint32_t code) {
    if (code < 0x800) return static_cast<uint8_t>(0xC0 | (code >> 6));
    if (code < 0x10000) return static_cast<uint8_t>(0xE0 | (code >> 12));
    return static_cast<uint8_t>(0xF0 | (code >> 18));
}

// Decodes the character at text[0..available), reading no byte beyond it. Overlong forms,
// surrogates, code points beyond U+10FFFF, lone continuation bytes and sequences cut short decode
// as one invalid byte.
inline Utf8Char utf8_decode(const uint8_t* text, int available) {
    const uint32_t lead = text[0];
    const Utf8Char invalid{lead, 1, false};
    if (lead < 0x80) return {lead, 1, true};
    // Each length spelt out, the bytes taken whole-width: a loop over the continuation bytes, or
    // a byte kept aside and read back as a word, costs display a third of its time.
    if (lead < 0xE0) {
        if (lead < 0xC2 || available < 2) return invalid;
        const uint32_t b1 = text[1];
        if (!is_continuation_byte(b1)) return invalid;
        return {(lead & 0x1F) << 6 | (b1 & 0x3F), 2, true};
    }
    if (lead < 0xF0) {
        if (available < 3) return invalid;
        const uint32_t b1 = text[1];
        const uint32_t b2 = text[2];
        if (!is_continuation_byte(b1) || !is_continuation_byte(b2)) return invalid;
        const uint32_t code = (lead & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
        if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return invalid;
        return {code, 3, true};
    }
    if (lead > 0xF4 || available < 4) return invalid;
    const uint32_t b1 = text[1];
    const uint32_t b2 = text[2];
    const uint32_t b3 = text[3];
    if (!is_continuation_byte(b1) || !is_continuation_byte(b2) || !is_continuation_byte(b3))
        return invalid;
    const uint32_t code = (lead & 0x07) << 18 | (b1 & 0x3F) << 12 | (b2 & 0x3F) << 6 | (b3 & 0x3F);
    if (code < 0x10000 || code > 0x10FFFF) return invalid;
    return {code, 4, true};
}

// Decodes the character a NUL-terminated string begins with, as utf8_decode does, reading no
// byte past the NUL: a pattern that ends in a lead byte ends there.
inline Utf8Char utf8_decode_string(const uint8_t* text) {
    int available = 1;
    if (text[0] != 0) {
        while (available < 4 && text[available] != 0) ++available;
    }
    return utf8_decode(text, available);
}

// Whether a byte can begin a combining mark or another code point of no width: most cannot,
// so that text with no marks needs no decoding to find where its characters end.
extern const std::array<bool, 256> mark_leads;
inline bool may_begin_mark(uint8_t byte) { return mark_leads[byte]; }

// What the width tables say of each block of 256 code points: bits 0-1 the width all of it
// has (0, 1 or 2) or BLOCK_MIXED_WIDTH, and BLOCK_SPECIAL_SHOW when some of it is not simply
// drawn. Most characters are then one look-up, not a search.
constexpr uint8_t BLOCK_MIXED_WIDTH = 3;
constexpr uint8_t BLOCK_SPECIAL_SHOW = 4;
extern const std::array<uint8_t, (0x110000 >> 8)> code_blocks;
// The width of a code point of a mixed block, by a search of the width tables.
int searched_width(uint32_t code);

// Screen cells of a valid code point: 0 for combining marks, 2 for East Asian wide characters
// and most emoji, else 1.
inline int code_point_width(uint32_t code) {
    if (code < 0x300 || code >= 0x110000) return 1;
    const int width = code_blocks[code >> 8] & 3;
    return width != BLOCK_MIXED_WIDTH ? width : searched_width(code);
}

// How a valid code point beyond ASCII reaches the terminal.
enum class CodeShow {
    DRAWN,     // as itself
    REPLACED,  // as U+FFFD in its one cell: C1 controls, separators and bidirectional controls
               // could move the cursor or reorder the row
    HIDDEN,    // not at all: format characters and selectors take no cell but could change how
               // the terminal lays out the row
};
// How a code point of a block that is not all drawn reaches the terminal, by a search.
CodeShow searched_show(uint32_t code);
inline CodeShow code_point_show(uint32_t code) {
    if (code >= 0x110000 || !(code_blocks[code >> 8] & BLOCK_SPECIAL_SHOW)) return CodeShow::DRAWN;
    return searched_show(code);
}
// The width of a valid code point beyond ASCII whose block is drawn as itself at one width, as
// most text of most scripts is, or of a Latin-1 letter or sign: 1 or 2 from one look-up; 0 when
// code_point_width and code_point_show must be asked.
inline int plain_width(uint32_t code) {
    const uint8_t block = code_blocks[code >> 8];
    if (block == 1 || block == 2) return block;
    // The first block is special for its C1 controls alone.
    return code >= 0xA0 && code < 0x100 ? 1 : 0;
}
// U+FFFD in UTF-8.
constexpr char REPLACEMENT_CHARACTER[] = "\xEF\xBF\xBD";

// Whether word motion takes a code point beyond ASCII as part of a word: letters and the other
// characters of scripts, not punctuation, symbols or emoji.
bool code_point_is_letter(uint32_t code);

// How the user chose the encoding, from strongest to weakest: the command line's --encoding,
// the ENCODING_VARIABLE, else the locale.
enum class EncodingChoice { LOCALE, UTF8, PC };
constexpr char ENCODING_VARIABLE[] = "KO_ENCODING";
// "utf-8" (or "utf8") and "pc" in any case; Locale for any other name, an empty one or null.
EncodingChoice encoding_named(const char* name);

// The other case of a letter of Latin-1, Latin Extended-A, Greek or Cyrillic whose case maps
// one to one onto a letter of the same encoded length; any other code point unchanged.
uint32_t code_point_upper(uint32_t code);
uint32_t code_point_lower(uint32_t code);

// Whether a locale name (the value of LC_ALL, LC_CTYPE or LANG) names the UTF-8 character set.
bool locale_is_utf8(const char* name);
// UTF-8 from the first of LC_ALL, LC_CTYPE and LANG that is set and not empty; else the PC.
bool environment_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang);
// Whether the encoding chosen is UTF-8: the command line's option unless it is Locale, else the
// ENCODING_VARIABLE's, else the locale's. get_env reads a variable (null when it is not set).
bool chooses_utf8(EncodingChoice option, const char* (*get_env)(const char* name));

// Where the character at offset ends in text[0..used): one byte in the PC encoding; in UTF-8
// one sequence and every combining mark after it.
int char_end(const uint8_t* text, int used, int offset);
// Where the combining marks that join the character before offset end.
int marks_end(const uint8_t* text, int used, int offset);
// Where the character that ends at offset starts.
int char_start(const uint8_t* text, int offset);
// False when offset lies inside a character of text[0..used): within a sequence, or before a
// combining mark that joins what stands before it. Always true in the PC encoding.
bool is_char_boundary(const uint8_t* text, int used, int offset);
// The nearest offset at or before offset where no character of text[0..used) is cut: where a
// common beginning of two names, or a text cut to fit an area, may end.
int char_boundary_before(const uint8_t* text, int used, int offset);

// The cells of the character at offset where nothing is at a tab stop (prompts, the message
// line): a control character 2 (shown as ^X), a character as wide as it is shown, an invalid
// byte 1, and one more for the marks after a control, an invalid byte or a replacement, which
// have a cell of their own. offset moves past it.
int char_cells(const uint8_t* text, int used, int& offset);
// The cells of text[0..length), each character as char_cells counts it.
int text_width(const uint8_t* text, int length);

}  // namespace ko
