#include "text/syntax.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>

#include "base/message_line.h"
#include "platform/cp437.h"
#include "platform/host.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"
#include "text/undo.h"
#include "text/window.h"

namespace ko {

SyntaxState syntaxes;

namespace {

constexpr int NO_MATCH = INT_MAX;

// Case folding is the searches' setting: a syntax's patterns always match exactly.
class FoldingOff {
public:
    FoldingOff() : saved_(case_fold.search) { set_case_folding(0); }
    ~FoldingOff() { set_case_folding(saved_); }
    FoldingOff(const FoldingOff&) = delete;
    FoldingOff& operator=(const FoldingOff&) = delete;

private:
    int saved_;
};

// A plan of a pattern for the linear matcher: null and the reason when it has none.
std::unique_ptr<RePlan> plan_pattern(const char* pattern, const char** error) {
    *error = nullptr;
    if (!*pattern) return nullptr;
    auto plan = std::make_unique<RePlan>();
    FoldingOff exact;
    ReProgram program;
    if ((*error = re_compile_program(pattern, program))) return nullptr;
    re_plan(program, *plan);
    if (!plan->linear) {
        *error = "Back-references are not allowed";
        return nullptr;
    }
    return plan;
}

// The words of a text separated by blanks.
std::vector<std::string> words_of(const char* text) {
    std::vector<std::string> words;
    const std::string_view view(text);
    for (size_t i = 0; i < view.size();) {
        const size_t end = std::min(view.find(' ', i), view.size());
        if (end > i) words.emplace_back(view.substr(i, end - i));
        i = end + 1;
    }
    return words;
}

// Plans of the patterns of a list separated by blanks; null, or why one has none.
const char* plan_patterns(const char* list, std::vector<std::unique_ptr<RePlan>>& plans) {
    for (const std::string& pattern : words_of(list)) {
        const char* error;
        auto plan = plan_pattern(pattern.c_str(), &error);
        if (error) return error;
        plans.push_back(std::move(plan));
    }
    return nullptr;
}

// Whether one of the plans matches text.
bool any_matches(const std::vector<std::unique_ptr<RePlan>>& plans, const uint8_t* text, int length,
                 bool scan) {
    for (const auto& plan : plans)
        if (re_match(*plan, syntaxes.match, text, length, true, scan, 0, nullptr) == 1) return true;
    return false;
}

Syntax* open_syntax() {
    SyntaxState& s = syntaxes;
    return s.open >= 0 ? s.syntaxes[s.open].get() : nullptr;
}

// Records a rule's failure in the open syntax, which cannot be used after it.
const char* rule_failed(Syntax& syntax, const char* rule, const char* error) {
    if (syntax.error.empty())
        syntax.error = "Syntax " + syntax.name + ", rule \"" + rule + "\": " + error;
    return syntax.error.c_str();
}

// The open syntax with room for one more rule, or null with the reason in *error.
Syntax* syntax_for_rule(const char* rule, const char** error) {
    Syntax* syntax = open_syntax();
    if (!syntax) {
        *error = "No syntax is being declared";
        return nullptr;
    }
    if (!syntax->error.empty()) {
        *error = syntax->error.c_str();
        return nullptr;
    }
    if (static_cast<int>(syntax->rules.size()) >= SYNTAX_MAX_RULES) {
        *error = rule_failed(*syntax, rule, "Too many rules");
        return nullptr;
    }
    *error = nullptr;
    return syntax;
}

// Adds a rule with its face and start pattern; null with the reason when either fails.
SyntaxRule* add_rule(RuleKind kind, const char* pattern, const char* colour, const char** error) {
    Syntax* syntax = syntax_for_rule(pattern, error);
    if (!syntax) return nullptr;
    SyntaxRule rule;
    rule.kind = kind;
    if (!colour_face(colour, &rule.face)) {
        *error = rule_failed(*syntax, pattern, "Unknown colour");
        return nullptr;
    }
    if (kind != RuleKind::Keywords) {
        rule.start = plan_pattern(pattern, error);
        if (!rule.start) {
            *error = rule_failed(*syntax, pattern, *error ? *error : "Empty pattern");
            return nullptr;
        }
    }
    syntax->rules.push_back(std::move(rule));
    return &syntax->rules.back();
}

bool is_word_byte(uint8_t c) { return char_class(c) & CC_WORD; }

uint64_t length_bit(int length) { return uint64_t{1} << std::min(length, 63); }

// The first match of a plan in text from `from`, one that takes at least one byte unless
// empty_ok: its start in *start and its end returned, or NO_MATCH.
int find(const RePlan& plan, const uint8_t* text, int length, int from, bool empty_ok, int* start) {
    ReMatch& m = syntaxes.match;
    if (plan.anchored && from > 0) return NO_MATCH;
    // Most rules find nothing on most lines: spare those the matcher.
    if (!plan.any_first) {
        while (from < length && !plan.first_bytes[text[from]]) ++from;
        if (from == length) return NO_MATCH;
    }
    while (from <= length) {
        if (re_match(plan, m, text, length, true, true, from, nullptr) != 1) return NO_MATCH;
        *start = m.group_start[0];
        if (m.group_end[0] > *start || empty_ok) return m.group_end[0];
        from = *start + 1;
    }
    return NO_MATCH;
}

// Paints the whole words of text[from, to) that a keyword rule lists, in the face of the first
// rule that lists it.
void paint_keywords(const Syntax& syntax, const uint8_t* text, int length, int from, int to,
                    uint8_t* faces) {
    if (!faces || syntax.keyword_rules.empty()) return;
    for (int i = from; i < to;) {
        if (!is_word_byte(text[i])) {
            ++i;
            continue;
        }
        int end = i;
        while (end < length && is_word_byte(text[end])) ++end;
        const bool whole = end <= to && (i == 0 || !is_word_byte(text[i - 1]));
        const std::string_view word(reinterpret_cast<const char*>(text + i), end - i);
        for (const int r : syntax.keyword_rules) {
            const SyntaxRule& rule = syntax.rules[r];
            if (whole && rule.word_first[text[i]] && (rule.word_lengths & length_bit(end - i)) &&
                rule.words.count(word)) {
                std::fill(faces + i, faces + end, rule.face);
                break;
            }
        }
        i = end;
    }
}

// Where a region that is open at `from` ends: the end of its end pattern's match, or -1 when
// it goes on past the line (a skip that reaches the end of the line carries it on too).
int region_end(const SyntaxRule& rule, const uint8_t* text, int length, int from) {
    for (;;) {
        // Without an end pattern the region ends with its line.
        int end_start = length;
        const int end = rule.end ? find(*rule.end, text, length, from, true, &end_start) : length;
        int skip_start = NO_MATCH;
        const int skip =
            rule.skip ? find(*rule.skip, text, length, from, false, &skip_start) : NO_MATCH;
        if (skip != NO_MATCH && (end == NO_MATCH || skip_start < end_start)) {
            if (skip >= length) return -1;
            from = skip;
            continue;
        }
        return end == NO_MATCH ? -1 : end;
    }
}

void paint(uint8_t* faces, int from, int to, uint8_t face) {
    if (faces) std::fill(faces + from, faces + to, face);
}

// Scans a line that starts in state, painting its bytes' faces when faces is not null; the
// state it ends in.
int scan_line(const Syntax& syntax, const uint8_t* text, int length, int state, uint8_t* faces) {
    SyntaxState& s = syntaxes;
    paint(faces, 0, length, 0);
    int at = 0;
    if (state > 0) {
        const SyntaxRule& rule = syntax.rules[state - 1];
        const int end = region_end(rule, text, length, 0);
        paint(faces, 0, end < 0 ? length : end, rule.face);
        if (end < 0) return state;
        at = end;
    }
    const int count = static_cast<int>(syntax.rules.size());
    s.next_start.assign(count, -1);
    s.next_end.assign(count, NO_MATCH);
    while (at < length) {
        int best = -1;
        for (int r = 0; r < count; ++r) {
            const SyntaxRule& rule = syntax.rules[r];
            // Keywords take the words that the other rules leave.
            if (rule.kind == RuleKind::Keywords) continue;
            if (s.next_start[r] != NO_MATCH && s.next_start[r] < at) {
                int start = NO_MATCH;
                s.next_end[r] = find(*rule.start, text, length, at, false, &start);
                s.next_start[r] = s.next_end[r] == NO_MATCH ? NO_MATCH : start;
            }
            if (s.next_start[r] != NO_MATCH && (best < 0 || s.next_start[r] < s.next_start[best]))
                best = r;
        }
        if (best < 0) break;
        const SyntaxRule& rule = syntax.rules[best];
        const int start = s.next_start[best];
        int end = s.next_end[best];
        paint_keywords(syntax, text, length, at, start, faces);
        if (rule.kind == RuleKind::Region) {
            const int closed = region_end(rule, text, length, end);
            if (closed < 0) {
                paint(faces, start, length, rule.face);
                return best + 1;
            }
            end = closed;
        }
        paint(faces, start, end, rule.face);
        at = end;
    }
    paint_keywords(syntax, text, length, at, length, faces);
    return 0;
}

// The buffer's syntax, or null when it has none it can use.
const Syntax* usable_syntax(const HIGHLIGHT* h) {
    if (!h || h->off || h->syntax < 0 || !syntaxes.enabled) return nullptr;
    if (host().video_colours() == 0) return nullptr;
    if (h->syntax >= static_cast<int>(syntaxes.syntaxes.size())) return nullptr;
    const Syntax& syntax = *syntaxes.syntaxes[h->syntax];
    return syntax.finished && syntax.error.empty() ? &syntax : nullptr;
}

void switch_off(HIGHLIGHT* h, const char* why) {
    h->off = true;
    msg_write("[Highlighting off: %s]", why);
}

// The state line `number` starts in, computed from the last state cached before it; line is
// that line. -1 after switching the highlighting off.
int state_at(HIGHLIGHT* h, const Syntax& syntax, const LINE* line, long number) {
    if (number < h->valid) return h->states[number];
    try {
        if (static_cast<long>(h->states.size()) <= number) h->states.resize(number + 1, 0);
    } catch (const std::bad_alloc&) {
        switch_off(h, "out of memory");
        return -1;
    }
    long from = std::max(h->valid - 1, 0L);
    if (number - from > HIGHLIGHT_SYNC_LINES) {
        std::fill(h->states.begin() + from, h->states.begin() + number - HIGHLIGHT_SYNC_LINES + 1,
                  uint16_t{0});
        from = number - HIGHLIGHT_SYNC_LINES;
    }
    const LINE* l = line;
    for (long n = number; n > from; --n) l = l->prev;
    int state = h->states[from];
    for (long n = from; n < number; ++n, l = l->next) {
        if (l->used > HIGHLIGHT_MAX_LINE) {
            switch_off(h, "line too long");
            return -1;
        }
        state = scan_line(syntax, l->text, l->used, state, nullptr);
        if (n + 1 < h->stale && h->states[n + 1] == state) {
            // Unchanged from here on: the states cached before the change hold again.
            h->valid = h->stale;
            if (number < h->valid) return h->states[number];
        }
        h->states[n + 1] = static_cast<uint16_t>(state);
    }
    h->valid = number + 1;
    return state;
}

}  // namespace

bool colour_face(const char* colour, uint8_t* face) {
    *face = 0;
    const std::string_view text(colour);
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(i, end - i);
        i = end;
        if (word == "bold") {
            *face |= FACE_BOLD;
        } else if (word == "underline") {
            *face |= FACE_UNDERLINE;
        } else if (word != "plain") {
            int c = 0;
            while (c < PALETTE_SIZE && word != PALETTE[c].name) ++c;
            if (c == PALETTE_SIZE) return false;
            *face = static_cast<uint8_t>((*face & ~FACE_COLOUR_MASK) | (c + 1));
        }
    }
    return true;
}

int syntax_find(const char* name) {
    const auto& list = syntaxes.syntaxes;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->name == name) return static_cast<int>(i);
    return -1;
}

const char* syntax_begin(const char* name, const char* files, const char* first_line) {
    SyntaxState& s = syntaxes;
    if (!*name) return "A syntax needs a name";
    auto syntax = std::make_unique<Syntax>();
    syntax->name = name;
    const char* error = plan_patterns(files, syntax->files);
    if (!error) error = plan_patterns(first_line, syntax->first_line);
    if (error) syntax->error = "Syntax " + syntax->name + ": " + error;
    int slot = syntax_find(name);
    if (slot < 0) {
        slot = static_cast<int>(s.syntaxes.size());
        s.syntaxes.push_back(nullptr);
    }
    s.syntaxes[slot] = std::move(syntax);
    s.open = slot;
    // Buffers that used the old one take the new one when it is finished.
    for (BUFFER* b = buffers.buffer_list; b; b = b->next)
        if (b->highlight && b->highlight->syntax == slot) syntax_changed(b, 0, true);
    return s.syntaxes[slot]->error.empty() ? nullptr : s.syntaxes[slot]->error.c_str();
}

const char* syntax_match(const char* pattern, const char* colour) {
    const char* error;
    add_rule(RuleKind::Match, pattern, colour, &error);
    return error;
}

const char* syntax_region(const char* start, const char* end, const char* skip,
                          const char* colour) {
    const char* error;
    SyntaxRule* rule = add_rule(RuleKind::Region, start, colour, &error);
    if (!rule) return error;
    Syntax& syntax = *open_syntax();
    const char* failed = end;
    rule->end = plan_pattern(end, &error);
    if (!error) {
        failed = skip;
        rule->skip = plan_pattern(skip, &error);
    }
    if (!error) return nullptr;
    syntax.rules.pop_back();
    return rule_failed(syntax, failed, error);
}

const char* syntax_keywords(const char* words, const char* colour) {
    const char* error;
    SyntaxRule* rule = add_rule(RuleKind::Keywords, words, colour, &error);
    if (!rule) return error;
    open_syntax()->keyword_rules.push_back(static_cast<int>(open_syntax()->rules.size()) - 1);
    rule->word_list = words_of(words);
    for (const std::string& word : rule->word_list) {
        rule->words.insert(word);
        rule->word_first[static_cast<uint8_t>(word[0])] = true;
        rule->word_lengths |= length_bit(static_cast<int>(word.size()));
    }
    return nullptr;
}

void syntax_end() {
    if (Syntax* syntax = open_syntax()) syntax->finished = true;
    syntaxes.open = -1;
    // Buffers of a syntax replaced are shown in the new one.
    windows_set_flag(WIN_ALL);
}

void highlight_free(BUFFER* b) {
    delete b->highlight;
    b->highlight = nullptr;
}

const char* syntax_use(BUFFER* b, int syntax) {
    highlight_free(b);
    if (syntax < 0) return nullptr;
    const Syntax& s = *syntaxes.syntaxes[syntax];
    if (!s.error.empty()) return s.error.c_str();
    if (!s.finished) return "The syntax's declaration did not end";
    b->highlight = new (std::nothrow) HIGHLIGHT;
    if (!b->highlight) return "Out of memory";
    b->highlight->syntax = syntax;
    return nullptr;
}

int syntax_for(const BUFFER* b) {
    const auto& list = syntaxes.syntaxes;
    FoldingOff exact;
    const auto* name = reinterpret_cast<const uint8_t*>(b->file_name.text);
    const int name_length = static_cast<int>(std::strlen(b->file_name.text));
    for (size_t i = 0; i < list.size(); ++i)
        if (name_length > 0 && any_matches(list[i]->files, name, name_length, true))
            return static_cast<int>(i);
    const LINE* first = b->header->next;
    if (first == b->header) return -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (any_matches(list[i]->first_line, first->text, std::min<int>(first->used, 1000), false))
            return static_cast<int>(i);
    return -1;
}

void syntax_changed(BUFFER* b, long line, bool shifts) {
    HIGHLIGHT* h = b->highlight;
    if (!h) return;
    const long keep = std::max(line + 1, 0L);
    if (shifts || line < 0) {
        h->valid = std::min(h->valid, keep);
        h->stale = h->valid;
    } else if (keep < h->valid) {
        h->stale = h->valid;
        h->valid = keep;
    } else {
        h->stale = std::min(h->stale, keep);
    }
}

LineFaces::LineFaces(BUFFER* b, const LINE* first) : buffer_(b) {
    const Syntax* syntax = usable_syntax(b->highlight);
    if (!syntax) return;
    h_ = b->highlight;
    number_ = line_number(b, first);
    state_ = state_at(h_, *syntax, first, number_);
    if (state_ < 0) h_ = nullptr;
}

const uint8_t* LineFaces::next(const LINE* line) {
    if (!h_ || line == buffer_->header) return nullptr;
    const Syntax* syntax = usable_syntax(h_);
    if (!syntax) return nullptr;
    if (line->used > HIGHLIGHT_MAX_LINE) {
        switch_off(h_, "line too long");
        h_ = nullptr;
        return nullptr;
    }
    SyntaxState& s = syntaxes;
    try {
        if (static_cast<int>(s.faces.size()) < line->used) s.faces.resize(line->used);
        if (static_cast<long>(h_->states.size()) <= number_ + 1) h_->states.resize(number_ + 2, 0);
    } catch (const std::bad_alloc&) {
        switch_off(h_, "out of memory");
        h_ = nullptr;
        return nullptr;
    }
    const int end = scan_line(*syntax, line->text, line->used, state_, s.faces.data());
    const long after = number_ + 1;
    settled_ = after < h_->valid && h_->states[after] == end;
    if (after >= h_->valid && after < h_->stale && h_->states[after] == end) {
        h_->valid = h_->stale;
        settled_ = true;
    } else if (after >= h_->valid && number_ < h_->valid) {
        h_->states[after] = static_cast<uint16_t>(end);
        h_->valid = after + 1;
    }
    state_ = end;
    number_ = after;
    return s.faces.data();
}

bool LineFaces::settled() const { return settled_; }

}  // namespace ko
