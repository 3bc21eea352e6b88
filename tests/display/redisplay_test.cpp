#include "display/redisplay.h"

#include "base/console.h"
#include "base/message_line.h"
#include "base/result.h"
#include "commands/window_commands.h"
#include "core/editor.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

class RedisplayTest : public StartedEditorTest {
protected:
    void SetUp() override {
        StartedEditorTest::SetUp();
        host.report_waiting = false;
    }
    void put_dot(int line, int offset) {
        current_window()->dot = {line_at(line), offset};
        current_window()->flags |= WIN_MOVED;
    }
};

TEST_F(RedisplayTest, ModeLineOfScratch) {
    update();
    EXPECT_EQ(row(23), "-- KO -- *scratch* " + std::string(80 - 19, '-'));
    EXPECT_EQ(host.attribute_at(23, 0), 0x60);
    EXPECT_EQ(host.attribute_at(0, 0), 7);
    edit_settings.overstrike = 1;
    windows_set_flag(WIN_MODE);
    current_buffer()->flags |= BF_CHANGED;
    dstr_set(&current_buffer()->file_name, "/tmp/x");
    update();
    EXPECT_EQ(row(23).substr(0, 42), "-* KO [jam] -- *scratch* -- File: /tmp/x -");
}

TEST_F(RedisplayTest, LongModeLineEndsInDollar) {
    buffer_rename(current_buffer(), std::string(100, 'n').c_str());
    update();
    EXPECT_EQ(row(23).back(), '$');
    EXPECT_EQ(row(23).size(), 80u);
}

TEST_F(RedisplayTest, LinesTabsControlsAndTheRightEdge) {
    fill({std::string(80, 'a'), std::string(81, 'b'), "x\ty", "abcdef\tg", "\x01z", "\x7f"});
    update();
    EXPECT_EQ(row(0), std::string(80, 'a'));
    EXPECT_EQ(row(1), std::string(79, 'b') + "$");
    EXPECT_EQ(row(2), "x       y");
    EXPECT_EQ(row(3), "abcdef  g");
    EXPECT_EQ(row(4), "^Az");
    EXPECT_EQ(row(5), "^?");
    EXPECT_EQ(row(6), "");
}

TEST_F(RedisplayTest, HorizontalScroll) {
    fill({std::string(200, 'x'), ""});
    put_dot(0, 80);
    update();
    EXPECT_EQ(current_window()->left_col, 16);
    EXPECT_EQ(host.cursor_col(), 64);
    EXPECT_EQ(row(0)[0], '$');
    EXPECT_EQ(row(1), "$") << "every line of a scrolled window, also an empty one";
    EXPECT_EQ(row(2), "") << "rows past the end of the buffer stay blank";
    put_dot(0, 10);
    update();
    EXPECT_EQ(current_window()->left_col, 0);
    EXPECT_EQ(row(0)[0], 'x');

    display.horizontal_scroll = 0;
    put_dot(0, 100);
    update();
    EXPECT_EQ(current_window()->left_col, 0);
    EXPECT_EQ(host.cursor_col(), 79);
}

TEST_F(RedisplayTest, ReframeByForceRow) {
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) lines.push_back("line " + std::to_string(i));
    fill(lines);
    update();
    struct Case {
        int force_row;
        int row;
    } cases[] = {{-1, 22}, {1, 0}, {0, 11}, {5, 4}, {100, 22}, {-100, 0}};
    for (const Case& c : cases) {
        put_dot(50, 0);
        current_window()->force_row = static_cast<int8_t>(c.force_row);
        current_window()->flags |= WIN_REFRAME;
        update();
        EXPECT_EQ(display.cursor_row, c.row) << c.force_row;
        EXPECT_EQ(row(c.row), "line 50") << c.force_row;
        EXPECT_EQ(current_window()->force_row, 0);
    }
    put_dot(2, 0);
    current_window()->flags |= WIN_REFRAME;
    update();
    EXPECT_EQ(row(0), "line 0") << "near the start the first line stays on top";
}

TEST_F(RedisplayTest, DotAtEndOfShortBufferIsBelowTheLastLine) {
    fill({"one", "two"});
    current_window()->dot = {current_buffer()->header, 0};
    current_window()->flags |= WIN_MOVED;
    update();
    EXPECT_EQ(host.cursor_row(), 2);
    EXPECT_EQ(host.cursor_col(), 0);
    EXPECT_EQ(row(2), "");
}

TEST_F(RedisplayTest, NothingIsDrawnWhileAKeyWaits) {
    fill({"abc"});
    host.report_waiting = true;
    host.keys("a");
    host.reset_bytes_sent();
    update();
    EXPECT_EQ(host.bytes_sent(), 0u);
    EXPECT_EQ(row(0), "");
}

TEST_F(RedisplayTest, TypingSendsOneRowAndOneCursorMove) {
    fill({"hello"});
    put_dot(0, 5);
    update();
    run("!");  // first change: the row and the mode line
    host.reset_bytes_sent();
    host.clear_console_log();
    run("!");
    EXPECT_EQ(host.bytes_sent(), 80u + host.console_log().size());
    EXPECT_EQ(host.console_log(), "\x1b[1;8H");
    EXPECT_EQ(row(0), "hello!!");
}

TEST_F(RedisplayTest, FullRepaintClearsTheMessageLine) {
    update();
    msg_write("hello");
    display.full_repaint = 1;
    update();
    EXPECT_EQ(message(), "");
    EXPECT_EQ(ko::message.msg_showing, 0);
}

TEST_F(RedisplayTest, ScreenPutsAtWritesOverTheWindowsUntilTheNextUpdate) {
    fill({"text"});
    update();
    screen_puts_at(0, 2, "LIST");
    EXPECT_EQ(row(0), "teLIST");
    update();
    EXPECT_EQ(row(0), "text");
}

TEST_F(RedisplayTest, FollowsTheTerminalSize) {
    fill({"text"});
    split_window(FALSE, 1);
    WINDOW* bottom = windows.window_list->next;
    const int bottom_rows = bottom->rows;
    update();
    host.resize(30, 100);
    run("x");
    EXPECT_EQ(console.msg_row, 29);
    EXPECT_EQ(console.screen_cols, 100);
    EXPECT_EQ(bottom->rows, bottom_rows + 5);
    EXPECT_EQ(row(28), "-* KO -- *scratch* " + std::string(100 - 19, '-'));
    EXPECT_EQ(row(0), "xtext");

    host.resize(8, 40);
    run("y");
    EXPECT_EQ(windows.window_list->next, nullptr) << "too small for two windows";
    EXPECT_EQ(current_window()->rows, 6);
    EXPECT_EQ(row(6), "-* KO -- *scratch* " + std::string(40 - 19, '-'));
    EXPECT_EQ(row(0), "xytext");
}

TEST_F(RedisplayTest, TwoWindowsOnOneBufferBothShowAnEdit) {
    fill({"abc"});
    split_window(FALSE, 1);
    update();
    put_dot(0, 3);
    run("d");
    EXPECT_EQ(row(0), "abcd");
    EXPECT_EQ(row(12), "abcd");
}

}  // namespace
}  // namespace ko

namespace ko {
namespace {

TEST(TinyTerminal, StillHasAWindowAndAModeLine) {
    FakeHost tiny(1, 5);
    set_host(&tiny);
    editor_reset();
    char name[] = "ko";
    char* argv[] = {name, nullptr};
    editor_startup(1, argv);
    tiny.keys("a b c d e f g");
    while (tiny.keys_left()) command_loop_step();
    EXPECT_EQ(current_window()->rows, 1);
    editor_reset();
    set_host(nullptr);
}

}  // namespace
}  // namespace ko
