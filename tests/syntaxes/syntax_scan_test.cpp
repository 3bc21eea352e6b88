// The faces a syntax gives lines against a slow reading of the rules' definition: from each
// position on (in UTF-8, one where a character begins), the first rule in order whose pattern
// matches there, taking at least one byte, colours its match; a region runs on to its end
// pattern, past text its skip pattern matches; keywords colour the whole words left between.
// Random lines of the tokens the shipped syntaxes and a syntax of awkward patterns care about.
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/utf8.h"
#include "support/tarn_test.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"
#include "text/syntax.h"

namespace ko {
namespace {

constexpr int NONE = -1;

struct Found {
    int start = NONE;
    int end = NONE;
};

class Reference {
public:
    explicit Reference(const Syntax& syntax) : syntax_(syntax) {}

    // The faces of a line that starts in state, and the state after it.
    int scan(const std::string& line, int state, std::vector<uint8_t>& faces) {
        text_ = reinterpret_cast<const uint8_t*>(line.data());
        length_ = static_cast<int>(line.size());
        faces.assign(line.size(), 0);
        int at = 0;
        if (state > 0) {
            const SyntaxRule& rule = syntax_.rules[state - 1];
            const int end = region_end(rule, 0);
            std::fill(faces.begin(), faces.begin() + (end < 0 ? length_ : end), rule.face);
            if (end < 0) return state;
            at = end;
        }
        while (at < length_) {
            int best = NONE;
            Found found;
            for (int p = at; p < length_ && best == NONE; ++p) {
                for (int r = 0; r < static_cast<int>(syntax_.rules.size()); ++r) {
                    const SyntaxRule& rule = syntax_.rules[r];
                    if (rule.kind == RuleKind::KEYWORDS) continue;
                    const int end = match_at(*rule.start.plan, p);
                    if (end > p) {
                        best = r;
                        found = {p, end};
                        break;
                    }
                }
            }
            if (best == NONE) break;
            keywords(at, found.start, faces);
            const SyntaxRule& rule = syntax_.rules[best];
            int end = found.end;
            if (rule.kind == RuleKind::REGION) {
                end = region_end(rule, end);
                if (end < 0) {
                    std::fill(faces.begin() + found.start, faces.end(), rule.face);
                    return best + 1;
                }
            }
            std::fill(faces.begin() + found.start, faces.begin() + end, rule.face);
            at = end;
        }
        keywords(at, length_, faces);
        return 0;
    }

private:
    bool is_position(const RePlan& plan, int p) const {
        if (!plan.utf8) return true;
        int i = 0;
        while (i < p) i += utf8_decode(text_ + i, length_ - i).length;
        return i == p;
    }

    // The end of the plan's match at p, or NONE.
    int match_at(const RePlan& plan, int p) {
        if ((plan.anchored && p > 0) || !is_position(plan, p)) return NONE;
        if (re_match(plan, match_, text_, length_, p == 0, false, p, nullptr) != 1) return NONE;
        return match_.group_end[0];
    }

    // The first match from `from` on, taking a byte unless it may be empty.
    Found first_match(const RePlan& plan, int from, bool empty_ok) {
        for (int p = from; p <= length_; ++p) {
            const int end = match_at(plan, p);
            if (end != NONE && (end > p || empty_ok)) return {p, end};
        }
        return {};
    }

    int region_end(const SyntaxRule& rule, int from) {
        for (;;) {
            const Found end =
                rule.end.plan ? first_match(*rule.end.plan, from, true) : Found{length_, length_};
            const Found skip = rule.skip.plan ? first_match(*rule.skip.plan, from, false) : Found{};
            if (skip.start != NONE && (end.start == NONE || skip.start < end.start)) {
                if (skip.end >= length_) return NONE;
                from = skip.end;
                continue;
            }
            return end.end;
        }
    }

    bool word_byte(int i) const { return char_class(text_[i]) & CC_WORD; }

    void keywords(int from, int to, std::vector<uint8_t>& faces) const {
        for (int i = from; i < to; ++i) {
            if (!word_byte(i) || (i > 0 && word_byte(i - 1))) continue;
            int end = i;
            while (end < length_ && word_byte(end)) ++end;
            if (end > to) break;
            const std::string word(reinterpret_cast<const char*>(text_ + i), end - i);
            for (const int r : syntax_.keyword_rules) {
                const SyntaxRule& rule = syntax_.rules[r];
                if (std::find(rule.word_list.begin(), rule.word_list.end(), word) !=
                    rule.word_list.end()) {
                    std::fill(faces.begin() + i, faces.begin() + end, rule.face);
                    break;
                }
            }
        }
    }

    const Syntax& syntax_;
    ReMatch match_;
    const uint8_t* text_ = nullptr;
    int length_ = 0;
};

std::string read_real_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Patterns the fast paths must get right or leave to the matcher: word tests at both ends, a
// closure that gives back what it took, matches that may be empty, groups, anchors at both
// ends, characters beyond ASCII and invalid bytes, keywords listed twice.
void declare_awkward(const char* name) {
    ASSERT_EQ(syntax_begin(name, "", ""), nullptr);
    for (const char* pattern :
         {"\\<[0-9][0-9a-z]*", "[a-z]*q\\>", "x*y*", "\\(a*b\\)c", "a.b", "\xe6\x97\xa5+",
          "[^ -~\xc3\xa9]", "-\\>", "[0-9]+[a-f]", "\\<_", "zz$"})
        ASSERT_EQ(syntax_match(pattern, "yellow"), nullptr) << pattern;
    ASSERT_EQ(syntax_region("<<", ">>", "\\\\.", "red"), nullptr);
    ASSERT_EQ(syntax_region("^@", "@$", "", "green"), nullptr);
    ASSERT_EQ(syntax_region("{", "}*", "", "cyan"), nullptr);
    ASSERT_EQ(syntax_region("%", "", "\\\\$", "magenta"), nullptr);
    ASSERT_EQ(syntax_keywords("if iffy x_1 for", "bold blue"), nullptr);
    ASSERT_EQ(syntax_keywords("if else q", "green"), nullptr);
    syntax_end();
}

const char* const TOKENS[] = {
    "/*",
    "*/",
    "//",
    "\"",
    "'",
    "\\",
    "#",
    "#!",
    " ",
    " ",
    " ",
    "\t",
    "int",
    "for",
    "if",
    "iffy",
    "else",
    "x",
    "y",
    "xy",
    "q",
    "aq",
    "1",
    "0x1f",
    "42",
    "3e",
    "_",
    "x_1",
    "a-b",
    "-",
    "+",
    "++",
    "@",
    "@@",
    "```",
    "`",
    "$x",
    "${y}",
    "$(z)",
    "$@",
    "**",
    "[a](b)",
    "(",
    ")",
    ";",
    ":",
    "=",
    "<<",
    ">>",
    "{",
    "}",
    "%",
    "ab",
    "abc",
    "c",
    "zz",
    "\xc3\xa9",
    "\xe6\x97\xa5",
    "\xff",
    "\xc3",
    "\x80",
    "def",
    "return",
    "None",
    "end-of-line",
    "-- ",
    "ifeq",
    "diff ",
    "index ",
    "--- ",
    "Signed-off-by: ",
    "A:",
    "x=",
};

// Lines where a fast path could go wrong: escapes inside strings and at a line's end, digits
// inside words, a preprocessor mark after text, characters beyond ASCII a set leaves out.
const char* const EDGE_LINES[] = {
    "s = \"a\\\"b\" 'c\\'d' \"\\\\\" x",
    "uint16_t int16_t x1 1x _1 a_1 0x1f",
    "x #define y",
    "  # if 1",
    "\"open \\",
    "// comment \\",
    "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x97\xa5 \xc3 \xff int",
    "<<a\\>>b>> {}} aqq q qa",
    "@x@ @y",
    "xyxy xx yy abc aabc ab-c",
    "end-of-line -- if x then",
    "```",
    "$(a) ${b} $@ \"$x\"",
};

std::string random_line(std::mt19937& random) {
    std::string line;
    const int tokens = static_cast<int>(random() % 14);
    for (int i = 0; i < tokens; ++i) line += TOKENS[random() % std::size(TOKENS)];
    return line;
}

class SyntaxScanTest : public TarnTest {
protected:
    void SetUp() override {
        TarnTest::SetUp();
        host.report_waiting = false;
    }

    // The buffer's lines as the syntax shows them and as the reference reads them.
    void expect_as_reference(int syntax, const std::string& what) {
        BUFFER* b = current_buffer();
        Reference reference(*syntaxes.syntaxes[syntax]);
        LineFaces faces(b, b->header->next);
        int state = 0;
        std::vector<uint8_t> expected;
        std::string before;
        int n = 0;
        for (const LINE* line = b->header->next; line != b->header; line = line->next, ++n) {
            const std::string text(reinterpret_cast<const char*>(line->text), line->used);
            state = reference.scan(text, state, expected);
            const uint8_t* shown = faces.next(line);
            ASSERT_TRUE(shown || line->used == 0);
            ASSERT_EQ(std::vector<uint8_t>(shown, shown + line->used), expected)
                << syntaxes.syntaxes[syntax]->name << " " << what << ", line " << n << ": \""
                << text << "\" after \"" << before << "\"";
            before = text;
        }
    }

    // The lines shown, then changed a few times where a random place is, each time as the
    // reference reads them.
    void compare(int syntax, const std::vector<std::string>& lines, std::mt19937& random) {
        fill(lines);
        ASSERT_EQ(syntax_use(current_buffer(), syntax), nullptr);
        expect_as_reference(syntax, "as read");
        for (int edit = 0; edit < 4; ++edit) {
            const int n = static_cast<int>(random() % lines.size());
            const LINE* line = line_at(n);
            const int offset = static_cast<int>(random() % (line->used + 1));
            put_dot(n, offset);
            std::string what = "after ";
            if (random() % 2 && offset < line->used) {
                const int count = 1 + static_cast<int>(random() % (line->used - offset));
                delete_chars(count, false);
                what += "deleting " + std::to_string(count);
            } else {
                const std::string token = TOKENS[random() % std::size(TOKENS)];
                insert_text(reinterpret_cast<const uint8_t*>(token.data()),
                            static_cast<long>(token.size()));
                what += "inserting \"" + token + "\"";
            }
            expect_as_reference(syntax, what + " at " + std::to_string(offset));
            if (HasFatalFailure()) return;
        }
    }
};

TEST_F(SyntaxScanTest, TheShippedSyntaxesAndAwkwardPatternsFollowTheRules) {
    host.write_file("syntaxes.tnb", read_real_file(KO_SYNTAXES));
    ASSERT_EQ(load("syntaxes"), TRUE) << message();
    text_encoding.utf8 = true;
    declare_awkward("awkward");
    // Plans hold the encoding they were made in.
    text_encoding.utf8 = false;
    declare_awkward("awkward-pc");
    std::mt19937 random(29);
    for (size_t syntax = 0; syntax < syntaxes.syntaxes.size(); ++syntax) {
        compare(static_cast<int>(syntax), {std::begin(EDGE_LINES), std::end(EDGE_LINES)}, random);
        if (HasFatalFailure()) return;
        for (int round = 0; round < 1000; ++round) {
            std::vector<std::string> lines;
            for (int n = 1 + static_cast<int>(random() % 5); n > 0; --n)
                lines.push_back(random_line(random));
            compare(static_cast<int>(syntax), lines, random);
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
}  // namespace ko
