// The linear matcher: every path of a program without back-references at once, in time linear
// in the subject; and the passes over bits that say whether and where a match can be.
#include <algorithm>
#include <bit>

#include "text/regex_internal.h"

namespace ko::re {

namespace {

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
            if (is_single_character(item.op)) {
                push(list, j, caps);
                if (!item.closure) return;
                continue;
            }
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
                default: return;  // nothing else is in a linear plan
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
            if (is_single_character(item.op)) {
                const bool takes =
                    pos < length && item_takes_char(Utf8, plan, item, text, length, pos);
                here[j] = item.closure ? here[j + 1] || (takes && after[j]) : takes && after[j + 1];
                continue;
            }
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
                default: break;  // nothing else is in a linear plan
            }
            here[j] = from;
        }
        if (pos < limit && here[0] && (!plan.anchored || pos == 0)) return pos;
        std::swap(here, after);
    }
    return -1;
}

}  // namespace

bool may_match(const RePlan& plan, const uint8_t* text, int length, int line_start, int first,
               bool scan, ReInterrupt interrupted, bool& stopped) {
    return plan.utf8 ? may_match_in<true>(plan, text, length, line_start, first, scan, interrupted,
                                          stopped)
                     : may_match_in<false>(plan, text, length, line_start, first, scan, interrupted,
                                           stopped);
}

int linear_match(const RePlan& plan, ReMatch& match, const uint8_t* text, int length, int first,
                 bool scan, ReInterrupt interrupted, bool& stopped) {
    LinearMatcher matcher(plan, match, text, length, interrupted);
    const int end = matcher.run(first, scan);
    stopped = matcher.stopped();
    return end;
}

int last_linear_start(const RePlan& plan, ReMatch& match, const uint8_t* text, int length,
                      int limit, ReInterrupt interrupted, bool& stopped) {
    return plan.utf8
               ? last_linear_start_in<true>(plan, match, text, length, limit, interrupted, stopped)
               : last_linear_start_in<false>(plan, match, text, length, limit, interrupted,
                                             stopped);
}

}  // namespace ko::re
