// Plain search and query-replace, and what the pattern commands share with them: the remembered
// pattern and replacement, the search prompt, the case-folding rule and the replace loop.
//
// A plain pattern is a literal string compared through the folding table; a line feed in it
// stands for a line end, so a match may run over line ends but never past the end of the buffer.
#pragma once

#include <cstdint>

#include "text/char_class.h"
#include "text/line.h"

namespace ko {

// A pattern or replacement as the prompt takes it: 79 characters and a terminator.
constexpr int SEARCH_TEXT_AREA = 80;

struct SearchState {
    // Shared by all six search and replace commands, plain and pattern.
    char last_pattern[SEARCH_TEXT_AREA] = {};
    // Shared by both replace commands; a newly typed pattern or replacement empties it.
    char last_replacement[SEARCH_TEXT_AREA] = {};
};
extern SearchState search;

// Asks with "word [remembered]: " (no brackets while nothing is remembered). A non-empty reply
// empties last_replacement and becomes the remembered text. TRUE when a text is available, FALSE
// for an empty reply with nothing remembered, ABORT.
int search_prompt(const char* word, char* remembered);

// One forward search from dot for a match starting at or after it: TRUE with dot just after the
// match, FALSE, or ABORT after C-G.
int search_forward_once(const char* pattern);
// One reverse search from dot for a match starting before it (it may run on past dot): TRUE
// with dot at the start of the match, FALSE, or ABORT after C-G.
int search_reverse_once(const char* pattern);
// Whether pattern matches the text from position on, under folding; on TRUE dot is just after
// the match.
bool search_match_at(MARK position, const char* pattern);

// The position n characters before from (a line end counts one), which is where a plain match
// of n pattern bytes that ends at from begins; false when the buffer starts sooner.
bool position_before(MARK from, long n, MARK* to);

// The search of one step of the replace loop: TRUE with dot after a match, FALSE, or ABORT.
using SearchStep = int (*)();
// Asks at each match (or, from a program, replaces them all) and reports the count; dot returns
// to where it began. TRUE, or ABORT (C-G, a bad replacement, a failed edit).
int query_replace_loop(SearchStep step, bool regular);
// Replaces the length characters before dot (a line end counts one) by text; dot ends after it.
// TRUE, or FALSE when the deletion or the insertion failed.
int replace_occ(long length, const char* text);

// Commands: the contract of CommandFunction (core/command_table.h), each as the command list says.
int search_forward(int f, int n);
int search_reverse(int f, int n);
int query_replace(int f, int n);

}  // namespace ko
