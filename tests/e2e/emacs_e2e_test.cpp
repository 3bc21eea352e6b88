// What a user coming from an Emacs-family editor reaches for, in the real editor: the position
// in the mode line, describe-key, a shell command's output at dot, invalid bytes that look
// invalid, and examples/emacs.tarn loaded as the start-up file with its keys.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

class EmacsE2E : public E2ETest {
protected:
    // The editor on these files with examples/emacs.tarn for its start-up file.
    TmuxSession start_arranged(const std::string& files) {
        std::filesystem::create_directories(path("config/ko"));
        std::filesystem::copy_file(KO_SOURCE_DIR "/examples/emacs.tarn",
                                   path("config/ko/init.tarn"),
                                   std::filesystem::copy_options::overwrite_existing);
        return TmuxSession::shell(
            "BIN=\"$KO_EDITOR\"; XDG_CONFIG_HOME='" + path("config") + "' exec \"$BIN\" " + files,
            directory_);
    }
    // A mode line as it is drawn: its text, then dashes to the edge.
    static std::string mode_line(const std::string& text) {
        return text + std::string(80 - text.size(), '-');
    }
};

TEST_F(EmacsE2E, ThePositionShowsOnlyWhenAskedFor) {
    write("t.txt", "one\ntwo\nthree\n");
    {
        TmuxSession ko({"t.txt"}, directory_);
        ASSERT_TRUE(ko.wait_for("one"));
        ko.send({"C-n", "C-f", "C-f"});
        EXPECT_TRUE(ko.wait_for_cursor(1, 2));
        EXPECT_EQ(ko.row(23), mode_line("-- KO -- t.txt -- File: " + path("t.txt") + " "));
    }
    TmuxSession ko = start_arranged("t.txt");
    const std::string file = "-- KO -- t.txt -- File: " + path("t.txt") + " --";
    ASSERT_TRUE(ko.wait_for_row(23, mode_line(file + " L1 C1 0% ")));
    ko.send({"C-n", "C-f", "C-f"});
    EXPECT_TRUE(ko.wait_for_row(23, mode_line(file + " L2 C3 33% ")));
    ko.send({"M->"});
    EXPECT_TRUE(ko.wait_for_row(23, mode_line(file + " L4 C1 100% ")));
    ko.type("x");
    EXPECT_TRUE(ko.wait_for_row(
        23, mode_line("-* KO -- t.txt -- File: " + path("t.txt") + " -- L4 C2 75% ")));
}

TEST_F(EmacsE2E, DescribeKeyShowsTheCommandAndItsDocumentation) {
    TmuxSession ko({}, directory_);
    ko.send({"C-x", "?"});
    ASSERT_TRUE(ko.wait_for("Describe key: "));
    ko.send({"C-x", "C-f"});
    EXPECT_TRUE(ko.wait_for_row(24, "C-X C-F runs visit-file: Visit a file in another window."));
    ko.send({"C-x", "?", "C-x", "q"});
    EXPECT_TRUE(ko.wait_for_row(24, "C-X Q is not bound"));
}

TEST_F(EmacsE2E, ShellOutputGoesInAtDotAndTheKillBufferStays) {
    write("t.txt", "killed\nkeep this\n");
    TmuxSession ko({"t.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("keep this"));
    ko.send({"C-k", "C-k", "C-f", "C-f", "C-f", "C-f", "C-x", "|"});
    ASSERT_TRUE(ko.wait_for("Insert output of: "));
    ko.type("printf '[%s]\\n' out put");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for_row(0, "keep[out]"));
    EXPECT_TRUE(ko.wait_for_row(1, "[put]"));
    EXPECT_TRUE(ko.wait_for_row(2, " this"));
    EXPECT_TRUE(ko.wait_for_cursor(2, 0)) << "dot after the output, its last line end included";
    ko.send({"C-y"});
    EXPECT_TRUE(ko.wait_for_row(2, "killed"));
    EXPECT_TRUE(ko.wait_for_row(3, " this"));
    // A command that fails says so.
    ko.send({"C-x", "|"});
    ASSERT_TRUE(ko.wait_for("Insert output of: "));
    ko.type("ls /no-such-dir-for-ko");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("Shell command failed: ls: "));
}

TEST_F(EmacsE2E, AnInvalidByteIsDrawnInReverseVideo) {
    write("latin1.txt", "caf\xe9 ok\n");
    TmuxSession ko({"--encoding=utf-8", "latin1.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("ok"));
    // The byte keeps its cell, and its glyph, in reverse video; the letters around it do not.
    EXPECT_EQ(ko.row(0).substr(0, 9), "caf\u0398 ok ");
    const std::string styled = ko.styled_row(0);
    EXPECT_NE(styled.find("caf\x1b[7m\u0398"), std::string::npos) << styled;
    EXPECT_EQ(styled.find("\x1b[7m", styled.find("\u0398")), std::string::npos) << styled;
}

TEST_F(EmacsE2E, TheArrangementsKeys) {
    write("a.txt", "alpha\n");
    std::filesystem::create_directory(path("sub"));
    write("sub/b.txt", "beta\n");
    TmuxSession ko = start_arranged("a.txt");
    ASSERT_TRUE(ko.wait_for("alpha"));
    // C-_ and C-/ undo.
    for (const char* undo : {"C-_", "C-/"}) {
        ko.type("zz");
        ASSERT_TRUE(ko.wait_for_row(0, "zzalpha"));
        ko.send({undo});
        EXPECT_TRUE(ko.wait_for_row(0, "alpha")) << undo;
        EXPECT_TRUE(ko.wait_gone("zz")) << undo;
    }

    // C-X C-F: find-file in this window, from the buffer's directory.
    ko.send({"C-x", "C-f"});
    ASSERT_TRUE(ko.wait_for_row(24, "Find file: " + directory_ + "/"));
    ko.type("sub/b.txt");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for_row(0, "beta"));
    EXPECT_TRUE(ko.wait_for_row(23, "-- KO -- b.txt -- File: " + path("sub/b.txt")));
    for (int r = 0; r < 23; ++r)
        EXPECT_EQ(ko.row(r).find("-- KO --"), std::string::npos) << "one window: row " << r;

    // C-X C-W: save-as, the buffer taking the new file's name.
    ko.type("new ");
    ko.send({"C-x", "C-w"});
    ASSERT_TRUE(ko.wait_for_row(24, "Save as: " + path("sub/")));
    ko.type("c.txt");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for_row(23, "-- KO -- c.txt -- File: " + path("sub/c.txt") + " --"));
    EXPECT_EQ(read("sub/c.txt"), "new beta\n");
    EXPECT_EQ(read("sub/b.txt"), "beta\n");

    // C-X C-B: the buffer list in another window.
    ko.type("more ");
    ko.send({"C-x", "C-b"});
    // Flag, name in 20 cells, size in 10, file.
    EXPECT_TRUE(ko.wait_for("* c.txt" + std::string(23, ' ') + "14  " + path("sub/c.txt")));
    EXPECT_TRUE(ko.wait_for("  a.txt" + std::string(24, ' ') + "6  " + path("a.txt")));
    EXPECT_TRUE(ko.wait_for("-- KO -- *Buffer List* -- L1 C1 0% "));

    // C-X S: save-some-buffers asks about the changed one.
    ko.send({"C-x", "s"});
    ASSERT_TRUE(ko.wait_for("Save file " + path("sub/c.txt") + " [y/n]? "));
    ko.send({"y", "Enter"});
    EXPECT_TRUE(ko.wait_for("[Saved 1 of 1 changed buffers]"));
    EXPECT_EQ(read("sub/c.txt"), "new more beta\n");
}

}  // namespace
}  // namespace ko
