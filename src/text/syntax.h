// Syntax highlighting: the syntaxes programs declare (rules of patterns and colours), the one a
// buffer uses, and the faces of a line's bytes. A line's faces depend on the state its line
// starts in (inside a region such as a block comment, or not), which each buffer caches per line
// number; a change drops the states from its line on, so drawing a row costs the same at any
// size of file. The faces of the lines drawn are kept too, so that drawing them again unchanged
// costs no scan.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "text/regex.h"

namespace ko {

struct BUFFER;
struct LINE;

// The most rules a syntax takes, and the longest line highlighted: beyond either the syntax, or
// the buffer's highlighting, is switched off.
constexpr int SYNTAX_MAX_RULES = 256;
constexpr int HIGHLIGHT_MAX_LINE = 10000;
// A line this far past the last cached state starts from the plain state, a guess that spares a
// jump into a large file a scan from its start.
constexpr long HIGHLIGHT_SYNC_LINES = 3000;

enum class RuleKind : uint8_t { MATCH, REGION, KEYWORDS };

// One character of a quick pattern: the bytes it takes (as RePlan::item_bytes has them), once
// or repeated.
struct QuickStep {
    std::array<uint64_t, 4> bytes{};
    bool repeats = false;
};

// A rule's pattern, planned for the matcher. Where it is single characters, each once or
// repeated, after an optional word start and before an optional line end, and no repeat takes a
// byte that the characters after it, up to the next one taken once, begin with, giving back
// what a repeat took never helps: the match is the greedy one, which the scan finds itself,
// leaving to the matcher only what meets a character beyond ASCII in UTF-8.
struct RulePattern {
    std::string source;            // empty: none
    std::unique_ptr<RePlan> plan;  // made while a buffer uses the syntax (see Syntax::planned)
    // The plan's, at hand: the scan reads nothing else of a plan the quick test takes.
    bool utf8 = false;
    bool anchored = false;
    bool any_first = true;
    std::array<bool, 256> first_bytes{};
    bool quick = false;
    bool word_start = false;
    bool line_end = false;
    std::vector<QuickStep> steps;
};

struct SyntaxRule {
    RuleKind kind = RuleKind::MATCH;
    uint8_t face = 0;
    RulePattern start;                   // the match, or a region's start
    RulePattern end;                     // a region's end; none: the end of its line
    RulePattern skip;                    // in a region, text that does not end it (an escape)
    std::vector<std::string> word_list;  // keywords
};

// The rules that may begin at a byte, one bit per rule.
using RuleSet = std::array<uint64_t, (SYNTAX_MAX_RULES + 63) / 64>;

// Every keyword of a syntax, with the face of the first rule that lists it: open addressing on
// a hash of the word's first eight bytes and its length, the bytes keywords begin with and
// their lengths (bit n for n bytes, bit 63 for longer) passing over most other words at once.
struct KeywordTable {
    struct Slot {
        uint64_t head = 0;                  // the word's first eight bytes, the first lowest
        const std::string* word = nullptr;  // null: empty
        int length = 0;
        uint8_t face = 0;
    };
    std::vector<Slot> slots;  // a power of two, at most half full
    int shift = 64;           // of the hash, for the index of a slot
    std::array<bool, 256> first{};
    uint64_t lengths = 0;
};

struct Syntax {
    std::string name;
    std::vector<std::unique_ptr<RePlan>> files;       // file names it applies to
    std::vector<std::unique_ptr<RePlan>> first_line;  // first lines it applies to (a shebang)
    std::vector<SyntaxRule> rules;
    std::vector<int> keyword_rules;  // the rules of keywords, in order
    bool finished = false;           // its declaration came to its end
    // The rules' plans are made when a buffer first uses the syntax: a syntax declared and never
    // used costs its rules' texts and tables, not the matcher's plans.
    bool planned = false;
    std::string error;  // why it cannot be used: the first rule that failed
    // Made when it is finished: by byte, the rules whose start may match there (at a line's
    // first byte, with those anchored to it), and the kind of byte it is: one a rule may begin
    // at, a word byte (as the class table was when they were made), both or neither.
    std::array<RuleSet, 256> begin_at{};
    std::array<RuleSet, 256> begin_line_at{};
    std::array<uint8_t, 256> kinds{};
    std::array<uint8_t, 256> kinds_classes{};
    uint32_t kinds_made = 0;  // which making of kinds of all syntaxes' they are
    KeywordTable keywords;
};

// A place a line's scan looked for the next rule from, with how far into the line (the line's
// length plus one for its end) what decided everything before it read.
struct ScanMark {
    int at;
    int reach;
};

// The faces of a line as it was last drawn, which hold while its text and the state it starts
// in are what they were. After a change, its scan starts again from the last of its marks whose
// reach the change left alone, keeping the faces before it.
struct DrawnLine {
    bool filled = false;
    uint16_t state = 0;
    uint16_t end_state = 0;
    std::string text;
    std::vector<uint8_t> faces;
    std::vector<ScanMark> marks;  // a few bytes apart at the least
};

// A buffer's highlighting: its syntax and the state each line starts in.
struct HIGHLIGHT {
    int syntax = -1;
    bool off = false;  // bad input switched it off
    // states[n] is the state line n starts in: 0 plain, r + 1 inside the region of rule r.
    // Right below valid; from valid to stale, what they were before the last change, right
    // again from the first one a new scan finds unchanged.
    std::vector<uint16_t> states;
    long valid = 0;
    long stale = 0;
    // The lines drawn, by line number, so that a row drawn again unchanged costs no scan and a
    // changed one little more than the change; with the kinds of bytes they were made with.
    std::vector<DrawnLine> drawn;
    uint32_t drawn_kinds = 0;
    // The first line drawn last and its number, which hold while the buffer's ring stamp is this:
    // the next draw numbers its first line from there.
    const LINE* numbered_line = nullptr;
    long numbered = 0;
    uint64_t numbered_stamp = 0;
};

struct SyntaxState {
    std::vector<std::unique_ptr<Syntax>> syntaxes;
    int open = -1;            // the syntax being declared
    int16_t enabled = 1;      // "syntax-highlighting"
    uint32_t kinds_made = 0;  // the kinds of bytes made so far, by every syntax
    // Scratch of the line scan: the faces of a line not kept, and the matcher's match, whose
    // subject is the line being scanned once a pattern needed the matcher.
    std::vector<uint8_t> faces;
    ReMatch match;
};
extern SyntaxState syntaxes;

// Declaring: a syntax of this name (replacing one of the same name) that applies to file names
// and first lines matching the patterns (each a list of patterns separated by blanks, "" for
// none). Null, or why it cannot be declared.
const char* syntax_begin(const char* name, const char* files, const char* first_line);
// Rules of the open syntax, in order of precedence where two begin at the same byte; keywords
// colour the whole words that the other rules leave. colour is
// palette names and "bold", "underline", separated by blanks. A rule that fails leaves the
// syntax unusable; each returns null, or the failure with the syntax and the rule.
const char* syntax_match(const char* pattern, const char* colour);
const char* syntax_region(const char* start, const char* end, const char* skip, const char* colour);
const char* syntax_keywords(const char* words, const char* colour);
void syntax_end();
// The syntax of this name, or -1.
int syntax_find(const char* name);
// A face from colour words; false when a word is not one.
bool colour_face(const char* colour, uint8_t* face);

// A buffer's syntax (-1 none): its states start again. Null, or why it cannot be used (the
// buffer is then left plain).
const char* syntax_use(BUFFER* b, int syntax);
// The syntax whose patterns take the buffer's file name, or else its first line; -1 for none.
int syntax_for(const BUFFER* b);
// Called before every change of b's text at line number `line`; shifts: lines come or go.
void syntax_changed(BUFFER* b, long line, bool shifts);
void highlight_free(BUFFER* b);

// Drawing consecutive lines of a buffer from one on: each call gives the faces of a line's
// bytes and moves on to the next line.
class LineFaces {
public:
    // Null faces throughout when the buffer is not highlighted.
    LineFaces(BUFFER* b, const LINE* first);
    // The faces of line's bytes (the line after the last one asked for), or null; valid until
    // the next call.
    const uint8_t* next(const LINE* line);
    // Whether the state after the lines so far is the one cached before the last change, so that
    // the lines below keep their faces.
    bool settled() const;

private:
    BUFFER* buffer_;
    const Syntax* syntax_ = nullptr;  // null when the lines are plain
    HIGHLIGHT* h_ = nullptr;
    long number_ = 0;
    int state_ = 0;
    bool settled_ = true;
};

}  // namespace ko
