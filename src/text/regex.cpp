#include "text/regex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/result.h"
#include "base/utf8.h"
#include "text/char_class.h"

namespace ko {

namespace {

constexpr uint8_t operand_size[] = {
#define KO_RE_OPERAND(name, number, operand) operand,
    KO_RE_OPCODES(KO_RE_OPERAND)
#undef KO_RE_OPERAND
};

constexpr uint8_t opcode_numbers[] = {
#define KO_RE_NUMBER(name, number, operand) number,
    KO_RE_OPCODES(KO_RE_NUMBER)
#undef KO_RE_NUMBER
};

constexpr bool numbered_in_list_order() {
    for (size_t i = 0; i < std::size(opcode_numbers); ++i) {
        if (opcode_numbers[i] != i) return false;
    }
    return true;
}
static_assert(numbered_in_list_order(), "operand_size is indexed by opcode number");

constexpr int OPCODE_COUNT = static_cast<int>(std::size(operand_size));

// Each closure takes at least three bytes (OP_REPEAT, an item, OP_END), which bounds how many
// can be open at once during a trial.
constexpr int MAX_CLOSURES = RE_PROGRAM_SIZE / 3 + 1;

const char* const PATTERN_TOO_LONG = "Pattern too long";

// The result of a match that failed on an impossible program or was interrupted.
constexpr int16_t RE_FAILED = 2;

bool is_single_character(uint8_t op) {
    switch (static_cast<ReOpcode>(op)) {
        case OP_CHAR:
        case OP_ANY:
        case OP_SET:
        case OP_NOT_SET:
        case OP_SPACE:
        case OP_ALPHA:
        case OP_DIGIT:
        case OP_ALNUM:
        case OP_WORDCHAR:
        case OP_NONWORD:
        case OP_CODE:
        case OP_WIDE_SET:
        case OP_NOT_WIDE_SET: return true;
        case OP_END:
        case OP_LINE_START:
        case OP_LINE_END:
        case OP_GROUP_START:
        case OP_GROUP_END:
        case OP_WORD_START:
        case OP_WORD_END:
        case OP_BACKREF:
        case OP_REPEAT: return false;
    }
    return false;
}

bool in_set(const uint8_t* set, uint8_t c) {
    c &= 0x7F;
    return set[c / 8] & (1 << (c % 8));
}

bool is_word(uint8_t c) { return char_class(c) & CC_WORD; }

// The single-character item at pc matches c.
bool matches_one(const uint8_t* program, int pc, uint8_t c) {
    switch (static_cast<ReOpcode>(program[pc])) {
        case OP_CHAR: return fold(c) == fold(program[pc + 1]);
        case OP_ANY: return true;
        case OP_SET: return in_set(&program[pc + 1], c);
        case OP_NOT_SET: return !in_set(&program[pc + 1], c);
        case OP_SPACE: return char_class(c) & CC_SPACE;
        case OP_ALPHA: return char_class(c) & (CC_UPPER | CC_LOWER);
        case OP_DIGIT: return char_class(c) & CC_DIGIT;
        case OP_ALNUM: return char_class(c) & (CC_UPPER | CC_LOWER | CC_DIGIT);
        case OP_WORDCHAR: return is_word(c);
        case OP_NONWORD: return !is_word(c);
        case OP_CODE: return false;
        case OP_WIDE_SET: return in_set(&program[pc + 1], c);
        case OP_NOT_WIDE_SET: return !in_set(&program[pc + 1], c);
        case OP_END:
        case OP_LINE_START:
        case OP_LINE_END:
        case OP_GROUP_START:
        case OP_GROUP_END:
        case OP_WORD_START:
        case OP_WORD_END:
        case OP_BACKREF:
        case OP_REPEAT: return false;
    }
    return false;
}

// ---- Characters in UTF-8

int read_code(const uint8_t* p) { return p[0] << 16 | p[1] << 8 | p[2]; }

// Whether code is on the member list of the wide set whose operand begins at operand.
bool listed(const uint8_t* program, int operand, uint32_t code) {
    const int at = program[operand + RE_SET_BYTES] << 8 | program[operand + RE_SET_BYTES + 1];
    if (at >= RE_PROGRAM_SIZE) return false;
    const int count = program[at];
    if (at + 1 + 6 * count > RE_PROGRAM_SIZE) return false;
    for (const uint8_t* range = program + at + 1; range < program + at + 1 + 6 * count;
         range += 6) {
        if (code >= static_cast<uint32_t>(read_code(range)) &&
            code <= static_cast<uint32_t>(read_code(range + 3)))
            return true;
    }
    return false;
}

// The single-character item at pc matches c, a character beyond ASCII (a valid sequence or an
// invalid byte, whose code is the byte).
bool matches_wide(const uint8_t* program, int pc, const Utf8Char& c) {
    const bool letter = c.valid && code_point_is_letter(c.code);
    const uint32_t member = c.valid ? c.code : RE_INVALID_BYTE + c.code;
    switch (static_cast<ReOpcode>(program[pc])) {
        case OP_CHAR: return !c.valid && c.code == program[pc + 1];
        case OP_CODE: return c.valid && fold_code(c.code) == fold_code(read_code(&program[pc + 1]));
        case OP_ANY:
        case OP_NOT_SET: return true;
        case OP_SET:
        case OP_SPACE:
        case OP_DIGIT: return false;
        case OP_WIDE_SET: return listed(program, pc + 1, member);
        case OP_NOT_WIDE_SET: return !listed(program, pc + 1, member);
        case OP_ALPHA:
        case OP_ALNUM:
        case OP_WORDCHAR: return letter;
        case OP_NONWORD: return !letter;
        case OP_END:
        case OP_LINE_START:
        case OP_LINE_END:
        case OP_GROUP_START:
        case OP_GROUP_END:
        case OP_WORD_START:
        case OP_WORD_END:
        case OP_BACKREF:
        case OP_REPEAT: return false;
    }
    return false;
}

// In UTF-8, whether the item at pc may take a character that begins with byte b beyond ASCII:
// b as an invalid byte, or a sequence it leads.
bool may_take_lead(const uint8_t* program, int pc, uint8_t b) {
    if (matches_wide(program, pc, Utf8Char{b, 1, false})) return true;
    if (b < 0xC2 || b > 0xF4) return false;
    switch (static_cast<ReOpcode>(program[pc])) {
        case OP_CODE: {
            const uint32_t code = read_code(&program[pc + 1]);
            return b == utf8_lead_byte(code_point_upper(code)) ||
                   b == utf8_lead_byte(code_point_lower(code));
        }
        case OP_WIDE_SET: {
            const int at = program[pc + 1 + RE_SET_BYTES] << 8 | program[pc + 2 + RE_SET_BYTES];
            if (at >= RE_PROGRAM_SIZE) return false;
            const int count = std::min<int>(program[at], (RE_PROGRAM_SIZE - at - 1) / 6);
            for (const uint8_t* range = program + at + 1; range < program + at + 1 + 6 * count;
                 range += 6) {
                const uint32_t low = std::max(read_code(range), 0x80);
                const uint32_t high = std::min(read_code(range + 3), 0x10FFFF);
                if (low <= high && b >= utf8_lead_byte(low) && b <= utf8_lead_byte(high))
                    return true;
            }
            return false;
        }
        case OP_CHAR:
        case OP_SET:
        case OP_SPACE:
        case OP_DIGIT: return false;
        default: return true;  // the sets and classes that take letters or anything
    }
}

int wide_char_length(const uint8_t* text, int length, int pos) {
    return utf8_decode(text + pos, length - pos).length;
}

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
Span char_holding(const uint8_t* text, int length, int low, int pos) {
    int start = pos;
    while (start > low && start > pos - 3 && is_continuation_byte(text[start])) --start;
    if (!is_continuation_byte(text[start])) {
        const int end = start + utf8_decode(text + start, length - start).length;
        if (end > pos) return {start, end};
    }
    return {pos, pos + 1};
}

// Where the character that ends at pos > low begins.
inline int previous_char(bool utf8, const uint8_t* text, int length, int low, int pos) {
    if (!utf8 || text[pos - 1] < 0x80) return pos - 1;
    return char_holding(text, length, low, pos - 1).start;
}

// The bytes the single-character item at pc takes at pos < length, or 0.
int taken_at(const uint8_t* program, int pc, bool utf8, const uint8_t* text, int length, int pos) {
    const uint8_t b = text[pos];
    if (b < 0x80 || !utf8) return matches_one(program, pc, b) ? 1 : 0;
    const Utf8Char c = utf8_decode(text + pos, length - pos);
    return matches_wide(program, pc, c) ? c.length : 0;
}

bool wide_word_char(const uint8_t* text, int length, int pos) {
    const Utf8Char c = utf8_decode(text + pos, length - pos);
    return c.valid && code_point_is_letter(c.code);
}

inline bool word_char_at(bool utf8, const uint8_t* text, int length, int pos) {
    if (text[pos] < 0x80 || !utf8) return is_word(text[pos]);
    return wide_word_char(text, length, pos);
}

bool word_char_before(bool utf8, const uint8_t* text, int length, int pos) {
    return word_char_at(utf8, text, length, previous_char(utf8, text, length, 0, pos));
}

// With no character before the subject, a word starts at its first position as at a line start.
bool word_starts(bool utf8, const uint8_t* text, int length, int line_start, int pos) {
    if (pos == length || !word_char_at(utf8, text, length, pos)) return false;
    return pos == line_start || pos == 0 || !word_char_before(utf8, text, length, pos);
}

bool word_ends(bool utf8, const uint8_t* text, int length, int line_start, int pos) {
    if (pos == line_start || pos == 0 || !word_char_before(utf8, text, length, pos)) return false;
    return pos == length || !word_char_at(utf8, text, length, pos);
}

// ---- Compiling

struct Compiler {
    const uint8_t* pattern;
    bool utf8 = text_encoding.utf8;
    std::array<uint8_t, RE_PROGRAM_SIZE> program{};
    int size = 0;
    int tail = RE_PROGRAM_SIZE;  // where the wide sets' member lists begin
    int previous = -1;           // where the previous item begins
    std::array<uint8_t, RE_SET_BYTES> set{};
    std::vector<std::array<uint32_t, 2>> wide_members{};  // of the set being compiled
    std::array<int, RE_MAX_OPEN_GROUPS> open_groups{};
    int open_count = 0;
    int next_group = 1;

    // Room for n more bytes and the final OP_END.
    bool fits(int n) const { return size + n < tail; }

    const char* item(std::initializer_list<uint8_t> bytes) {
        if (!fits(static_cast<int>(bytes.size()))) return PATTERN_TOO_LONG;
        previous = size;
        for (uint8_t b : bytes) program[size++] = b;
        return nullptr;
    }

    const char* closure(bool at_least_one) {
        if (previous < 0) return "Empty closure";
        switch (program[previous]) {
            case OP_REPEAT: return nullptr;  // a** is a*, a+* is a+
            case OP_LINE_START:
            case OP_LINE_END:
            case OP_GROUP_START:
            case OP_GROUP_END:
            case OP_WORD_START:
            case OP_WORD_END:
            case OP_BACKREF: return "Illegal closure";
            default: break;
        }
        int length = size - previous;
        if (at_least_one) {
            if (!fits(length + 2)) return PATTERN_TOO_LONG;
            std::memcpy(&program[size], &program[previous], length);
            previous = size;
            size += length;
        } else if (!fits(2)) {
            return PATTERN_TOO_LONG;
        }
        std::memmove(&program[previous + 1], &program[previous], length);
        program[previous] = OP_REPEAT;
        size += 1;
        program[size++] = OP_END;
        return nullptr;
    }

    void add_to_set(int c) {
        c &= 0x7F;
        set[c / 8] |= 1 << (c % 8);
    }

    // The members from low to high; in UTF-8 those beyond ASCII go on the member list.
    void add_range(int64_t low, int64_t high) {
        if (utf8 && high >= 0x80) {
            const auto first = static_cast<uint32_t>(std::max<int64_t>(low, 0x80));
            const auto last = static_cast<uint32_t>(high);
            // A range that goes on from the one before ("[é-ê]") extends it.
            if (!wide_members.empty() && wide_members.back()[1] + 1 == first)
                wide_members.back()[1] = std::max(wide_members.back()[1], last);
            else if (first <= last)
                wide_members.push_back({first, last});
            high = 0x7F;
        }
        for (int64_t r = low; r <= high; ++r) add_to_set(static_cast<int>(r));
    }

    // The set member at pattern[i], which i moves past: a byte, or in UTF-8 a code point or an
    // invalid byte's member code.
    int64_t member(int& i) const {
        const uint8_t c = pattern[i];
        if (!utf8 || c < 0x80) {
            ++i;
            return c;
        }
        const Utf8Char decoded = utf8_decode_string(pattern + i);
        i += decoded.length;
        return decoded.valid ? decoded.code : RE_INVALID_BYTE + c;
    }

    // A set from just after its '['; i ends after the closing ']'.
    const char* set_item(int& i) {
        set.fill(0);
        wide_members.clear();
        bool negated = false;
        if (pattern[i] == '^') {
            negated = true;
            ++i;
        }
        int64_t last = -1;
        for (const char first : {'-', ']'}) {
            if (pattern[i] == first) {
                last = member(i);
                add_range(last, last);
            }
        }
        while (pattern[i] != ']') {
            if (pattern[i] == 0) return "Missing ]";
            const int64_t c = member(i);
            if (c == '-' && last >= 0 && pattern[i] != ']' && pattern[i] != 0) {
                const int64_t to = member(i);
                add_range(last + 1, to);
                last = to;
            } else {
                add_range(c, c);
                last = c;
            }
        }
        ++i;
        if (wide_members.empty()) {
            if (!fits(1 + RE_SET_BYTES)) return PATTERN_TOO_LONG;
            previous = size;
            program[size++] = negated ? OP_NOT_SET : OP_SET;
            std::memcpy(&program[size], set.data(), RE_SET_BYTES);
            size += RE_SET_BYTES;
            return nullptr;
        }
        const int list_size = 1 + 6 * static_cast<int>(wide_members.size());
        if (wide_members.size() > 255 || !fits(3 + RE_SET_BYTES + list_size))
            return PATTERN_TOO_LONG;
        tail -= list_size;
        program[tail] = static_cast<uint8_t>(wide_members.size());
        uint8_t* out = &program[tail + 1];
        for (const auto& range : wide_members) {
            for (const uint32_t code : range) {
                *out++ = static_cast<uint8_t>(code >> 16);
                *out++ = static_cast<uint8_t>(code >> 8);
                *out++ = static_cast<uint8_t>(code);
            }
        }
        previous = size;
        program[size++] = negated ? OP_NOT_WIDE_SET : OP_WIDE_SET;
        std::memcpy(&program[size], set.data(), RE_SET_BYTES);
        size += RE_SET_BYTES;
        program[size++] = static_cast<uint8_t>(tail >> 8);
        program[size++] = static_cast<uint8_t>(tail);
        return nullptr;
    }

    // The character c, which pattern[i - 1] begins; i moves past it. In UTF-8 a multi-byte
    // character is one item.
    const char* literal(uint8_t c, int& i) {
        if (utf8 && c >= 0x80) {
            const Utf8Char decoded = utf8_decode_string(pattern + i - 1);
            if (decoded.valid) {
                i += decoded.length - 1;
                return item({OP_CODE, static_cast<uint8_t>(decoded.code >> 16),
                             static_cast<uint8_t>(decoded.code >> 8),
                             static_cast<uint8_t>(decoded.code)});
            }
        }
        return item({OP_CHAR, c});
    }

    bool is_open(int group) const {
        for (int k = 0; k < open_count; ++k) {
            if (open_groups[k] == group) return true;
        }
        return false;
    }

    bool previous_is(uint8_t op) const { return previous >= 0 && program[previous] == op; }

    // The character after a '\', at pattern[i], which i moves past.
    const char* escape(int& i) {
        const uint8_t c = pattern[i++];
        switch (c) {
            case '(': {
                if (next_group > RE_MAX_OPEN_GROUPS) return "Too many \\(\\) pairs";
                const char* error = item({OP_GROUP_START, static_cast<uint8_t>(next_group)});
                if (!error) open_groups[open_count++] = next_group++;
                return error;
            }
            case ')': {
                if (previous_is(OP_GROUP_START)) return "Null pattern inside \\(\\)";
                if (open_count == 0) return "Unmatched \\)";
                const char* error =
                    item({OP_GROUP_END, static_cast<uint8_t>(open_groups[open_count - 1])});
                if (!error) --open_count;
                return error;
            }
            case '<': return item({OP_WORD_START});
            case '>':
                if (previous_is(OP_WORD_START)) return "Null pattern inside \\<\\>";
                return item({OP_WORD_END});
            case ' ': return item({OP_SPACE});
            case 'a': return item({OP_ALPHA});
            case 'd': return item({OP_DIGIT});
            case 'n': return item({OP_ALNUM});
            case 'w': return item({OP_WORDCHAR});
            case 'W': return item({OP_NONWORD});
            default: break;
        }
        if (c >= '1' && c <= '9') {
            int group = c - '0';
            if (group >= next_group) return "Undetermined reference";
            if (is_open(group)) return "Cyclical reference";
            return item({OP_BACKREF, static_cast<uint8_t>(group)});
        }
        return literal(c, i);
    }

    const char* compile() {
        for (int i = 0; pattern[i];) {
            uint8_t c = pattern[i++];
            const char* error;
            switch (c) {
                case '.': error = item({OP_ANY}); break;
                case '^': error = i == 1 ? item({OP_LINE_START}) : item({OP_CHAR, c}); break;
                case '$': error = pattern[i] == 0 ? item({OP_LINE_END}) : item({OP_CHAR, c}); break;
                case '[': error = set_item(i); break;
                case '*':
                case '+': error = closure(c == '+'); break;
                case '\\':
                    // A final backslash stands for itself.
                    error = pattern[i] == 0 ? item({OP_CHAR, c}) : escape(i);
                    break;
                default: error = literal(c, i); break;
            }
            if (error) return error;
        }
        if (open_count > 0) return "Unmatched \\(";
        program[size] = OP_END;
        return nullptr;
    }
};

// ---- Matching

enum class Step { NEXT, DONE, FAIL, BAD };

// Walks the program from one start position. Closures are taken greedily and remembered on a
// fixed stack, so that giving characters back needs no recursion whatever the subject's length.
class Matcher {
public:
    Matcher(const ReProgram& program, bool utf8, ReMatch& match, const uint8_t* text, int length,
            ReInterrupt interrupted)
        : program_(program),
          utf8_(utf8),
          match_(match),
          text_(text),
          length_(length),
          interrupted_(interrupted) {}

    // The end of the match of the program from pc at pos, or -1.
    int trial(int pc, int pos) {
        retry_count_ = 0;
        for (;;) {
            switch (step(pc, pos)) {
                case Step::NEXT: continue;
                case Step::DONE: return pos;
                case Step::BAD: return -1;
                case Step::FAIL: break;
            }
            while (retry_count_ > 0 && exhausted(retries_[retry_count_ - 1])) --retry_count_;
            if (retry_count_ == 0) return -1;
            Retry& retry = retries_[retry_count_ - 1];
            pc = retry.pc;
            pos = retry.pos = previous_char(utf8_, text_, length_, retry.low, retry.pos);
            if (interrupted()) return -1;
        }
    }

    // Counts one step; true once the match has been stopped.
    bool interrupted() {
        if (!stopped_ && interrupted_) stopped_ = interrupted_(1);
        return stopped_;
    }

    bool stopped() const { return stopped_; }

private:
    struct Retry {
        int pc;   // the rest of the program after the closure
        int low;  // the position with no repetitions
        int pos;  // the position being tried
    };

    static bool exhausted(const Retry& retry) { return retry.pos == retry.low; }

    // The bytes the single-character item at pc takes at pos, or 0.
    int taken(int pc, int pos) const {
        return pos == length_ ? 0 : taken_at(program_.data(), pc, utf8_, text_, length_, pos);
    }

    Step bad_dfa(const char* message) {
        match_.failure = message;
        match_.error = RE_FAILED;
        return Step::BAD;
    }

    // The whole opcode and its operand lie inside the program area.
    bool complete(int pc) const {
        if (pc >= RE_PROGRAM_SIZE) return false;
        uint8_t op = program_[pc];
        return op < OPCODE_COUNT && pc + 1 + operand_size[op] <= RE_PROGRAM_SIZE;
    }

    // Matches the item at pc at pos, moving both past it.
    Step step(int& pc, int& pos) {
        if (!complete(pc)) return bad_dfa("re_exec: bad dfa.");
        const uint8_t* program = program_.data();
        uint8_t op = program[pc];
        int next = pc + 1 + operand_size[op];
        switch (static_cast<ReOpcode>(op)) {
            case OP_END: return Step::DONE;
            case OP_CHAR:
            case OP_ANY:
            case OP_SET:
            case OP_NOT_SET:
            case OP_SPACE:
            case OP_ALPHA:
            case OP_DIGIT:
            case OP_ALNUM:
            case OP_WORDCHAR:
            case OP_NONWORD:
            case OP_CODE:
            case OP_WIDE_SET:
            case OP_NOT_WIDE_SET: {
                const int bytes = taken(pc, pos);
                if (bytes == 0) return Step::FAIL;
                pos += bytes;
                pc = next;
                return Step::NEXT;
            }
            case OP_LINE_END:
                if (pos != length_) return Step::FAIL;
                pc = next;
                return Step::NEXT;
            case OP_GROUP_START:
            case OP_GROUP_END: {
                int group = program[pc + 1];
                if (group == 0 || group >= RE_GROUPS) break;
                (op == OP_GROUP_START ? match_.group_start : match_.group_end)[group] = pos;
                pc = next;
                return Step::NEXT;
            }
            case OP_WORD_START:
            case OP_WORD_END: {
                const bool holds = op == OP_WORD_START
                                       ? word_starts(utf8_, text_, length_, match_.line_start, pos)
                                       : word_ends(utf8_, text_, length_, match_.line_start, pos);
                if (!holds) return Step::FAIL;
                pc = next;
                return Step::NEXT;
            }
            case OP_BACKREF: {
                int group = program[pc + 1];
                if (group == 0 || group >= RE_GROUPS) break;
                int start = match_.group_start[group];
                int end = match_.group_end[group];
                if (start < 0 || end < start) return Step::FAIL;
                int length = end - start;
                if (length > length_ - pos) return Step::FAIL;
                if (std::memcmp(text_ + start, text_ + pos, length) != 0) return Step::FAIL;
                pos += length;
                pc = next;
                return Step::NEXT;
            }
            case OP_REPEAT: return closure(pc, pos);
            case OP_LINE_START: break;
        }
        return bad_dfa("re_exec: bad dfa.");
    }

    // Takes every repetition there is and remembers how far it may give them back.
    Step closure(int& pc, int& pos) {
        int item = pc + 1;
        if (!complete(item) || !is_single_character(program_[item]))
            return bad_dfa("closure: bad dfa.");
        int after = item + 1 + operand_size[program_[item]];
        if (after >= RE_PROGRAM_SIZE || program_[after] != OP_END || retry_count_ == MAX_CLOSURES)
            return bad_dfa("closure: bad dfa.");
        int end = pos;
        for (int bytes; (bytes = taken(item, end)) > 0;) end += bytes;
        retries_[retry_count_++] = {after + 1, pos, end};
        pc = after + 1;
        pos = end;
        return Step::NEXT;
    }

    const ReProgram& program_;
    bool utf8_;
    ReMatch& match_;
    const uint8_t* text_;
    int length_;
    ReInterrupt interrupted_;
    std::array<Retry, MAX_CLOSURES> retries_;
    int retry_count_ = 0;
    bool stopped_ = false;
};

// ---- Planning

bool is_zero_width(uint8_t op) {
    return op == OP_GROUP_START || op == OP_GROUP_END || op == OP_WORD_START || op == OP_WORD_END ||
           op == OP_LINE_END;
}

enum class Shape { LINEAR, BACKREFS, MALFORMED };

// Decodes the items of the program after an optional OP_LINE_START into plan.items.
Shape decode_items(RePlan& plan) {
    const uint8_t* program = plan.program.data();
    Shape shape = Shape::LINEAR;
    int groups = 0;
    for (int pc = plan.anchored ? 1 : 0;;) {
        if (pc >= RE_PROGRAM_SIZE) return Shape::MALFORMED;
        const uint8_t op = program[pc];
        if (op >= OPCODE_COUNT || pc + 1 + operand_size[op] > RE_PROGRAM_SIZE)
            return Shape::MALFORMED;
        if (op == OP_END) {
            plan.slots = 1 + 2 * groups;
            return shape;
        }
        ReItem item{op, false, 0, 0, static_cast<uint16_t>(pc)};
        int item_pc = pc;  // the opcode matched: the repeated one in a closure
        int next = pc + 1 + operand_size[op];
        if (op == OP_REPEAT) {
            item_pc = pc + 1;
            const uint8_t repeated = program[item_pc];
            if (!is_single_character(repeated)) return Shape::MALFORMED;
            next = item_pc + 1 + operand_size[repeated];
            if (next >= RE_PROGRAM_SIZE || program[next] != OP_END) return Shape::MALFORMED;
            ++next;
            item = {repeated, true, 0, 0, static_cast<uint16_t>(item_pc)};
        } else if (op == OP_GROUP_START || op == OP_GROUP_END || op == OP_BACKREF) {
            const int group = program[pc + 1];
            if (group == 0 || group >= RE_GROUPS) return Shape::MALFORMED;
            if (op == OP_BACKREF) shape = Shape::BACKREFS;
            groups = std::max(groups, group);
        } else if (op == OP_LINE_START) {
            return Shape::MALFORMED;
        }
        if (operand_size[item.op] == 1) item.operand = program[item_pc + 1];
        if (is_single_character(item.op)) {
            item.bytes = static_cast<uint16_t>(plan.item_bytes_count++);
            auto& bits = plan.item_bytes[item.bytes];
            bits.fill(0);
            for (int c = 0; c < 256; ++c) {
                const auto b = static_cast<uint8_t>(c);
                if (plan.utf8 && b >= 0x80 ? may_take_lead(program, item_pc, b)
                                           : matches_one(program, item_pc, b))
                    bits[c / 64] |= uint64_t{1} << (c % 64);
            }
        }
        plan.items[plan.item_count++] = item;
        pc = next;
    }
}

bool item_takes(const RePlan& plan, const ReItem& item, uint8_t c) {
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
ReByteRanges byte_ranges(const std::array<bool, 256>& set) {
    ReByteRanges ranges;
    for (int c = 0; c < 256; ++c) {
        if (!set[c] || (c > 0 && set[c - 1])) continue;
        if (ranges.count == 3) return {};
        int high = c;
        while (high < 255 && set[high + 1]) ++high;
        ranges.low[ranges.count] = static_cast<uint8_t>(c);
        ranges.high[ranges.count++] = static_cast<uint8_t>(high);
    }
    return ranges;
}

#if defined(__SSE2__)
// The ranges made ready to test sixteen bytes at a time.
class RangeTest {
public:
    explicit RangeTest(const ReByteRanges& ranges) : count_(ranges.count) {
        for (int i = 0; i < count_; ++i) {
            low_[i] = _mm_set1_epi8(static_cast<char>(ranges.low[i]));
            span_[i] = _mm_set1_epi8(static_cast<char>(ranges.high[i] - ranges.low[i]));
        }
    }

    // The bits of the 16 bytes at p that lie in the ranges.
    unsigned hits(const uint8_t* p) const {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_setzero_si128();
        for (int i = 0; i < count_; ++i) {
            const __m128i above = _mm_sub_epi8(bytes, low_[i]);
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_min_epu8(above, span_[i]), above));
        }
        return static_cast<unsigned>(_mm_movemask_epi8(hits));
    }

private:
    int count_;
    __m128i low_[3]{};
    __m128i span_[3]{};
};
#endif

// The first position in [pos, to) whose byte is in set (as ranges too), or to.
int find_byte_in(const std::array<bool, 256>& set, const ReByteRanges& ranges, const uint8_t* text,
                 int pos, int to) {
#if defined(__SSE2__)
    if (ranges.count > 0 && to - pos >= 16) {
        const RangeTest test(ranges);
        for (; to - pos >= 16; pos += 16) {
            if (const unsigned hits = test.hits(text + pos)) return pos + std::countr_zero(hits);
        }
    }
#endif
    while (pos < to && !set[text[pos]]) ++pos;
    return pos;
}

// The greatest position in [low, pos] that is low or follows a byte in set.
int find_byte_after(const std::array<bool, 256>& set, const ReByteRanges& ranges,
                    const uint8_t* text, int low, int pos) {
#if defined(__SSE2__)
    if (ranges.count > 0 && pos - low >= 16) {
        const RangeTest test(ranges);
        for (; pos - low >= 16; pos -= 16) {
            if (const unsigned hits = test.hits(text + pos - 16))
                return pos - 16 + (32 - std::countl_zero(hits));
        }
    }
#endif
    while (pos > low && !set[text[pos - 1]]) --pos;
    return pos;
}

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

// The bytes a match can begin with: those of the closures up to the first item that must be
// matched, and that item's. A match that can be empty, or begin with a back-reference, can
// begin anywhere.
void find_first_bytes(RePlan& plan) {
    plan.first_bytes.fill(false);
    plan.first_ranges = {};
    plan.any_first = true;
    for (int j = 0; j < plan.item_count; ++j) {
        const ReItem& item = plan.items[j];
        if (item.op == OP_BACKREF) return;
        if (!is_single_character(item.op)) continue;
        for (int c = 0; c < 256; ++c) {
            if (item_takes(plan, item, static_cast<uint8_t>(c))) plan.first_bytes[c] = true;
        }
        if (!item.closure) {
            plan.any_first = false;
            plan.first_ranges = byte_ranges(plan.first_bytes);
            return;
        }
    }
}

void make_bits(RePlan& plan) {
    plan.bits = plan.item_count < 64;
    if (!plan.bits) return;
    plan.takes.fill(0);
    plan.closures = plan.group_items = 0;
    plan.word_start_items = plan.word_end_items = plan.line_end_items = 0;
    for (int j = 0; j < plan.item_count; ++j) {
        const ReItem& item = plan.items[j];
        const uint64_t bit = uint64_t{1} << j;
        switch (static_cast<ReOpcode>(item.op)) {
            case OP_GROUP_START:
            case OP_GROUP_END: plan.group_items |= bit; break;
            case OP_WORD_START: plan.word_start_items |= bit; break;
            case OP_WORD_END: plan.word_end_items |= bit; break;
            case OP_LINE_END: plan.line_end_items |= bit; break;
            case OP_CHAR:
            case OP_ANY:
            case OP_SET:
            case OP_NOT_SET:
            case OP_SPACE:
            case OP_ALPHA:
            case OP_DIGIT:
            case OP_ALNUM:
            case OP_WORDCHAR:
            case OP_NONWORD:
            case OP_CODE:
            case OP_WIDE_SET:
            case OP_NOT_WIDE_SET:
                if (item.closure) plan.closures |= bit;
                for (int c = 0; c < 256; ++c) {
                    if (item_takes(plan, item, static_cast<uint8_t>(c))) plan.takes[c] |= bit;
                }
                break;
            case OP_END:
            case OP_LINE_START:
            case OP_BACKREF:
            case OP_REPEAT: break;  // never in a linear plan
        }
    }
}

// The items passed without taking a character at pos.
uint64_t passable(const RePlan& plan, const uint8_t* text, int length, int line_start, int pos) {
    uint64_t items = plan.closures | plan.group_items;
    if (plan.word_start_items && word_starts(plan.utf8, text, length, line_start, pos))
        items |= plan.word_start_items;
    if (plan.word_end_items && word_ends(plan.utf8, text, length, line_start, pos))
        items |= plan.word_end_items;
    if (pos == length) items |= plan.line_end_items;
    return items;
}

// The single-character items that take the character at pos < length.
uint64_t wide_char_takes(const RePlan& plan, const uint8_t* text, int length, int pos) {
    const Utf8Char c = utf8_decode(text + pos, length - pos);
    uint64_t items = 0;
    for (uint64_t maybe = plan.takes[text[pos]]; maybe; maybe &= maybe - 1) {
        const int j = std::countr_zero(maybe);
        if (matches_wide(plan.program.data(), plan.items[j].pc, c)) items |= uint64_t{1} << j;
    }
    return items;
}

inline uint64_t char_takes(bool utf8, const RePlan& plan, const uint8_t* text, int length,
                           int pos) {
    const uint8_t b = text[pos];
    return b < 0x80 || !utf8 ? plan.takes[b] : wide_char_takes(plan, text, length, pos);
}

// The bit passes look at the interruption every 1024 bytes: stepping a byte at a time, at each
// multiple of 1024; a character at a time, when one lies in (low, high].
bool passes_check(int low, int high) { return (high >> 10) != (low >> 10); }

// Whether a plan with bits can match from first (or, scanning, from a later start): the items
// reached by some path, without captures or order, a word's shift and mask per position.
template <bool Utf8>
bool may_match_in(const RePlan& plan, const uint8_t* text, int length, int line_start, int first,
                  bool scan, ReInterrupt interrupted, bool& stopped) {
    const uint64_t end = uint64_t{1} << plan.item_count;
    uint64_t reached = 0;
    // step: the length of the character before pos, then of the one at pos.
    for (int pos = first, step = 1;; pos += step) {
        if (scan ? pos < length : pos == first) {
            if (reached == 0 && scan) {
                pos = next_start(Utf8, plan, text, length, pos);
                if (pos == length) return false;
            }
            if (!scan || plan.any_first || plan.first_bytes[text[pos]]) reached |= 1;
        }
        if (reached == 0) {
            if (scan && pos < length) {
                step = char_length(Utf8, text, length, pos);
                continue;
            }
            return false;
        }
        if ((Utf8 ? passes_check(pos - step, pos) : (pos & 1023) == 0) && interrupted &&
            interrupted(1024)) {
            stopped = true;
            return false;
        }
        const uint64_t pass = passable(plan, text, length, line_start, pos);
        for (uint64_t more; (more = reached | ((reached & pass) << 1)) != reached;) reached = more;
        if (reached & end) return true;
        if (pos == length) return false;
        const uint64_t taking = reached & char_takes(Utf8, plan, text, length, pos);
        reached = ((taking & ~plan.closures) << 1) | (taking & plan.closures);
        step = char_length(Utf8, text, length, pos);
    }
}

bool may_match(const RePlan& plan, const uint8_t* text, int length, int line_start, int first,
               bool scan, ReInterrupt interrupted, bool& stopped) {
    return plan.utf8 ? may_match_in<true>(plan, text, length, line_start, first, scan, interrupted,
                                          stopped)
                     : may_match_in<false>(plan, text, length, line_start, first, scan, interrupted,
                                           stopped);
}

// How often a byte turns up in text, by rank from the most common; bytes not listed are rarer
// than every listed one.
constexpr char COMMON_BYTES[] =
    " etaoinsrhldcumfpgwybvkxjqzETAOINSRHLDCUMFPGWYBVKXJQZ0123456789.,-'\"_/:;()=\t*#<>";

constexpr std::array<uint8_t, 256> byte_ranks() {
    std::array<uint8_t, 256> ranks{};
    for (int i = 0; COMMON_BYTES[i]; ++i)
        ranks[static_cast<uint8_t>(COMMON_BYTES[i])] = static_cast<uint8_t>(255 - i);
    return ranks;
}
constexpr std::array<uint8_t, 256> BYTE_RANKS = byte_ranks();

// How common c is in a search: under folding, the commoner of the bytes that fold alike.
int commonness(uint8_t c) {
    int rank = BYTE_RANKS[c];
    for (uint8_t other : {static_cast<uint8_t>(c | 0x20), static_cast<uint8_t>(c & ~0x20)}) {
        if (fold(other) == fold(c)) rank = std::max(rank, static_cast<int>(BYTE_RANKS[other]));
    }
    return rank;
}

// A character of a literal run: in UTF-8 an invalid byte is left out, since it could be found
// inside a sequence.
bool is_literal_byte(const RePlan& plan, const ReItem& item) {
    return item.op == OP_CHAR && !item.closure && (!plan.utf8 || item.operand < 0x80);
}

// Chooses what a text must hold to be matched: the run of plain characters (zero-width items may
// lie between them) or the set item that every match takes, whichever's commonest byte is
// rarest (the longer run on a tie). A single character or a set that begins every match is left
// to the first-byte scan.
void find_filter(RePlan& plan) {
    plan.literal_length = 0;
    plan.literal_leads = false;
    plan.required_set = -1;
    int best_rank = 256;
    bool consumed_before = false;  // an item that takes characters lies before this one
    for (int j = 0; j < plan.item_count;) {
        const ReItem& item = plan.items[j];
        if (!is_literal_byte(plan, item)) {
            if (is_single_character(item.op) && !item.closure && item.op != OP_ANY &&
                consumed_before) {
                int rank = -1;  // a set of no bytes: no text holds it
                for (int c = 0; c < 256; ++c) {
                    if (item_takes(plan, item, static_cast<uint8_t>(c)))
                        rank = std::max(rank, commonness(static_cast<uint8_t>(c)));
                }
                if (rank < best_rank) {
                    best_rank = rank;
                    plan.required_set = item.bytes;
                    plan.literal_length = 0;
                }
            }
            if (!is_zero_width(item.op)) consumed_before = true;
            ++j;
            continue;
        }
        const bool leads = !consumed_before;
        std::array<uint8_t, RE_MAX_LITERAL> run{};
        int length = 0;
        int key = 0;
        int rank = 256;
        for (; j < plan.item_count; ++j) {
            const ReItem& part = plan.items[j];
            if (is_literal_byte(plan, part)) {
                if (length == RE_MAX_LITERAL) continue;
                const uint8_t c = part.operand;
                run[length] = c;
                if (commonness(c) < rank) {
                    rank = commonness(c);
                    key = length;
                }
                ++length;
            } else if (!is_zero_width(part.op)) {
                break;
            }
        }
        consumed_before = true;
        if (leads && length == 1) continue;
        if (rank < best_rank || (rank == best_rank && length > plan.literal_length)) {
            best_rank = rank;
            plan.literal = run;
            plan.literal_length = length;
            plan.literal_key = key;
            plan.literal_leads = leads;
            plan.required_set = -1;
        }
    }
}

// Where the first occurrence of the plan's literal begins in [from, to), or -1.
int find_literal(const RePlan& plan, const uint8_t* text, int from, int to) {
    const int length = plan.literal_length;
    const int key = plan.literal_key;
    if (to - from < length) return -1;
    const FoldScan scan(plan.literal[key]);
    const uint8_t* end = text + to - (length - 1 - key);
    for (const uint8_t* p = text + from + key; (p = scan.find(p, end)) != end; ++p) {
        const uint8_t* at = p - key;
        int i = 0;
        while (i < length && fold(at[i]) == fold(plan.literal[i])) ++i;
        if (i == length) return static_cast<int>(at - text);
    }
    return -1;
}

// Some byte of text[from, to) is in the required set.
bool holds_required_set(const RePlan& plan, const uint8_t* text, int from, int to) {
    const auto& bits = plan.item_bytes[plan.required_set];
    for (int i = from; i < to; ++i) {
        if ((bits[text[i] / 64] >> (text[i] % 64)) & 1) return true;
    }
    return false;
}

// ---- The linear matcher

// Runs every path of the program through the subject at once, one position at a time. A thread
// is an item index with its capture slots; the threads at a position are kept in the order the
// backtracking matcher would reach them (a closure's repetition before leaving it, an earlier
// start before a later one), and of two threads at one item the later is dropped, since what
// follows depends only on the item and the position. The first thread to reach the end cuts off
// those after it, so the match found is the one the backtracking matcher finds first.
class LinearMatcher {
public:
    LinearMatcher(const RePlan& plan, ReMatch& match, const uint8_t* text, int length,
                  ReInterrupt interrupted)
        : plan_(plan),
          match_(match),
          text_(text),
          length_(length),
          interrupted_(interrupted),
          states_(plan.item_count + 1),
          slots_(plan.slots) {
        const size_t list_size = states_ * (1 + slots_);
        const size_t needed = 2 * list_size + states_ + slots_;
        if (match.work.size() < needed) match.work.resize(needed);
        int* area = match.work.data();
        lists_[0] = {area, area + states_, 0, 0};
        lists_[1] = {area + list_size, area + list_size + states_, 0, 0};
        seen_ = area + 2 * list_size;
        scratch_ = seen_ + states_;
        std::fill(seen_, seen_ + states_, -1);
    }

    // Matches from first only, or (scanning) from every start from first to the last character
    // that can begin a match. The end of the match with the groups recorded in match, or -1.
    int run(int first, bool scan) {
        return plan_.utf8 ? run_in<true>(first, scan) : run_in<false>(first, scan);
    }

    bool stopped() const { return stopped_; }

private:
    template <bool Utf8>
    int run_in(int first, bool scan) {
        List* now = &lists_[0];
        List* next = &lists_[1];
        begin(*now);
        int end = -1;
        // Every item takes the whole character at pos, so all threads move on together.
        for (int pos = first, step;; pos += step) {
            if (end < 0 && (scan ? pos < length_ : pos == first)) {
                if (now->count == 0 && scan) {
                    pos = next_start(Utf8, plan_, text_, length_, pos);
                    if (pos == length_) break;
                    begin(*now);  // the items seen before the jump were seen elsewhere
                }
                if (!scan || plan_.any_first || plan_.first_bytes[text_[pos]]) {
                    std::fill(scratch_, scratch_ + slots_, -1);
                    scratch_[0] = pos;
                    add(*now, 0, pos, scratch_);
                }
            }
            step = pos < length_ ? char_length(Utf8, text_, length_, pos) : 1;
            if (now->count == 0) {
                if (scan && end < 0 && pos < length_) continue;
                break;
            }
            if (interrupted_ && interrupted_(1)) {
                stopped_ = true;
                return -1;
            }
            begin(*next);
            for (int i = 0; i < now->count; ++i) {
                const int j = now->states[i];
                int* caps = now->caps + i * slots_;
                if (j == plan_.item_count) {
                    record(caps, pos);
                    end = pos;
                    break;
                }
                const ReItem& item = plan_.items[j];
                if (pos < length_ && item_takes_char(Utf8, plan_, item, text_, length_, pos))
                    add(*next, item.closure ? j : j + 1, pos + step, caps);
            }
            std::swap(now, next);
            if (pos == length_) break;
        }
        return end;
    }

    struct List {
        int* states;
        int* caps;
        int count;
        int stamp;  // marks the items added to this list, in seen_
    };

    void begin(List& list) {
        list.count = 0;
        list.stamp = next_stamp_++;
    }

    // Adds the thread at item j and every item it reaches without taking a character, in the
    // backtracking matcher's order. caps is put back as it was.
    void add(List& list, int j, int pos, int* caps) {
        for (;; ++j) {
            if (seen_[j] == list.stamp) return;
            seen_[j] = list.stamp;
            if (j == plan_.item_count) break;
            const ReItem& item = plan_.items[j];
            switch (static_cast<ReOpcode>(item.op)) {
                case OP_GROUP_START:
                case OP_GROUP_END: {
                    const int slot = 2 * item.operand - (item.op == OP_GROUP_START ? 1 : 0);
                    const int saved = caps[slot];
                    caps[slot] = pos;
                    add(list, j + 1, pos, caps);
                    caps[slot] = saved;
                    return;
                }
                case OP_WORD_START:
                    if (!word_starts(plan_.utf8, text_, length_, match_.line_start, pos)) return;
                    continue;
                case OP_WORD_END:
                    if (!word_ends(plan_.utf8, text_, length_, match_.line_start, pos)) return;
                    continue;
                case OP_LINE_END:
                    if (pos != length_) return;
                    continue;
                case OP_CHAR:
                case OP_ANY:
                case OP_SET:
                case OP_NOT_SET:
                case OP_SPACE:
                case OP_ALPHA:
                case OP_DIGIT:
                case OP_ALNUM:
                case OP_WORDCHAR:
                case OP_NONWORD:
                case OP_CODE:
                case OP_WIDE_SET:
                case OP_NOT_WIDE_SET:
                    push(list, j, caps);
                    if (!item.closure) return;
                    continue;
                case OP_END:
                case OP_LINE_START:
                case OP_BACKREF:
                case OP_REPEAT: return;  // never in a linear plan
            }
        }
        push(list, j, caps);
    }

    void push(List& list, int j, const int* caps) {
        list.states[list.count] = j;
        std::copy(caps, caps + slots_, list.caps + list.count * slots_);
        ++list.count;
    }

    void record(const int* caps, int end) {
        match_.group_start[0] = caps[0];
        match_.group_end[0] = end;
        for (int group = 1; 2 * group < slots_; ++group) {
            match_.group_start[group] = caps[2 * group - 1];
            match_.group_end[group] = caps[2 * group];
        }
    }

    const RePlan& plan_;
    ReMatch& match_;
    const uint8_t* text_;
    int length_;
    ReInterrupt interrupted_;
    int states_;  // the items and the end
    int slots_;
    std::array<List, 2> lists_{};
    int* seen_ = nullptr;
    int* scratch_ = nullptr;
    int next_stamp_ = 0;
    bool stopped_ = false;
};

void clear_match(ReMatch& match) {
    match.group_start.fill(-1);
    match.group_end.fill(-1);
}

// ---- The automata
//
// The forward automaton's state is the linear matcher's thread list at a position without the
// captures: the items in the backtracking matcher's order, cut after the end as the matcher cuts
// them, and whether a start is still added at each position (none is once a match has ended).
// The end it finds is therefore the linear matcher's, which is the backtracking matcher's: not
// the longest match but the one the backtracking order reaches first. Where that match begins is
// found backwards from its end by the backward automaton, whose state is the set of items from
// which the rest of the program matches up to the end: the smallest position whose set holds the
// first item is the leftmost start, the one the scan took, since no match begins before it. Run
// from the end of the text with the end allowed anywhere, the same automaton gives the greatest
// start. A line-end item waits in the forward list as a thread and passes only at the end of the
// text; word tests would need the character after the position, so plans with them keep to the
// linear matcher. In UTF-8 a byte beyond ASCII is never a row entry: such characters are decoded
// and stepped through the items each time.

constexpr size_t DFA_MEMORY = size_t{1} << 21;  // bytes of states one automaton keeps
constexpr int DFA_RESETS = 8;  // emptyings in a plan's life before its automata are set aside

// What the automata give besides positions.
constexpr int DFA_GAVE_UP = -2;  // the states thrash: the linear matcher takes the match
constexpr int DFA_STOPPED = -3;  // the interruption stopped the match

enum : uint8_t {
    DFA_STARTS = 1,         // forward: a start is added at each position
    DFA_END_HERE = 2,       // forward: a match ends here when it is not the end of the text
    DFA_END_AT_LENGTH = 4,  // forward: a match ends here when it is the end of the text
    DFA_DEAD = 8,           // no thread is left (forward), no item is in the set (backward)
    DFA_ANY_END = 16,       // backward: the match may end anywhere after
    DFA_BEGINS = 32,        // backward: the first item is in the set, so a match begins here
    DFA_IDLE = 64,          // no thread but the start's (forward), nothing but the end (backward)
};
// The states a run stops at rather than passing through: a row entry for one has DFA_ATTENTION.
constexpr uint8_t DFA_ATTENDED = DFA_DEAD | DFA_END_HERE | DFA_BEGINS | DFA_IDLE;
// A row entry is the state's number times 256, with this bit when the state is attended to; an
// entry not yet known has it too.
constexpr uint32_t DFA_ATTENTION = uint32_t{1} << 31;
constexpr uint32_t DFA_UNKNOWN = ~uint32_t{0};

// Records that state s goes to t on byte b, unless the states were emptied while t was made.
void set_row_entry(ReDfa& dfa, int32_t s, uint8_t b, int32_t t, int resets) {
    if (t < 0 || dfa.resets != resets) return;
    dfa.next[static_cast<size_t>(s) * 256 + b] =
        static_cast<uint32_t>(t) << 8 | (dfa.flags[t] & DFA_ATTENDED ? DFA_ATTENTION : 0);
}

void clear_dfa(ReDfa& dfa) {
    dfa.next.clear();
    dfa.flags.clear();
    dfa.items_at.assign(1, 0);
    dfa.items.clear();
    dfa.index.clear();
    dfa.starts.fill(-1);
}

// The number of the state with these flags and the items in dfa.list, added when it is new;
// DFA_GAVE_UP once the states have outgrown their bound too often.
int32_t intern(ReDfa& dfa, uint8_t flags) {
    std::string key(1, static_cast<char>(flags));
    key.append(reinterpret_cast<const char*>(dfa.list.data()), dfa.list.size() * sizeof(uint16_t));
    if (const auto found = dfa.index.find(key); found != dfa.index.end()) return found->second;
    const size_t memory = dfa.next.size() * sizeof(uint32_t) + dfa.items.size() * 4 +
                          dfa.index.size() * (sizeof(key) + 48);
    if (memory > DFA_MEMORY) {
        if (++dfa.resets > DFA_RESETS) return DFA_GAVE_UP;
        clear_dfa(dfa);
    }
    const auto number = static_cast<int32_t>(dfa.flags.size());
    dfa.next.resize(dfa.next.size() + 256, DFA_UNKNOWN);
    dfa.flags.push_back(flags);
    dfa.items.insert(dfa.items.end(), dfa.list.begin(), dfa.list.end());
    dfa.items_at.push_back(static_cast<uint32_t>(dfa.items.size()));
    dfa.index.emplace(std::move(key), number);
    return number;
}

// The character at pos as the automata step through it: a byte that has its row entry, or in
// UTF-8 a character beyond ASCII, decoded.
struct DfaChar {
    uint8_t byte;
    bool wide;
    Utf8Char decoded;
};

DfaChar dfa_char(const RePlan& plan, const uint8_t* text, int length, int pos) {
    const uint8_t b = text[pos];
    if (!plan.utf8 || b < 0x80) return {b, false, {}};
    return {b, true, utf8_decode(text + pos, length - pos)};
}

bool item_takes_dfa_char(const RePlan& plan, const ReItem& item, const DfaChar& c) {
    return c.wide ? matches_wide(plan.program.data(), item.pc, c.decoded)
                  : item_takes(plan, item, c.byte);
}

// Appends the thread at item j to list, with every item it reaches taking no character, in the
// linear matcher's order; a line end waits as a thread.
void add_dfa_thread(const RePlan& plan, std::vector<uint16_t>& list, std::vector<uint8_t>& marks,
                    int j) {
    for (;; ++j) {
        if (marks[j]) return;
        marks[j] = 1;
        if (j == plan.item_count) break;
        const ReItem& item = plan.items[j];
        if (item.op == OP_GROUP_START || item.op == OP_GROUP_END) continue;
        if (item.op == OP_LINE_END || is_single_character(item.op)) {
            list.push_back(static_cast<uint16_t>(j));
            if (item.op == OP_LINE_END || !item.closure) return;
            continue;
        }
        return;  // a word test: never in a plan the automata run
    }
    list.push_back(static_cast<uint16_t>(j));
}

// Into dfa.now: the threads of state s, then a start's while they are added, cut after the end.
// Whether it holds the end.
bool forward_now(const RePlan& plan, ReDfa& dfa, const uint16_t* items, int count, bool starts) {
    const int n = plan.item_count;
    dfa.now.assign(items, items + count);
    if (!dfa.now.empty() && dfa.now.back() == n) return true;
    if (!starts) return false;
    dfa.marks.assign(n + 1, 0);
    for (const uint16_t j : dfa.now) dfa.marks[j] = 1;
    add_dfa_thread(plan, dfa.now, dfa.marks, 0);
    const auto end = std::find(dfa.now.begin(), dfa.now.end(), n);
    if (end == dfa.now.end()) return false;
    dfa.now.erase(end + 1, dfa.now.end());
    return true;
}

// The forward state of the threads in dfa.list.
int32_t forward_state(const RePlan& plan, ReDfa& dfa, bool starts) {
    const int n = plan.item_count;
    uint8_t flags = starts ? DFA_STARTS : 0;
    for (const uint16_t j : dfa.list) {
        if (j == n || plan.items[j].op == OP_LINE_END) flags |= DFA_END_AT_LENGTH;
    }
    if (dfa.list.empty()) flags |= starts ? DFA_IDLE : DFA_DEAD;
    const std::vector<uint16_t> list = dfa.list;
    if (forward_now(plan, dfa, list.data(), static_cast<int>(list.size()), starts))
        flags |= DFA_END_HERE;
    dfa.list = list;
    return intern(dfa, flags);
}

// The first forward state: no thread and a start at every position, or (anchored) the start's.
int32_t forward_start(const RePlan& plan, ReDfa& dfa, bool scan) {
    int32_t& known = dfa.starts[scan ? 1 : 0];
    if (known >= 0) return known;
    dfa.list.clear();
    if (!scan) {
        dfa.marks.assign(plan.item_count + 1, 0);
        add_dfa_thread(plan, dfa.list, dfa.marks, 0);
    }
    const int32_t s = forward_state(plan, dfa, scan);
    if (s >= 0) dfa.starts[scan ? 1 : 0] = s;
    return s;
}

// The forward state after state s takes the character at pos, whose length goes to step.
int32_t forward_step(const RePlan& plan, ReDfa& dfa, int32_t s, const uint8_t* text, int length,
                     int pos, int& step) {
    const DfaChar c = dfa_char(plan, text, length, pos);
    step = c.wide ? c.decoded.length : 1;
    const bool starts = dfa.flags[s] & DFA_STARTS;
    const bool ended = forward_now(plan, dfa, dfa.items.data() + dfa.items_at[s],
                                   static_cast<int>(dfa.items_at[s + 1] - dfa.items_at[s]), starts);
    dfa.list.clear();
    dfa.marks.assign(plan.item_count + 1, 0);
    for (const uint16_t j : dfa.now) {
        if (j == plan.item_count || plan.items[j].op == OP_LINE_END) continue;
        const ReItem& item = plan.items[j];
        if (item_takes_dfa_char(plan, item, c))
            add_dfa_thread(plan, dfa.list, dfa.marks, item.closure ? j : j + 1);
    }
    const int resets = dfa.resets;
    const int32_t t = forward_state(plan, dfa, starts && !ended);
    if (!c.wide) set_row_entry(dfa, s, c.byte, t, resets);
    return t;
}

// The backward state of the set marked in dfa.marks[0, n], listed ascending.
int32_t backward_state(const RePlan& plan, ReDfa& dfa, bool any_end) {
    dfa.list.clear();
    for (int j = 0; j <= plan.item_count; ++j) {
        if (dfa.marks[j]) dfa.list.push_back(static_cast<uint16_t>(j));
    }
    uint8_t flags = any_end ? DFA_ANY_END : 0;
    if (dfa.list.empty()) flags |= DFA_DEAD;
    if (!dfa.list.empty() && dfa.list[0] == 0) flags |= DFA_BEGINS;
    if (any_end && !(flags & DFA_BEGINS) && dfa.list == plan.backward_idle) flags |= DFA_IDLE;
    return intern(dfa, flags);
}

// Marks, from the last item down, the items passed taking no character at a position: those
// before an item marked, where the end of the text is at_length.
void close_backward(const RePlan& plan, uint8_t* marks, bool at_length) {
    for (int j = plan.item_count - 1; j >= 0; --j) {
        const ReItem& item = plan.items[j];
        const bool passes = item.op == OP_GROUP_START || item.op == OP_GROUP_END ||
                            (item.op == OP_LINE_END && at_length) ||
                            (is_single_character(item.op) && item.closure);
        if (passes && marks[j + 1]) marks[j] = 1;
    }
}

// Marks in here (cleared) the items from which the rest matches from before c, where after marks
// those from which it matches after c.
void back_through(const RePlan& plan, const DfaChar& c, const uint8_t* after, uint8_t* here,
                  bool any_end) {
    const int n = plan.item_count;
    here[n] = any_end;
    for (int j = 0; j < n; ++j) {
        const ReItem& item = plan.items[j];
        if (is_single_character(item.op) && after[item.closure ? j : j + 1] &&
            item_takes_dfa_char(plan, item, c))
            here[j] = 1;
    }
    close_backward(plan, here, false);
}

// The backward state at a match's end: the items from which the rest matches taking nothing.
int32_t backward_start(const RePlan& plan, ReDfa& dfa, bool any_end, bool at_length) {
    int32_t& known = dfa.starts[2 * any_end + at_length];
    if (known >= 0) return known;
    dfa.marks.assign(plan.item_count + 1, 0);
    dfa.marks[plan.item_count] = 1;
    close_backward(plan, dfa.marks.data(), at_length);
    const int32_t s = backward_state(plan, dfa, any_end);
    if (s >= 0) dfa.starts[2 * any_end + at_length] = s;
    return s;
}

// The backward state before state s, from the character that begins at from.
int32_t backward_step(const RePlan& plan, ReDfa& dfa, int32_t s, const uint8_t* text, int length,
                      int from) {
    const DfaChar c = dfa_char(plan, text, length, from);
    const int n = plan.item_count;
    dfa.marks.assign(2 * (n + 1), 0);
    uint8_t* after = dfa.marks.data() + n + 1;
    for (uint32_t i = dfa.items_at[s]; i < dfa.items_at[s + 1]; ++i) after[dfa.items[i]] = 1;
    const bool any_end = dfa.flags[s] & DFA_ANY_END;
    back_through(plan, c, after, dfa.marks.data(), any_end);
    const int resets = dfa.resets;
    const int32_t t = backward_state(plan, dfa, any_end);
    if (!c.wide) set_row_entry(dfa, s, c.byte, t, resets);
    return t;
}

// The end of the match the linear matcher finds from first (scanning, from every start from
// there on), or -1, DFA_GAVE_UP or DFA_STOPPED.
int dfa_match_end(const RePlan& plan, const uint8_t* text, int length, int first, bool scan,
                  ReInterrupt interrupted) {
    ReDfa& dfa = plan.forward;
    int32_t s = forward_start(plan, dfa, scan);
    int end = -1;
    for (int pos = first, checked = first; s >= 0;) {
        const uint8_t flags = dfa.flags[s];
        if (flags & DFA_DEAD) return end;
        if (flags & DFA_IDLE) {
            // No match begins before a byte it can begin with; bytes that lead back here are
            // passed without a state to follow.
            pos = next_start(plan.utf8, plan, text, length, pos);
            const uint32_t* row = dfa.next.data() + static_cast<size_t>(s) * 256;
            const uint32_t self = static_cast<uint32_t>(s) << 8 | DFA_ATTENTION;
            while (pos < length && row[text[pos]] == self) ++pos;
        }
        if (pos == length) return flags & DFA_END_AT_LENGTH ? length : end;
        if (flags & DFA_END_HERE) end = pos;
        if (passes_check(checked, pos)) {
            checked = pos;
            if (interrupted && interrupted(1024)) return DFA_STOPPED;
        }
        const uint32_t entry = dfa.next[static_cast<size_t>(s) * 256 + text[pos]];
        if (entry == DFA_UNKNOWN) {
            int step = 1;
            s = forward_step(plan, dfa, s, text, length, pos, step);
            pos += step;
            if (s < 0 || dfa.flags[s] & DFA_ATTENDED) continue;
        } else {
            s = static_cast<int32_t>((entry & ~DFA_ATTENTION) >> 8);
            ++pos;
            if (entry & DFA_ATTENTION) continue;
        }
        // Through the states that need nothing but their rows, to the next multiple of 1024.
        const uint32_t* next = dfa.next.data();
        uint32_t at = static_cast<uint32_t>(s) << 8;
        for (const int stop = std::min(length, (pos | 1023) + 1); pos < stop; ++pos) {
            const uint32_t e = next[at + text[pos]];
            if (e & DFA_ATTENTION) break;
            at = e;
        }
        s = static_cast<int32_t>(at >> 8);
    }
    return s;  // gave up
}

// Going back from pos (whose backward state is s) to low, where characters begin: the first
// position below limit whose set holds the first item (at 0 alone in an anchored plan), or with
// smallest the last such before the set empties; -1 when there is none, DFA_GAVE_UP or
// DFA_STOPPED.
int dfa_back(const RePlan& plan, int32_t s, const uint8_t* text, int length, int low, int pos,
             int limit, bool smallest, ReInterrupt interrupted) {
    ReDfa& dfa = plan.backward;
    int found = -1;
    for (int checked = pos; s >= 0;) {
        const uint8_t flags = dfa.flags[s];
        if (flags & DFA_DEAD) return found;
        if ((flags & DFA_BEGINS) && pos < limit && (!plan.anchored || pos == 0)) {
            if (!smallest) return pos;
            found = pos;
        }
        if (flags & DFA_IDLE) {
            // Most characters leave the set as it is.
            pos = find_byte_after(plan.idle_exits, plan.idle_exit_ranges, text, low, pos);
            if (plan.utf8 && pos > low && pos < length && is_continuation_byte(text[pos])) {
                const Span held = char_holding(text, length, low, pos);
                if (held.start < pos) pos = held.end;
            }
            const uint32_t* row = dfa.next.data() + static_cast<size_t>(s) * 256;
            const uint32_t self = static_cast<uint32_t>(s) << 8 | DFA_ATTENTION;
            while (pos > low && row[text[pos - 1]] == self) --pos;
        }
        if (pos == low) return found;
        if (passes_check(pos, checked)) {
            checked = pos;
            if (interrupted && interrupted(1024)) return DFA_STOPPED;
        }
        const uint32_t entry = dfa.next[static_cast<size_t>(s) * 256 + text[pos - 1]];
        if (entry == DFA_UNKNOWN) {
            const int from = previous_char(plan.utf8, text, length, low, pos);
            s = backward_step(plan, dfa, s, text, length, from);
            pos = from;
            if (s < 0 || dfa.flags[s] & DFA_ATTENDED) continue;
        } else {
            s = static_cast<int32_t>((entry & ~DFA_ATTENTION) >> 8);
            --pos;
            if (entry & DFA_ATTENTION) continue;
        }
        const uint32_t* next = dfa.next.data();
        uint32_t at = static_cast<uint32_t>(s) << 8;
        for (const int stop = std::max(low, (pos - 1) & ~1023); pos > stop; --pos) {
            const uint32_t e = next[at + text[pos - 1]];
            if (e & DFA_ATTENTION) break;
            at = e;
        }
        s = static_cast<int32_t>(at >> 8);
    }
    return s;  // gave up
}

// The plan's automata run, having not thrashed.
bool dfa_in_use(const RePlan& plan) {
    return plan.dfa && plan.forward.resets <= DFA_RESETS && plan.backward.resets <= DFA_RESETS;
}

void stop_match(ReMatch& match) {
    clear_match(match);
    match.interrupted = true;
    match.error = RE_FAILED;
}

// re_match by the automata, for a text that has passed the filters: 1, 0, 2, or DFA_GAVE_UP.
// The text is copied into the subject only when it matches.
int dfa_match(const RePlan& plan, ReMatch& match, const uint8_t* text, int length, int first,
              bool scan, ReInterrupt interrupted) {
    const int end = dfa_match_end(plan, text, length, first, scan, interrupted);
    if (end == DFA_STOPPED) {
        stop_match(match);
        return RE_FAILED;
    }
    if (end == DFA_GAVE_UP) return DFA_GAVE_UP;
    if (end < 0) return 0;
    int start = first;
    if (scan) {
        const int32_t s = backward_start(plan, plan.backward, false, end == length);
        start =
            s < 0 ? s : dfa_back(plan, s, text, length, first, end, length + 1, true, interrupted);
        if (start == DFA_STOPPED) {
            stop_match(match);
            return RE_FAILED;
        }
        if (start < 0) return DFA_GAVE_UP;
    }
    const char* bytes = reinterpret_cast<const char*>(text);
    if (bytes != match.subject.data() || length != static_cast<int>(match.subject.size()))
        match.subject.assign(bytes, length);
    if (plan.slots == 1) {
        match.group_start[0] = start;
        match.group_end[0] = end;
        return 1;
    }
    // The groups: the linear matcher from the start alone, which ends where the automaton did.
    LinearMatcher matcher(plan, match, reinterpret_cast<const uint8_t*>(match.subject.data()),
                          length, interrupted);
    matcher.run(start, false);
    if (!matcher.stopped()) return 1;
    stop_match(match);
    return RE_FAILED;
}

// The greatest start below limit by the backward automaton, as last_linear_start gives it, or
// DFA_GAVE_UP or DFA_STOPPED.
int dfa_last_start(const RePlan& plan, const uint8_t* text, int length, int limit,
                   ReInterrupt interrupted) {
    const int32_t s = backward_start(plan, plan.backward, true, true);
    return s < 0 ? s : dfa_back(plan, s, text, length, 0, length, limit, false, interrupted);
}

// The greatest start below limit from which a linear plan matches, the subject beginning a line
// only at 0, or -1; stopped is set when the interruption stopped the search. Works back from the
// end of the text, keeping for each position the items from which the rest of the program
// matches there, so each position costs a word's shift and mask (with bits) or one pass over
// the items.
template <bool Utf8>
int last_linear_start_in(const RePlan& plan, ReMatch& match, const uint8_t* text, int length,
                         int limit, ReInterrupt interrupted, bool& stopped) {
    stopped = false;
    const int n = plan.item_count;
    if (plan.bits) {
        // Where no item takes the byte, the items that match from there are those that reach
        // the end taking nothing; when they do not include the first and no word test depends
        // on the position, a run of such bytes is passed at once.
        uint64_t fresh = uint64_t{1} << n;
        const uint64_t always = plan.closures | plan.group_items;
        for (uint64_t more; (more = fresh | ((fresh >> 1) & always)) != fresh;) fresh = more;
        const bool skips = !(fresh & 1) && !plan.word_start_items && !plan.word_end_items;
        uint64_t after = 0;  // the items from which the rest matches at the next position
        for (int pos = length, next = length + 1; pos >= 0;
             next = pos, pos = pos > 0 ? previous_char(Utf8, text, length, 0, pos) : -1) {
            if ((Utf8 ? passes_check(pos - 1, next - 1) : (pos & 1023) == 0) && interrupted &&
                interrupted(1024)) {
                stopped = true;
                return -1;
            }
            if (skips && pos < length && plan.takes[text[pos]] == 0) {
                while (pos > 0 && plan.takes[text[pos - 1]] == 0) --pos;
                // Not from inside a sequence: from the end of it, where a character begins.
                if (Utf8) {
                    const Span held = char_holding(text, length, 0, pos);
                    if (held.start < pos) pos = held.end;
                }
                after = fresh;
                continue;
            }
            uint64_t from = uint64_t{1} << n;
            if (pos < length) {
                const uint64_t taking = char_takes(Utf8, plan, text, length, pos);
                from |= ((after >> 1) & taking & ~plan.closures) | (after & taking & plan.closures);
            }
            const uint64_t pass = passable(plan, text, length, -1, pos);
            for (uint64_t more; (more = from | ((from >> 1) & pass)) != from;) from = more;
            if (pos < limit && (from & 1) && (!plan.anchored || pos == 0)) return pos;
            after = from;
        }
        return -1;
    }
    if (match.work.size() < static_cast<size_t>(2 * (n + 1))) match.work.resize(2 * (n + 1));
    int* here = match.work.data();
    int* after = here + n + 1;  // the position after, none at the end
    std::fill(after, after + n + 1, 0);
    for (int pos = length; pos >= 0;
         pos = pos > 0 ? previous_char(Utf8, text, length, 0, pos) : -1) {
        if (interrupted && interrupted(1)) {
            stopped = true;
            return -1;
        }
        here[n] = 1;
        for (int j = n - 1; j >= 0; --j) {
            const ReItem& item = plan.items[j];
            bool from = false;
            switch (static_cast<ReOpcode>(item.op)) {
                case OP_GROUP_START:
                case OP_GROUP_END: from = here[j + 1]; break;
                case OP_WORD_START:
                    from = here[j + 1] && word_starts(plan.utf8, text, length, -1, pos);
                    break;
                case OP_WORD_END:
                    from = here[j + 1] && word_ends(plan.utf8, text, length, -1, pos);
                    break;
                case OP_LINE_END: from = here[j + 1] && pos == length; break;
                case OP_CHAR:
                case OP_ANY:
                case OP_SET:
                case OP_NOT_SET:
                case OP_SPACE:
                case OP_ALPHA:
                case OP_DIGIT:
                case OP_ALNUM:
                case OP_WORDCHAR:
                case OP_NONWORD:
                case OP_CODE:
                case OP_WIDE_SET:
                case OP_NOT_WIDE_SET: {
                    const bool takes =
                        pos < length && item_takes_char(Utf8, plan, item, text, length, pos);
                    from =
                        item.closure ? here[j + 1] || (takes && after[j]) : takes && after[j + 1];
                    break;
                }
                case OP_END:
                case OP_LINE_START:
                case OP_BACKREF:
                case OP_REPEAT: break;  // never in a linear plan
            }
            here[j] = from;
        }
        if (pos < limit && here[0] && (!plan.anchored || pos == 0)) return pos;
        std::swap(here, after);
    }
    return -1;
}

int last_linear_start(const RePlan& plan, ReMatch& match, const uint8_t* text, int length,
                      int limit, ReInterrupt interrupted, bool& stopped) {
    return plan.utf8
               ? last_linear_start_in<true>(plan, match, text, length, limit, interrupted, stopped)
               : last_linear_start_in<false>(plan, match, text, length, limit, interrupted,
                                             stopped);
}

bool append_group(const ReMatch& match, int group, std::string& out) {
    int start = match.group_start[group];
    if (start < 0) return true;  // the group took no part in the match
    int end = match.group_end[group];
    if (end < start || end > static_cast<int>(match.subject.size())) return false;
    const char* text = match.subject.data() + start;
    if (std::memchr(text, 0, end - start)) return false;
    out.append(text, end - start);
    return true;
}

}  // namespace

const char* re_compile_program(const char* pattern, ReProgram& program) {
    Compiler compiler{reinterpret_cast<const uint8_t*>(pattern)};
    if (const char* error = compiler.compile()) return error;
    program = compiler.program;
    return nullptr;
}

namespace {

// The backward set where the text ahead no longer matters (the items that reach the end taking
// nothing), and the bytes that lead out of it: in UTF-8 every byte beyond ASCII that an item
// may take, since those characters are decoded.
void find_idle_exits(RePlan& plan) {
    const int n = plan.item_count;
    std::vector<uint8_t> idle(n + 1, 0);
    idle[n] = 1;
    close_backward(plan, idle.data(), false);
    plan.backward_idle.clear();
    for (int j = 0; j <= n; ++j) {
        if (idle[j]) plan.backward_idle.push_back(static_cast<uint16_t>(j));
    }
    std::vector<uint8_t> here(n + 1);
    for (int c = 0; c < 256; ++c) {
        const auto b = static_cast<uint8_t>(c);
        bool exits = false;
        if (plan.utf8 && b >= 0x80) {
            for (int j = 0; j < n; ++j) {
                const ReItem& item = plan.items[j];
                if (is_single_character(item.op) && item_takes(plan, item, b)) exits = true;
            }
        } else {
            std::fill(here.begin(), here.end(), 0);
            back_through(plan, {b, false, {}}, idle.data(), here.data(), true);
            exits = here != idle;
        }
        plan.idle_exits[c] = exits;
    }
    plan.idle_exit_ranges = byte_ranges(plan.idle_exits);
}

}  // namespace

void re_plan(const ReProgram& program, RePlan& plan, ReEngine engine) {
    plan.program = program;
    plan.anchored = program[0] == OP_LINE_START;
    plan.utf8 = text_encoding.utf8;
    plan.item_count = 0;
    plan.item_bytes_count = 0;
    plan.slots = 1;
    plan.linear = false;
    plan.any_first = true;
    plan.literal_length = 0;
    plan.literal_leads = false;
    plan.required_set = -1;
    plan.bits = false;
    plan.dfa = false;
    for (ReDfa* dfa : {&plan.forward, &plan.backward}) {
        clear_dfa(*dfa);
        dfa->resets = 0;
    }
    if (engine == ReEngine::BACKTRACK) return;
    // A program the compiler cannot make is left to the backtracking matcher, which reports
    // what is wrong where it meets it.
    const Shape shape = decode_items(plan);
    if (shape == Shape::MALFORMED) return;
    plan.linear = shape == Shape::LINEAR;
    find_filter(plan);
    if (plan.linear) {
        find_first_bytes(plan);
        make_bits(plan);
        plan.dfa = engine == ReEngine::AUTO;
        for (int j = 0; j < plan.item_count; ++j) {
            const uint8_t op = plan.items[j].op;
            if (op == OP_WORD_START || op == OP_WORD_END) plan.dfa = false;
        }
        find_idle_exits(plan);
    }
}

namespace {

// Everything re_match does once the text has passed the plan's filters: match.subject holds it.
int match_subject(const RePlan& plan, ReMatch& match, int length, bool scan, int first, int start,
                  bool literal_first, const FoldScan& first_character, ReInterrupt interrupted) {
    const uint8_t* subject = reinterpret_cast<const uint8_t*>(match.subject.data());
    int end = -1;
    bool stopped = false;
    if (plan.linear) {
        const int from = plan.anchored ? start : first;
        const bool scanning = scan && !plan.anchored;
        // Most texts a search meets do not match: a cheaper pass says so first.
        if (!plan.bits || may_match(plan, subject, length, match.line_start, from, scanning,
                                    interrupted, stopped)) {
            LinearMatcher matcher(plan, match, subject, length, interrupted);
            end = matcher.run(from, scanning);
            stopped = matcher.stopped();
        }
    } else {
        Matcher matcher(plan.program, plan.utf8, match, subject, length, interrupted);
        if (plan.anchored) {
            end = matcher.trial(1, start);
        } else if (!scan) {
            end = matcher.trial(0, start);
        } else {
            while (first < length) {
                end = matcher.trial(0, first);
                if (end >= 0 || matcher.interrupted()) break;
                first += char_length(plan.utf8, subject, length, first);
                if (literal_first) {
                    first = static_cast<int>(
                        first_character.find(subject + first, subject + length) - subject);
                }
            }
        }
        stopped = matcher.stopped();
        if (end >= 0) {
            match.group_start[0] = first;
            match.group_end[0] = end;
        }
    }
    if (stopped) {
        stop_match(match);
        return RE_FAILED;
    }
    if (end < 0) {
        clear_match(match);
        return match.error;
    }
    return 1;
}

// re_match, with the filters that look through the whole rest of the text only when filter is
// set (a caller trying many starts on one text has looked once).
int match_text(const RePlan& plan, ReMatch& match, const uint8_t* text, int length,
               bool begins_line, bool scan, int start, ReInterrupt interrupted, bool filter) {
    clear_match(match);
    match.error = 0;
    match.failure = nullptr;
    match.interrupted = false;
    if (length < 0) length = 0;
    if (start < 0) start = 0;
    if (start > length) start = length;
    match.line_start = begins_line ? start : -1;

    const uint8_t* program = plan.program.data();
    if (program[0] == OP_END) return 0;
    if (plan.anchored && !begins_line) return 0;
    // A text without the literal or the set every match holds fails the match before the text
    // is copied, which keeps searches through long buffers fast.
    int first = start;
    if (filter && plan.literal_length > 0) {
        const int at = find_literal(plan, text, start, length);
        if (at < 0) return 0;
        // Every match begins with it.
        if (plan.literal_leads) {
            if (scan && !plan.anchored) {
                first = at;
            } else if (at != start) {
                return 0;
            }
        }
    }
    if (filter && plan.required_set >= 0 && !holds_required_set(plan, text, start, length))
        return 0;
    // So do one where no match can begin: a program that begins with a literal starts only
    // where that character is.
    const bool literal_first = program[0] == OP_CHAR && (!plan.utf8 || program[1] < 0x80);
    const FoldScan first_character(program[1]);
    if (literal_first) {
        if (scan) {
            first = static_cast<int>(first_character.find(text + first, text + length) - text);
        } else if (start < length && !first_character.matches(text[start])) {
            first = length;
        }
        if (first == length) return 0;
    }
    if (plan.linear && !plan.any_first && !plan.anchored) {
        if (scan) first = next_start(plan.utf8, plan, text, length, first);
        if (first == length || !plan.first_bytes[text[first]]) return 0;
    }

    if (dfa_in_use(plan)) {
        const int found = dfa_match(plan, match, text, length, plan.anchored ? start : first,
                                    scan && !plan.anchored, interrupted);
        if (found != DFA_GAVE_UP) return found;
    }
    // The text may already be the subject (a second match on the same line).
    const char* bytes = reinterpret_cast<const char*>(text);
    std::string& subject_area = match.subject;
    if (length == 0)
        subject_area.clear();
    else if (bytes != subject_area.data() || length != static_cast<int>(subject_area.size()))
        subject_area.assign(bytes, length);
    return match_subject(plan, match, length, scan, first, start, literal_first, first_character,
                         interrupted);
}

}  // namespace

int re_match(const RePlan& plan, ReMatch& match, const uint8_t* text, int length, bool begins_line,
             bool scan, int start, ReInterrupt interrupted) {
    return match_text(plan, match, text, length, begins_line, scan, start, interrupted, true);
}

int re_match(const ReProgram& program, ReMatch& match, const uint8_t* text, int length,
             bool begins_line, bool scan, int start, ReInterrupt interrupted) {
    RePlan plan;
    re_plan(program, plan);
    return re_match(plan, match, text, length, begins_line, scan, start, interrupted);
}

int re_match_last(const RePlan& plan, ReMatch& match, const uint8_t* text, int length, int limit,
                  ReInterrupt interrupted) {
    clear_match(match);
    match.error = 0;
    match.failure = nullptr;
    match.interrupted = false;
    if (length < 0) length = 0;
    limit = std::clamp(limit, 0, length);
    if (plan.program[0] == OP_END || limit == 0) return 0;
    // Where the backward automaton passes most bytes sixteen at a time, its one pass over the
    // text costs no more than a filter's would, unless the filter looks for a longer literal.
    const bool one_pass =
        dfa_in_use(plan) && plan.idle_exit_ranges.count > 0 && plan.literal_length <= 1;
    if (plan.literal_length > 0 && !one_pass) {
        const int at = find_literal(plan, text, 0, length);
        if (at < 0 || (plan.literal_leads && at >= limit)) return 0;
    }
    if (plan.required_set >= 0 && !one_pass && !holds_required_set(plan, text, 0, length)) return 0;
    if (plan.linear) {
        // No match without a byte one can begin with, looked for from the line's start, where
        // numbers and indentation tend to be.
        if (!plan.any_first) {
            int candidate = 0;
            while (candidate < limit && !plan.first_bytes[text[candidate]]) ++candidate;
            if (candidate == limit) return 0;
        }
        bool stopped = false;
        int start =
            dfa_in_use(plan) ? dfa_last_start(plan, text, length, limit, interrupted) : DFA_GAVE_UP;
        if (start == DFA_STOPPED) stopped = true;
        if (start == DFA_GAVE_UP)
            start = last_linear_start(plan, match, text, length, limit, interrupted, stopped);
        if (stopped) {
            stop_match(match);
            return RE_FAILED;
        }
        if (start < 0) return 0;
        return match_text(plan, match, text, length, start == 0, false, start, interrupted, false);
    }
    // One copy of the text serves every start.
    if (text != reinterpret_cast<const uint8_t*>(match.subject.data()) ||
        length != static_cast<int>(match.subject.size()))
        match.subject.assign(reinterpret_cast<const char*>(text), length);
    const uint8_t* subject = reinterpret_cast<const uint8_t*>(match.subject.data());
    for (int start = limit - 1; start >= 0; --start) {
        if (plan.utf8 && char_holding(subject, length, 0, start).start != start) continue;
        const int result =
            match_text(plan, match, subject, length, start == 0, false, start, interrupted, false);
        if (result != 0) return result;
    }
    return 0;
}

int re_expand(const ReMatch& match, const char* template_text, std::string& out) {
    out.clear();
    if (match.group_start[0] < 0) return FALSE;
    for (const char* t = template_text; *t;) {
        char c = *t++;
        int group = -1;
        if (c == '&') {
            group = 0;
        } else if (c == '\\' && *t) {
            c = *t++;
            if (c >= '0' && c <= '9') group = c - '0';
        }
        if (group < 0) {
            out += c;
        } else if (!append_group(match, group, out)) {
            return FALSE;
        }
    }
    return TRUE;
}

}  // namespace ko
