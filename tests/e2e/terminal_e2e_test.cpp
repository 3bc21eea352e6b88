// The editor and the terminal: keys that arrive in pieces.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

using TerminalE2E = E2ETest;

// A cursor key whose sequence the link splits, 60 ms between its ESC and the rest, is still one
// key; an ESC typed alone is still the Meta prefix.
TEST_F(TerminalE2E, EscapeSequenceSplitAcrossReads) {
    write("three.txt", "one\ntwo\nthree\n");
    TmuxSession ko({"three.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("three"));
    ko.send({"C-n", "C-n"});
    ko.send({"Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ko.type("[A");
    ko.type("X");
    EXPECT_TRUE(ko.wait_for("Xtwo"));
    EXPECT_EQ(ko.row(1).substr(0, 4), "Xtwo");
    ko.send({"Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ko.type(">");  // M->: the end of the buffer, past the last line
    ko.type("Y");
    EXPECT_TRUE(ko.wait_for_row(3, "Y"));
}

}  // namespace
}  // namespace ko
