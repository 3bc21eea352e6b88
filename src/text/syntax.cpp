#include "text/syntax.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>

#include "base/message_line.h"
#include "base/utf8.h"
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

constexpr int NONE = -1;
constexpr int UNSURE = -2;  // the quick test cannot tell: the matcher decides

bool is_word_byte(uint8_t c) { return char_class(c) & CC_WORD; }

bool takes(const std::array<uint64_t, 4>& bytes, uint8_t c) {
    return (bytes[c >> 6] >> (c & 63)) & 1;
}

// Fills in the quick test of the plan in quick; false when its items allow none (see
// RulePattern).
bool quick_test(const RePlan& plan, RulePattern& quick) {
    auto& steps = quick.steps;
    for (int j = 0; j < plan.item_count; ++j) {
        const ReItem& item = plan.items[j];
        switch (item.op) {
            case OP_GROUP_START:
            case OP_GROUP_END: continue;  // the scan asks for the whole match alone
            case OP_WORD_START:
                if (quick.line_end || quick.word_start || !steps.empty()) return false;
                quick.word_start = true;
                continue;
            case OP_LINE_END:
                if (quick.line_end) return false;
                quick.line_end = true;
                continue;
            case OP_WORD_END:
            case OP_BACKREF: return false;
            default:
                if (quick.line_end) return false;  // nothing but groups follows the line end
                steps.push_back({plan.item_bytes[item.bytes], item.closure});
        }
    }
    for (size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i].repeats) continue;
        std::array<uint64_t, 4> after{};
        for (size_t k = i + 1; k < steps.size(); ++k) {
            for (int w = 0; w < 4; ++w) after[w] |= steps[k].bytes[w];
            if (!steps[k].repeats) break;
        }
        for (int w = 0; w < 4; ++w)
            if (steps[i].bytes[w] & after[w]) return false;
    }
    return true;
}

void make_quick(RulePattern& pattern) {
    RulePattern quick;
    if (!quick_test(*pattern.plan, quick)) return;
    pattern.quick = true;
    pattern.word_start = quick.word_start;
    pattern.line_end = quick.line_end;
    pattern.steps = std::move(quick.steps);
}

// A pattern planned for the linear matcher, with its quick test: no plan and the reason when it
// has none (no plan and no reason for an empty pattern).
RulePattern plan_pattern(const char* pattern, const char** error) {
    *error = nullptr;
    RulePattern planned;
    if (!*pattern) return planned;
    auto plan = std::make_unique<RePlan>();
    FoldingOff exact;
    ReProgram program;
    if ((*error = re_compile_program(pattern, program))) return planned;
    re_plan(program, *plan);
    if (!plan->linear) {
        *error = "Back-references are not allowed";
        return planned;
    }
    planned.utf8 = plan->utf8;
    planned.anchored = plan->anchored;
    planned.any_first = plan->any_first;
    planned.first_bytes = plan->first_bytes;
    planned.source = pattern;
    planned.plan = std::move(plan);
    make_quick(planned);
    return planned;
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
        RulePattern planned = plan_pattern(pattern.c_str(), &error);
        if (error) return error;
        plans.push_back(std::move(planned.plan));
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
    if (kind != RuleKind::KEYWORDS) {
        rule.start = plan_pattern(pattern, error);
        if (!rule.start.plan) {
            *error = rule_failed(*syntax, pattern, *error ? *error : "Empty pattern");
            return nullptr;
        }
    }
    syntax->rules.push_back(std::move(rule));
    return &syntax->rules.back();
}

uint64_t length_bit(int length) { return uint64_t{1} << std::min(length, 63); }

// The first eight bytes of a word of length bytes (fewer, the rest zero), the first lowest.
uint64_t word_head(const uint8_t* word, int length) {
    uint64_t head = 0;
    for (int i = std::min(length, 8) - 1; i >= 0; --i) head = head << 8 | word[i];
    return head;
}

// Where the table holds the word (whose head is given), or the empty slot where it would go.
size_t keyword_slot(const KeywordTable& table, const uint8_t* word, int length, uint64_t head) {
    const size_t mask = table.slots.size() - 1;
    const uint64_t hash = (head ^ static_cast<uint64_t>(length)) * 0x9E3779B97F4A7C15u;
    for (size_t i = hash >> table.shift;; i = (i + 1) & mask) {
        const KeywordTable::Slot& slot = table.slots[i];
        if (!slot.word ||
            (slot.head == head && slot.length == length &&
             (length <= 8 || std::memcmp(slot.word->data() + 8, word + 8, length - 8) == 0)))
            return i;
    }
}

// The keywords of all the syntax's keyword rules in one table.
void make_keyword_table(Syntax& syntax) {
    KeywordTable& table = syntax.keywords;
    size_t words = 0;
    for (const int r : syntax.keyword_rules) words += syntax.rules[r].word_list.size();
    if (words == 0) return;
    table.slots.assign(std::bit_ceil(2 * words), {});
    table.shift = 64 - std::countr_zero(table.slots.size());
    for (const int r : syntax.keyword_rules) {
        const SyntaxRule& rule = syntax.rules[r];
        for (const std::string& word : rule.word_list) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(word.data());
            const int length = static_cast<int>(word.size());
            const uint64_t head = word_head(bytes, length);
            KeywordTable::Slot& slot = table.slots[keyword_slot(table, bytes, length, head)];
            // The first rule that lists a word gives its face.
            if (slot.word) continue;
            slot = {head, &word, length, rule.face};
            table.first[bytes[0]] = true;
            table.lengths |= length_bit(length);
        }
    }
}

constexpr uint8_t KIND_BEGINS = 1;
constexpr uint8_t KIND_WORD = 2;

// The kinds of bytes, for the class table as it is now.
void make_kinds(Syntax& syntax) {
    syntax.kinds_classes = char_classes.char_class;
    syntax.kinds_made = ++syntaxes.kinds_made;
    for (int c = 0; c < 256; ++c) {
        const bool begins = std::any_of(syntax.begin_at[c].begin(), syntax.begin_at[c].end(),
                                        [](uint64_t bits) { return bits != 0; });
        syntax.kinds[c] = static_cast<uint8_t>(
            (begins ? KIND_BEGINS : 0) | (is_word_byte(static_cast<uint8_t>(c)) ? KIND_WORD : 0));
    }
}

// By byte, the rules whose start may match there.
void make_begin_sets(Syntax& syntax) {
    for (size_t r = 0; r < syntax.rules.size(); ++r) {
        const SyntaxRule& rule = syntax.rules[r];
        if (rule.kind == RuleKind::KEYWORDS) continue;
        const RulePattern& start = rule.start;
        const uint64_t bit = uint64_t{1} << (r % 64);
        for (int c = 0; c < 256; ++c) {
            if (!start.any_first && !start.first_bytes[c]) continue;
            syntax.begin_line_at[c][r / 64] |= bit;
            if (!start.anchored) syntax.begin_at[c][r / 64] |= bit;
        }
    }
    make_kinds(syntax);
}

void paint(uint8_t* faces, int from, int to, uint8_t face) {
    if (faces) std::fill(faces + from, faces + to, face);
}

// The end of the quick pattern's match at p, NONE, or UNSURE when it meets a character beyond
// ASCII that the plan's items may take; in *seen, one past the last byte it read, or the line's
// length plus one when it came to the end.
int quick_match(const RulePattern& pattern, const uint8_t* text, int length, int p, int* seen) {
    const bool utf8 = pattern.utf8;
    auto wide = [utf8](uint8_t c) { return utf8 && c >= 0x80; };
    int i = p;
    auto stop = [&](int result) {
        *seen = i < length ? i + 1 : length + 1;
        return result;
    };
    if (pattern.word_start) {
        if (p == length) return stop(NONE);
        if (wide(text[p]) || (p > 0 && wide(text[p - 1]))) return stop(UNSURE);
        if (!is_word_byte(text[p]) || (p > 0 && is_word_byte(text[p - 1]))) return stop(NONE);
    }
    for (const QuickStep& step : pattern.steps) {
        if (step.repeats) {
            for (; i < length && takes(step.bytes, text[i]); ++i)
                if (wide(text[i])) return stop(UNSURE);
        } else {
            if (i == length || !takes(step.bytes, text[i])) return stop(NONE);
            if (wide(text[i])) return stop(UNSURE);
            ++i;
        }
    }
    return stop(pattern.line_end && i < length ? NONE : i);
}

// Marks kept of a line's scan are at least this many bytes apart.
constexpr int SCAN_MARK_SPACING = 16;

struct Found {
    int start = NONE;
    int end = NONE;
};

// One line's scan. A rule's pattern is tried only where its first byte is; where the quick test
// cannot tell, the matcher takes the line, copied into its subject once for all the patterns
// that need it.
class LineScan {
public:
    LineScan(const Syntax& syntax, const uint8_t* text, int length)
        : syntax_(syntax), text_(text), length_(length) {}

    // Paints the line's faces when faces is not null; the state the line ends in. marks, when
    // not null, takes the scan's marks; from resume, one of the marks of a line starting in the
    // same state whose text is the same up to its reach, the scan goes on as that line's did,
    // the faces before it left as they are.
    int run(int state, uint8_t* faces, std::vector<ScanMark>* marks, const ScanMark* resume) {
        int at = 0;
        if (resume) {
            at = resume->at;
            reach_ = resume->reach;
        }
        paint(faces, at, length_, 0);
        if (!resume && state > 0) {
            const SyntaxRule& rule = syntax_.rules[state - 1];
            const int end = region_end(rule, 0);
            paint(faces, 0, end < 0 ? length_ : end, rule.face);
            if (end < 0) return state;
            at = end;
        }
        while (at < length_) {
            if (marks && (marks->empty() || at >= marks->back().at + SCAN_MARK_SPACING))
                marks->push_back({at, reach_});
            int r = NONE;
            const Found found = next_rule(at, &r, faces);
            if (r == NONE) return 0;
            const SyntaxRule& rule = syntax_.rules[r];
            int end = found.end;
            if (rule.kind == RuleKind::REGION) {
                end = region_end(rule, end);
                if (end < 0) {
                    paint(faces, found.start, length_, rule.face);
                    return r + 1;
                }
            }
            paint(faces, found.start, end, rule.face);
            at = end;
        }
        return 0;
    }

private:
    // Only what the patterns read counts towards the reach: the bytes passed before a match are
    // fewer than its own, and what is read after the last match decides no mark.
    void read_to(int reach) { reach_ = std::max(reach_, reach); }

    // In UTF-8 a byte inside a character is no place for a match to begin.
    bool inside_character(bool utf8, int p) {
        if (!utf8 || !is_continuation_byte(text_[p])) return false;
        int lead = p;
        while (lead > 0 && lead > p - 3 && is_continuation_byte(text_[lead])) --lead;
        if (is_continuation_byte(text_[lead])) return false;
        read_to(lead + 4 <= length_ ? lead + 4 : length_ + 1);
        return lead + utf8_decode(text_ + lead, length_ - lead).length > p;
    }

    // The end of the pattern's match at p (where the callers try an anchored one only at 0), or
    // NONE.
    int match_at(const RulePattern& pattern, int p) {
        if (pattern.quick) {
            int seen;
            const int end = quick_match(pattern, text_, length_, p, &seen);
            read_to(seen);
            if (end != UNSURE) return end;
        }
        read_to(length_ + 1);
        ReMatch& m = syntaxes.match;
        if (!subject_) {
            m.subject.assign(reinterpret_cast<const char*>(text_), length_);
            subject_ = true;
        }
        const auto* subject = reinterpret_cast<const uint8_t*>(m.subject.data());
        if (re_match(*pattern.plan, m, subject, length_, p == 0, false, p, nullptr) != 1)
            return NONE;
        return m.group_end[0];
    }

    // The first match of the pattern from `from` on that begins before limit, one that takes at
    // least one byte unless empty_ok.
    Found first_match(const RulePattern& pattern, int from, int limit, bool empty_ok) {
        if (pattern.anchored) limit = std::min(limit, 1);
        limit = std::min(limit, empty_ok && pattern.any_first ? length_ + 1 : length_);
        const bool* first = pattern.first_bytes.data();
        for (int p = from; p < limit; ++p) {
            if (!pattern.any_first) {
                while (p < limit && !first[text_[p]]) ++p;
                if (p == limit) break;
            }
            if (p < length_ && inside_character(pattern.utf8, p)) continue;
            const int end = match_at(pattern, p);
            if (end != NONE && (end > p || empty_ok)) return {p, end};
        }
        return {};
    }

    // Where a region that is open at `from` ends: the end of its end pattern's match, or NONE
    // when it goes on past the line (a skip that reaches the end of the line carries it on too).
    int region_end(const SyntaxRule& rule, int from) {
        // Without an end pattern the region ends with its line.
        Found end{length_, length_};
        if (!rule.end.source.empty()) end = first_match(rule.end, from, INT_MAX, true);
        for (;;) {
            if (rule.skip.source.empty()) return end.end;
            const Found skip =
                first_match(rule.skip, from, end.start == NONE ? length_ : end.start, false);
            if (skip.start == NONE) return end.end;
            if (skip.end >= length_) return NONE;
            from = skip.end;
            // The end found lies in what the skip took: the next one is further on.
            if (end.start != NONE && end.start < from)
                end = first_match(rule.end, from, INT_MAX, true);
        }
    }

    // Whether a rule of the set matches at p, the first in order: it and its match then.
    bool try_rules(const RuleSet& set, int p, int* rule, Found* found) {
        for (size_t w = 0; w < set.size(); ++w) {
            for (uint64_t bits = set[w]; bits; bits &= bits - 1) {
                const int r = static_cast<int>(w * 64) + std::countr_zero(bits);
                const RulePattern& start = syntax_.rules[r].start;
                if (inside_character(start.utf8, p)) continue;
                const int end = match_at(start, p);
                if (end > p) {
                    *rule = r;
                    *found = {p, end};
                    return true;
                }
            }
        }
        return false;
    }

    // The first place from `at` on where a rule matches, the first rule in order there;
    // faces, when not null, takes the keywords among the whole words before it. Runs of bytes
    // of one kind are passed a byte at a time in tight loops.
    Found next_rule(int at, int* rule, uint8_t* faces) {
        const Syntax& s = syntax_;
        const uint8_t* text = text_;
        const int length = length_;
        const uint8_t* kinds = s.kinds.data();
        const bool keywords = faces && !s.keywords.slots.empty();
        Found found;
        // At the line's start the rules anchored there are tried with the others.
        const int tried = at == 0 ? 0 : NONE;
        if (at == 0 && length > 0 && try_rules(s.begin_line_at[text[0]], 0, rule, &found))
            return found;
        // A word the search begins inside of is not whole.
        bool whole = at == 0 || !(kinds[text[at - 1]] & KIND_WORD);
        for (int p = at; p < length;) {
            uint8_t kind = kinds[text[p]];
            if (!(kind & KIND_WORD)) {
                if ((kind & KIND_BEGINS) && p != tried &&
                    try_rules(s.begin_at[text[p]], p, rule, &found))
                    return found;
                for (++p; p < length && kinds[text[p]] == 0;) ++p;
                whole = true;
                continue;
            }
            const int word = p;
            for (;;) {
                if ((kind & KIND_BEGINS) && p != tried &&
                    try_rules(s.begin_at[text[p]], p, rule, &found))
                    return found;
                for (++p; p < length && kinds[text[p]] == KIND_WORD;) ++p;
                if (p == length) break;
                kind = kinds[text[p]];
                if (!(kind & KIND_WORD)) break;
            }
            if (keywords && whole) paint_keyword(word, p, faces);
            whole = true;
        }
        return {};
    }

    // Paints the word [from, to) when a keyword rule lists it.
    void paint_keyword(int from, int to, uint8_t* faces) const {
        const KeywordTable& table = syntax_.keywords;
        const int length = to - from;
        if (!table.first[text_[from]] || !(table.lengths & length_bit(length))) return;
        const uint8_t* word = text_ + from;
        const KeywordTable::Slot& slot =
            table.slots[keyword_slot(table, word, length, word_head(word, length))];
        if (slot.word) std::fill(faces + from, faces + to, slot.face);
    }

    const Syntax& syntax_;
    const uint8_t* text_;
    int length_;
    bool subject_ = false;  // the matcher's subject holds the line
    int reach_ = 0;         // how far what the scan decided so far read (see ScanMark)
};

// Plans the rules' patterns again, in the encoding they were declared in; false when memory
// ran out.
bool make_plans(Syntax& syntax) {
    struct EncodingKept {
        bool utf8 = text_encoding.utf8;
        ~EncodingKept() { text_encoding.utf8 = utf8; }
    } kept;
    try {
        for (SyntaxRule& rule : syntax.rules)
            for (RulePattern* pattern : {&rule.start, &rule.end, &rule.skip}) {
                if (pattern->source.empty() || pattern->plan) continue;
                text_encoding.utf8 = pattern->utf8;
                const char* error;
                pattern->plan = plan_pattern(pattern->source.c_str(), &error).plan;
            }
    } catch (const std::bad_alloc&) {
        return false;
    }
    syntax.planned = true;
    return true;
}

void drop_plans(Syntax& syntax) {
    for (SyntaxRule& rule : syntax.rules)
        for (RulePattern* pattern : {&rule.start, &rule.end, &rule.skip}) pattern->plan.reset();
    syntax.planned = false;
}

// The buffer's syntax, or null when it has none it can use.
Syntax* usable_syntax(const HIGHLIGHT* h) {
    if (!h || h->off || h->syntax < 0 || !syntaxes.enabled) return nullptr;
    if (host().video_colours() == 0) return nullptr;
    if (h->syntax >= static_cast<int>(syntaxes.syntaxes.size())) return nullptr;
    Syntax& syntax = *syntaxes.syntaxes[h->syntax];
    if (!syntax.finished || !syntax.error.empty()) return nullptr;
    return syntax.planned || make_plans(syntax) ? &syntax : nullptr;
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
        state = LineScan(syntax, l->text, l->used).run(state, nullptr, nullptr, nullptr);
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

// Lines drawn kept per buffer: the rows of the windows of screens in common use keep their own
// (rows this many lines apart share one, which then is scanned each time).
constexpr size_t HIGHLIGHT_DRAWN = 256;

// The lines drawn, made when first needed and forgotten when the syntax's kinds of bytes (a
// syntax declared again, the class table changed) are no longer those they were made with.
void prepare_drawn(HIGHLIGHT* h, const Syntax& syntax) {
    if (!h->drawn.empty() && h->drawn_kinds == syntax.kinds_made) return;
    h->drawn_kinds = syntax.kinds_made;
    try {
        h->drawn.assign(HIGHLIGHT_DRAWN, DrawnLine{});
    } catch (const std::bad_alloc&) {
        h->drawn.clear();  // lines are then scanned each time they are drawn
    }
}

// The number of the first line to draw: from the one drawn first last time while the ring is as
// it was then, so that drawing far from the last change numbers no lines from there.
long first_number(BUFFER* b, HIGHLIGHT* h, const LINE* line) {
    const long number =
        h->numbered_line && h->numbered_stamp == b->ring_stamp
            ? line_number_from(b->header, b->line_count, line, h->numbered_line, h->numbered)
            : line_number(b, line);
    h->numbered_line = line;
    h->numbered = number;
    h->numbered_stamp = b->ring_stamp;
    return number;
}

// How many bytes two texts of at least length bytes share from their start.
int shared_prefix(const uint8_t* a, const uint8_t* b, int length) {
    int i = 0;
    while (i + 64 <= length && std::memcmp(a + i, b + i, 64) == 0) i += 64;
    for (uint64_t x, y; i + 8 <= length; i += 8) {
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x == y) continue;
        if constexpr (std::endian::native == std::endian::little)
            return i + std::countr_zero(x ^ y) / 8;
        break;
    }
    while (i < length && a[i] == b[i]) ++i;
    return i;
}

// The faces of line (number `number`, starting in state) and in *end the state it ends in: as
// drawn before when its text and state are the same, else scanned (from the last mark that
// still holds) and kept. Null after switching the highlighting off.
const uint8_t* line_faces(HIGHLIGHT* h, const Syntax& syntax, const LINE* line, long number,
                          int state, int* end) {
    const int used = line->used;
    const auto* text = reinterpret_cast<const char*>(line->text);
    DrawnLine* drawn = h->drawn.empty() ? nullptr : &h->drawn[number & (h->drawn.size() - 1)];
    bool again = false;  // the scan goes on from the drawn line's last mark
    int kept = 0;        // bytes of the drawn text the same as the line's
    if (drawn && drawn->filled && drawn->state == state) {
        const std::string_view before = drawn->text;
        if (before == std::string_view(text, used)) {
            *end = drawn->end_state;
            return drawn->faces.data();
        }
        // Most changes leave the text up to the last mark alone: one comparison says so.
        auto& marks = drawn->marks;
        const int common = std::min(used, static_cast<int>(before.size()));
        if (!marks.empty() && marks.back().reach <= common &&
            std::memcmp(before.data(), text, marks.back().reach) == 0) {
            kept = marks.back().reach;
        } else {
            kept =
                shared_prefix(reinterpret_cast<const uint8_t*>(before.data()), line->text, common);
            while (!marks.empty() && marks.back().reach > kept) marks.pop_back();
        }
        again = !marks.empty();
    } else if (drawn) {
        drawn->marks.clear();
    }
    // Room for the faces of an empty line too, which are not null.
    const size_t room = std::max(used, 1);
    uint8_t* faces = nullptr;
    try {
        if (drawn) {
            drawn->filled = false;
            drawn->text.replace(kept, std::string::npos, text + kept, used - kept);
            drawn->faces.resize(room);
            faces = drawn->faces.data();
        }
    } catch (const std::bad_alloc&) {
        drawn = nullptr;
    }
    if (!faces) {
        try {
            if (syntaxes.faces.size() < room) syntaxes.faces.resize(room);
        } catch (const std::bad_alloc&) {
            switch_off(h, "out of memory");
            return nullptr;
        }
        faces = syntaxes.faces.data();
    }
    if (!drawn) {
        *end = LineScan(syntax, line->text, used).run(state, faces, nullptr, nullptr);
        return faces;
    }
    const ScanMark resume = again ? drawn->marks.back() : ScanMark{0, 0};
    if (again) drawn->marks.pop_back();  // the scan marks it again
    try {
        *end = LineScan(syntax, line->text, used)
                   .run(state, faces, &drawn->marks, again ? &resume : nullptr);
    } catch (const std::bad_alloc&) {
        // No room for a mark: this line's faces are not kept.
        drawn->marks.clear();
        *end = LineScan(syntax, line->text, used).run(state, faces, nullptr, nullptr);
        return faces;
    }
    drawn->filled = true;
    drawn->state = static_cast<uint16_t>(state);
    drawn->end_state = static_cast<uint16_t>(*end);
    return faces;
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
    add_rule(RuleKind::MATCH, pattern, colour, &error);
    return error;
}

const char* syntax_region(const char* start, const char* end, const char* skip,
                          const char* colour) {
    const char* error;
    SyntaxRule* rule = add_rule(RuleKind::REGION, start, colour, &error);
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
    SyntaxRule* rule = add_rule(RuleKind::KEYWORDS, words, colour, &error);
    if (!rule) return error;
    open_syntax()->keyword_rules.push_back(static_cast<int>(open_syntax()->rules.size()) - 1);
    rule->word_list = words_of(words);
    return nullptr;
}

void syntax_end() {
    if (Syntax* syntax = open_syntax()) {
        syntax->finished = true;
        if (syntax->error.empty()) {
            make_begin_sets(*syntax);
            make_keyword_table(*syntax);
        }
        drop_plans(*syntax);
    }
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
    Syntax* syntax = usable_syntax(b->highlight);
    if (!syntax) return;
    // The words of the keywords follow the class table.
    if (syntax->kinds_classes != char_classes.char_class) make_kinds(*syntax);
    h_ = b->highlight;
    prepare_drawn(h_, *syntax);
    number_ = first_number(b, h_, first);
    state_ = state_at(h_, *syntax, first, number_);
    if (state_ < 0) h_ = nullptr;
    syntax_ = syntax;
}

const uint8_t* LineFaces::next(const LINE* line) {
    // Only this switches the highlighting off while the lines are drawn.
    if (!h_ || line == buffer_->header) return nullptr;
    if (line->used > HIGHLIGHT_MAX_LINE) {
        switch_off(h_, "line too long");
        h_ = nullptr;
        return nullptr;
    }
    try {
        if (static_cast<long>(h_->states.size()) <= number_ + 1) h_->states.resize(number_ + 2, 0);
    } catch (const std::bad_alloc&) {
        switch_off(h_, "out of memory");
        h_ = nullptr;
        return nullptr;
    }
    int end;
    const uint8_t* faces = line_faces(h_, *syntax_, line, number_, state_, &end);
    if (!faces) {
        h_ = nullptr;
        return nullptr;
    }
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
    return faces;
}

bool LineFaces::settled() const { return settled_; }

}  // namespace ko
