// The terminal changes size inside each kind of wait for a key: the editor follows at once, puts
// the prompt back, takes the rest of the reply whole and stays idle while it waits.
#include <chrono>
#include <thread>

#include "e2e/tmux_session.h"

namespace ko {
namespace {

using ResizeE2E = E2ETest;

struct Step {
    std::vector<std::string> keys;  // tmux key names
    std::string text;               // then typed literally
};

struct WaitCase {
    const char* wait;
    Step before;         // opens the wait
    const char* prompt;  // seen on the message line before and after the resize
    Step after;          // finishes the interaction
    const char* result;  // seen on the screen at the end
};

const WaitCase cases[] = {
    {"file-name prompt", {{"C-x", "C-f"}, "no"}, "Visit file: no", {{}, "tes.txt\r"}, "hello"},
    {"search prompt", {{"C-a", "C-s"}, "be"}, "Search: be", {{}, "ta\rX"}, "alpha betaX"},
    {"command-name prompt",
     {{"Escape", "x"}, "end-of"},
     "Execute: end-of",
     {{}, "-line\rY"},
     "alpha betaY"},
    {"completion list",
     {{"Escape", "x"}, "end-of-l?"},
     "Execute: end-of-l",
     {{}, "ine\rW"},
     "alpha betaW"},
    {"yes/no question", {{"C-x", "C-c"}, ""}, "Quit [y/n]?", {{}, "n\rZ"}, "alpha betaZ"},
    {"query-replace question",
     {{"C-a", "Escape", "q"}, "beta\rgamma\r"},
     "<ESC>,n,N",
     {{}, "!"},
     "alpha gamma"},
    {"quote", {{"C-q"}, ""}, "alpha beta", {{"C-a"}, ""}, "alpha beta^A"},
    {"prefix digits", {{"C-u"}, ""}, "Arg: 4", {{}, "3x"}, "alpha betaxxx"},
    {"shell command's wait",
     {{"C-x", "!"}, "echo from-the-shell\r"},
     "[Return to resume editing]",
     {{"Enter"}, "V"},
     "alpha betaV"},
};

void perform(TmuxSession& ko, const Step& step) {
    if (!step.keys.empty()) ko.send(step.keys);
    if (!step.text.empty()) ko.type(step.text);
}

TEST_F(ResizeE2E, EveryWaitFollowsTheNewSizeAndStaysIdle) {
    write("notes.txt", "hello\n");
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.wait);
        TmuxSession ko({}, directory_);
        ko.type("alpha beta");
        ASSERT_TRUE(ko.wait_for("alpha beta"));
        perform(ko, c.before);
        ASSERT_TRUE(ko.wait_for(c.prompt));
        ko.resize(30, 100);
        if (std::string(c.wait) != "shell command's wait") {
            EXPECT_TRUE(ko.wait_for_row(28, "-* KO -- *scratch* "));
            EXPECT_TRUE(ko.wait_for(c.prompt));
        }
        const long cpu_before = ko.cpu_ms();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_LT(ko.cpu_ms() - cpu_before, 100) << "the editor is busy while it waits";
        perform(ko, c.after);
        EXPECT_TRUE(ko.wait_for(c.result));
    }
}

}  // namespace
}  // namespace ko
