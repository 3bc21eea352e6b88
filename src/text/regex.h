// The regular-expression engine: patterns compiled into a byte program, a backtracking matcher
// run on one line (or string) at a time, and replacement templates expanded from a match. It
// keeps no state of its own: the program and the match are the caller's.
//
// Program layout: a sequence of items ending in OP_END. An item is an opcode byte followed by its
// operand (a character, a group number or a 16-byte set of 128 bits, bit c % 8 of byte c / 8 for
// the low seven bits of c). A closure is OP_REPEAT, one single-character item, OP_END.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ko {

// name, number, operand bytes
#define KO_RE_OPCODES(X)                                                             \
    X(OP_END, 0, 0)         /* the match succeeds here */                            \
    X(OP_CHAR, 1, 1)        /* one character equal to the operand under folding */   \
    X(OP_ANY, 2, 0)         /* any one character */                                  \
    X(OP_SET, 3, 16)        /* one character in the set */                           \
    X(OP_NOT_SET, 4, 16)    /* one character not in the set */                       \
    X(OP_LINE_START, 5, 0)  /* first opcode only: the subject begins a line */       \
    X(OP_LINE_END, 6, 0)    /* the end of the subject */                             \
    X(OP_GROUP_START, 7, 1) /* records the start of group operand */                 \
    X(OP_GROUP_END, 8, 1)   /* records the end of group operand */                   \
    X(OP_WORD_START, 9, 0)  /* a word begins here */                                 \
    X(OP_WORD_END, 10, 0)   /* a word ended just before here */                      \
    X(OP_BACKREF, 11, 1)    /* the text of group operand, exactly */                 \
    X(OP_REPEAT, 12, 0)     /* the closure of the item that follows (then OP_END) */ \
    X(OP_SPACE, 13, 0)      /* one white-space character */                          \
    X(OP_ALPHA, 14, 0)      /* one letter */                                         \
    X(OP_DIGIT, 15, 0)      /* one digit */                                          \
    X(OP_ALNUM, 16, 0)      /* one letter or digit */                                \
    X(OP_WORDCHAR, 17, 0)   /* one word character */                                 \
    X(OP_NONWORD, 18, 0)    /* one character that is not a word character */

enum ReOpcode : uint8_t {
#define KO_RE_ENUM(name, number, operand) name = number,
    KO_RE_OPCODES(KO_RE_ENUM)
#undef KO_RE_ENUM
};

constexpr int RE_PROGRAM_SIZE = 512;  // the program area, OP_END included
constexpr int RE_SET_BYTES = 16;      // 128 bits: bytes 128-255 share the bits of 0-127
constexpr int RE_GROUPS = 10;         // entry 0 is the whole match, 1-9 the groups
constexpr int RE_MAX_OPEN_GROUPS = 9;

// A compiled pattern; all OP_END is the empty program, which matches nothing.
using ReProgram = std::array<uint8_t, RE_PROGRAM_SIZE>;

// A match and what it was matched against.
struct ReMatch {
    // The text matched (a whole line, of any length); group positions are offsets into it, -1
    // when not set.
    std::string subject;
    int line_start = -1;  // offset of the subject's start when it begins a line
    std::array<int, RE_GROUPS> group_start = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::array<int, RE_GROUPS> group_end = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int16_t error = 0;  // 0, or 2 after an impossible opcode or an interruption
    // The message of an impossible opcode, when the matcher met one.
    const char* failure = nullptr;
    bool interrupted = false;  // the interrupt check stopped the match
};

// Called with units of work done (a backtracking step, a trial start); true stops the match.
using ReInterrupt = bool (*)(int work);

// Compiles a non-empty pattern into program: nullptr on success, else the error message
// ("Pattern too long" when the program would not fit). program is undefined after an error.
const char* re_compile_program(const char* pattern, ReProgram& program);

// Matches program against text[start, length), copying the whole text into match.subject so
// that the characters before start are seen by the word-start and word-end tests (a text the
// program plainly cannot match, lacking its first literal, is not copied). Anchored (scan false)
// it tries start only; scanning, every position from start to the last character. Returns 1 with
// group 0 bounding the match, 0, or 2 (match.error: an impossible opcode, or interrupted).
// interrupted may be null.
int re_match(const ReProgram& program, ReMatch& match, const uint8_t* text, int length,
             bool begins_line, bool scan, int start, ReInterrupt interrupted);

// Expands a template from a match: '&' and "\0" the whole match, "\1" to "\9" the groups
// (nothing for a group not in the match), '\' and any other character that character, a final
// '\' itself. FALSE when there is no match to expand or a group's text holds a NUL byte (the
// expansion is text for callers that end it with a NUL).
int re_expand(const ReMatch& match, const char* template_text, std::string& out);

}  // namespace ko
