// Plain search and query-replace, and what the pattern commands share with them: the remembered
// pattern and replacement, the search prompt, the case-folding rule and the replace loop.
//
// A plain pattern is a literal string compared through the folding table; a line feed in it
// stands for a line end, so a match may run over line ends but never past the end of the buffer.
#pragma once

#include <cstdint>
#include <cstring>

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

// Finds the next byte whose fold equals the fold of one pattern byte. The folding table only
// ever maps a byte to itself or to itself without bit 0x20, so at most two bytes qualify; with
// one, the scan is a memchr.
class FoldScan {
public:
    explicit FoldScan(uint8_t c) : target_(fold(c)), other_(static_cast<uint8_t>(target_ | 0x20)) {
        if (other_ == target_ || fold(other_) != target_) other_ = target_;
    }

    bool matches(uint8_t c) const { return c == target_ || c == other_; }

    // The first qualifying byte in [p, end), or end.
    const uint8_t* find(const uint8_t* p, const uint8_t* end) const {
        if (p >= end) return end;
        if (other_ == target_) {
            const void* hit = std::memchr(p, target_, end - p);
            return hit ? static_cast<const uint8_t*>(hit) : end;
        }
        for (; p < end; ++p)
            if ((*p | 0x20) == other_) return p;
        return end;
    }

    // The last qualifying byte in [begin, end), or null.
    const uint8_t* find_last(const uint8_t* begin, const uint8_t* end) const {
        while (end > begin)
            if (matches(*--end)) return end;
        return nullptr;
    }

private:
    uint8_t target_;  // the fold itself
    uint8_t other_;   // the lower-case letter that folds to it, or target_ again
};

// Asks with "word [remembered]: " (no brackets while nothing is remembered). A non-empty reply
// empties last_replacement and becomes the remembered text. TRUE when a text is available, FALSE
// for an empty reply with nothing remembered, ABORT.
int search_prompt(const char* word, char* remembered);

// One forward search from dot for a match starting at or after it: TRUE with dot just after the
// match, FALSE, or ABORT after C-G.
int search_forward_once(const char* pattern);
// Whether rest matches the text from position on; on TRUE dot is just after the match.
bool search_match_rest(MARK position, const char* rest);

// The search of one step of the replace loop: TRUE with dot after a match, FALSE, or ABORT.
using SearchStep = int (*)();
// Asks at each match (or, from a program, replaces them all) and reports the count; dot returns
// to where it began. TRUE, or ABORT (C-G, a bad replacement, a failed edit).
int query_replace_loop(SearchStep step, bool regular);
// Replaces the length characters before dot (a line end counts one) by text; dot ends after it.
// TRUE, or FALSE when the deletion or the insertion failed.
int replace_occ(long length, const char* text);

int search_forward(int f, int n);
int search_reverse(int f, int n);
int query_replace(int f, int n);

}  // namespace ko
