/*
 * Keeps one compiled program and one last match, shared by the search commands, the anchored
 * matches and substitution. A pattern is compiled first, then a plan is made from the program, and
 * the matcher runs on that plan one line at a time, leaving its groups in re_last. The search
 * steps turn those groups into a new dot, and the commands repeat the steps or hand them to the
 * replace loop. Work is counted across all of this so that C-G can stop a long search.
 */
#include "commands/regex_search.h"

#include <cstring>

#include "base/message_line.h"
#include "base/result.h"
#include "base/utf8.h"
#include "commands/editor_commands.h"
#include "commands/search.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {

RegexState regex;

const char* re_compile(const char* pattern) {
    if (pattern == nullptr || *pattern == 0) {
        if (regex.re_valid == 1) return nullptr;
        // With nothing valid to reuse, the program is left as plain OP_END, so a later match never
        // runs half-written code.
        regex.re_program.fill(OP_END);
        return "No previous regular expression";
    }
    // Cleared before compiling because the compiler writes straight into re_program. After a
    // failure the earlier pattern is gone too, and an empty pattern then reports an error.
    regex.re_valid = 0;
    if (const char* error = re_compile_program(pattern, regex.re_program)) {
        regex.re_program.fill(OP_END);
        return error;
    }
    regex.re_valid = 1;
    return nullptr;
}

int re_compile_or_show(const char* pattern) {
    const char* error = re_compile(pattern);
    if (!error) return TRUE;
    msg_write("%s: %s", error, pattern ? pattern : "");
    return ABORT;
}

namespace {

// Shows what the matcher met in a program the compiler cannot make; an interruption has shown
// "[Abort]" already.
int shown_result(int result) {
    const ReMatch& match = regex.re_last;
    if (match.failure && !match.interrupted) msg_write(match.failure);
    return result;
}

// The plan holds for one search: nothing inside it changes the program, the fold or the classes.
void plan_search() { re_plan(regex.re_program, regex.re_search_plan); }

// A match that begins or ends inside a character (before a combining mark that joins what
// stands before it) would leave dot there, so searches pass over it.
bool match_on_char_boundaries(const LINE* line) {
    const ReMatch& match = regex.re_last;
    return is_char_boundary(line->text, line->used, match.group_start[0]) &&
           is_char_boundary(line->text, line->used, match.group_end[0]);
}

// Runs on the plan as it stands, so plan_search must have been called since the program last
// changed. Each call overwrites re_last.
int exec_planned(const uint8_t* text, int length, bool begins_line, bool scan, int start) {
    return shown_result(re_match(regex.re_search_plan, regex.re_last, text, length, begins_line,
                                 scan, start, search_interrupted));
}

}  // namespace

int re_exec(const uint8_t* text, int length, bool begins_line, bool scan, int start) {
    // Planned afresh on every call, since the program, the fold or the classes may have changed
    // since the last one.
    plan_search();
    return exec_planned(text, length, begins_line, scan, start);
}

int re_substitute(const char* template_text, std::string& out) {
    // Works from whichever match ran last, so another match made in between changes what the
    // template expands to.
    return re_expand(regex.re_last, template_text, out);
}

bool search_interrupted(int work) {
    // The countdown carries over from one search to the next, so many short searches also add up
    // to a look at the keyboard. With 10 units left, work of 4 leaves 6 and returns at once; work
    // of 10 or more resets the count and looks.
    if ((regex.re_interrupt_countdown -= work) > 0) return false;
    regex.re_interrupt_countdown = RE_INTERRUPT_STEPS;
    if (!regex.re_interrupt_check || !regex.re_interrupt_check()) return false;
    abort(FALSE, 1);
    return true;
}

int re_string_match(const char* pattern, const char* subject) {
    if (re_compile_or_show(pattern) != TRUE) return ABORT;
    int length = static_cast<int>(std::strlen(subject));
    return re_exec(reinterpret_cast<const uint8_t*>(subject), length, true, false);
}

int re_looking_at(const char* pattern) {
    if (re_compile_or_show(pattern) != TRUE) return ABORT;
    const MARK& dot = current_window()->dot;
    // The whole line is passed with a start offset, and dot counts as a line start only at offset
    // 0.
    return re_exec(dot.line->text, dot.line->used, dot.offset == 0, false, dot.offset);
}

int re_search_forward_once() {
    const LINE* header = current_buffer()->header;
    WINDOW* w = current_window();
    LINE* line = w->dot.line;
    int offset = w->dot.offset;
    if (line == header) return FALSE;
    plan_search();
    for (;;) {
        int s = exec_planned(line->text, line->used, offset == 0, true, offset);
        if (s == 1 && !match_on_char_boundaries(line)) {
            // Resumes one byte after the rejected start, not after its end, so an overlapping
            // match is still found: a match rejected at 4 is followed by a search from 5.
            offset = regex.re_last.group_start[0] + 1;
            continue;
        }
        if (s == 1) {
            move_dot({line, regex.re_last.group_end[0]});
            return TRUE;
        }
        if (s != 0) return ABORT;
        line = line->next;
        offset = 0;
        if (line == header) return FALSE;
        // Each line passed counts as work, so a long run of lines that hardly occupy the matcher
        // can still be interrupted.
        if (search_interrupted(1)) return ABORT;
    }
}

int re_search_forward(int, int n) {
    int s = search_prompt("RE Search", search.last_pattern);
    if (s != TRUE) return s;
    if (re_compile_or_show(search.last_pattern) != TRUE) return ABORT;
    for (int i = 0; i < n; ++i) {
        s = re_search_forward_once();
        // Dot moves only on success, so when the third of three searches fails, dot stays at the
        // second match.
        if (s == ABORT) return ABORT;
        if (s != TRUE) {
            msg_write("Not found");
            return FALSE;
        }
    }
    return TRUE;
}

int re_search_reverse_once() {
    const LINE* header = current_buffer()->header;
    LINE* line = current_window()->dot.line;
    int limit = current_window()->dot.offset;  // starts lie before it
    plan_search();
    for (;;) {
        // An empty line has a limit of 0 and is stepped over here as well. From the header line,
        // where dot's offset is 0, the first step back reaches the buffer's last line.
        while (limit == 0) {
            line = line->prev;
            if (line == header) return FALSE;
            limit = line->used;
            if (search_interrupted(1)) return ABORT;
        }
        const int s = shown_result(re_match_last(regex.re_search_plan, regex.re_last, line->text,
                                                 line->used, limit, search_interrupted));
        if (s == 1 && !match_on_char_boundaries(line)) {
            // The limit is exclusive and drops each time, so the retries come to an end: after a
            // rejected match at 4, only starts 0 to 3 remain.
            limit = regex.re_last.group_start[0];
            continue;
        }
        if (s == 1) {
            move_dot({line, regex.re_last.group_start[0]});
            return TRUE;
        }
        if (s != 0) return ABORT;
        // No match on this line; a limit of 0 makes the inner loop move to the line before.
        limit = 0;
    }
}

int re_search_reverse(int, int n) {
    int s = search_prompt("RE Reverse search", search.last_pattern);
    if (s != TRUE) return s;
    if (re_compile_or_show(search.last_pattern) != TRUE) return ABORT;
    if (n <= 0) n = 1;
    for (int i = 0; i < n; ++i) {
        s = re_search_reverse_once();
        if (s == ABORT) return ABORT;
        if (s != TRUE) {
            msg_write("Not found");
            return FALSE;
        }
    }
    return TRUE;
}

int re_query_replace(int, int) {
    int s = search_prompt("RE query replace", search.last_pattern);
    if (s != TRUE) return s;
    if (re_compile_or_show(search.last_pattern) != TRUE) return ABORT;
    // An empty reply with nothing remembered replaces by nothing.
    if (search_prompt("New String", search.last_replacement) == ABORT) return ABORT;
    // The step function takes no pattern: each call searches with the program compiled above.
    return query_replace_loop(re_search_forward_once, true);
}

}  // namespace ko
