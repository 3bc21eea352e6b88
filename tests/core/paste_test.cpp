// Text pasted into the terminal reaches the buffer or a prompt as text, never as keys.
#include "base/message_line.h"
#include "base/result.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/line.h"
#include "text/window.h"

namespace ko {
namespace {

using PasteTest = StartedEditorTest;

TEST_F(PasteTest, IntoTheBufferAsItStands) {
    fill({"XYZ"});
    current_buffer()->word_wrap = 4;
    edit_settings.overstrike = 1;
    run("C-G");  // a message that a typed space would only clear
    ASSERT_EQ(message(), "[Abort]");
    // C-G, C-A and ESC bound or not, line ends of three kinds, an indented line after a line
    // break, words past the wrap column.
    host.paste(" lead\x07\x01\x1bx\r\n  indented\rlong words here\nend");
    run("");
    EXPECT_EQ(text(), " lead\x07\x01\x1bx\n  indented\nlong words here\nendXYZ");
    EXPECT_EQ(dot(), std::make_pair(3, 3));
    EXPECT_EQ(message(), "");
    EXPECT_EQ(edit_settings.overstrike, 1);
    EXPECT_EQ(host.bells(), 1);  // the C-G typed, not the pasted one

    // Pasted onto an empty line before another, as at the end of a text: every line break is one.
    fill({"", ""});
    host.paste("a\n\nb\n");
    run("");
    EXPECT_EQ(text(), "a\n\nb\n\n");
}

// At the end of the buffer a paste's last line end is the last line's: typed, Return there
// moves onto the end, and pasted it adds no empty line. Saved, the file holds the paste.
TEST_F(PasteTest, AtTheEndOfTheBufferTheFileGetsExactlyThePaste) {
    const struct {
        std::string file;
        std::string pasted;
        std::string saved;
    } cases[] = {
        {"", "ab\n", "ab\n"}, {"", "ab\ncd\n", "ab\ncd\n"}, {"", "ab\n\n", "ab\n\n"},
        {"", "\n", "\n"},     {"x\n", "ab\n", "x\nab\n"},   {"x\n", "ab", "x\nab\n"},
    };
    for (const auto& c : cases) {
        host.write_file("f", c.file);
        restart({"f"});
        host.keys("M->");
        host.paste(c.pasted);
        run("C-X C-S");
        EXPECT_EQ(host.read_file("f"), c.saved) << testing::PrintToString(c.pasted);
        run("C-X U C-X C-S");
        EXPECT_EQ(host.read_file("f"), c.file) << "undone";
    }
}

// Readers of keys that are not the command loop never see the pasted bytes as keys.
TEST_F(PasteTest, AfterAPrefixArgumentAndInAQuote) {
    host.keys("C-U");
    host.paste("ab\x07");
    host.keys("C-Q");
    host.paste("cd");
    run("e");
    EXPECT_EQ(text(), "ab\acde");
    EXPECT_EQ(host.bells(), 0);
}

TEST_F(PasteTest, IntoAPromptAsReplyText) {
    fill({"one", "two"});
    // The pasted line end neither ends the search string nor the prompt: Return does.
    host.keys("C-S");
    host.paste("e\r\nt");
    host.keys("RET");
    run("");
    EXPECT_EQ(dot(), std::make_pair(1, 1));
    EXPECT_EQ(text(), "one\ntwo");
}

}  // namespace
}  // namespace ko
