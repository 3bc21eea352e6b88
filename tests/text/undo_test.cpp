/*
 * Types keys into a test editor and checks that undo and redo give back the text and, in many
 * cases, the dot and the changed flag too. Most tests load lines with fill, which adds no step of
 * its own, run keys, then compare text() after C-X U and C-X R. Code that calls the text functions
 * directly instead of through keys has to mark where a step begins with history_boundary. The
 * later tests press on the limits: the size of the history, failing allocations, and buffers whose
 * filling is not logged.
 */
#include "text/undo.h"

#include <string>
#include <vector>

#include "base/result.h"
#include "core/command_table.h"
#include "support/invariants.h"
#include "support/tarn_test.h"
#include "text/buffer.h"
#include "text/line.h"
#include "text/region.h"
#include "text/window.h"

namespace ko {
namespace {

class UndoTest : public TarnTest {
protected:
    void SetUp() override {
        TarnTest::SetUp();
        host.set_env("TMP", host.directory() + "/");
    }
    bool changed() const { return (current_buffer()->flags & BF_CHANGED) != 0; }
    // Undoes until nothing is left; how many steps that took.
    int undo_all() {
        // The call that finds nothing, or fails, ends the loop and is not counted. Calling
        // history_undo directly gives the result code that run() would hide.
        int steps = 0;
        while (history_undo(1) == TRUE) ++steps;
        return steps;
    }
};

// Each row makes one change, however many lines or edits it spans, and a single C-X U must take it
// all back. For example, C-U 5 C-D at (0,1) in ab, cd, ef deletes b, a newline, c, d and a
// newline, leaving "aef"; one undo has to rebuild all three lines.
TEST_F(UndoTest, EachCommandIsOneStepUndoneAndRedone) {
    struct Case {
        std::vector<std::string> lines;
        std::pair<int, int> at;
        std::string prepare;  // keys run before: their changes are not under test
        std::string keys;
        // The buffer then holds the file's text: the text before it is the changed one.
        bool reads = false;
    } cases[] = {
        {{"xy"}, {0, 1}, "", "abc"},
        {{"xy"}, {0, 2}, "", "C-U 40 q"},
        {{"xy", ""}, {0, 1}, "", "RET"},
        {{"xy"}, {0, 1}, "", "C-O"},
        {{"  ab"}, {0, 4}, "", "C-J"},
        {{"ab"}, {0, 1}, "", "C-I"},
        {{"ab"}, {0, 1}, "", "C-Q C-A"},
        {{"ab", "cd"}, {0, 2}, "", "C-D"},
        {{"ab", "cd"}, {1, 0}, "", "C-H"},
        {{"ab", "cd", "ef"}, {0, 1}, "", "C-U 5 C-D"},
        {{"ab", "cd", ""}, {2, 0}, "", "C-U 4 C-H"},
        {{"ab", "cd"}, {0, 1}, "", "C-K"},
        {{"ab", "cd", "ef"}, {0, 1}, "", "C-U 2 C-K"},
        {{"ab", "cd", "ef", "gh"}, {1, 0}, "", "C-U 2 C-K"},
        {{"one", "two", "three", "four"}, {0, 1}, "ESC SPC C-N C-N C-F", "C-W"},
        {{"one", "two", "three"}, {0, 1}, "ESC SPC C-N C-N C-F", "M-X erase-region RET"},
        {{"one", "two", "three"}, {1, 1}, "C-K C-K", "C-U 3 C-Y"},
        {{"one", "two", "three"}, {2, 5}, "ESC SPC C-P C-P C-A M-W", "C-Y"},
        {{"one two", "three"}, {0, 0}, "", "M-D"},
        {{"one two", "three"}, {1, 2}, "", "M-C-H"},
        {{"one two", "three"}, {0, 0}, "", "C-U 2 M-C"},
        {{"one two", "three"}, {0, 1}, "", "M-U"},
        {{"ONE two"}, {0, 0}, "", "M-L"},
        {{"one", "two", "three"}, {0, 1}, "ESC SPC C-N C-N", "C-X C-U"},
        {{"ONE", "TWO"}, {0, 1}, "ESC SPC C-N", "C-X C-L"},
        {{"foo boo", "zoo"}, {0, 0}, "", "M-Q o RET 0x RET !"},
        {{"foo boo", "zoo"}, {0, 0}, "", "M-Q oo RET RET y n y"},
        {{"foo boo", "zoo"}, {0, 0}, "", "M-X re-query-replace RET o+ RET A RET !"},
        {{"b", "a", "c", "rest"}, {0, 0}, "ESC SPC C-N C-N C-N", "M-X filter-region RET sort RET"},
        {{"xy", "z"}, {0, 1}, "ESC SPC M->", "M-X filter-region RET tr SPC a-z SPC A-Z RET"},
        {{"one", "two"}, {1, 1}, "", "C-X C-I ins.txt RET"},
        {{"one", "two"}, {1, 1}, "", "C-X C-R ins.txt RET", true},
        {{"one", "two"}, {0, 0}, "C-X ( C-D x C-N C-X )", "C-U 2 C-X E"},
    };
    host.write_file("ins.txt", "first\nsecond\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keys \"" << c.keys << "\"");
        fill(c.lines);
        put_dot(c.at.first, c.at.second);
        // The preparing keys run before the snapshots below, so a kill or a mark made here is part
        // of the state that undo must return to.
        run(c.prepare);
        const std::string before = text();
        const auto dot_before = dot();
        const bool changed_before = changed();
        run(c.keys);
        const std::string after = text();
        const auto dot_after = dot();
        // A command that changed nothing would leave no step of its own, and the undo below would
        // then take back something older.
        ASSERT_NE(after, before);
        run("C-X U");
        EXPECT_EQ(text(), before);
        EXPECT_EQ(dot(), dot_before);
        // Undo normally restores the flag as it was. After a file has been read into the buffer,
        // the saved text is the one just undone, so the older text counts as changed whatever the
        // flag was before.
        EXPECT_EQ(changed(), changed_before || c.reads);
        run("C-X R");
        EXPECT_EQ(text(), after);
        EXPECT_EQ(dot(), dot_after);
        // Redo turns this round: an edit makes the buffer changed again, while a read returns to
        // the text of the file.
        EXPECT_EQ(changed(), !c.reads);
        EXPECT_EQ(editor_invariant_violation(), "");
    }
}

TEST_F(UndoTest, OverstrikeTypingIsUndone) {
    fill({"abcdef", "gh"});
    edit_settings.overstrike = 1;
    put_dot(0, 4);
    // From column 4 of "abcdef", x and y replace e and f, and z goes past the end and is added.
    // Undoing this one step must put two bytes back and take one away.
    run("xyz");
    put_dot(1, 0);
    // Typed on another line after the dot was moved, so it is a step of its own and not part of
    // the run above.
    run("Q");
    EXPECT_EQ(text(), "abcdxyz\nQh");
    run("C-X U");
    EXPECT_EQ(text(), "abcdxyz\ngh");
    run("C-X U");
    EXPECT_EQ(text(), "abcdef\ngh");
    EXPECT_EQ(dot(), std::make_pair(0, 4));
    run("C-X R C-X R");
    EXPECT_EQ(text(), "abcdxyz\nQh");
}

TEST_F(UndoTest, TypingGroupsIntoRuns) {
    fill({""});
    // C-B ends the first run, and "de" goes in before the c, giving "abdec". The first undo
    // therefore leaves "abc".
    run("abc C-B de");
    run("C-X U");
    EXPECT_EQ(text(), "abc");
    run("C-X U");
    EXPECT_EQ(text(), "");

    // A run ends after twenty characters; a prefix argument undoes several steps.
    fill({""});
    // These 25 characters make two steps, one of twenty and one of five, so the first undo removes
    // only the e's.
    run("aaaaabbbbbcccccdddddeeeee");
    run("C-X U");
    EXPECT_EQ(text(), "aaaaabbbbbcccccddddd");
    run("C-X R C-U 2 C-X U");
    EXPECT_EQ(text(), "");
    run("C-X U");
    EXPECT_EQ(message(), "Nothing to undo");
    // Only two steps are there to redo. A count that is too large does what it can and then
    // reports that nothing is left.
    run("C-U 5 C-X R");
    EXPECT_EQ(text(), "aaaaabbbbbcccccdddddeeeee");
    EXPECT_EQ(message(), "Nothing to redo");

    // Word wrap breaking the line starts a new run.
    fill({""});
    current_buffer()->word_wrap = 5;
    run("abc SPC defg SPC h");
    ASSERT_NE(text().find('\n'), std::string::npos);
    run("C-X U");
    // The undo takes back the line break and what followed it, while "abc " from before the break
    // stays. Only that much is checked, not the exact place of the break.
    EXPECT_EQ(text().find('\n'), std::string::npos);
    EXPECT_EQ(text().substr(0, 4), "abc ");
}

TEST_F(UndoTest, NewChangeDropsRedo) {
    fill({"one"});
    run("C-E ab C-X U");
    EXPECT_EQ(text(), "one");
    // Typing z drops the undone "ab" step for good. Of the two undos below, the first removes the
    // z and the second finds nothing.
    run("C-A z C-X R");
    EXPECT_EQ(message(), "Nothing to redo");
    EXPECT_EQ(text(), "zone");
    run("C-X U C-X U");
    EXPECT_EQ(text(), "one");
    EXPECT_EQ(message(), "Nothing to undo");
}

// C-T runs three builtins: it kills "one", moves down and kills "two". They must be undone
// together, although each kill typed as a key would be its own step.
TEST_F(UndoTest, MacroAndProgramRunsAreOneStep) {
    write_code("init", R"(
        .program "twice" twice
        .program "back" back
        OPEN_BUILTIN_CALL "bind-to-key"
        STRING_CONST "twice"
        PUSH
        STRING_CONST "C-T"
        PUSH
        CALL
        RETURN
        twice: OPEN_BUILTIN_CALL "kill-line"
        CALL
        OPEN_BUILTIN_CALL "next-line"
        CALL
        OPEN_BUILTIN_CALL "kill-line"
        CALL
        RETURN
        back: OPEN_BUILTIN_CALL "undo"
        CALL
        RETURN
    )");
    ASSERT_EQ(load("init"), TRUE) << message();
    fill({"one", "two", "three"});
    run("C-T");
    EXPECT_EQ(text(), "\n\nthree");
    run("C-X U");
    EXPECT_EQ(text(), "one\ntwo\nthree");
    // Here undo is called from inside a program. It must take back the whole redone step, and not
    // treat its own run as a new change.
    run("C-X R M-X back RET");
    EXPECT_EQ(text(), "one\ntwo\nthree");
}

TEST_F(UndoTest, ChangedFlagFollowsTheSavedText) {
    host.write_file("a.txt", "one\n");
    run("C-X C-F a.txt RET");
    run("x");
    EXPECT_TRUE(changed());
    run("C-X U");
    EXPECT_FALSE(changed());
    // The save moves the unchanged state from "one" to "xone", so from here on undo sets the flag
    // and redo clears it.
    run("C-X R C-X C-S");
    EXPECT_FALSE(changed());
    // Undo across the save changes the buffer, never the file.
    run("C-X U");
    EXPECT_EQ(text(), "one");
    EXPECT_TRUE(changed());
    EXPECT_EQ(host.read_file("a.txt"), "xone\n");
    run("C-X R");
    EXPECT_FALSE(changed());

    // Written under a new name, that text is the saved one.
    run("z C-X C-W b.txt RET");
    EXPECT_FALSE(changed());
    // "xone" is what a.txt holds, but the last write was to b.txt, so this text counts as changed.
    run("C-X U");
    EXPECT_EQ(text(), "xone");
    EXPECT_TRUE(changed());
    EXPECT_EQ(host.read_file("b.txt"), "xzone\n");
    run("C-X R");
    EXPECT_FALSE(changed());
}

TEST_F(UndoTest, OtherWindowsAndMarksStayInTheText) {
    fill({"one", "two", "three", "four"});
    run("C-X 2");
    put_dot(3, 2);
    run("ESC SPC C-X N");
    put_dot(1, 1);
    // From the w of "two" this deletes w, o, the newline, t and h, which joins two lines into
    // "tree". The line "four" moves up to row 2, and undo must bring it back to row 3 with the
    // mark and the other window's dot still on it.
    run("C-U 5 C-D");
    ASSERT_EQ(text(), "one\ntree\nfour");
    run("C-X U");
    EXPECT_EQ(text(), "one\ntwo\nthree\nfour");
    // Compares line pointers, so the mark must be on the line that is in the buffer now, not
    // merely on one with the same text.
    EXPECT_EQ(current_buffer()->marks[0].line, line_at(3));
    EXPECT_EQ(current_buffer()->marks[0].offset, 2);
    EXPECT_EQ(editor_invariant_violation(), "");
    run("C-X N");
    EXPECT_EQ(dot(), std::make_pair(3, 2));
}

TEST_F(UndoTest, ClearedBufferComesBack) {
    fill({"one", "two"});
    run("C-E x");
    // Without a boundary the clearing could join the step of the typed x, and the first undo would
    // not stop at "onex".
    history_boundary();  // as a program run from a key would clear it
    buffer_clear(current_buffer());
    EXPECT_EQ(text(), "");
    run("C-X U");
    EXPECT_EQ(text(), "onex\ntwo");
    run("C-X U");
    EXPECT_EQ(text(), "one\ntwo");
}

TEST_F(UndoTest, RectangleOperationsAreOneStep) {
    fill({"abcdef", "gh", "ijklmn"});
    current_buffer()->marks[0] = {line_at(0), 1};
    put_dot(2, 4);
    history_boundary();  // as the builtin run from a key would begin
    // The corners (0,1) and (2,4) span columns 1 to 3: "bcd", "h" and "jkl". The copy must come
    // before the erase, since it supplies the text for rect_insert below.
    ASSERT_EQ(rect_copy(1), TRUE);
    ASSERT_EQ(rect_erase(true), TRUE);
    put_dot(1, 1);
    history_boundary();
    ASSERT_EQ(rect_insert(1), TRUE);
    const std::string inserted = text();
    run("C-X U");
    EXPECT_EQ(text(), "aef\ng\nimn");
    run("C-X U");
    EXPECT_EQ(text(), "abcdef\ngh\nijklmn");
    run("C-X R C-X R");
    EXPECT_EQ(text(), inserted);
}

TEST_F(UndoTest, HistoryKeepsTheNewestStepsWithinItsLimit) {
    // Each yank puts in about a fifth of the limit.
    const std::string line(1000, 'y');
    // Each line takes 1001 bytes with its newline. The division rounds down, so five yanks still
    // fit within the limit by their text alone.
    std::vector<std::string> lines(HISTORY_LIMIT / 5 / 1001, line);
    fill(lines);
    run("ESC SPC M-> M-W");
    for (int i = 0; i < 8; ++i) run("C-Y");
    const int steps = undo_all();
    EXPECT_GE(steps, 3);
    EXPECT_LE(steps, 5);
    // The buffer starts with one copy and gets eight more, so undoing the kept steps leaves 9 -
    // steps copies. With 4 steps that is 5 copies, less one byte because text() gives no newline
    // after the last line.
    EXPECT_EQ(text().size(), (9 - steps) * lines.size() * 1001 - 1);

    // A step beyond the limit is still kept whole.
    std::vector<std::string> big(HISTORY_LIMIT / 1001 + 10, line);
    fill(big);
    run("ESC SPC M-> C-W");
    EXPECT_EQ(text().size(), 0u);
    run("C-X U");
    EXPECT_EQ(text().size(), big.size() * 1001 - 1);
}

TEST_F(UndoTest, OutOfMemoryDropsTheStepAndKeepsTheText) {
    // The command runs whatever the history could keep; undo then takes back all of it or
    // nothing.
    fill({"one", "two", "three"});
    run("C-K C-K C-N");
    const std::string before = text();
    run("C-Y C-Y");
    const std::string yanked = text();
    // Each round lets one more allocation succeed before the rest fail, so every point of failure
    // is met in turn until the commands have all the memory they need.
    for (long successes = 0;; ++successes) {
        SCOPED_TRACE(successes);
        fill({"one", "two", "three"});
        run("C-K C-K C-N");
        // Removes the steps of the two kills, so that undo_all cannot go back further than the
        // text in "before".
        history_clear(current_buffer());
        host.fail_allocations_after(successes);
        run("C-Y C-Y");
        host.fail_allocations_after(-1);
        const std::string after = text();
        ASSERT_EQ(editor_invariant_violation(), "");
        undo_all();
        EXPECT_TRUE(text() == before || text() == after);
        // Both halves are needed: the yanks must have worked in full, and the history must have
        // kept enough to undo them.
        if (after == yanked && text() == before) break;
    }
    // Undo itself short of memory: the text is what it got to, the history goes.
    for (long successes = 0;; ++successes) {
        SCOPED_TRACE(successes);
        fill({"one", "two", "three"});
        run("ESC SPC M-> C-W");
        host.fail_allocations_after(successes);
        const int result = history_undo(1);
        host.fail_allocations_after(-1);
        ASSERT_EQ(editor_invariant_violation(), "");
        if (result == TRUE) {
            EXPECT_EQ(text(), "one\ntwo\nthree");
            break;
        }
        // Memory is available again by now, so this failure shows that the history was dropped and
        // not that the allocation failed once more.
        EXPECT_EQ(history_undo(1), FALSE);
        EXPECT_EQ(message(), "Nothing to undo");
    }
}

TEST_F(UndoTest, CommandsAreNamedListedAndBound) {
    int undo_index = -1;
    int redo_index = -1;
    ASSERT_TRUE(command_lookup("undo", &undo_index));
    ASSERT_TRUE(command_lookup("redo", &redo_index));
    EXPECT_GE(undo_index, FIRST_COMMANDS);
    EXPECT_GE(redo_index, FIRST_COMMANDS);

    run("M-? do RET");
    std::vector<std::string> help;
    const BUFFER* b = buffer_find("*Help*", false, 0);
    ASSERT_NE(b, nullptr);
    for (const LINE* line = b->header->next; line != b->header; line = line->next)
        help.emplace_back(reinterpret_cast<const char*>(line->text), line->used);
    // The name must begin the line and be followed by a space, so a longer command name does not
    // match. The first such line decides whether the key is listed.
    const auto listed = [&](const std::string& name, const std::string& key) {
        for (const std::string& line : help)
            if (line.rfind(name + " ", 0) == 0) return line.find(key) != std::string::npos;
        return false;
    };
    EXPECT_TRUE(listed("undo", "C-XU"));
    EXPECT_TRUE(listed("redo", "C-XR"));

    run("C-X 1");
    fill({"one"});
    // The space completes "und" to the command name. The undo removes the x, so asking for a
    // command by name adds no step in between.
    run("x M-X und SPC RET");
    EXPECT_EQ(text(), "one");
}

// A file visited into a new buffer is where its history starts: nothing of the read is logged
// (a second copy of a big file would double its memory), so there is nothing to undo.
TEST_F(UndoTest, VisitedFileStartsTheHistory) {
    host.write_file("notes.txt", "one\ntwo\n");
    run("C-X C-F notes.txt RET C-X U");
    EXPECT_EQ(message(), "Nothing to undo");
    EXPECT_EQ(text(), "one\ntwo");
    EXPECT_EQ(current_buffer()->history.used, 0u);
    // The first edit after the visit is the first step, and undoing it returns to the text as
    // read, which clears the flag.
    run("x C-X U");
    EXPECT_EQ(text(), "one\ntwo");
    EXPECT_FALSE(current_buffer()->flags & BF_CHANGED);
}

TEST_F(UndoTest, HelpBuffersKeepNoHistory) {
    // C-X N moves into the window of the bindings list, so the undo is tried in a buffer that was
    // filled with text but logged none of it.
    run("M-X describe-bindings RET C-X N C-X U");
    EXPECT_EQ(message(), "Nothing to undo");
}

}  // namespace
}  // namespace ko
