/*
 * Exercises the sorted buffer list, switching a window between buffers, killing and clearing
 * buffers, and the growable string type. Some tests call the buffer functions directly, others
 * type the commands through run; both then read back the list, the current window or the message
 * line. *scratch* exists from the start, so it is in the expected lists until a test kills it.
 */
#include "text/buffer.h"

#include "base/result.h"
#include "commands/buffer_commands.h"
#include "commands/window_commands.h"
#include "support/editor_test.h"
#include "text/window.h"

namespace ko {
namespace {

class BufferTest : public StartedEditorTest {
protected:
    // Walks the next links, so a comparison checks order as well as membership; the blank after
    // every name is why expected strings end in one.
    std::string names() const {
        std::string out;
        for (BUFFER* b = buffers.buffer_list; b; b = b->next)
            out += std::string(b->name.text) + " ";
        return out;
    }
};

TEST_F(BufferTest, ListIsSortedByBytes) {
    buffer_find("b", true, 0);
    buffer_find("a", true, 0);
    buffer_find("Z", true, 0);
    buffer_find("ab", true, 0);
    // Byte order puts '*' (42) before 'Z' (90) before 'a' (97), and "a" before the longer "ab".
    EXPECT_EQ(names(), "*scratch* Z a ab b ");
    EXPECT_EQ(buffer_find("a", true, BF_HIDDEN)->flags, 0) << "an existing buffer is returned";
    EXPECT_EQ(buffer_find("nope", false, 0), nullptr);
}

TEST_F(BufferTest, NextBufferSkipsHidden) {
    buffer_find("a", true, 0);
    buffer_find("b", true, 0);
    buffer_find("c", true, 0);
    buffer_find("h", true, BF_HIDDEN);
    use_buffer_by_name("a", false);
    EXPECT_EQ(buffer_walk(current_buffer(), 2, BF_HIDDEN)->name.text, std::string("c"));
    // Passes b, c, skips h and the hidden *scratch*, ends on a.
    BUFFER* scratch = buffer_find("*scratch*", false, 0);
    scratch->flags |= BF_HIDDEN;
    // Landing back on the current buffer counts as no move, hence FALSE; two steps reach c and
    // give TRUE.
    EXPECT_EQ(next_buffer(FALSE, 3), FALSE);
    EXPECT_STREQ(current_buffer()->name.text, "a");
    EXPECT_EQ(next_buffer(FALSE, 2), TRUE);
    EXPECT_STREQ(current_buffer()->name.text, "c");
}

TEST_F(BufferTest, SwitchToBufferCreatesOrRefuses) {
    run("C-X B notes RET");
    EXPECT_STREQ(current_buffer()->name.text, "notes");
    run("C-X C-O missing RET");
    EXPECT_EQ(message(), "Buffer \"missing\" does not exist.");
    EXPECT_STREQ(current_buffer()->name.text, "notes");
    // An empty name leaves the window on the buffer it shows.
    run("C-X B RET");
    EXPECT_STREQ(current_buffer()->name.text, "notes");
}

TEST_F(BufferTest, SwitchingKeepsOrTakesDot) {
    fill({"one", "two"});
    current_window()->dot = {line_at(1), 2};
    use_buffer_by_name("*scratch*", false);
    EXPECT_EQ(dot(), std::make_pair(1, 2));
    use_buffer_by_name("other", true);
    use_buffer_by_name("*scratch*", false);
    EXPECT_EQ(dot(), std::make_pair(1, 2)) << "saved dot comes back";

    split_window(FALSE, 1);
    WINDOW* top = windows.window_list;
    top->dot = {line_at(0), 1};
    next_window(FALSE, 1);
    // The lower window shows *scratch* already, yet it takes over the dot of the top window, which
    // comes first in the list.
    use_buffer_by_name("*scratch*", false);
    EXPECT_EQ(current_window()->dot.offset, 1) << "dot of the first window showing it";
}

TEST_F(BufferTest, KillBufferShowsNextAndScratchReplacesTheLast) {
    use_buffer_by_name("foo", true);
    use_buffer_by_name("bar", true);
    run("C-X K RET");
    EXPECT_STREQ(current_buffer()->name.text, "foo") << "the next buffer after bar, cycling";
    EXPECT_EQ(names(), "*scratch* foo ");

    run("C-X K *scratch* RET");
    EXPECT_EQ(names(), "foo ");
    run("C-X K RET");
    EXPECT_EQ(names(), "*scratch* ") << "killing the last visible buffer brings *scratch*";
    EXPECT_STREQ(current_buffer()->name.text, "*scratch*");
    EXPECT_EQ(current_buffer()->window_count, 1);

    fill({"text"});
    run("C-X K RET");
    EXPECT_EQ(names(), "*scratch* ") << "the only buffer stays, emptied";
    EXPECT_EQ(text(), "");
    run("C-X K nosuch RET");
    EXPECT_EQ(names(), "*scratch* ");
}

TEST_F(BufferTest, KillChangedBufferAsks) {
    use_buffer_by_name("work", true);
    fill({"x"});
    // Set by hand, because fill leaves the buffer marked as unchanged and the kill would then have
    // nothing to ask about.
    current_buffer()->flags |= BF_CHANGED;
    run("C-X K RET n RET");
    EXPECT_EQ(text(), "x");
    run("C-X K RET y RET");
    EXPECT_STREQ(current_buffer()->name.text, "*scratch*");
    EXPECT_EQ(buffer_find("work", false, 0), nullptr);
    EXPECT_EQ(row(24).rfind("Discard changes [y/n]? ", 0), 0u);
}

TEST_F(BufferTest, DisposableBufferClearsWithoutQuestion) {
    BUFFER* help = buffer_find("*Help*", true, BF_DISPOSABLE);
    buffer_append_line("x", help);
    help->flags |= BF_CHANGED;
    EXPECT_EQ(buffer_discard(help), TRUE);
    // An empty buffer is its header line linked to itself.
    EXPECT_EQ(help->header->next, help->header);
    EXPECT_FALSE(any_buffer_changed());
}

TEST_F(BufferTest, DynamicStrings) {
    DSTRING s;
    EXPECT_STREQ(s.text, "");
    ASSERT_TRUE(dstr_set(&s, "hello"));
    // Five characters and the terminating NUL; the shorter text set next reuses this room.
    EXPECT_EQ(s.capacity, 6);
    ASSERT_TRUE(dstr_set(&s, "hi"));
    EXPECT_EQ(s.capacity, 6);
    host.fail_allocations_after(0);
    EXPECT_FALSE(dstr_set(&s, "a longer text"));
    host.fail_allocations_after(-1);
    // The longer text needs 14 bytes that could not be had; capacity 0 shows that the old room of
    // 6 is not kept either.
    EXPECT_EQ(s.capacity, 0);
    dstr_free(&s);
}

}  // namespace
}  // namespace ko
