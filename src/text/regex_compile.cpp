// The compiler: a pattern into the byte program regex.h lays out.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "text/regex_internal.h"

namespace ko {

namespace {

using re::is_single_character;

const char* const PATTERN_TOO_LONG = "Pattern too long";

// Makes one pass over the pattern. Items grow upward from the start of program at size, while wide
// sets' member lists grow downward from the end at tail, so both draw on the same gap. Each helper
// returns nullptr or an error message, and compile stops at the first message. Nothing resets
// size, tail or the group state, so an instance serves one pattern.
struct Compiler {
    const uint8_t* pattern;
    bool utf8 = text_encoding.utf8;
    std::array<uint8_t, RE_PROGRAM_SIZE> program{};
    int size = 0;
    int tail = RE_PROGRAM_SIZE;  // where the wide sets' member lists begin
    // -1 only until the first item is written. After a closure it stays on the OP_REPEAT, which is
    // how a second '*' or '+' is noticed.
    int previous = -1;           // where the previous item begins
    std::array<uint8_t, RE_SET_BYTES> set{};
    std::vector<std::array<uint32_t, 2>> wide_members{};  // of the set being compiled
    // A stack, innermost group last. Each entry uses up a number from next_group, which stops at
    // 9, so the stack cannot overflow.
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

    // Rewrites the last item in place as OP_REPEAT, item, OP_END. For '+' a plain copy stays in
    // front: "a+" becomes OP_CHAR a, OP_REPEAT, OP_CHAR a, OP_END, growing from 2 bytes to 6.
    const char* closure(bool at_least_one) {
        if (previous < 0) return "Empty closure";
        if (program[previous] == OP_REPEAT) return nullptr;  // a** is a*, a+* is a+
        if (!is_single_character(program[previous])) return "Illegal closure";
        int length = size - previous;
        if (at_least_one) {
            if (!fits(length + 2)) return PATTERN_TOO_LONG;
            // A copied wide set carries the same list offset, so both copies share one member
            // list.
            std::memcpy(&program[size], &program[previous], length);
            previous = size;
            size += length;
        } else if (!fits(2)) {
            return PATTERN_TOO_LONG;
        }
        // Source and destination overlap by all but one byte, hence memmove.
        std::memmove(&program[previous + 1], &program[previous], length);
        program[previous] = OP_REPEAT;
        size += 1;
        program[size++] = OP_END;
        return nullptr;
    }

    void add_to_set(int c) {
        // Without UTF-8, a byte from 128 up lands on its low seven bits: 0xE9 sets the bit of
        // 0x69, which is bit 1 of byte 13.
        c &= 0x7F;
        set[c / 8] |= 1 << (c % 8);
    }

    // The members from low to high; in UTF-8 those beyond ASCII go on the member list.
    void add_range(int64_t low, int64_t high) {
        // Splits the range at 0x80: 0x7A to 0xE9 lists 0x80-0xE9 and leaves 0x7A-0x7F to the bits.
        // A reversed range adds nothing; the max below keeps it from shrinking the entry it would
        // extend.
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
        // The set and its list are scratch shared by every set in the pattern, so they start empty
        // here.
        set.fill(0);
        wide_members.clear();
        bool negated = false;
        if (pattern[i] == '^') {
            negated = true;
            ++i;
        }
        // The latest member, already added, from which a '-' may start a range; -1 while there is
        // none.
        int64_t last = -1;
        // Directly after '[' or '[^', a '-' and then a ']' are plain members: "[-]x]" holds '-',
        // ']' and 'x', and "[]" ends as "Missing ]".
        for (const char first : {'-', ']'}) {
            if (pattern[i] == first) {
                last = member(i);
                add_range(last, last);
            }
        }
        while (pattern[i] != ']') {
            if (pattern[i] == 0) return "Missing ]";
            const int64_t c = member(i);
            // A '-' just before the closing ']' is an ordinary member. The test for 0 keeps member
            // from stepping over the pattern's terminator.
            if (c == '-' && last >= 0 && pattern[i] != ']' && pattern[i] != 0) {
                const int64_t to = member(i);
                // Starts at last + 1 because last is in the set already. The range's end becomes
                // the new last, so "[a-c-e]" covers a to e.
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
        // The count is stored in one byte. The 19 bytes of the item and its list are checked
        // together, since they fill the gap from opposite ends.
        if (wide_members.size() > 255 || !fits(3 + RE_SET_BYTES + list_size))
            return PATTERN_TOO_LONG;
        // A first list with one range takes 7 bytes, moving tail from 512 to 505, which is stored
        // below as the offset bytes 1 and 249.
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
            // The caller has already stepped over c, so decoding starts one byte back and i then
            // moves by the remaining bytes only. An invalid byte falls through to OP_CHAR.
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
                // Groups are numbered in the order they open, and a number is used up only once
                // its item has fitted.
                if (next_group > RE_MAX_OPEN_GROUPS) return "Too many \\(\\) pairs";
                const char* error = item({OP_GROUP_START, static_cast<uint8_t>(next_group)});
                if (!error) open_groups[open_count++] = next_group++;
                return error;
            }
            case ')': {
                if (previous_is(OP_GROUP_START)) return "Null pattern inside \\(\\)";
                if (open_count == 0) return "Unmatched \\)";
                // Closes the innermost open group: in "\(a\(b\)\)" group 2 ends before group 1.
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
            // A reference needs a group that has already closed: "\(a\)\2" is undetermined and
            // "\(a\1\)" cyclical.
            if (group >= next_group) return "Undetermined reference";
            if (is_open(group)) return "Cyclical reference";
            return item({OP_BACKREF, static_cast<uint8_t>(group)});
        }
        return literal(c, i);
    }

    const char* compile() {
        // The loop has no step of its own; the helpers take i by reference and leave it after what
        // they consumed.
        for (int i = 0; pattern[i];) {
            uint8_t c = pattern[i++];
            const char* error;
            switch (c) {
                case '.': error = item({OP_ANY}); break;
                // i has already moved past c, so 1 means the pattern's first character. Elsewhere
                // '^' is literal, which keeps OP_LINE_START first or absent.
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
        // There is room for this byte because fits demands strictly less than tail.
        program[size] = OP_END;
        return nullptr;
    }
};

}  // namespace

const char* re_compile_program(const char* pattern, ReProgram& program) {
    Compiler compiler{reinterpret_cast<const uint8_t*>(pattern)};
    if (const char* error = compiler.compile()) return error;
    program = compiler.program;
    return nullptr;
}

}  // namespace ko
