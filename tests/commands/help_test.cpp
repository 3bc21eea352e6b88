/*
 * Checks the editor's help and name completion by what they leave behind: the message line, the
 * screen rows, the *Help* buffer and the caller's text area. Some tests feed key scripts through
 * the command loop, so that prompt, completion and command run together; others call the describe,
 * fill and completion functions directly. Line positions in the help text are computed from the
 * table sizes, but the names and keys spelled out depend on the tables' contents and the default
 * bindings.
 */
#include "commands/help.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/message_line.h"
#include "base/result.h"
#include "commands/kill.h"
#include "core/command_table.h"
#include "core/completion.h"
#include "core/key_table.h"
#include "core/key_text.h"
#include "core/prompt.h"
#include "display/redisplay.h"
#include "lang/builtin_names.h"
#include "lang/sysvar_names.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

class HelpTest : public StartedEditorTest {
protected:
    static BUFFER* help_buffer() { return buffer_find("*Help*", false, 0); }
    // The line list is circular and the header is its sentinel, so the walk starts after the
    // header and stops on meeting it again. Without a help buffer the result is empty; check the
    // size before indexing.
    static std::vector<std::string> help_lines() {
        std::vector<std::string> lines;
        const BUFFER* b = help_buffer();
        if (!b) return lines;
        for (const LINE* l = b->header->next; l != b->header; l = l->next)
            lines.emplace_back(reinterpret_cast<const char*>(l->text), l->used);
        return lines;
    }
    static std::string joined(const std::vector<std::string>& lines) {
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    }
    // Builds the name column of a command's help line. The name must not be longer than
    // DESCRIBE_KEY_COLUMN: the subtraction is unsigned and would wrap to a huge count.
    static std::string padded(const std::string& name) {
        return name + std::string(DESCRIBE_KEY_COLUMN - name.size(), ' ');
    }
    // Works on a copy because complete_name rewrites its text in place. The typed text must fit 80
    // bytes with its terminator, and size may be lowered but not raised.
    static std::string complete(const char* typed, int kinds, int size = 80) {
        char area[80];
        std::strcpy(area, typed);
        complete_name(area, size, kinds);
        return area;
    }
};

// The key sequence after C-X ? is described, not run, which is why C-X ? can describe itself. The
// answer uses the editor's own spelling of the key, so ESC x is reported as M-X and Home as F-A.
TEST_F(HelpTest, DescribeKeyShowsTheCommandAndItsDocumentation) {
    const struct {
        const char* keys;
        const char* shown;
    } cases[] = {
        {"C-X ? C-X C-F", "C-X C-F runs visit-file: Visit a file in another window."},
        {"C-X ? C-N", "C-N runs next-line: Move dot down one line."},
        {"C-X ? ESC x", "M-X runs KO-command: Run a command or program by name."},
        {"C-X ? Home", "F-A runs beginning-of-buffer: Move dot to the start of the buffer."},
        {"C-X ? C-X ?", "C-X ? runs describe-key: Show what a key runs."},
        {"C-X ? C-X q", "C-X Q is not bound"},
        {"C-X ? a", "a is not bound: it inserts itself"},
    };
    for (const auto& c : cases) {
        run(c.keys);
        EXPECT_EQ(message(), c.shown) << c.keys;
    }
    host.keys("C-X ?");
    host.paste("text");
    run("");
    EXPECT_EQ(message(), "Pasted text runs no command");
    EXPECT_EQ(text(), "") << "nor goes in";
    // The buffer's own binding comes first.
    bind_key(&current_buffer()->local_keys, key_code("C-N"), "yank");
    run("C-X ? C-N");
    EXPECT_EQ(message(), "C-N runs yank: Insert the kill buffer at dot.");
    // Every command has its line of documentation.
    for (const COMMAND& command : command_table)
        EXPECT_GT(std::strlen(command.documentation), 10u) << command.name;
}

TEST_F(HelpTest, DescribeBindingsListsEveryNameUnderItsHeading) {
    run("M-X describe-bindings RET");
    const std::vector<std::string> lines = help_lines();
    ASSERT_EQ(lines.size(), 4u + 3u + COMMAND_COUNT + BUILTIN_COUNT + SYSVAR_COUNT);
    // No program is loaded: the heading stands alone.
    EXPECT_EQ(lines[0], "PROGRAMS:");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "COMMANDS:");
    EXPECT_EQ(lines[3].substr(0, DESCRIBE_KEY_COLUMN), padded("KO-command"));
    const size_t functions = 3 + COMMAND_COUNT + 1;
    EXPECT_EQ(lines[functions - 1], "");
    EXPECT_EQ(lines[functions], "FUNCTIONS:");
    EXPECT_EQ(lines[functions + 1], "EoB");
    EXPECT_EQ(lines[functions + BUILTIN_COUNT], "yesno");
    const size_t sysvars = functions + BUILTIN_COUNT + 2;
    EXPECT_EQ(lines[sysvars - 1], "");
    EXPECT_EQ(lines[sysvars], "SYSTEM VARS:");
    EXPECT_EQ(lines[sysvars + 1], "HELP");
    EXPECT_EQ(lines.back(), "word-wrap");

    // The space after the name keeps it from matching a longer name that starts the same way. A
    // name not found gives an empty string, which fails the comparison.
    auto line_of = [&](const std::string& name) {
        for (const std::string& l : lines)
            if (l.compare(0, name.size() + 1, name + " ") == 0) return l;
        return std::string();
    };
    EXPECT_EQ(line_of("next-line"), padded("next-line") + "C-N F-D");
    // The double space is not padding: the second key is M- followed by a space character, and
    // another space separates it from F-N.
    EXPECT_EQ(line_of("set-mark"), padded("set-mark") + "C-@ M-  F-N");
    EXPECT_EQ(line_of("describe-bindings"), padded("describe-bindings") + "Not bound");
    EXPECT_EQ(line_of("next-window"), padded("next-window") + "C-XN C-XO");
    EXPECT_EQ(line_of("isearch-backward"), padded("isearch-backward") + "Not bound");
    EXPECT_EQ(line_of("delete-previous-character"), padded("delete-previous-character") + "C-H");
}

TEST_F(HelpTest, HelpIsShownInAnotherWindowAndRefilledWithoutAsking) {
    run("M-X describe-bindings RET");
    ASSERT_NE(help_buffer(), nullptr);
    EXPECT_EQ(current_buffer()->name.text, std::string("*scratch*"));
    const WINDOW* other = windows.window_list->next;
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->buffer, help_buffer());
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(12), "PROGRAMS:");

    // From inside the help buffer, after editing it: emptied without a question.
    run("C-X N x");
    EXPECT_EQ(current_buffer(), help_buffer());
    run("M-X describe-bindings RET");
    EXPECT_EQ(help_lines()[0], "PROGRAMS:");
    EXPECT_EQ(help_buffer()->flags & BF_DISPOSABLE, BF_DISPOSABLE);
    EXPECT_EQ(current_window()->dot.line, help_buffer()->header->next);
}

// The keyword matches anywhere in a name, so word also finds syntax-keywords. Headings and the
// blank lines between them stay when nothing matches, so the result for Word is still seven lines:
// four headings and three blanks.
TEST_F(HelpTest, AproposFiltersByCaseSensitiveKeyword) {
    run("M-? word RET");
    EXPECT_EQ(joined(help_lines()),
              "PROGRAMS:\n\nCOMMANDS:\n" + padded("case-word-capitalize") + "M-C\n" +
                  padded("case-word-lower") + "M-L\n" + padded("case-word-upper") + "M-U\n" +
                  padded("delete-previous-word") + "M-C-H\n" + padded("delete-word") +
                  "M-D M-C-?\n" + padded("next-word") + "M-F\n" + padded("previous-word") +
                  "M-B\n\nFUNCTIONS:\nsyntax-keywords\n\nSYSTEM VARS:\nword-wrap\n");
    run("M-? Word RET");
    EXPECT_EQ(joined(help_lines()), "PROGRAMS:\n\nCOMMANDS:\n\nFUNCTIONS:\n\nSYSTEM VARS:\n");
    run("M-? key RET");
    EXPECT_EQ(joined(help_lines()), "PROGRAMS:\n\nCOMMANDS:\n" + padded("bind-local-key") +
                                        "Not bound\n" + padded("bind-to-key") + "Not bound\n" +
                                        padded("describe-key") +
                                        "C-X?\n\nFUNCTIONS:\nexe-key\nget-key\n"
                                        "key-bound-to\nkey-pressed\nkey-waiting\nprefix-key\n"
                                        "syntax-keywords\n\nSYSTEM VARS:\n");
}

// An empty reply ends the command before any help is built, just as an abort does. The fill itself
// would not stop there: given an empty keyword, help_fill lists all the names.
TEST_F(HelpTest, AproposPromptOutcomes) {
    run("M-? RET");
    EXPECT_EQ(help_buffer(), nullptr);
    run("M-? ab C-G");
    EXPECT_EQ(help_buffer(), nullptr);
    EXPECT_EQ(message(), "[Abort]");
}

TEST_F(HelpTest, DescribeLineFollowsTheGlobalTableAndIsCutToItsArea) {
    char area[DESCRIBE_AREA];
    const int next_line = command_index("next-line");
    ASSERT_EQ(bind_key(&keys.global_keys, parse_key("M-N", true), "next-line"), TRUE);
    // M-J goes into the buffer's own table, and its absence from the line below shows that
    // describe_line does not report local bindings.
    ASSERT_EQ(bind_key(&current_buffer()->local_keys, parse_key("M-J", true), "next-line"), TRUE);
    EXPECT_EQ(describe_line(area, sizeof area, next_line, BIND_COMMAND),
              padded("next-line") + "C-N F-D M-N");

    // Twenty more keys, none bound before, do not fit in 80 bytes.
    for (char c = '0'; c <= '9'; ++c) {
        // Each digit adds two keys, such as M-0 and M-C-0, which take 10 characters with their
        // separators. Ten digits therefore ask for 100 more characters.
        bind_key(&keys.global_keys, parse_key((std::string("M-") + c).c_str(), true), "next-line");
        bind_key(&keys.global_keys, parse_key((std::string("M-C-") + c).c_str(), true),
                 "next-line");
    }
    describe_line(area, sizeof area, next_line, BIND_COMMAND);
    EXPECT_EQ(std::strlen(area), DESCRIBE_AREA - 1u);
    EXPECT_EQ(std::string(area).substr(0, 48), padded("next-line") + "C-N F-D M-N M-0 M-C-0");
}

TEST_F(HelpTest, FailedAppendLeavesHelpUnshown) {
    // Every allocation point of the fill in turn, until it succeeds.
    for (long successes = 0;; ++successes) {
        restart();
        host.fail_allocations_after(successes);
        const int s = help_fill(false, "");
        host.fail_allocations_after(-1);
        if (s == TRUE) break;
        EXPECT_EQ(s, FALSE);
        // A null next means there is still one window: a fill that fails must not have opened a
        // second one to show partial help.
        EXPECT_EQ(windows.window_list->next, nullptr) << successes;
        EXPECT_EQ(current_buffer()->name.text, std::string("*scratch*"));
        ASSERT_LT(successes, 400);
    }
    EXPECT_EQ(help_lines().size(), 4u + 3u + COMMAND_COUNT + BUILTIN_COUNT + SYSVAR_COUNT);
}

// Text that begins no name is shortened until it does, then extended to what the matching names
// share: nexz is cut to nex, which grows to next-. The kinds mask chooses the lists to search.
// With a mask of 0, or with no program loaded, there is nothing to match and the text is emptied.
TEST_F(HelpTest, CompleteName) {
    struct Case {
        const char* typed;
        int kinds;
        const char* completed;
    } cases[] = {
        {"next-l", COMPLETE_COMMANDS, "next-line"},
        {"next", COMPLETE_COMMANDS, "next-"},
        {"nexz", COMPLETE_COMMANDS, "next-"},  // shortened to nex
        {"next-line", COMPLETE_COMMANDS, "next-line"},
        {"exit", COMPLETE_COMMANDS, "exit"},
        {"zap", COMPLETE_COMMANDS, ""},  // begins no name at all
        {"", COMPLETE_COMMANDS, ""},
        {"scr", COMPLETE_COMMANDS, "scroll-"},
        // Lists that match as far are cut to what they share.
        {"scr", COMPLETE_COMMANDS | COMPLETE_SYSVARS, "scr"},
        // The list that matches more of the text wins.
        {"case-w", COMPLETE_COMMANDS | COMPLETE_SYSVARS, "case-word-"},
        {"ge", COMPLETE_COMMANDS | COMPLETE_BUILTINS, "get"},
        // An exact name in a later list keeps the text as typed.
        {"update", COMPLETE_COMMANDS | COMPLETE_BUILTINS, "update"},
        {"E", COMPLETE_BUILTINS, "EoB"},
        {"tab-", COMPLETE_SYSVARS, "tab-stops"},
        {"next", COMPLETE_PROGRAMS, ""},
        {"next", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(complete(c.typed, c.kinds), c.completed) << c.typed << " " << c.kinds;
    // The size includes the terminator, so 8 bytes hold seven characters of the completed name.
    EXPECT_EQ(complete("case-word-c", COMPLETE_COMMANDS, 8), "case-wo");
}

// The matched count is how many typed characters begin some name in the list, here nex out of
// nexz. The name must be read with its length, because the shared part can end inside a longer
// name.
TEST_F(HelpTest, CompleteInListReportsHowMuchMatched) {
    Completion c = complete_in_list(COMPLETE_COMMANDS, "nexz");
    EXPECT_EQ(c.matched, 3);
    EXPECT_EQ(std::string(c.name, c.length), "next-");
    EXPECT_FALSE(c.exact);
    c = complete_in_list(COMPLETE_COMMANDS, "yank");
    EXPECT_EQ(c.matched, 4);
    EXPECT_TRUE(c.exact);
    c = complete_in_list(COMPLETE_COMMANDS, "qx");
    EXPECT_EQ(c.matched, 1);
    EXPECT_EQ(std::string(c.name, c.length), "qu");
    EXPECT_EQ(complete_in_list(COMPLETE_BUILTINS, "#").matched, 0);
}

// The hidden buffer's name is chosen to spoil the result if it counted: notes and nothing share no
// more than not, so not could not be completed to notes.
TEST_F(HelpTest, HiddenBuffersAreNeitherCompletedNorListed) {
    ASSERT_NE(buffer_find("notes", true, 0), nullptr);
    ASSERT_NE(buffer_find("nothing", true, BF_HIDDEN), nullptr);
    ASSERT_NE(buffer_find("nougat", true, 0), nullptr);
    EXPECT_EQ(complete("not", COMPLETE_BUFFERS), "notes");
    EXPECT_EQ(complete("no", COMPLETE_BUFFERS), "no");
    EXPECT_EQ(complete("*s", COMPLETE_BUFFERS), "*scratch*");
    list_completions("no", COMPLETE_BUFFERS);
    EXPECT_EQ(row(0), "notes");
    EXPECT_EQ(row(1), "nougat");
    EXPECT_EQ(row(2), "------------------------");
}

TEST_F(HelpTest, ListFillsTwoColumnsAboveTheLastModeLine) {
    list_completions("", COMPLETE_COMMANDS);
    // 23 rows of two columns: the first 46 commands in name order; the rest and the closing
    // line find no place.
    for (int r = 0; r < 23; ++r) {
        // Names run down the left column first, then the right: row 0 shows entries 0 and 23, row
        // 22 shows entries 22 and 45.
        const std::string left(commands_by_name[r].name);
        EXPECT_EQ(row(r), left + std::string(40 - left.size(), ' ') +
                              std::string(commands_by_name[23 + r].name));
    }
    EXPECT_EQ(row(23).substr(0, 9), "-- KO -- ");

    run("");  // redisplay repaints the rows
    EXPECT_EQ(row(0), "");
    // The lists follow one another, each sorted by itself, which puts screen-length after sysvar.
    // Seven functions, three system variables and the closing line make 11 rows, so one column is
    // enough.
    list_completions("s", COMPLETE_SYSVARS | COMPLETE_BUILTINS);
    const char* listed[] = {"shell-output",
                            "syntax-begin",
                            "syntax-end",
                            "syntax-keywords",
                            "syntax-match",
                            "syntax-region",
                            "sysvar",
                            "screen-length",
                            "screen-width",
                            "syntax-highlighting",
                            "------------------------"};
    for (int r = 0; r < 11; ++r) EXPECT_EQ(row(r), listed[r]);
}

TEST_F(HelpTest, PromptCompletesOnSpaceOrTabAndListsOnQuestionMark) {
    char area[64];
    for (const char* key : {"SPC", "TAB"}) {
        host.keys(std::string("next-l ") + key + " RET");
        // The fourth argument switches completion on; with 0 there, as in the last case, the kinds
        // have no effect.
        EXPECT_EQ(prompt_reply("Execute: ", area, sizeof area, ' ', COMPLETE_COMMANDS), TRUE);
        EXPECT_STREQ(area, "next-line") << key;
        EXPECT_EQ(message(), "Execute: next-line") << key;
    }

    // After completing, typing goes on at the end of the completed text.
    host.keys("sc SPC d BS u RET");
    EXPECT_EQ(prompt_reply("Execute: ", area, sizeof area, ' ', COMPLETE_COMMANDS), TRUE);
    EXPECT_STREQ(area, "scroll-u");

    // The missing RET is deliberate: the script runs out while the prompt still waits, so the list
    // can be checked before a later command repaints the screen.
    host.keys("next ?");
    EXPECT_THROW(prompt_reply("Execute: ", area, sizeof area, ' ', COMPLETE_COMMANDS),
                 ScriptExhausted);
    EXPECT_EQ(row(0), "next-buffer");
    EXPECT_EQ(row(5), "next-word");
    EXPECT_EQ(row(6), "------------------------");
    EXPECT_EQ(message(), "Execute: next");

    host.keys("a C-Q ? C-Q SPC C-Q TAB RET");
    EXPECT_EQ(prompt_reply("Execute: ", area, sizeof area, ' ', COMPLETE_COMMANDS), TRUE);
    EXPECT_STREQ(area, "a? \t");

    // Without completion, space, Tab and '?' are text.
    host.keys("a ? SPC TAB RET");
    EXPECT_EQ(prompt_reply("Name: ", area, sizeof area, 0, COMPLETE_COMMANDS), TRUE);
    EXPECT_STREQ(area, "a? \t");
}

TEST_F(HelpTest, CompletionThroughTheCommandPrompt) {
    run("M-X describe-b TAB RET");
    EXPECT_NE(help_buffer(), nullptr);
    // A text that begins no name is emptied, and the empty reply runs nothing.
    run("M-X zz SPC RET");
    EXPECT_EQ(message(), "Execute:");
}

}  // namespace
}  // namespace ko
