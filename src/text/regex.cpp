#include "text/regex.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

#include "base/result.h"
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
        case OP_NONWORD: return true;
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

// ---- Compiling

struct Compiler {
    const uint8_t* pattern;
    std::array<uint8_t, RE_PROGRAM_SIZE> program{};
    int size = 0;
    int previous = -1;  // where the previous item begins
    std::array<uint8_t, RE_SET_BYTES> set{};
    std::array<int, RE_MAX_OPEN_GROUPS> open_groups{};
    int open_count = 0;
    int next_group = 1;

    // Room for n more bytes and the final OP_END.
    bool fits(int n) const { return size + n < RE_PROGRAM_SIZE; }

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

    // A set from just after its '['; i ends after the closing ']'.
    const char* set_item(int& i) {
        set.fill(0);
        uint8_t op = OP_SET;
        if (pattern[i] == '^') {
            op = OP_NOT_SET;
            ++i;
        }
        int last = -1;
        if (pattern[i] == '-') add_to_set(last = pattern[i++]);
        if (pattern[i] == ']') add_to_set(last = pattern[i++]);
        while (pattern[i] != ']') {
            if (pattern[i] == 0) return "Missing ]";
            uint8_t c = pattern[i++];
            if (c == '-' && last >= 0 && pattern[i] != ']' && pattern[i] != 0) {
                int to = pattern[i++];
                for (int r = last + 1; r <= to; ++r) add_to_set(r);
                last = to;
            } else {
                add_to_set(last = c);
            }
        }
        ++i;
        if (!fits(1 + RE_SET_BYTES)) return PATTERN_TOO_LONG;
        previous = size;
        program[size++] = op;
        std::memcpy(&program[size], set.data(), RE_SET_BYTES);
        size += RE_SET_BYTES;
        return nullptr;
    }

    bool is_open(int group) const {
        for (int k = 0; k < open_count; ++k) {
            if (open_groups[k] == group) return true;
        }
        return false;
    }

    bool previous_is(uint8_t op) const { return previous >= 0 && program[previous] == op; }

    // The character after a '\'.
    const char* escape(uint8_t c) {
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
        return item({OP_CHAR, c});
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
                    error = pattern[i] == 0 ? item({OP_CHAR, c}) : escape(pattern[i++]);
                    break;
                default: error = item({OP_CHAR, c}); break;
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
    Matcher(const ReProgram& program, ReMatch& match, const uint8_t* text, int length,
            ReInterrupt interrupted)
        : program_(program),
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
            pos = --retry.pos;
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

    bool matches_one(int pc, uint8_t c) const {
        const uint8_t* program = program_.data();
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

    Step bad_dfa(const char* message) {
        match_.failure = message;
        match_.error = RE_FAILED;
        return Step::BAD;
    }

    bool at_line_start(int pos) const { return pos == match_.line_start; }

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
                if (pos == length_ || !matches_one(pc, text_[pos])) return Step::FAIL;
                ++pos;
                pc = next;
                return Step::NEXT;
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
                if (pos == length_ || !is_word(text_[pos])) return Step::FAIL;
                // With no character before the subject, it starts a word as a line start does.
                if (!at_line_start(pos) && pos > 0 && is_word(text_[pos - 1])) return Step::FAIL;
                pc = next;
                return Step::NEXT;
            case OP_WORD_END:
                if (at_line_start(pos) || pos == 0 || !is_word(text_[pos - 1])) return Step::FAIL;
                if (pos < length_ && is_word(text_[pos])) return Step::FAIL;
                pc = next;
                return Step::NEXT;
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
        while (end < length_ && matches_one(item, text_[end])) ++end;
        retries_[retry_count_++] = {after + 1, pos, end};
        pc = after + 1;
        pos = end;
        return Step::NEXT;
    }

    const ReProgram& program_;
    ReMatch& match_;
    const uint8_t* text_;
    int length_;
    ReInterrupt interrupted_;
    std::array<Retry, MAX_CLOSURES> retries_;
    int retry_count_ = 0;
    bool stopped_ = false;
};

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

int re_match(const ReProgram& program_area, ReMatch& match, const uint8_t* text, int length,
             bool begins_line, bool scan, int start, ReInterrupt interrupted) {
    match.group_start.fill(-1);
    match.group_end.fill(-1);
    match.error = 0;
    match.failure = nullptr;
    match.interrupted = false;
    if (length < 0) length = 0;
    if (start < 0) start = 0;
    if (start > length) start = length;
    match.line_start = begins_line ? start : -1;

    const uint8_t* program = program_area.data();
    if (program[0] == OP_END) return 0;
    if (program[0] == OP_LINE_START && !begins_line) return 0;
    // A program that begins with a literal starts only where that character is; finding none
    // fails the match before the text is copied, which keeps searches through long buffers fast.
    const bool literal_first = program[0] == OP_CHAR;
    const FoldScan first_character(program[1]);
    int first = start;
    if (literal_first) {
        if (scan) {
            first = static_cast<int>(first_character.find(text + start, text + length) - text);
        } else if (start < length && !first_character.matches(text[start])) {
            first = length;
        }
        if (first == length) return 0;
    }

    // The text may already be the subject (a second match on the same line).
    const char* bytes = reinterpret_cast<const char*>(text);
    std::string& subject_area = match.subject;
    if (length == 0)
        subject_area.clear();
    else if (bytes != subject_area.data() || length != static_cast<int>(subject_area.size()))
        subject_area.assign(bytes, length);
    const uint8_t* subject = reinterpret_cast<const uint8_t*>(match.subject.data());

    Matcher matcher(program_area, match, subject, length, interrupted);
    int end = -1;
    if (program[0] == OP_LINE_START) {
        end = matcher.trial(1, start);
    } else if (!scan) {
        end = matcher.trial(0, start);
    } else {
        while (first < length) {
            end = matcher.trial(0, first);
            if (end >= 0 || matcher.interrupted()) break;
            ++first;
            if (literal_first) {
                first = static_cast<int>(first_character.find(subject + first, subject + length) -
                                         subject);
            }
        }
    }
    if (matcher.stopped()) {
        match.interrupted = true;
        match.error = RE_FAILED;
        return RE_FAILED;
    }
    if (end < 0) return match.error;
    match.group_start[0] = first;
    match.group_end[0] = end;
    return 1;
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
