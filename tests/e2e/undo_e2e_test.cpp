// Undo and redo in tmux: a killed region comes back with C-X U and goes again with C-X R.
#include <gtest/gtest.h>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

class UndoE2E : public E2ETest {};

TEST_F(UndoE2E, KillRegionThenUndoAndRedo) {
    write("notes.txt", "keep this\ndrop these words\nand the end\n");
    TmuxSession ko({"notes.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("drop these words"));
    ko.send({"C-n", "C-Space", "C-n", "C-e", "C-w"});
    ASSERT_TRUE(ko.wait_gone("drop these words"));
    EXPECT_TRUE(ko.wait_for_row(0, "keep this"));
    ko.send({"C-x", "u"});
    ASSERT_TRUE(ko.wait_for("drop these words"));
    EXPECT_TRUE(ko.wait_for_row(2, "and the end"));
    EXPECT_TRUE(ko.wait_for("-- KO -- notes.txt"));  // back to the file's text: not changed
    ko.send({"C-x", "r"});
    ASSERT_TRUE(ko.wait_gone("drop these words"));
    EXPECT_TRUE(ko.wait_for("-* KO -- notes.txt"));
    ko.send({"C-u", "C-c"});
    EXPECT_TRUE(ko.wait_for_exit());
    EXPECT_EQ(read("notes.txt"), "keep this\ndrop these words\nand the end\n");
}

}  // namespace
}  // namespace ko
