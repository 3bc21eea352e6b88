// The buffer list: a line for each buffer a user can reach, in a window of its own.
#include "commands/buffer_commands.h"

#include <string>

#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

using BufferListTest = EditorTest;

TEST_F(BufferListTest, NamesChangedFlagSizeAndFile) {
    host.write_file("notes.txt", "one\ntwo\n");
    host.set_env("KO_ENCODING", "utf-8");
    start({"notes.txt"});
    run("x C-X B \xe6\x97\xa5.txt RET C-X B *scratch* RET");
    buffer_find("hidden", true, BF_HIDDEN);
    run("M-X list-buffers RET");
    EXPECT_STREQ(current_buffer()->name.text, "*scratch*") << "shown in another window";
    const std::vector<std::string> rows = {
        "C Buffer                    Size  File",
        "- ------                    ----  ----",
        "  *scratch*                    0",
        "* notes.txt                    9  " + host.path("notes.txt"),
        // Names are padded by the cells they take.
        "  \xe6\x97\xa5.txt" + std::string(23, ' ') + "0",
        "",
    };
    for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(row(12 + r), rows[r]) << r;
    EXPECT_NE(row(23).find("*Buffer List*"), std::string::npos) << row(23);
    // Listed again, the list is made afresh.
    run("C-X K \xe6\x97\xa5.txt RET M-X list-buffers RET");
    EXPECT_EQ(row(15), "* notes.txt                    9  " + host.path("notes.txt"));
    EXPECT_EQ(row(16), "");
}

}  // namespace
}  // namespace ko
