// The editor in tmux on real files: the command-line file, saving with its line ends, visiting a
// file again under another spelling, a new file, and the failures a user sees.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

using FilesE2E = E2ETest;

TEST_F(FilesE2E, EditAndSaveKeepsTheLineEnds) {
    // Both lines end in CR LF; the rows checked below show only the text before it.
    write("notes.txt", "first line\r\nsecond\r\n");
    TmuxSession ko({"notes.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("[Read 2 lines]"));
    EXPECT_EQ(ko.row(0).substr(0, 10), "first line");
    EXPECT_EQ(ko.row(1).substr(0, 6), "second");
    // "--" at the front means unchanged and "-*" changed. The mode line is row 23, above the
    // message line, and is checked from its start only.
    EXPECT_EQ(ko.row(23).rfind("-- KO -- notes.txt -- File: " + path("notes.txt") + " --", 0), 0u)
        << ko.row(23);
    ko.type("new ");
    ASSERT_TRUE(ko.wait_for("-* KO -- notes.txt"));
    ko.send({"C-x", "C-s"});
    ASSERT_TRUE(ko.wait_for("[Wrote 2 lines]"));
    // The edited line keeps its CR LF as well as the untouched one.
    EXPECT_EQ(read("notes.txt"), "new first line\r\nsecond\r\n");
    EXPECT_TRUE(ko.wait_for("-- KO -- notes.txt"));
    ko.send({"C-x", "C-c"});
    EXPECT_TRUE(ko.wait_for_exit()) << "a saved buffer leaves without asking";
}

TEST_F(FilesE2E, VisitingTheFileUnderAnotherNameFindsItsBuffer) {
    // The directory must exist, or the system could not resolve "sub/..".
    std::filesystem::create_directory(path("sub"));
    write("notes.txt", "text\n");
    TmuxSession ko({"notes.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("[Read 1 line]"));
    ko.send({"C-x", "C-f"});
    ASSERT_TRUE(ko.wait_for("Visit file: "));
    // The spelling differs but the file is the same, so the buffer already there is shown and no
    // second one is made.
    ko.type("sub/../notes.txt");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("[Old buffer]"));
    ko.send({"C-x", "C-f"});
    ASSERT_TRUE(ko.wait_for("Visit file: "));
    ko.type("./notes.txt");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("[Old buffer]"));
    EXPECT_EQ(ko.row(23).rfind("-- KO -- notes.txt --", 0), 0u) << ko.row(23);
    ko.send({"C-x", "C-c"});
    EXPECT_TRUE(ko.wait_for_exit());
}

TEST_F(FilesE2E, MissingFileNamesTheBufferAndSavingCreatesIt) {
    TmuxSession ko({"new.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("[New file]"));
    EXPECT_EQ(ko.row(23).rfind("-- KO -- new.txt -- File: " + path("new.txt"), 0), 0u)
        << ko.row(23);
    ko.type("hello");
    ASSERT_TRUE(ko.wait_for("hello"));
    ko.send({"C-x", "C-s"});
    ASSERT_TRUE(ko.wait_for("[Wrote 1 line]"));
    // The typed text had no line end; the saved file has one, in keeping with the reported line.
    EXPECT_EQ(read("new.txt"), "hello\n");
    ko.send({"C-x", "C-c"});
    EXPECT_TRUE(ko.wait_for_exit());
}

TEST_F(FilesE2E, FailuresAreShownAndNothingIsLost) {
    std::filesystem::create_directory(path("adir"));
    TmuxSession ko({"adir"}, directory_);
    ASSERT_TRUE(ko.wait_for("Cannot read " + path("adir")));
    // The failed read leaves a buffer named adir without a file name, so saving has to ask for
    // one; the empty reply gives none, and the save is refused.
    ko.type("x");
    ko.send({"C-x", "C-s"});
    ASSERT_TRUE(ko.wait_for("Write file: "));
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("No file name for buffer adir."));
    // Linux has this device, where each write fails for lack of space; elsewhere the step is left
    // out.
    if (std::filesystem::exists("/dev/full")) {
        ko.send({"C-x", "C-w"});
        ASSERT_TRUE(ko.wait_for("Write file: "));
        ko.type("/dev/full");
        ko.send({"Enter"});
        EXPECT_TRUE(ko.wait_for("Write I/O error"));
    }
    // Neither failed save may have put a file in the directory's place.
    EXPECT_TRUE(std::filesystem::is_directory(path("adir")));
    // The x is still unsaved, hence the prefix.
    ko.send({"C-u", "C-c"});
    EXPECT_TRUE(ko.wait_for_exit());
}

}  // namespace
}  // namespace ko
