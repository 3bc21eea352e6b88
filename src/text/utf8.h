// UTF-8 text: which encoding the editor shows and edits, decoding one character, and the width
// a character takes on the screen. Invalid bytes are characters of one byte and one cell each,
// so every byte stays reachable and is kept as it is.
#pragma once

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

// Decodes the character at text[0..available). Overlong forms, surrogates, code points beyond
// U+10FFFF, lone continuation bytes and sequences cut short decode as one invalid byte.
Utf8Char utf8_decode(const uint8_t* text, int available);

// Screen cells of a valid code point: 0 for combining marks, 2 for East Asian wide characters
// and most emoji, else 1.
int code_point_width(uint32_t code);

// How a valid code point beyond ASCII reaches the terminal.
enum class CodeShow {
    Drawn,     // as itself
    Replaced,  // as U+FFFD in its one cell: C1 controls, separators and bidirectional controls
               // could move the cursor or reorder the row
    Hidden,    // not at all: format characters and selectors take no cell but could change how
               // the terminal lays out the row
};
CodeShow code_point_show(uint32_t code);
// U+FFFD in UTF-8.
constexpr char REPLACEMENT_CHARACTER[] = "\xEF\xBF\xBD";

// Whether word motion takes a code point beyond ASCII as part of a word: letters and the other
// characters of scripts, not punctuation, symbols or emoji.
bool code_point_is_letter(uint32_t code);

// Whether a locale name (the value of LC_ALL, LC_CTYPE or LANG) names the UTF-8 character set.
bool locale_is_utf8(const char* name);
// UTF-8 from the first of LC_ALL, LC_CTYPE and LANG that is set and not empty; else the PC.
bool environment_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang);

// Where the character at offset ends in text[0..used): one byte in the PC encoding; in UTF-8
// one sequence and every combining mark after it.
int char_end(const uint8_t* text, int used, int offset);
// Where the character that ends at offset starts.
int char_start(const uint8_t* text, int offset);
// False when offset lies inside a character of text[0..used): within a sequence, or before a
// combining mark that joins what stands before it. Always true in the PC encoding.
bool is_char_boundary(const uint8_t* text, int used, int offset);

}  // namespace ko
