// A configuration directory holding only an init.tarn, as a user writes it: KO compiles it at
// start-up and runs it, and the command line stays KO's unless the code reads it. Then
// examples/init.tarn there: its hook, key bindings and commands in the real editor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

class InitSourceE2E : public E2ETest {
protected:
    void SetUp() override {
        E2ETest::SetUp();
        std::filesystem::create_directories(path("config/ko"));
    }
    void write_init(const std::string& source) { write("config/ko/init.tarn", source); }
    // The editor on these words, with the test's configuration directory; input, when given,
    // is piped to it.
    TmuxSession start(const std::string& words, const std::string& input = "") {
        const std::string pipe = input.empty() ? "" : "printf '" + input + "' | ";
        return TmuxSession::shell("BIN=\"$KO_EDITOR\"; " + pipe + "XDG_CONFIG_HOME='" +
                                      path("config") + "' exec \"$BIN\" " + words,
                                  directory_);
    }
    // Switches to the named buffer with C-X B.
    void use_buffer(TmuxSession& ko, const std::string& name) {
        ko.send({"C-x", "b"});
        ASSERT_TRUE(ko.wait_for("Use buffer"));
        ko.type(name);
        ko.send({"Enter"});
    }
};

TEST_F(InitSourceE2E, AnInitThatOnlyBindsKeysLeavesTheCommandLineToKo) {
    write_init(
        "program hello()\n    message(\"hello from init\")\nend\n"
        "bind-to-key(\"hello\", \"M-=\")\n");
    write("lines.txt", "first\nsecond\nthird\nfourth\n");
    write("other.txt", "the other file\n");
    {
        TmuxSession ko = start("+3 lines.txt other.txt");
        ASSERT_TRUE(ko.wait_for_row(0, "first"));
        EXPECT_TRUE(ko.wait_for_cursor(2, 0));
        ko.send({"M-="});
        EXPECT_TRUE(ko.wait_for("hello from init"));
        use_buffer(ko, "other.txt");
        EXPECT_TRUE(ko.wait_for_row(0, "the other file"));
    }
    // Compiled once: the code file written beside the source serves the next start.
    EXPECT_TRUE(std::filesystem::exists(path("config/ko/init.tnb")));
    TmuxSession ko = start("-", "a\\nb\\n");
    EXPECT_TRUE(ko.wait_for_row(0, "a"));
    EXPECT_TRUE(ko.wait_for_row(1, "b"));
    EXPECT_TRUE(ko.wait_for("*stdin*"));
}

TEST_F(InitSourceE2E, AnInitThatReadsArgvOwnsTheCommandLine) {
    write_init("message(\"words: \", argc() - 1, \" \", argv(1))\n");
    write("a.txt", "text of a\n");
    TmuxSession ko = start("a.txt");
    EXPECT_TRUE(ko.wait_for("words: 1 a.txt"));
    EXPECT_TRUE(ko.wait_for("-- *scratch* --"));
    EXPECT_TRUE(ko.wait_gone("text of a"));
}

TEST_F(InitSourceE2E, ASourceWithTwoErrorsShowsThemAndTheFileIsStillVisited) {
    write_init("tab-stops = 4\nmesage(\"hi\")\nmessage(1 +)\n");
    write("a.txt", "text of a\n");
    TmuxSession ko = start("a.txt");
    EXPECT_TRUE(ko.wait_for("-- *TARN errors* --"));
    EXPECT_TRUE(ko.wait_for("init.tarn:2:1: unknown name 'mesage'"));
    EXPECT_TRUE(ko.wait_for("init.tarn:3:12: "));
    EXPECT_TRUE(ko.wait_for("    message(1 +)"));
    EXPECT_TRUE(ko.wait_for("text of a"));
    EXPECT_TRUE(ko.wait_for("init.tarn has errors: KO started without it (see *TARN errors*)"));
    EXPECT_FALSE(std::filesystem::exists(path("config/ko/init.tnb")));
}

class InitTarnE2E : public InitSourceE2E {
protected:
    void SetUp() override {
        InitSourceE2E::SetUp();
        std::filesystem::copy_file(KO_SOURCE_DIR "/examples/init.tarn",
                                   path("config/ko/init.tarn"));
    }
};

TEST_F(InitTarnE2E, TheCommandLineFilesAreVisitedAndTheHookSetsWordWrapByName) {
    write("notes.txt", "alpha beta gamma\n");
    write("main.c", "int x;\n");
    TmuxSession ko = start("notes.txt main.c");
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

// A start-up file of the test's own, compiled by tarnc beside its position map.
class OwnInitE2E : public InitTarnE2E {
protected:
    void compile_init(const std::string& source) {
        // Typing makes recovery files; their directory is there, so no message of them hides
        // what is awaited.
        std::filesystem::create_directories(path(".home/.local/state"));
        write("config/ko/init.tarn", source);
        const std::string command = std::string(KO_BUILD_DIR) + "/tarnc '" +
                                    path("config/ko/init.tarn") + "' -o '" +
                                    path("config/ko/init.tnb") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
};

TEST_F(OwnInitE2E, AnAbortAtStartUpNamesTheSourceAndStaysToBeRead) {
    compile_init(
        "program open-files()\n"
        "    var name = \"x\"\n"
        "    name = argv(40)\n"
        "end\n"
        "open-files()\n");
    write("a.txt", "some text\n");
    TmuxSession ko = start("a.txt");
    // The file read after start-up does not hide it: it is in a window of its own.
    EXPECT_TRUE(ko.wait_for("PGM ABORT: argv: Bad arg (init.tarn:3:12, in open-files)"));
    EXPECT_TRUE(ko.wait_for("*TARN errors*"));
}

TEST_F(OwnInitE2E, AHookThatAbortsIsSwitchedOffAtItsFirstAbortAndTypingGoesOn) {
    compile_init(
        "program key-pressed-hook(key)\n"
        "    insert-text(argv(key))\n"
        "end\n"
        "visit-file(argv(1))\n"
        "delete-other-windows()\n");
    write("a.txt", "\n");
    TmuxSession ko = start("a.txt");
    ASSERT_TRUE(ko.wait_for("a.txt"));
    ko.type("a");
    EXPECT_TRUE(
        ko.wait_for("key-pressed-hook is off until reloaded: argv: Bad arg (init.tarn:2:17)"));
    ko.type("bc");
    EXPECT_TRUE(ko.wait_for_row(0, "abc"));
    EXPECT_TRUE(ko.wait_gone("key-pressed-hook"));
}

TEST_F(OwnInitE2E, EvalShowsValuesAndLoadRunsSourcesAndReloadsTheInit) {
    compile_init("visit-file(argv(1))\ndelete-other-windows()\nmessage(\"init ran\")\n");
    write("a.txt", "text\n");
    write("more.tarn", "insert-text(\"from more\")\n");
    TmuxSession ko = start("a.txt");
    ASSERT_TRUE(ko.wait_for("text"));
    ko.send({"M-:"});
    ASSERT_TRUE(ko.wait_for("Eval: "));
    ko.type("2 + 3");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for_row(24, "5"));
    ko.send({"M-:"});
    ko.type("buffer-name(-1)");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for_row(24, "a.txt"));
    ko.send({"M-:"});
    ko.type("2 + nothing");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for_row(24, "Column 5: unknown name 'nothing'"));

    // Tab completes the file name; the source is compiled and run.
    ko.send({"M-x"});
    ko.type("load");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("Load file: "));
    ko.type("mo");
    ko.send({"Tab"});
    EXPECT_TRUE(ko.wait_for("Load file: more.tarn"));
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for_row(0, "from moretext"));
    // An empty reply loads the init file again.
    ko.send({"M-x"});
    ko.type("load");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("Load file: "));
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for_row(24, "init ran"));
}

}  // namespace
}  // namespace ko
