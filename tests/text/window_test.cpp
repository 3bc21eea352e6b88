/*
 * Exercises the window commands against a started editor whose buffer holds 100 numbered lines.
 * Tests often write rows, top lines and dots straight into the window structures, run one command,
 * then compare the geometry through layout() and the text position through line_number(). In the
 * expected layouts each window is followed by one row outside its own count, so "0+10 11+11"
 * leaves row 10 between the two. Text is expected to keep its screen position when a window's
 * upper edge moves.
 */
#include "text/window.h"

#include "base/result.h"
#include "commands/window_commands.h"
#include "display/redisplay.h"
#include "support/editor_test.h"
#include "text/buffer.h"

namespace ko {
namespace {

class WindowTest : public StartedEditorTest {
protected:
    void SetUp() override {
        StartedEditorTest::SetUp();
        std::vector<std::string> lines;
        for (int i = 0; i < 100; ++i) lines.push_back("line " + std::to_string(i));
        fill(lines);
    }
    int line_number(const LINE* line) const {
        int n = 0;
        for (const LINE* p = current_buffer()->header->next; p != line; p = p->next) ++n;
        return n;
    }
    // Window list as "top_row+rows" pairs.
    std::string layout() const {
        std::string out;
        for (WINDOW* w = windows.window_list; w; w = w->next)
            out += std::to_string(w->top_row) + "+" + std::to_string(w->rows) + " ";
        return out;
    }
};

TEST_F(WindowTest, FirstWindowFillsTheScreen) {
    EXPECT_EQ(layout(), "0+23 ");
    EXPECT_EQ(current_window()->buffer, current_buffer());
}

TEST_F(WindowTest, SplitKeepsDotInTheCurrentHalf) {
    WINDOW* c = current_window();
    c->rows = 22;
    c->dot = {line_at(4), 0};
    ASSERT_EQ(split_window(FALSE, 1), TRUE);
    EXPECT_EQ(layout(), "0+10 11+11 ");
    EXPECT_EQ(current_window(), c);
    EXPECT_EQ(line_number(c->top_line), 0);
    EXPECT_EQ(line_number(c->next->top_line), 0);
    EXPECT_EQ(current_buffer()->window_count, 2);

    // Dot in the lower half: the new window goes above.
    delete_other_windows(FALSE, 1);
    // The geometry is put back by hand because the deletion changes c's rows, and the second split
    // must start from the same 22 rows.
    c->top_row = 0;
    c->rows = 22;
    c->top_line = line_at(0);
    c->dot = {line_at(15), 0};
    split_window(FALSE, 1);
    EXPECT_EQ(layout(), "0+10 11+11 ");
    EXPECT_EQ(current_window(), windows.window_list->next);
    EXPECT_EQ(line_number(c->top_line), 11);
}

TEST_F(WindowTest, SplitSmallWindows) {
    WINDOW* c = current_window();
    c->rows = 3;
    c->dot = {line_at(1), 0};
    ASSERT_EQ(split_window(FALSE, 1), TRUE);
    EXPECT_EQ(layout(), "0+1 2+1 ");
    EXPECT_EQ(line_number(c->top_line), 1);
    EXPECT_EQ(split_window(FALSE, 1), FALSE);
    EXPECT_EQ(message(), "Cannot split a 1 line window");
}

TEST_F(WindowTest, SplitWithoutMemory) {
    host.fail_allocations_after(0);
    // A failed allocation gives ABORT rather than FALSE, and the layout check below shows that the
    // existing window keeps its rows.
    EXPECT_EQ(split_window(FALSE, 1), ABORT);
    host.fail_allocations_after(-1);
    EXPECT_EQ(message(), "Cannot allocate WINDOW");
    EXPECT_EQ(layout(), "0+23 ");
}

TEST_F(WindowTest, EnlargeAndShrink) {
    // Three windows: 5 rows above, the current one, 2 below.
    WINDOW* a = current_window();
    split_window(FALSE, 1);
    split_window(FALSE, 1);
    // Both splits must leave a at the head of the list, since c and b are reached through its next
    // links.
    WINDOW* c = a->next;
    WINDOW* b = c->next;
    a->rows = 5;
    c->top_row = 6;
    c->rows = 13;
    b->top_row = 20;
    b->rows = 2;
    current_window() = c;
    c->top_line = line_at(10);
    // The window below has 2 rows and cannot give 3, so the one above drops from 5 to 2. The
    // current window then starts at row 3 instead of 6, and its top line moves from 10 to 7.
    EXPECT_EQ(enlarge_window(FALSE, 3), TRUE);
    EXPECT_EQ(layout(), "0+2 3+16 20+2 ");
    EXPECT_EQ(line_number(c->top_line), 7) << "grew upwards";

    a->rows = 3;
    c->top_row = 4;
    c->rows = 12;
    b->top_row = 17;
    b->rows = 5;
    b->top_row = 17;
    EXPECT_EQ(enlarge_window(FALSE, 3), TRUE) << "from below";
    a->rows = 3;
    b->rows = 3;
    // A neighbour must keep at least one row: with 3 rows each, neither can give 3.
    EXPECT_EQ(enlarge_window(FALSE, 3), FALSE);
    EXPECT_EQ(message(), "Impossible change");
    EXPECT_EQ(enlarge_window(FALSE, 0), TRUE);
}

TEST_F(WindowTest, ShrinkTopWindowGivesRowToTheOneBelow) {
    WINDOW* top = current_window();
    // Dot on the first line keeps the current window in the upper half, so top->next is the window
    // below.
    top->dot = {line_at(0), 0};
    split_window(FALSE, 1);
    WINDOW* below = top->next;
    below->top_line = line_at(20);
    const int old_top_row = below->top_row;
    ASSERT_EQ(shrink_window(FALSE, 1), TRUE);
    EXPECT_EQ(below->top_row, old_top_row - 1);
    EXPECT_EQ(line_number(below->top_line), 19);
    EXPECT_EQ(top->rows + below->rows + 2, 24);
}

TEST_F(WindowTest, OnlyOneWindow) {
    EXPECT_EQ(enlarge_window(FALSE, 1), FALSE);
    EXPECT_EQ(message(), "Only one window");
    EXPECT_EQ(window_delete(current_window()), FALSE);
}

TEST_F(WindowTest, NextAndPreviousWindowCycle) {
    split_window(FALSE, 1);
    split_window(FALSE, 1);
    WINDOW* top = windows.window_list;
    current_window() = top;
    previous_window(FALSE, 1);
    // Going back from index 0 wraps to 2; two steps forward then pass 0 and reach 1. A count of -7
    // goes back seven, and 1 - 7 = -6 is index 0 modulo 3.
    EXPECT_EQ(window_index(current_window()), 2);
    next_window(FALSE, 2);
    EXPECT_EQ(window_index(current_window()), 1);
    next_window(FALSE, -7);
    EXPECT_EQ(window_index(current_window()), 0);
}

TEST_F(WindowTest, DeleteTopWindowGrowsTheNextUpwards) {
    split_window(FALSE, 1);
    WINDOW* top = windows.window_list;
    WINDOW* below = top->next;
    below->top_line = line_at(30);
    window_delete(top);
    EXPECT_EQ(layout(), "0+23 ");
    EXPECT_EQ(current_window(), below);
    // The 23 rows were split 11 and 11, so the lower window began at row 12. Taking over those 12
    // rows moves its top line back from 30 to 18.
    EXPECT_EQ(line_number(below->top_line), 30 - 12);
    EXPECT_EQ(current_buffer()->window_count, 1);
}

TEST_F(WindowTest, ScrollDownStopsAtTheEnd) {
    WINDOW* w = current_window();
    w->top_line = line_at(97);
    w->dot = {line_at(98), 0};
    scroll_down(FALSE, 5);
    EXPECT_EQ(w->top_line, current_buffer()->header);
    EXPECT_EQ(w->dot.line, current_buffer()->header);
    scroll_up(FALSE, 2);
    EXPECT_EQ(line_number(w->top_line), 98);
}

TEST_F(WindowTest, RepositionPutsDotLineOnTheChosenRow) {
    WINDOW* w = current_window();
    w->dot = {line_at(50), 0};
    struct Case {
        // Rows count from 0 in a 23-row window: a bare minus picks the last row, 22, an argument
        // of 3 the third row, 2, and C-U C-L the middle, 23 / 2 = 11.
        const char* keys;
        int row;
    } cases[] = {{"C-U - M-!", 22}, {"M-!", 0}, {"C-U 3 M-!", 2}, {"C-U C-L", 11}};
    for (const Case& c : cases) {
        run(c.keys);
        EXPECT_EQ(display.cursor_row, c.row) << c.keys;
    }
}

}  // namespace
}  // namespace ko
