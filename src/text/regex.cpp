#include "text/regex.h"

#include <algorithm>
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

// With no character before the subject, a word starts at its first position as at a line start.
bool word_starts(const uint8_t* text, int length, int line_start, int pos) {
    if (pos == length || !is_word(text[pos])) return false;
    return pos == line_start || pos == 0 || !is_word(text[pos - 1]);
}

bool word_ends(const uint8_t* text, int length, int line_start, int pos) {
    if (pos == line_start || pos == 0 || !is_word(text[pos - 1])) return false;
    return pos == length || !is_word(text[pos]);
}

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

    bool matches(int pc, uint8_t c) const { return matches_one(program_.data(), pc, c); }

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
                if (pos == length_ || !matches(pc, text_[pos])) return Step::FAIL;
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
            case OP_WORD_END: {
                const bool holds = op == OP_WORD_START
                                       ? word_starts(text_, length_, match_.line_start, pos)
                                       : word_ends(text_, length_, match_.line_start, pos);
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
        while (end < length_ && matches(item, text_[end])) ++end;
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
        ReItem item{op, false, 0, 0};
        int item_pc = pc;  // the opcode matched: the repeated one in a closure
        int next = pc + 1 + operand_size[op];
        if (op == OP_REPEAT) {
            item_pc = pc + 1;
            const uint8_t repeated = program[item_pc];
            if (!is_single_character(repeated)) return Shape::MALFORMED;
            next = item_pc + 1 + operand_size[repeated];
            if (next >= RE_PROGRAM_SIZE || program[next] != OP_END) return Shape::MALFORMED;
            ++next;
            item = {repeated, true, 0, 0};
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
                if (matches_one(program, item_pc, static_cast<uint8_t>(c)))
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

// The bytes a match can begin with: those of the closures up to the first item that must be
// matched, and that item's. A match that can be empty, or begin with a back-reference, can
// begin anywhere.
void find_first_bytes(RePlan& plan) {
    plan.first_bytes.fill(false);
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
    if (plan.word_start_items && word_starts(text, length, line_start, pos))
        items |= plan.word_start_items;
    if (plan.word_end_items && word_ends(text, length, line_start, pos))
        items |= plan.word_end_items;
    if (pos == length) items |= plan.line_end_items;
    return items;
}

// Whether a plan with bits can match from first (or, scanning, from a later start): the items
// reached by some path, without captures or order, a word's shift and mask per position.
bool may_match(const RePlan& plan, const uint8_t* text, int length, int line_start, int first,
               bool scan, ReInterrupt interrupted, bool& stopped) {
    const uint64_t end = uint64_t{1} << plan.item_count;
    uint64_t reached = 0;
    for (int pos = first;; ++pos) {
        if (scan ? pos < length : pos == first) {
            if (reached == 0 && scan) {
                while (pos < length && !plan.any_first && !plan.first_bytes[text[pos]]) ++pos;
                if (pos == length) return false;
            }
            if (!scan || plan.any_first || plan.first_bytes[text[pos]]) reached |= 1;
        }
        if (reached == 0) {
            if (scan && pos < length) continue;
            return false;
        }
        if ((pos & 1023) == 0 && interrupted && interrupted(1024)) {
            stopped = true;
            return false;
        }
        const uint64_t pass = passable(plan, text, length, line_start, pos);
        for (uint64_t more; (more = reached | ((reached & pass) << 1)) != reached;) reached = more;
        if (reached & end) return true;
        if (pos == length) return false;
        const uint64_t taking = reached & plan.takes[text[pos]];
        reached = ((taking & ~plan.closures) << 1) | (taking & plan.closures);
    }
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
        if (item.op != OP_CHAR || item.closure) {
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
            if (part.op == OP_CHAR && !part.closure) {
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
        List* now = &lists_[0];
        List* next = &lists_[1];
        begin(*now);
        int end = -1;
        for (int pos = first;; ++pos) {
            if (end < 0 && (scan ? pos < length_ : pos == first)) {
                if (now->count == 0 && scan) {
                    pos = next_start(pos);
                    if (pos == length_) break;
                    begin(*now);  // the items seen before the jump were seen elsewhere
                }
                if (!scan || plan_.any_first || plan_.first_bytes[text_[pos]]) {
                    std::fill(scratch_, scratch_ + slots_, -1);
                    scratch_[0] = pos;
                    add(*now, 0, pos, scratch_);
                }
            }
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
                if (pos < length_ && item_takes(plan_, item, text_[pos]))
                    add(*next, item.closure ? j : j + 1, pos + 1, caps);
            }
            std::swap(now, next);
            if (pos == length_) break;
        }
        return end;
    }

    bool stopped() const { return stopped_; }

private:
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

    // The first position from pos that can begin a match, or the end.
    int next_start(int pos) const {
        if (plan_.any_first) return pos;
        while (pos < length_ && !plan_.first_bytes[text_[pos]]) ++pos;
        return pos;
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
                    if (!word_starts(text_, length_, match_.line_start, pos)) return;
                    continue;
                case OP_WORD_END:
                    if (!word_ends(text_, length_, match_.line_start, pos)) return;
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

// The greatest start below limit from which a linear plan matches, the subject beginning a line
// only at 0, or -1; stopped is set when the interruption stopped the search. Works back from the
// end of the text, keeping for each position the items from which the rest of the program
// matches there, so each position costs a word's shift and mask (with bits) or one pass over
// the items.
int last_linear_start(const RePlan& plan, ReMatch& match, const uint8_t* text, int length,
                      int limit, ReInterrupt interrupted, bool& stopped) {
    stopped = false;
    if (!plan.any_first) {
        int candidate = limit - 1;
        while (candidate >= 0 && !plan.first_bytes[text[candidate]]) --candidate;
        if (candidate < 0) return -1;
    }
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
        for (int pos = length; pos >= 0; --pos) {
            if ((pos & 1023) == 0 && interrupted && interrupted(1024)) {
                stopped = true;
                return -1;
            }
            if (skips && pos < length && plan.takes[text[pos]] == 0) {
                while (pos > 0 && plan.takes[text[pos - 1]] == 0) --pos;
                after = fresh;
                continue;
            }
            uint64_t from = uint64_t{1} << n;
            if (pos < length) {
                const uint64_t taking = plan.takes[text[pos]];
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
    for (int pos = length; pos >= 0; --pos) {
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
                case OP_WORD_START: from = here[j + 1] && word_starts(text, length, -1, pos); break;
                case OP_WORD_END: from = here[j + 1] && word_ends(text, length, -1, pos); break;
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
                case OP_NONWORD: {
                    const bool takes = pos < length && item_takes(plan, item, text[pos]);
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

void re_plan(const ReProgram& program, RePlan& plan, ReEngine engine) {
    plan.program = program;
    plan.anchored = program[0] == OP_LINE_START;
    plan.item_count = 0;
    plan.item_bytes_count = 0;
    plan.slots = 1;
    plan.linear = false;
    plan.any_first = true;
    plan.literal_length = 0;
    plan.literal_leads = false;
    plan.required_set = -1;
    plan.bits = false;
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
    }
}

namespace {

void clear_match(ReMatch& match) {
    match.group_start.fill(-1);
    match.group_end.fill(-1);
}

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
        Matcher matcher(plan.program, match, subject, length, interrupted);
        if (plan.anchored) {
            end = matcher.trial(1, start);
        } else if (!scan) {
            end = matcher.trial(0, start);
        } else {
            while (first < length) {
                end = matcher.trial(0, first);
                if (end >= 0 || matcher.interrupted()) break;
                ++first;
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
        clear_match(match);
        match.interrupted = true;
        match.error = RE_FAILED;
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
    const bool literal_first = program[0] == OP_CHAR;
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
        if (scan) {
            while (first < length && !plan.first_bytes[text[first]]) ++first;
        }
        if (first == length || !plan.first_bytes[text[first]]) return 0;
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
    if (plan.literal_length > 0) {
        const int at = find_literal(plan, text, 0, length);
        if (at < 0 || (plan.literal_leads && at >= limit)) return 0;
    }
    if (plan.required_set >= 0 && !holds_required_set(plan, text, 0, length)) return 0;
    if (plan.linear) {
        bool stopped = false;
        const int start = last_linear_start(plan, match, text, length, limit, interrupted, stopped);
        if (stopped) {
            match.interrupted = true;
            match.error = RE_FAILED;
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
