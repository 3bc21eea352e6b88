// The regular-expression engine: patterns compiled into a byte program, matched on one line (or
// string) at a time, and replacement templates expanded from a match. It keeps no state of its
// own: the program, its plan and the match are the caller's.
//
// Program layout: a sequence of items ending in OP_END. An item is an opcode byte followed by its
// operand (a character, a group number or a 16-byte set of 128 bits, bit c % 8 of byte c / 8 for
// the low seven bits of c). A closure is OP_REPEAT, one single-character item, OP_END.
//
// In UTF-8 (as the encoding was when the pattern was compiled and planned) a single-character
// item takes one whole character: a valid sequence, or one byte that begins none. A pattern's
// multi-byte character is one OP_CODE (its code point, three bytes, high first); a set with
// members beyond ASCII is a wide set, whose ASCII bits are followed by the offset (two bytes,
// high first) of its member list at the end of the program area: a count, then that many
// ranges of two three-byte codes. An invalid byte b is the member code RE_INVALID_BYTE + b.
//
// A program without back-references is matched by a simulation of all its paths at once, in
// time linear in the subject (a closure only ever repeats one character, so a path is a position
// in the item list); the threads are kept in the order the backtracking matcher would try them,
// so both give the same match and groups. Back-references, and programs the compiler cannot
// produce, go to the backtracking matcher. Where no word test is among the items, the same
// thread lists are also built into automata a state at a time, which find where a match begins
// and ends at a table look-up per byte; the thread lists then run over the match alone to fill
// the groups.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ko {

// name, number, operand bytes, whether the item takes one character
#define KO_RE_OPCODES(X)                                                                      \
    X(OP_END, 0, 0, false)           /* the match succeeds here */                            \
    X(OP_CHAR, 1, 1, true)           /* one character equal to the operand under folding */   \
    X(OP_ANY, 2, 0, true)            /* any one character */                                  \
    X(OP_SET, 3, 16, true)           /* one character in the set */                           \
    X(OP_NOT_SET, 4, 16, true)       /* one character not in the set */                       \
    X(OP_LINE_START, 5, 0, false)    /* first opcode only: the subject begins a line */       \
    X(OP_LINE_END, 6, 0, false)      /* the end of the subject */                             \
    X(OP_GROUP_START, 7, 1, false)   /* records the start of group operand */                 \
    X(OP_GROUP_END, 8, 1, false)     /* records the end of group operand */                   \
    X(OP_WORD_START, 9, 0, false)    /* a word begins here */                                 \
    X(OP_WORD_END, 10, 0, false)     /* a word ended just before here */                      \
    X(OP_BACKREF, 11, 1, false)      /* the text of group operand, exactly */                 \
    X(OP_REPEAT, 12, 0, false)       /* the closure of the item that follows (then OP_END) */ \
    X(OP_SPACE, 13, 0, true)         /* one white-space character */                          \
    X(OP_ALPHA, 14, 0, true)         /* one letter */                                         \
    X(OP_DIGIT, 15, 0, true)         /* one digit */                                          \
    X(OP_ALNUM, 16, 0, true)         /* one letter or digit */                                \
    X(OP_WORDCHAR, 17, 0, true)      /* one word character */                                 \
    X(OP_NONWORD, 18, 0, true)       /* one character that is not a word character */         \
    X(OP_CODE, 19, 3, true)          /* one multi-byte character equal to the operand */      \
    X(OP_WIDE_SET, 20, 18, true)     /* one character in the wide set */                      \
    X(OP_NOT_WIDE_SET, 21, 18, true) /* one character not in the wide set */

enum ReOpcode : uint8_t {
#define KO_RE_ENUM(name, number, operand, one) name = number,
    KO_RE_OPCODES(KO_RE_ENUM)
#undef KO_RE_ENUM
};

constexpr int RE_PROGRAM_SIZE = 512;  // the program area, OP_END included
constexpr int RE_SET_BYTES = 16;      // 128 bits: bytes 128-255 share the bits of 0-127
constexpr int RE_GROUPS = 10;         // entry 0 is the whole match, 1-9 the groups
constexpr int RE_MAX_OPEN_GROUPS = 9;
constexpr uint32_t RE_INVALID_BYTE = 0x110000;  // beyond every code point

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
    std::vector<int> work;     // the linear matcher's threads, kept between matches
};

// One item of a program as the linear matcher walks it.
struct ReItem {
    uint8_t op;       // a single-character opcode, a zero-width one, or OP_BACKREF
    bool closure;     // the item repeats (OP_REPEAT around it)
    uint8_t operand;  // the group number of a group opcode, the character of OP_CHAR
    uint16_t bytes;   // a single-character item: its row in RePlan::item_bytes
    uint16_t pc;      // where the single-character opcode is in the program
};

// The longest literal a plan looks for before matching: a run of characters every match holds.
constexpr int RE_MAX_LITERAL = 64;

// A set of bytes as at most three ranges, for scans that test many bytes at once; count 0 when
// the set needs more.
struct ReByteRanges {
    std::array<uint8_t, 3> low{};
    std::array<uint8_t, 3> high{};
    int count = 0;
};

// Which matcher a plan uses: AUTO takes the automata and the linear one wherever it can and skips
// subjects by the required literal and the possible first bytes; LINEAR the same without the
// automata; BACKTRACK is the reference the tests compare them with, the backtracking matcher on
// every start.
enum class ReEngine : uint8_t { AUTO, LINEAR, BACKTRACK };

// An automaton built from a linear plan as matches need its states, kept while the plan holds
// and emptied when its states outgrow a bound. A state is a list of items (with flags); its row
// of 256 gives the state after each byte, -1 until it is needed.
struct ReDfa {
    std::vector<uint32_t> next;      // 256 per state
    std::vector<uint8_t> flags;      // per state
    std::vector<uint32_t> items_at;  // per state, where its items begin in items; then the end
    std::vector<uint16_t> items;
    std::unordered_map<std::string, int32_t> index;  // a state's flags and items to its number
    std::array<int32_t, 4> starts{-1, -1, -1, -1};   // the first states, by how a match begins
    int resets = 0;                                  // times the states outgrew the bound
    std::vector<uint16_t> list;                      // scratch for building a state
    std::vector<uint16_t> now;
    std::vector<uint8_t> marks;
};

// A program made ready to match many subjects. It reads the folding and class tables when it is
// made, so it holds while they and the program stay as they were (for one search, say).
struct RePlan {
    ReProgram program{};
    bool linear = false;    // the linear matcher runs it
    bool anchored = false;  // OP_LINE_START first: the items follow it
    // Sized to the pattern: a syntax holds many plans. One more than item_count, the last an
    // OP_END.
    std::vector<ReItem> items;
    int item_count = 0;  // items before the final OP_END
    int slots = 1;       // capture slots: the match start, then each group's start and end
    // Per single-character item, the 256 bytes it matches, one bit each; in UTF-8 a byte beyond
    // ASCII is set when the item may take a character that begins with it.
    std::vector<std::array<uint64_t, 4>> item_bytes;
    int item_bytes_count = 0;
    // The bytes a match can begin with; every byte when a match can be empty.
    std::array<bool, 256> first_bytes{};
    ReByteRanges first_ranges;
    bool any_first = true;
    // A literal every match contains (under folding), with the index of its rarest byte, the
    // one scanned for; length 0 when there is none.
    std::array<uint8_t, RE_MAX_LITERAL> literal{};
    int literal_length = 0;
    int literal_key = 0;
    bool literal_leads = false;  // every match begins with it
    // Else, when an item ahead of it must take a character, the bytes that can stand before it.
    bool literal_preceded = false;
    std::array<bool, 256> literal_before{};
    ReByteRanges literal_before_ranges;
    ReByteRanges literal_key_ranges;  // the bytes that fold as the literal's key byte does
    // Else, when no literal is rarer, the item_bytes row of a set every match takes a byte of.
    int required_set = -1;
    std::array<bool, 256> required_bytes{};
    ReByteRanges required_ranges;
    // A linear plan of fewer than 64 items also has them as bits, bit j for item j and bit
    // item_count for the end, for passes that only ask whether and where a match can be.
    bool bits = false;
    std::array<uint64_t, 256> takes{};  // per byte, the single-character items that take it
    uint64_t closures = 0;
    uint64_t group_items = 0;
    uint64_t word_start_items = 0;
    uint64_t word_end_items = 0;
    uint64_t line_end_items = 0;
    bool utf8 = false;  // items take whole UTF-8 characters
    // The automata run the plan: forwards to a match's end, backwards to its start. They are
    // built during matches, which otherwise leave the plan as it is.
    bool dfa = false;
    // The backward set where the text ahead no longer matters, and the bytes that leave it.
    std::vector<uint16_t> backward_idle;
    std::array<bool, 256> idle_exits{};
    ReByteRanges idle_exit_ranges;
    mutable ReDfa forward;
    mutable ReDfa backward;
};

// Called with units of work done (a backtracking step, a trial start, a position of the linear
// matcher, 1024 positions of a bit pass); true stops the match.
using ReInterrupt = bool (*)(int work);

// Compiles a non-empty pattern into program: nullptr on success, else the error message
// ("Pattern too long" when the program would not fit). program is undefined after an error.
const char* re_compile_program(const char* pattern, ReProgram& program);

// Makes plan for program.
void re_plan(const ReProgram& program, RePlan& plan, ReEngine engine = ReEngine::AUTO);

// Matches the plan's program against text[start, length), copying the whole text into
// match.subject so that the characters before start are seen by the word-start and word-end
// tests (a text the program plainly cannot match, lacking its first literal, its required
// literal or set, or a byte a match can begin with, is not copied, nor is one the automata
// find no match in). Anchored (scan false) it
// tries start only; scanning, every position from start to the last character. Returns 1 with
// group 0 bounding the match, 0, or 2 (match.error: an impossible opcode, or interrupted); no
// group is set after 0 or 2. interrupted may be null.
int re_match(const RePlan& plan, ReMatch& match, const uint8_t* text, int length, bool begins_line,
             bool scan, int start, ReInterrupt interrupted);
// re_match with a plan made for this one match.
int re_match(const ReProgram& program, ReMatch& match, const uint8_t* text, int length,
             bool begins_line, bool scan, int start, ReInterrupt interrupted);

// The match with the greatest start s below limit, where s takes the part of text from s
// anchored, beginning a line only at s == 0: what re_match(plan, match, text, length, s == 0,
// false, s, ...) gives for the first s from limit - 1 down to 0 that matches. The end of text is
// never a start. Returns 1, 0 or 2 as re_match does.
int re_match_last(const RePlan& plan, ReMatch& match, const uint8_t* text, int length, int limit,
                  ReInterrupt interrupted);

// Expands a template from a match: '&' and "\0" the whole match, "\1" to "\9" the groups
// (nothing for a group not in the match), '\' and any other character that character, a final
// '\' itself. FALSE when there is no match to expand or a group's text holds a NUL byte (the
// expansion is text for callers that end it with a NUL).
int re_expand(const ReMatch& match, const char* template_text, std::string& out);

}  // namespace ko
