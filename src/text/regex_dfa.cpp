// The automata: the linear matcher's thread lists built into states a state at a time.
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
#include <algorithm>
#include <string>
#include <vector>

#include "text/regex_internal.h"

namespace ko::re {

void clear_dfa(ReDfa& dfa) {
    dfa.next.clear();
    dfa.flags.clear();
    dfa.items_at.assign(1, 0);
    dfa.items.clear();
    dfa.index.clear();
    dfa.starts.fill(-1);
}

namespace {

constexpr size_t DFA_MEMORY = size_t{1} << 21;  // bytes of states one automaton keeps
constexpr int DFA_RESETS = 8;  // emptyings in a plan's life before its automata are set aside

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

}  // namespace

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

bool dfa_in_use(const RePlan& plan) {
    return plan.dfa && plan.forward.resets <= DFA_RESETS && plan.backward.resets <= DFA_RESETS;
}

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
    bool stopped = false;
    linear_match(plan, match, reinterpret_cast<const uint8_t*>(match.subject.data()), length, start,
                 false, interrupted, stopped);
    if (!stopped) return 1;
    stop_match(match);
    return RE_FAILED;
}

int dfa_last_start(const RePlan& plan, const uint8_t* text, int length, int limit,
                   ReInterrupt interrupted) {
    const int32_t s = backward_start(plan, plan.backward, true, true);
    return s < 0 ? s : dfa_back(plan, s, text, length, 0, length, limit, false, interrupted);
}

}  // namespace ko::re
