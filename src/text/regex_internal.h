// What the parts of the regex engine share: the opcode tables, the character tests, the plan's
// filters and each matcher's entry. regex.h is the engine's interface; this header is for its
// own files (regex_compile, regex_plan, regex_backtrack, regex_linear, regex_dfa and regex.cpp,
// which puts them together).
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <string>

#include "base/utf8.h"
#include "text/char_class.h"
#include "text/regex.h"

namespace ko::re {

inline constexpr uint8_t operand_size[] = {
#define KO_RE_OPERAND(name, number, operand, one) operand,
    KO_RE_OPCODES(KO_RE_OPERAND)
#undef KO_RE_OPERAND
};

inline constexpr bool takes_one[] = {
#define KO_RE_ONE(name, number, operand, one) one,
    KO_RE_OPCODES(KO_RE_ONE)
#undef KO_RE_ONE
};

inline constexpr int OPCODE_COUNT = static_cast<int>(std::size(operand_size));

constexpr bool numbered_in_list_order() {
    int expected = 0;
#define KO_RE_NUMBER(name, number, operand, one) \
    if (number != expected++) return false;
    KO_RE_OPCODES(KO_RE_NUMBER)
#undef KO_RE_NUMBER
    return true;
}
static_assert(numbered_in_list_order(), "the opcode tables are indexed by opcode number");

// The opcode takes one character: it may be repeated by a closure, and its item has a row of
// bytes in the plan.
inline bool is_single_character(uint8_t op) { return op < OPCODE_COUNT && takes_one[op]; }

// The result of a match that failed on an impossible program or was interrupted.
inline constexpr int16_t RE_FAILED = 2;

// ---- Characters (regex_plan.cpp)

inline bool in_set(const uint8_t* set, uint8_t c) {
    c &= 0x7F;
    return set[c / 8] & (1 << (c % 8));
}

inline bool is_word(uint8_t c) { return char_class(c) & CC_WORD; }

inline int read_code(const uint8_t* p) { return p[0] << 16 | p[1] << 8 | p[2]; }

// The single-character item at pc matches c.
bool matches_one(const uint8_t* program, int pc, uint8_t c);
// The single-character item at pc matches c, a character beyond ASCII (a valid sequence or an
// invalid byte, whose code is the byte).
bool matches_wide(const uint8_t* program, int pc, const Utf8Char& c);
// In UTF-8, whether the item at pc may take a character that begins with byte b beyond ASCII:
// b as an invalid byte, or a sequence it leads.
bool may_take_lead(const uint8_t* program, int pc, uint8_t b);

int wide_char_length(const uint8_t* text, int length, int pos);

// The length of the character at pos < length: one byte in the PC encoding.
inline int char_length(bool utf8, const uint8_t* text, int length, int pos) {
    return text[pos] < 0x80 || !utf8 ? 1 : wide_char_length(text, length, pos);
}

// Where the UTF-8 character holding byte pos begins and ends, characters beginning at low: a
// sequence that began before low is a run of invalid bytes from there.
struct Span {
    int start;
    int end;
};
Span char_holding(const uint8_t* text, int length, int low, int pos);

// Where the character that ends at pos > low begins.
inline int previous_char(bool utf8, const uint8_t* text, int length, int low, int pos) {
    if (!utf8 || text[pos - 1] < 0x80) return pos - 1;
    return char_holding(text, length, low, pos - 1).start;
}

// With no character before the subject, a word starts at its first position as at a line start.
bool word_starts(bool utf8, const uint8_t* text, int length, int line_start, int pos);
bool word_ends(bool utf8, const uint8_t* text, int length, int line_start, int pos);

// ---- The plan (regex_plan.cpp)

inline bool item_takes(const RePlan& plan, const ReItem& item, uint8_t c) {
    return (plan.item_bytes[item.bytes][c / 64] >> (c % 64)) & 1;
}

// The item takes the character at pos < length (whose length the caller knows). utf8 is the
// plan's, a constant where the passes are made for each encoding, so that the PC's loops stay
// as they were.
inline bool item_takes_char(bool utf8, const RePlan& plan, const ReItem& item, const uint8_t* text,
                            int length, int pos) {
    const uint8_t b = text[pos];
    if (b < 0x80 || !utf8) return item_takes(plan, item, b);
    return matches_wide(plan.program.data(), item.pc, utf8_decode(text + pos, length - pos));
}

// The ranges of set, when three hold it.
ReByteRanges byte_ranges(const std::array<bool, 256>& set);
// The first position in [pos, to) whose byte is in set (as ranges too), or to.
int find_byte_in(const std::array<bool, 256>& set, const ReByteRanges& ranges, const uint8_t* text,
                 int pos, int to);
// The greatest position in [low, pos] that is low or follows a byte in set.
int find_byte_after(const std::array<bool, 256>& set, const ReByteRanges& ranges,
                    const uint8_t* text, int low, int pos);

// The first position from pos (where a character begins) at which a match can begin, or
// length. In UTF-8 a byte inside a sequence is no position.
inline int next_start(bool utf8, const RePlan& plan, const uint8_t* text, int length, int pos) {
    const int low = pos;
    for (;;) {
        if (!plan.any_first)
            pos = find_byte_in(plan.first_bytes, plan.first_ranges, text, pos, length);
        if (pos == length || !utf8 || !is_continuation_byte(text[pos])) return pos;
        const Span held = char_holding(text, length, low, pos);
        if (held.start == pos) return pos;
        pos = held.end;
    }
}

// Where the first occurrence of the plan's literal in [from, to) begins, or -1; when the literal
// is preceded, only an occurrence after a byte that can precede it counts.
int find_literal(const RePlan& plan, const uint8_t* text, int from, int to);
// Some byte of text[from, to) is in the required set.
bool holds_required_set(const RePlan& plan, const uint8_t* text, int from, int to);

// The passes look at the interruption every 1024 bytes: stepping a byte at a time, at each
// multiple of 1024; a character at a time, when one lies in (low, high].
inline bool passes_check(int low, int high) { return (high >> 10) != (low >> 10); }

// ---- The matchers (regex_backtrack.cpp, regex_linear.cpp, regex_dfa.cpp)

void clear_match(ReMatch& match);
// The match was interrupted.
void stop_match(ReMatch& match);

// The backtracking matcher on the subject in match.subject: from start alone when anchored or
// not scanning, else from first and each later start (where literal_first, only those holding
// first_character). The match's end with group 0 set, or -1; stopped when interrupted.
int backtrack_match(const RePlan& plan, ReMatch& match, int length, bool scan, int first, int start,
                    bool literal_first, const FoldScan& first_character, ReInterrupt interrupted,
                    bool& stopped);

// Whether a plan with bits can match from first (or, scanning, from a later start): the items
// reached by some path, without captures or order, a word's shift and mask per position.
bool may_match(const RePlan& plan, const uint8_t* text, int length, int line_start, int first,
               bool scan, ReInterrupt interrupted, bool& stopped);
// The linear matcher from first only, or (scanning) from every start from first to the last
// character that can begin a match: the end of the match with the groups recorded in match, or
// -1; stopped when interrupted.
int linear_match(const RePlan& plan, ReMatch& match, const uint8_t* text, int length, int first,
                 bool scan, ReInterrupt interrupted, bool& stopped);
// The greatest start below limit from which a linear plan matches, the subject beginning a line
// only at 0, or -1; stopped is set when the interruption stopped the search.
int last_linear_start(const RePlan& plan, ReMatch& match, const uint8_t* text, int length,
                      int limit, ReInterrupt interrupted, bool& stopped);

// What the automata give besides positions.
inline constexpr int DFA_GAVE_UP = -2;  // the states thrash: the linear matcher takes the match
inline constexpr int DFA_STOPPED = -3;  // the interruption stopped the match

// Empties the automaton of its states.
void clear_dfa(ReDfa& dfa);
// The automata's part of making a plan: the backward idle set and the bytes that leave it.
void find_idle_exits(RePlan& plan);
// The plan's automata run, having not thrashed.
bool dfa_in_use(const RePlan& plan);
// re_match by the automata, for a text that has passed the filters: 1, 0, 2, or DFA_GAVE_UP.
// The text is copied into the subject only when it matches.
int dfa_match(const RePlan& plan, ReMatch& match, const uint8_t* text, int length, int first,
              bool scan, ReInterrupt interrupted);
// The greatest start below limit by the backward automaton, as last_linear_start gives it, or
// DFA_GAVE_UP or DFA_STOPPED.
int dfa_last_start(const RePlan& plan, const uint8_t* text, int length, int limit,
                   ReInterrupt interrupted);

}  // namespace ko::re
