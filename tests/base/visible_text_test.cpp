// Names in visible form: in both encodings, for the console and for a stream, nothing that a
// terminal would act on is left.
#include "base/visible_text.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "support/terminal_controls.h"

namespace ko {
namespace {

class VisibleTextTest : public ::testing::Test {
protected:
    void TearDown() override { text_encoding.utf8 = false; }
};

TEST_F(VisibleTextTest, HostileNamesInEachEncodingAndForEachPlace) {
    const struct {
        std::string name;
        std::string pc_console;
        std::string pc_stream;
        std::string utf8_console;
        std::string utf8_stream;
    } cases[] = {
        // A title set, a report asked for (the answer would arrive as typed keys), a screen erased.
        {"n\x1b]2;PWNED\x07x", "n^[]2;PWNED^Gx", "n^[]2;PWNED^Gx", "n^[]2;PWNED^Gx",
         "n^[]2;PWNED^Gx"},
        {"n\x1b[6n\x1b[2Jx", "n^[[6n^[[2Jx", "n^[[6n^[[2Jx", "n^[[6n^[[2Jx", "n^[[6n^[[2Jx"},
        {"n\nx\ry\x7f\x08", "n^Jx^My^?^H", "n^Jx^My^?^H", "n^Jx^My^?^H", "n^Jx^My^?^H"},
        // CSI as a C1 control: U+009B in UTF-8, the byte 0x9B on an eight-bit terminal.
        {"n\xc2\x9b"
         "6nx",
         "n\xc2\x9b"
         "6nx",
         "n\u252c\u00a2"
         "6nx",
         "n\ufffd6nx", "n\ufffd6nx"},
        {"n\x9b"
         "6nx",
         "n\x9b"
         "6nx",
         "n\u00a2"
         "6nx",
         "n\x9b"
         "6nx",
         "n\u00a2"
         "6nx"},
        // A right-to-left override, an isolate, a mark, the Arabic letter mark.
        {"a\u202eb\u2066c\u200ed\u061c", "a\u202eb\u2066c\u200ed\u061c",
         "a\u0393\u00c7\u00abb\u0393\u00fc\u00aac\u0393\u00c7\u00c4d\u256a\u00a3",
         "ab\ufffdcd\ufffd", "ab\ufffdcd\ufffd"},
        // Letters are themselves where the encoding has them.
        {"caf\u00e9", "caf\u00e9", "caf\u251c\u2310", "caf\u00e9", "caf\u00e9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        text_encoding.utf8 = false;
        EXPECT_EQ(visible_text(c.name, VisibleFor::CONSOLE), c.pc_console);
        EXPECT_EQ(visible_text(c.name, VisibleFor::STREAM), c.pc_stream);
        text_encoding.utf8 = true;
        EXPECT_EQ(visible_text(c.name, VisibleFor::CONSOLE), c.utf8_console);
        EXPECT_EQ(visible_text(c.name, VisibleFor::STREAM), c.utf8_stream);
        for (const std::string& sent : {c.pc_stream, c.utf8_stream})
            EXPECT_EQ(terminal_controls(sent, AllowedControls::LINE_ENDS),
                      std::vector<std::string>{});
        // Sent raw, each but the last would be acted on.
        EXPECT_EQ(terminal_controls(c.name, AllowedControls::LINE_ENDS).empty(),
                  &c == std::end(cases) - 1);
    }
}

// The emergency save's form: no allocation, and never half of what a byte became.
TEST_F(VisibleTextTest, AreaIsCutBetweenCharacters) {
    text_encoding.utf8 = true;
    const struct {
        std::string name;
        int size;
        std::string kept;
    } cases[] = {
        {"ab\x1b", 4, "ab"},         {"ab\x1b", 5, "ab^["}, {"a\xc2\x9b", 4, "a"},
        {"a\xc2\x9b", 5, "a\ufffd"}, {"a\xff", 3, "a"},     {"abc", 1, ""},
    };
    for (const auto& c : cases) {
        char area[8];
        visible_text(c.name, VisibleFor::STREAM, area, c.size);
        EXPECT_EQ(area, c.kept) << testing::PrintToString(c.name) << " in " << c.size;
    }
}

}  // namespace
}  // namespace ko
