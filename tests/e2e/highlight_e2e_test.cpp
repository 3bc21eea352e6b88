// Highlighting in a real terminal: the C sample read through tmux's colours (TERM=xterm, 16
// colours), changed, switched off and broken.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

class HighlightE2E : public E2ETest {
protected:
    void SetUp() override {
        E2ETest::SetUp();
        std::filesystem::copy_file(KO_SOURCE_DIR "/tests/syntaxes/samples/sample.c",
                                   path("sample.c"));
    }
    // The editor on sample.c, with an init file compiled from this source when one is given
    // (which then visits the file itself).
    TmuxSession start(const std::string& init = "") {
        std::string config;
        if (!init.empty()) {
            std::filesystem::create_directories(path("config/ko"));
            write("init.tarn", init + "visit-file(argv(1))\ndelete-other-windows()\n");
            const std::string compile = std::string(KO_TOOLS_DIR) + "/tarnc '" + path("init.tarn") +
                                        "' -o '" + path("config/ko/init.tnb") + "'";
            EXPECT_EQ(std::system(compile.c_str()), 0);
            config = "XDG_CONFIG_HOME='" + path("config") + "' ";
        }
        TmuxSession ko = TmuxSession::shell(
            "BIN=\"$KO_EDITOR\"; " + config + "exec \"$BIN\" sample.c", directory_);
        EXPECT_TRUE(ko.wait_for("#include <stdio.h>"));
        return ko;
    }
};

// Polls until row r's colours begin with these.
::testing::AssertionResult colours_become(const TmuxSession& ko, int r, const std::string& want) {
    std::string seen;
    for (int i = 0; i < 60; ++i) {
        const std::vector<std::string> rows = ko.colours();
        seen = r < static_cast<int>(rows.size()) ? rows[r] : "";
        if (seen.compare(0, want.size(), want) == 0) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionFailure() << "row " << r << " colours " << seen << ", not " << want;
}

TEST_F(HighlightE2E, TheCSampleInItsColoursAndAChangedCommentRecolours) {
    TmuxSession ko = start();
    // Preprocessor magenta, a comment over two lines cyan, keywords bold blue, types green,
    // strings red, numbers yellow.
    EXPECT_TRUE(colours_become(ko, 0, std::string(18, '5')));
    EXPECT_TRUE(colours_become(ko, 1, std::string(12, '6')));
    EXPECT_TRUE(colours_become(ko, 2, std::string(20, '6')));
    EXPECT_TRUE(colours_become(ko, 3, "EEEEEE.222........"));
    EXPECT_TRUE(colours_become(ko, 4, "....666666"));
    EXPECT_TRUE(colours_become(ko, 5, "....EEEEEE........" + std::string(15, '1') + "..33."));
    // The comment's end goes: the lines after it are comment too, and back when it returns.
    ko.send({"C-n", "C-n", "C-e", "BSpace", "BSpace"});
    EXPECT_TRUE(colours_become(ko, 3, std::string(25, '6')));
    EXPECT_TRUE(colours_become(ko, 6, "6"));
    ko.type("*/");
    EXPECT_TRUE(colours_become(ko, 3, "EEEEEE.222"));
    EXPECT_TRUE(ko.wait_for_row(2, "   spanning lines */"));
}

TEST_F(HighlightE2E, TheVariableTurnsColourOff) {
    TmuxSession ko = start(
        "syntax-highlighting = 0\n"
        "program colour-on()\n    syntax-highlighting = 1\nend\n"
        "bind-to-key(\"colour-on\", \"C-X9\")\n");
    EXPECT_TRUE(colours_become(ko, 0, std::string(18, '.')));
    EXPECT_TRUE(colours_become(ko, 3, std::string(25, '.')));
    ko.send({"C-x", "9"});
    EXPECT_TRUE(colours_become(ko, 0, std::string(18, '5')));
    EXPECT_TRUE(colours_become(ko, 3, "EEEEEE.222"));
}

TEST_F(HighlightE2E, ABrokenRuleGivesItsMessageAndPlainText) {
    TmuxSession ko = start(
        "syntax-begin(\"c\", \"\\\\.c$\", \"\")\n"
        "syntax-match(\"\\\\(oops\", \"red\")\n"
        "syntax-end()\n");
    EXPECT_TRUE(ko.wait_for("Syntax c, rule \"\\(oops\": Unmatched \\("));
    EXPECT_TRUE(colours_become(ko, 3, std::string(25, '.')));
    EXPECT_EQ(ko.row(5).substr(0, 10), "    return");
}

}  // namespace
}  // namespace ko
