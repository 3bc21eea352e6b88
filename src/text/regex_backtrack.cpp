// The backtracking matcher: the reference the other matchers agree with, and the one that
// matches back-references.
#include <cstring>

#include "text/regex_internal.h"

namespace ko::re {

namespace {

// Each closure takes at least three bytes (OP_REPEAT, an item, OP_END), which bounds how many
// can be open at once during a trial.
constexpr int MAX_CLOSURES = RE_PROGRAM_SIZE / 3 + 1;

// The bytes the single-character item at pc takes at pos < length, or 0.
int taken_at(const uint8_t* program, int pc, bool utf8, const uint8_t* text, int length, int pos) {
    const uint8_t b = text[pos];
    if (b < 0x80 || !utf8) return matches_one(program, pc, b) ? 1 : 0;
    const Utf8Char c = utf8_decode(text + pos, length - pos);
    return matches_wide(program, pc, c) ? c.length : 0;
}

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
        if (is_single_character(op)) {
            const int bytes = taken(pc, pos);
            if (bytes == 0) return Step::FAIL;
            pos += bytes;
            pc = next;
            return Step::NEXT;
        }
        switch (static_cast<ReOpcode>(op)) {
            case OP_END: return Step::DONE;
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
            default: break;  // OP_LINE_START, which is first or nowhere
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

}  // namespace

int backtrack_match(const RePlan& plan, ReMatch& match, int length, bool scan, int first, int start,
                    bool literal_first, const FoldScan& first_character, ReInterrupt interrupted,
                    bool& stopped) {
    const uint8_t* subject = reinterpret_cast<const uint8_t*>(match.subject.data());
    Matcher matcher(plan.program, plan.utf8, match, subject, length, interrupted);
    int end = -1;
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
                first = static_cast<int>(first_character.find(subject + first, subject + length) -
                                         subject);
            }
        }
    }
    stopped = matcher.stopped();
    if (end >= 0) {
        match.group_start[0] = first;
        match.group_end[0] = end;
    }
    return end;
}

}  // namespace ko::re
