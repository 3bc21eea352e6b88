/*
 * Moves dot by character, line, page, line number and mark, and checks where it lands and what the
 * command reports. The position after the last line is represented by the buffer's header, so
 * tests compare dot.line with header to recognise the end of the buffer. Commands are called
 * directly where the result matters: FALSE means that an edge came first or the argument was
 * refused, ABORT that the prompt was cancelled. Line motion also depends on the command before it,
 * through a remembered goal column, so the order of keys within and between runs matters.
 */
#include "commands/movement.h"

#include "base/result.h"
#include "commands/files.h"
#include "core/editor.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

class MovementTest : public StartedEditorTest {
protected:
    MARK& mark(int n) { return current_buffer()->marks[n]; }
    // Counts from the first line, which is 0; the header gives the number of lines. The line must
    // belong to the current buffer, since nothing else ends the walk.
    int line_number(const LINE* line) const {
        int n = 0;
        for (const LINE* p = current_buffer()->header->next; p != line; p = p->next) ++n;
        return n;
    }
    void fill_numbered(int count) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) lines.push_back("line " + std::to_string(i));
        fill(lines);
    }
};

TEST_F(MovementTest, CharacterMotionCrossesLineEndsAndStopsAtTheEdges) {
    struct Case {
        int (*command)(int, int);
        int n;
        std::pair<int, int> from, to;
        int result;
    } cases[] = {
        {next_character, 2, {0, 2}, {1, 0}, TRUE},
        {next_character, -3, {1, 0}, {0, 1}, TRUE},
        {previous_character, 1, {1, 0}, {0, 3}, TRUE},
        {previous_character, 1, {0, 0}, {0, 0}, FALSE},
        {previous_character, 9, {0, 2}, {0, 0}, FALSE},
        {next_character, 9, {1, 1}, {2, 0}, FALSE},  // line 2 is the end of the buffer
        {next_character, 0, {1, 1}, {1, 1}, TRUE},
    };
    // Crossing a line end costs one step: from (0,2), two steps pass "c" and then the break. A
    // negative count reverses the command. When the count is too large, dot still goes as far as
    // it can and the result is FALSE.
    for (const Case& c : cases) {
        fill({"abc", "de"});
        put_dot(c.from.first, c.from.second);
        EXPECT_EQ(c.command(FALSE, c.n), c.result) << c.n;
        EXPECT_EQ(dot(), c.to) << c.n;
    }
}

TEST_F(MovementTest, LineAndBufferEnds) {
    fill({"abc", "defgh"});
    run("C-N C-E");
    EXPECT_EQ(dot(), std::make_pair(1, 5));
    run("C-A");
    EXPECT_EQ(dot(), std::make_pair(1, 0));
    run("M->");
    EXPECT_EQ(current_window()->dot.line, current_buffer()->header);
    run("M-<");
    EXPECT_EQ(dot(), std::make_pair(0, 0));
}

TEST_F(MovementTest, LineStepsReportWhetherTheBufferEndedFirst) {
    fill({"a", "b", "c"});
    put_dot(1, 1);
    // Reaching the end of the buffer with the very last step still counts as success; only a step
    // that cannot be made gives FALSE.
    EXPECT_EQ(forward_lines(2), TRUE);  // the end of the buffer with the last step
    EXPECT_EQ(current_window()->dot.line, current_buffer()->header);
    EXPECT_EQ(forward_lines(1), FALSE);
    put_dot(1, 1);
    EXPECT_EQ(backward_lines(1), TRUE);
    EXPECT_EQ(dot(), std::make_pair(0, 0));
    put_dot(2, 1);
    // Only two lines lie above, so dot stops at the first one and the result tells that the count
    // was not used up.
    EXPECT_EQ(backward_lines(5), FALSE);
    EXPECT_EQ(dot(), std::make_pair(0, 0));
    EXPECT_TRUE(current_window()->flags & WIN_MOVED);
}

TEST_F(MovementTest, NextLineLandsByDisplayColumn) {
    struct Case {
        int column;
        int offset;
    } cases[] = {{3, 0}, {8, 1}, {12, 5}, {40, 6}};
    // The tab on the second line covers columns 0 to 7, so column 3 lands on the tab itself
    // (offset 0) and column 8 just after it. Column 12 is offset 1 + 4 = 5, and column 40 is past
    // the text and stops at its end, offset 6.
    for (const Case& c : cases) {
        fill({std::string(40, 'x'), "\tabcde"});
        // Forgets that the previous case ended with C-N; otherwise this C-N would continue it and
        // aim for the old goal column.
        editor.prev_cmd_flags = 0;
        put_dot(0, c.column);
        run("C-N");
        EXPECT_EQ(dot(), std::make_pair(1, c.offset)) << "from column " << c.column;
    }
}

TEST_F(MovementTest, GoalColumnSurvivesShortLinesUntilAnotherCommand) {
    fill({"0123456789", "ab", "0123456789", "0123456789"});
    put_dot(0, 7);
    // The line "ab" can only take dot to offset 2, but the goal stays 7 and is used again as soon
    // as a line is long enough.
    run("C-N");
    EXPECT_EQ(dot(), std::make_pair(1, 2));
    run("C-N");
    EXPECT_EQ(dot(), std::make_pair(2, 7));
    run("C-P C-P");
    EXPECT_EQ(dot(), std::make_pair(0, 7));

    fill({"0123456789", "0123456789", "0123456789"});
    put_dot(0, 3);
    // C-B goes to column 2 and also ends the series of line motions from the keys above. C-N then
    // aims for 2, C-F moves to 3, and the last C-N must aim for 3 and not for the earlier 2.
    run("C-B C-N C-F C-N");
    EXPECT_EQ(dot(), std::make_pair(2, 3)) << "C-F starts a new goal at column 3";
}

TEST_F(MovementTest, GoalColumnIsRightDuringMacroPlayback) {
    fill({"abc", "abcdef", "abcdefgh", "abcdefghij"});
    // While recording, C-E reaches offset 3 and C-N keeps it. On playback C-E goes to offset 6 of
    // the second line, so C-N has to work from that new column, not from one computed before the
    // playback.
    run("C-X ( C-E C-N C-X )");
    EXPECT_EQ(dot(), std::make_pair(1, 3));
    run("C-X E");
    EXPECT_EQ(dot(), std::make_pair(2, 6)) << "redisplay does not run between played keys";
}

TEST_F(MovementTest, GotoLine) {
    struct Case {
        const char* reply;
        int line;  // -1: the end of the buffer
        int result;
    } cases[] = {
        {"0", 0, TRUE},       {"1", 0, TRUE},
        {"2", 1, TRUE},       {"  +3x", 2, TRUE},
        {"4", -1, TRUE},      {"5", -1, FALSE},
        {"-1", 1, FALSE},     {"", 0, TRUE},
        {"65538", -1, FALSE}, {"99999999999999999999", -1, FALSE},
    };
    for (const Case& c : cases) {
        fill({"a", "b", "c"});
        put_dot(1, 0);
        // The reply is queued before the call, because goto_line reads it from the prompt while it
        // runs.
        host.type(c.reply);
        host.keys("RET");
        EXPECT_EQ(goto_line(FALSE, 1), c.result) << c.reply;
        if (c.line < 0) {
            EXPECT_EQ(current_window()->dot.line, current_buffer()->header) << c.reply;
        } else {
            EXPECT_EQ(dot(), std::make_pair(c.line, 0)) << c.reply;
        }
    }
    // With an argument the count is the line number and no prompt is read.
    EXPECT_EQ(goto_line(TRUE, 3), TRUE);
    EXPECT_EQ(dot(), std::make_pair(2, 0));
    host.keys("C-G");
    EXPECT_EQ(goto_line(FALSE, 1), ABORT);
}

TEST_F(MovementTest, GotoLineReachesLinesPastSixteenBits) {
    std::string lines;
    // Each line holds its own number, so the text under dot proves which line was reached without
    // counting through the list.
    for (int i = 1; i <= 1'600'001; ++i) lines += std::to_string(i) + "\n";
    host.write_file("big.txt", lines);
    ASSERT_EQ(read_into_buffer(host.path("big.txt").c_str(), current_buffer()), TRUE);
    host.type("1600000");
    host.keys("RET");
    EXPECT_EQ(goto_line(FALSE, 1), TRUE);
    const LINE* line = current_window()->dot.line;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line->text), line->used), "1600000");
}

TEST_F(MovementTest, PagesKeepTwoLinesAndShowTheNewLineAtTheTop) {
    fill_numbered(100);
    // The figures come from a window of 23 lines. A plain C-V moves 23 - 2 = 21 lines and keeps
    // two in view, while an explicit count moves by full windows, so 2 gives 46.
    run("C-V");
    EXPECT_EQ(line_number(current_window()->dot.line), 21);
    EXPECT_EQ(line_number(current_window()->top_line), 21);
    run("M-V");
    EXPECT_EQ(line_number(current_window()->top_line), 0);
    run("C-U 2 C-V");
    EXPECT_EQ(line_number(current_window()->top_line), 46);
    run("C-U -2 C-V");
    EXPECT_EQ(line_number(current_window()->top_line), 0);
}

TEST_F(MovementTest, PageNearTheEndCentresTheDotLine) {
    fill_numbered(30);
    run("C-V");
    run("C-V");
    EXPECT_EQ(current_window()->dot.line, current_buffer()->header);
    EXPECT_EQ(line_number(current_window()->top_line), 30 - 11);
}

TEST_F(MovementTest, MarksSwapAndJump) {
    fill({"abc", "def"});
    put_dot(0, 1);
    run("NUL");
    EXPECT_EQ(message(), "[Mark 0 set]");
    // Without an argument dot and mark 0 trade places: dot returns to (0,1) and the mark takes
    // (1,3).
    run("C-N C-E C-X C-X");
    EXPECT_EQ(dot(), std::make_pair(0, 1));
    EXPECT_EQ(mark(0).line, line_at(1));
    EXPECT_EQ(mark(0).offset, 3);

    run("C-U 3 NUL");
    EXPECT_EQ(message(), "[Mark 3 set]");
    run("C-N C-U 3 C-X C-X");
    EXPECT_EQ(dot(), std::make_pair(0, 1));
    EXPECT_EQ(mark(3).offset, 1) << "a jump leaves the mark";
    EXPECT_EQ(mark(3).line, line_at(0));
}

TEST_F(MovementTest, BadMarkNumbers) {
    fill({"abc"});
    // Numbers outside the mark table are refused without a message, whereas the exchange command
    // names the mark, be it out of range or, like mark 0 here, just not set.
    EXPECT_EQ(set_mark(TRUE, 12), FALSE);
    EXPECT_EQ(set_mark(TRUE, -1), FALSE);
    run("");
    EXPECT_EQ(message(), "");
    run("C-X C-X");
    EXPECT_EQ(message(), "No mark 0");
    EXPECT_EQ(exchange_dot_and_mark(TRUE, 12), FALSE);
    run("");
    EXPECT_EQ(message(), "No mark 12");
}

TEST_F(MovementTest, HugeCountsStopAtTheEdges) {
    fill_numbered(5);
    run("C-U C-U C-U C-U C-U C-U C-U C-N");  // 4^7 = 16384 lines
    EXPECT_EQ(current_window()->dot.line, current_buffer()->header);
    run("C-U C-U C-U C-U C-U C-U C-U C-U C-P");  // 4^8 stays at 32767
    EXPECT_EQ(dot(), std::make_pair(0, 0));
    run("C-E C-U C-U C-U C-U C-U C-U C-U C-F");
    EXPECT_EQ(current_window()->dot.line, current_buffer()->header);
    run("C-U C-U C-U C-U C-U C-U C-U C-B");
    EXPECT_EQ(dot(), std::make_pair(0, 0));
}

}  // namespace
}  // namespace ko
