// examples/init.tarn as a user gets it: compiled by the build, put in the configuration
// directory, loaded at start-up. Its hook, key bindings and commands in the real editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

class InitTarnE2E : public E2ETest {
protected:
    void SetUp() override {
        E2ETest::SetUp();
        std::filesystem::create_directories(path("config/ko"));
        std::filesystem::copy_file(KO_EXAMPLE_INIT, path("config/ko/init.tnb"));
    }
    // The editor on these files, with the test's configuration directory.
    TmuxSession start(const std::string& files) {
        return TmuxSession::shell(
            "BIN=\"$KO_EDITOR\"; XDG_CONFIG_HOME='" + path("config") + "' exec \"$BIN\" " + files,
            directory_);
    }
};

TEST_F(InitTarnE2E, TheCommandLineFilesAreVisitedAndTheHookSetsWordWrapByName) {
    write("notes.txt", "alpha beta gamma\n");
    write("main.c", "int x;\n");
    TmuxSession ko = start("main.c notes.txt");
    ASSERT_TRUE(ko.wait_for("alpha beta gamma"));
    // notes.txt wraps at column 72; main.c does not.
    ko.send({"M->"});
    std::string words;
    for (int i = 0; i < 15; ++i) words += "word ";
    ko.type(words);
    EXPECT_TRUE(ko.wait_for_row(2, "word"));
    EXPECT_LT(ko.row(1).find_last_not_of(' '), 72u);
    ko.send({"C-x", "b"});
    ASSERT_TRUE(ko.wait_for("Use buffer"));
    ko.type("main.c");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("int x;"));
    ko.send({"M->"});
    ko.type(words);
    EXPECT_TRUE(ko.wait_for_row(1, words.substr(0, 74)));
}

TEST_F(InitTarnE2E, CountWordsDuplicateLineAndCommentRegion) {
    write("a.txt", "one two three\nfour five\n");
    TmuxSession ko = start("a.txt");
    ASSERT_TRUE(ko.wait_for("one two three"));
    ko.send({"C-@", "M->", "M-="});
    EXPECT_TRUE(ko.wait_for("Words in region: 5"));

    ko.send({"M-<", "C-x", "d"});
    EXPECT_TRUE(ko.wait_for_row(1, "one two three"));
    EXPECT_TRUE(ko.wait_for_row(2, "four five"));

    ko.send({"M-<", "C-@", "C-n", "C-n", "C-x", "\\;"});  // tmux reads a lone ; as a separator
    ASSERT_TRUE(ko.wait_for("Comment prefix: "));
    ko.type("# ");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for_row(0, "# one two three"));
    EXPECT_TRUE(ko.wait_for_row(1, "# one two three"));
    EXPECT_TRUE(ko.wait_for_row(2, "four five"));
    EXPECT_TRUE(ko.wait_for("Commented 2 lines"));

    // C-X 4: a second window, whose file name the user types.
    write("b.txt", "second file\n");
    ko.send({"C-x", "4"});
    ASSERT_TRUE(ko.wait_for("Visit file: "));
    ko.type("b.txt");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("second file"));
    EXPECT_TRUE(ko.wait_for("# one two three"));
}

}  // namespace
}  // namespace ko
