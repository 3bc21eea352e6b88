#include "text/syntax.h"

#include <string>

#include "base/message_line.h"
#include "base/utf8.h"
#include "display/redisplay.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/window.h"

namespace ko {
namespace {

class SyntaxTest : public StartedEditorTest {
protected:
    void SetUp() override {
        StartedEditorTest::SetUp();
        host.report_waiting = false;
    }

    // A small syntax: k keywords, s strings, c block comments, p preprocessor lines.
    void declare() {
        ASSERT_EQ(syntax_begin("mini", "\\.m$", ""), nullptr);
        ASSERT_EQ(syntax_region("/\\*", "\\*/", "", "green"), nullptr);
        ASSERT_EQ(syntax_region("\"", "\"", "\\\\.", "red"), nullptr);
        ASSERT_EQ(syntax_region("^#", "", "\\\\$", "magenta"), nullptr);
        ASSERT_EQ(syntax_keywords("int return", "bold blue"), nullptr);
        syntax_end();
    }

    void use(const std::vector<std::string>& lines) {
        declare();
        fill(lines);
        ASSERT_EQ(syntax_use(current_buffer(), syntax_find("mini")), nullptr);
        windows_set_flag(WIN_ALL);
        update();
    }

    // One letter per cell of a row's first n cells: '.' plain, else the first letter of its
    // colour in the small syntax.
    std::string faces(int row, int n) const {
        std::string out;
        for (int col = 0; col < n; ++col) {
            const uint8_t face = host.cell_at(row, col).face;
            uint8_t green, red, magenta, keyword;
            colour_face("green", &green);
            colour_face("red", &red);
            colour_face("magenta", &magenta);
            colour_face("bold blue", &keyword);
            out += face == 0         ? '.'
                   : face == green   ? 'c'
                   : face == red     ? 's'
                   : face == magenta ? 'p'
                   : face == keyword ? 'k'
                                     : '?';
        }
        return out;
    }
};

TEST_F(SyntaxTest, RulesColourTheirText) {
    use({"#define X \\", "  1", "int a = \"x\\\"y\"; /* c", "still */ return", "x"});
    EXPECT_EQ(faces(0, 12), "ppppppppppp.");
    EXPECT_EQ(faces(1, 4), "ppp.");
    EXPECT_EQ(faces(2, 22), "kkk.....ssssss..cccc..");
    EXPECT_EQ(faces(3, 15), "cccccccc.kkkkkk");
    EXPECT_EQ(faces(4, 2), "..");
}

// A syntax no buffer uses holds no matcher plans; the first buffer to use it has them made, in
// the encoding the syntax was declared in.
TEST_F(SyntaxTest, PlansAreMadeForTheSyntaxesInUse) {
    text_encoding.utf8 = true;
    declare();
    text_encoding.utf8 = false;
    const Syntax& mini = *syntaxes.syntaxes[syntax_find("mini")];
    EXPECT_FALSE(mini.planned);
    EXPECT_EQ(mini.rules[0].start.plan, nullptr);
    fill({"/* \xC3\xA9 */ int"});
    ASSERT_EQ(syntax_use(current_buffer(), syntax_find("mini")), nullptr);
    windows_set_flag(WIN_ALL);
    update();
    EXPECT_TRUE(mini.planned);
    ASSERT_NE(mini.rules[0].start.plan, nullptr);
    EXPECT_TRUE(mini.rules[0].start.plan->utf8);
    EXPECT_EQ(faces(0, 11), "cccccccc.kk");
}

TEST_F(SyntaxTest, WordsAndLineStartsAreTheTextsOwn) {
    // A digit inside a word begins no word, and a line's start is only at its first byte.
    ASSERT_EQ(syntax_begin("words", "", ""), nullptr);
    ASSERT_EQ(syntax_match("\\<[0-9]+", "red"), nullptr);
    ASSERT_EQ(syntax_region("^ *#", "", "", "magenta"), nullptr);
    ASSERT_EQ(syntax_keywords("int16_t", "bold blue"), nullptr);
    syntax_end();
    fill({"int16_t x16 16", "x #if", "  #if"});
    syntax_use(current_buffer(), syntax_find("words"));
    windows_set_flag(WIN_ALL);
    update();
    EXPECT_EQ(faces(0, 14), "kkkkkkk.....ss");
    EXPECT_EQ(faces(1, 5), ".....");
    EXPECT_EQ(faces(2, 5), "ppppp");
}

TEST_F(SyntaxTest, ARowDrawnAgainTakesItsTextsAndSyntaxsFaces) {
    use({"int a; /* x", "return"});
    EXPECT_EQ(faces(0, 3), "kkk");
    put_dot(0, 0);
    run("C-D");  // "nt" is no keyword
    EXPECT_EQ(faces(0, 3), "...");
    run("C-X U");
    EXPECT_EQ(faces(0, 3), "kkk");
    put_dot(0, 11);
    run("* /");  // the comment ends on its line, in a change past the row's first keyword
    EXPECT_EQ(faces(0, 13), "kkk....cccccc");
    EXPECT_EQ(faces(1, 6), "kkkkkk");
    // The variable turns the faces off and on again; a word byte joins a keyword to the next.
    syntaxes.enabled = 0;
    windows_set_flag(WIN_ALL);
    update();
    EXPECT_EQ(faces(0, 3), "...");
    syntaxes.enabled = 1;
    char_classes.char_class[' '] |= CC_WORD;
    windows_set_flag(WIN_ALL);
    update();
    EXPECT_EQ(faces(0, 3), "...");
    char_classes.char_class[' '] &= static_cast<uint8_t>(~CC_WORD);
    windows_set_flag(WIN_ALL);
    update();
    EXPECT_EQ(faces(0, 3), "kkk");
    // The syntax declared again, and another one chosen.
    ASSERT_EQ(syntax_begin("mini", "", ""), nullptr);
    ASSERT_EQ(syntax_keywords("return", "red"), nullptr);
    syntax_end();
    update();
    EXPECT_EQ(faces(0, 3), "...");
    EXPECT_EQ(faces(1, 6), "ssssss");
    ASSERT_EQ(syntax_begin("other", "", ""), nullptr);
    ASSERT_EQ(syntax_keywords("int", "green"), nullptr);
    syntax_end();
    syntax_use(current_buffer(), syntax_find("other"));
    windows_set_flag(WIN_ALL);
    update();
    EXPECT_EQ(faces(0, 3), "ccc");
    EXPECT_EQ(faces(1, 6), "......");
}

TEST_F(SyntaxTest, PatternsMatchExactlyWhateverTheSearchesFold) {
    ASSERT_EQ(case_fold.search, 1);
    ASSERT_EQ(syntax_begin("case", "", ""), nullptr);
    ASSERT_EQ(syntax_match("Ab", "red"), nullptr);
    ASSERT_EQ(syntax_region("Q", "q", "", "green"), nullptr);
    syntax_end();
    fill({"ab AB Ab Q Q q x"});
    syntax_use(current_buffer(), syntax_find("case"));
    windows_set_flag(WIN_ALL);
    update();
    uint8_t red, green;
    colour_face("red", &red);
    colour_face("green", &green);
    const std::string line = "ab AB Ab Q Q q x";
    std::string faces;
    for (int col = 0; col < static_cast<int>(line.size()); ++col) {
        const uint8_t face = host.cell_at(0, col).face;
        faces += face == red ? 'r' : face == green ? 'g' : '.';
    }
    EXPECT_EQ(faces, "......rr.ggggg..");
}

TEST_F(SyntaxTest, ChangesRecolourTheLinesAfterThem) {
    use({"int a;", "int b;", "int c;"});
    EXPECT_EQ(faces(2, 3), "kkk");
    put_dot(0, 0);
    run("/ *");
    EXPECT_EQ(faces(1, 6), "cccccc");
    EXPECT_EQ(faces(2, 6), "cccccc");
    run("BS");  // the '*' goes: the comment with it
    EXPECT_EQ(faces(2, 6), "kkk...");
    run("C-X U");  // undo brings it back
    EXPECT_EQ(faces(2, 6), "cccccc");
    put_dot(1, 0);
    run("* / RET");  // ends it on line 1, and a new line shifts those below
    EXPECT_EQ(faces(1, 2), "cc");
    EXPECT_EQ(faces(2, 3), "kkk");
    EXPECT_EQ(faces(3, 3), "kkk");
    run("C-X U C-X U");
    EXPECT_EQ(text(), "/*int a;\nint b;\nint c;");
    EXPECT_EQ(faces(2, 3), "ccc");
}

TEST_F(SyntaxTest, EachCellTakesItsCharactersFaceInEitherEncoding) {
    for (const bool utf8 : {false, true}) {
        text_encoding.utf8 = utf8;
        use({"/* \xe6\x97\xa5\xe6\x9c\xac */\tint"});
        // In UTF-8 the two wide characters take two cells each; as bytes, six cells of glyphs.
        EXPECT_EQ(faces(0, 19), utf8 ? "cccccccccc......kkk" : "cccccccccccc....kkk") << utf8;
    }
}

TEST_F(SyntaxTest, FileReadStartsTheStatesAgain) {
    use({"/* open", "int"});
    EXPECT_EQ(faces(1, 3), "ccc");
    host.write_file("f.m", "int\nint\n");
    dstr_set(&current_buffer()->file_name, "f.m");
    run("C-X C-R f.m RET");
    EXPECT_EQ(faces(0, 3), "kkk");
    EXPECT_EQ(faces(1, 3), "kkk");
}

TEST_F(SyntaxTest, TheVariableAndMonochromeTurnItOff) {
    use({"int"});
    syntaxes.enabled = 0;
    windows_set_flag(WIN_ALL);
    update();
    EXPECT_EQ(faces(0, 3), "...");
    syntaxes.enabled = 1;
    host.colours = 0;
    windows_set_flag(WIN_ALL);
    update();
    EXPECT_EQ(faces(0, 3), "...");
}

TEST_F(SyntaxTest, BadRulesAreReportedWithTheirSyntax) {
    ASSERT_EQ(syntax_begin("bad", "", ""), nullptr);
    EXPECT_STREQ(syntax_match("\\(x", "red"), "Syntax bad, rule \"\\(x\": Unmatched \\(");
    syntax_end();
    EXPECT_STREQ(syntax_use(current_buffer(), syntax_find("bad")),
                 "Syntax bad, rule \"\\(x\": Unmatched \\(");
    EXPECT_EQ(current_buffer()->highlight, nullptr);

    syntax_begin("refs", "", "");
    EXPECT_STREQ(syntax_match("\\(a\\)\\1", "red"),
                 "Syntax refs, rule \"\\(a\\)\\1\": Back-references are not allowed");
    syntax_begin("colours", "", "");
    EXPECT_STREQ(syntax_match("a", "mauve"), "Syntax colours, rule \"a\": Unknown colour");
    syntax_begin("many", "", "");
    for (int i = 0; i < SYNTAX_MAX_RULES; ++i) ASSERT_EQ(syntax_match("a", "red"), nullptr);
    EXPECT_STREQ(syntax_match("b", "red"), "Syntax many, rule \"b\": Too many rules");
    // A declaration that never ended, as after a program's abort, is not used.
    syntax_begin("open", "", "");
    EXPECT_STREQ(syntax_use(current_buffer(), syntax_find("open")),
                 "The syntax's declaration did not end");
}

TEST_F(SyntaxTest, BadTextSwitchesItOffAndShowsThePlainText) {
    use({std::string(HIGHLIGHT_MAX_LINE + 1, 'x'), "int"});
    EXPECT_EQ(message(), "[Highlighting off: line too long]");
    EXPECT_EQ(faces(1, 3), "...");
    EXPECT_EQ(row(1).substr(0, 3), "int");
    // Invalid UTF-8 and a region that never ends are only text.
    fill({"/* \xff\xfe", "int \xc3"});
    syntax_use(current_buffer(), syntax_find("mini"));
    windows_set_flag(WIN_ALL);
    update();
    EXPECT_EQ(faces(1, 4), "cccc");
}

TEST_F(SyntaxTest, ChoosesBySuffixOrFirstLine) {
    declare();
    syntax_begin("sh", "", "^#!.*sh");
    syntax_end();
    dstr_set(&current_buffer()->file_name, "/src/a.m");
    EXPECT_EQ(syntax_for(current_buffer()), syntax_find("mini"));
    dstr_set(&current_buffer()->file_name, "/src/run");
    fill({"#!/bin/sh", "echo"});
    EXPECT_EQ(syntax_for(current_buffer()), syntax_find("sh"));
    fill({"echo"});
    EXPECT_EQ(syntax_for(current_buffer()), -1);
}

}  // namespace
}  // namespace ko
