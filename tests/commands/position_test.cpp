#include "commands/position.h"

#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

using PositionTest = StartedEditorTest;

TEST_F(PositionTest, DescribesLineColumnAndCharacter) {
    fill({"one", "\ttwo", "caf\xe9"});
    const struct {
        int line;
        int offset;
        const char* message;
    } cases[] = {
        {0, 0, "Line 1 of 3, column 1, character o (111, 0x6F)"},
        {1, 0, "Line 2 of 3, column 1, character ^I (9, 0x09)"},
        {1, 1, "Line 2 of 3, column 9, character t (116, 0x74)"},
        {2, 3, "Line 3 of 3, column 4, character \xe9 (233, 0xE9)"},
        {0, 3, "Line 1 of 3, column 4, end of line"},
        {3, 0, "End of buffer, after line 3"},
    };
    for (const auto& c : cases) {
        put_dot(c.line, c.offset);
        run("C-X =");
        EXPECT_EQ(message(), c.message);
    }
    fill({});
    run("C-X =");
    EXPECT_EQ(message(), "End of buffer, after line 0");
}

}  // namespace
}  // namespace ko
