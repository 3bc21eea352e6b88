// The plan: what each item takes, decoded from the program once, and the filters that pass over
// texts no match can be found in: a required literal or set, and the bytes a match can begin
// with.
#include <algorithm>
#include <bit>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/regex_internal.h"

namespace ko::re {

namespace {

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

}  // namespace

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
        default: return false;  // no single-character opcode
    }
}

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
        default: return false;  // no single-character opcode
    }
}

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

Span char_holding(const uint8_t* text, int length, int low, int pos) {
    int start = pos;
    while (start > low && start > pos - 3 && is_continuation_byte(text[start])) --start;
    if (!is_continuation_byte(text[start])) {
        const int end = start + utf8_decode(text + start, length - start).length;
        if (end > pos) return {start, end};
    }
    return {pos, pos + 1};
}

bool word_starts(bool utf8, const uint8_t* text, int length, int line_start, int pos) {
    if (pos == length || !word_char_at(utf8, text, length, pos)) return false;
    return pos == line_start || pos == 0 || !word_char_before(utf8, text, length, pos);
}

bool word_ends(bool utf8, const uint8_t* text, int length, int line_start, int pos) {
    if (pos == line_start || pos == 0 || !word_char_before(utf8, text, length, pos)) return false;
    return pos == length || !word_char_at(utf8, text, length, pos);
}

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

int find_byte_in(const std::array<bool, 256>& set, const ReByteRanges& ranges, const uint8_t* text,
                 int pos, int to) {
#if defined(__SSE2__)
    if (ranges.count > 0 && to - pos >= 16) {
        const RangeTest test(ranges);
        for (; to - pos >= 16; pos += 16) {
            if (const unsigned hits = test.hits(text + pos)) return pos + std::countr_zero(hits);
        }
        if (pos == to) return to;
        // The rest as the last sixteen bytes, those passed already shifted out.
        const unsigned hits = test.hits(text + to - 16) >> (16 - (to - pos));
        return hits ? pos + std::countr_zero(hits) : to;
    }
#endif
    while (pos < to && !set[text[pos]]) ++pos;
    return pos;
}

int find_byte_after(const std::array<bool, 256>& set, const ReByteRanges& ranges,
                    const uint8_t* text, int low, int pos) {
#if defined(__SSE2__)
    if (ranges.count > 0 && pos - low >= 16) {
        const RangeTest test(ranges);
        for (; pos - low >= 16; pos -= 16) {
            if (const unsigned hits = test.hits(text + pos - 16))
                return pos - 16 + (32 - std::countl_zero(hits));
        }
        if (pos == low) return low;
        // The rest as the first sixteen bytes, those passed already masked off.
        const unsigned hits = test.hits(text + low) & ((1u << (pos - low)) - 1);
        return hits ? low + (32 - std::countl_zero(hits)) : low;
    }
#endif
    while (pos > low && !set[text[pos - 1]]) --pos;
    return pos;
}

namespace {

bool literal_at(const RePlan& plan, const uint8_t* at) {
    int i = 0;
    while (i < plan.literal_length && fold(at[i]) == fold(plan.literal[i])) ++i;
    return i == plan.literal_length;
}

// find_literal for a preceded literal: the key byte and the byte before the literal are tested
// together, sixteen candidates at a time where both sets are ranges.
int find_preceded_literal(const RePlan& plan, const uint8_t* text, int from, int to) {
    const int key = plan.literal_key;
    const int back = key + 1;  // from the key byte to the byte before the literal
    const int end = to - (plan.literal_length - 1 - key);  // where key bytes end
    int p = from + back;  // the first key byte with a byte of the text before the literal
#if defined(__SSE2__)
    if (plan.literal_key_ranges.count > 0 && plan.literal_before_ranges.count > 0 &&
        end - p >= 16) {
        const RangeTest keys(plan.literal_key_ranges);
        const RangeTest befores(plan.literal_before_ranges);
        for (; p < end; p += 16) {
            // The last block ends at end, the candidates tested already masked off.
            const int block = std::min(p, end - 16);
            unsigned hits = keys.hits(text + block) & befores.hits(text + block - back);
            hits &= 0xFFFFu << (p - block);
            for (; hits; hits &= hits - 1) {
                const int at = block + std::countr_zero(hits) - key;
                if (literal_at(plan, text + at)) return at;
            }
        }
        return -1;
    }
#endif
    const uint8_t wanted = fold(plan.literal[key]);
    for (; p < end; ++p) {
        if (fold(text[p]) == wanted && plan.literal_before[text[p - back]] &&
            literal_at(plan, text + p - key))
            return p - key;
    }
    return -1;
}

}  // namespace

int find_literal(const RePlan& plan, const uint8_t* text, int from, int to) {
    const int length = plan.literal_length;
    const int key = plan.literal_key;
    if (to - from < length) return -1;
    if (plan.literal_preceded) return find_preceded_literal(plan, text, from, to);
    const FoldScan scan(plan.literal[key]);
    const uint8_t* end = text + to - (length - 1 - key);
    for (const uint8_t* p = text + from + key; (p = scan.find(p, end)) != end; ++p) {
        if (literal_at(plan, p - key)) return static_cast<int>(p - key - text);
    }
    return -1;
}

bool holds_required_set(const RePlan& plan, const uint8_t* text, int from, int to) {
    return find_byte_in(plan.required_bytes, plan.required_ranges, text, from, to) < to;
}

namespace {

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
            auto& bits = plan.item_bytes.emplace_back();
            for (int c = 0; c < 256; ++c) {
                const auto b = static_cast<uint8_t>(c);
                if (plan.utf8 && b >= 0x80 ? may_take_lead(program, item_pc, b)
                                           : matches_one(program, item_pc, b))
                    bits[c / 64] |= uint64_t{1} << (c % 64);
            }
        }
        plan.items.push_back(item);
        ++plan.item_count;
        pc = next;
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
        if (is_single_character(item.op)) {
            if (item.closure) plan.closures |= bit;
            for (int c = 0; c < 256; ++c) {
                if (item_takes(plan, item, static_cast<uint8_t>(c))) plan.takes[c] |= bit;
            }
            continue;
        }
        switch (static_cast<ReOpcode>(item.op)) {
            case OP_GROUP_START:
            case OP_GROUP_END: plan.group_items |= bit; break;
            case OP_WORD_START: plan.word_start_items |= bit; break;
            case OP_WORD_END: plan.word_end_items |= bit; break;
            case OP_LINE_END: plan.line_end_items |= bit; break;
            default: break;  // nothing else is in a linear plan
        }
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

// A character of a literal run: in UTF-8 an invalid byte is left out, since it could be found
// inside a sequence.
bool is_literal_byte(const RePlan& plan, const ReItem& item) {
    return item.op == OP_CHAR && !item.closure && (!plan.utf8 || item.operand < 0x80);
}

// The bytes that can stand just before item j in a match, into before, when an item ahead of it
// must take a character; false when none need (or a back-reference may). In UTF-8 every byte
// beyond ASCII is let through: it may end a character an item takes.
bool bytes_before(const RePlan& plan, int j, std::array<bool, 256>& before) {
    before.fill(false);
    while (--j >= 0) {
        const ReItem& item = plan.items[j];
        if (is_zero_width(item.op)) continue;
        if (!is_single_character(item.op)) return false;
        for (int c = 0; c < 256; ++c) {
            if (item_takes(plan, item, static_cast<uint8_t>(c)) || (plan.utf8 && c >= 0x80))
                before[c] = true;
        }
        if (!item.closure) return true;
    }
    return false;
}

// Chooses what a text must hold to be matched: the run of plain characters (zero-width items may
// lie between them) or the set item that every match takes, whichever's commonest byte is
// rarest (the longer run on a tie). A single character or a set that begins every match is left
// to the first-byte scan.
void find_filter(RePlan& plan) {
    plan.literal_length = 0;
    plan.literal_leads = false;
    plan.literal_preceded = false;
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
        const int run_start = j;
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
            plan.literal_preceded = bytes_before(plan, run_start, plan.literal_before);
            plan.required_set = -1;
        }
    }
    if (plan.required_set >= 0) {
        const auto& bits = plan.item_bytes[plan.required_set];
        for (int c = 0; c < 256; ++c) plan.required_bytes[c] = (bits[c / 64] >> (c % 64)) & 1;
        plan.required_ranges = byte_ranges(plan.required_bytes);
    }
    if (plan.literal_preceded) {
        std::array<bool, 256> keys{};
        for (int c = 0; c < 256; ++c)
            keys[c] = fold(static_cast<uint8_t>(c)) == fold(plan.literal[plan.literal_key]);
        plan.literal_key_ranges = byte_ranges(keys);
        plan.literal_before_ranges = byte_ranges(plan.literal_before);
    }
}

}  // namespace

}  // namespace ko::re

namespace ko {

using namespace re;

void re_plan(const ReProgram& program, RePlan& plan, ReEngine engine) {
    plan.program = program;
    plan.anchored = program[0] == OP_LINE_START;
    plan.utf8 = text_encoding.utf8;
    plan.items.clear();
    plan.item_count = 0;
    plan.item_bytes.clear();
    plan.item_bytes_count = 0;
    plan.slots = 1;
    plan.linear = false;
    plan.any_first = true;
    plan.literal_length = 0;
    plan.literal_leads = false;
    plan.literal_preceded = false;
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
    plan.items.emplace_back();  // OP_END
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

}  // namespace ko
