// The interface: re_match and re_match_last put the plan's filters and the matchers together;
// re_expand fills in replacement templates.
#include "text/regex.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/result.h"
#include "text/regex_internal.h"

namespace ko {

namespace re {

void clear_match(ReMatch& match) {
    match.group_start.fill(-1);
    match.group_end.fill(-1);
}

void stop_match(ReMatch& match) {
    clear_match(match);
    match.interrupted = true;
    match.error = RE_FAILED;
}

}  // namespace re

using namespace re;

namespace {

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
            end = linear_match(plan, match, subject, length, from, scanning, interrupted, stopped);
        }
    } else {
        end = backtrack_match(plan, match, length, scan, first, start, literal_first,
                              first_character, interrupted, stopped);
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
    // where that character is, and a linear one only at a byte a match can begin with (which
    // takes in the literal).
    const bool literal_first =
        !plan.linear && program[0] == OP_CHAR && (!plan.utf8 || program[1] < 0x80);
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
    // text costs no more than a filter's would, unless the filter looks for a longer literal or
    // one with the bytes before it.
    const bool one_pass = dfa_in_use(plan) && plan.idle_exit_ranges.count > 0 &&
                          plan.literal_length <= 1 && !plan.literal_preceded;
    if (plan.literal_length > 0 && !one_pass) {
        const int at = find_literal(plan, text, 0, length);
        if (at < 0 || (plan.literal_leads && at >= limit)) return 0;
    }
    if (plan.required_set >= 0 && !one_pass && !holds_required_set(plan, text, 0, length)) return 0;
    if (plan.linear) {
        // No match without a byte one can begin with, looked for from the line's start, where
        // numbers and indentation tend to be.
        if (!plan.any_first &&
            find_byte_in(plan.first_bytes, plan.first_ranges, text, 0, limit) == limit)
            return 0;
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
