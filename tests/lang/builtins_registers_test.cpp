// The builtins of registers and rectangles, through assembled snippets.
#include <string>

#include "support/tarn_test.h"
#include "text/buffer.h"
#include "text/line.h"
#include "text/region.h"
#include "text/register.h"

namespace ko {
namespace {

class RegisterBuiltinTest : public TarnTest {
protected:
    void put_mark(int line, int offset) { current_buffer()->marks[0] = {line_at(line), offset}; }

    std::string held(int number) const {
        const REGISTER& r = register_at(number);
        return std::string(reinterpret_cast<const char*>(r.data), r.used);
    }

    // The register-stats record as its four fields.
    std::vector<uint32_t> stats(int number) {
        EXPECT_EQ(call_builtin("register-stats", {std::to_string(number), "BLOB"}), "VOID");
        const uint8_t* r = snippet_globals();
        return {r[0], uint32_t(r[1] | r[2] << 8), uint32_t(r[3] | r[4] << 8),
                uint32_t(r[5] | r[6] << 8 | r[7] << 16 | r[8] << 24)};
    }
};

TEST_F(RegisterBuiltinTest, TextRegisters) {
    fill({"abcd", "efgh"});
    EXPECT_EQ(call_builtin("append-to-register", {"1", "\"xy\""}), "VOID");
    EXPECT_EQ(call_builtin("append-to-register", {"1", "\"z\""}), "VOID");
    EXPECT_EQ(held(1), "xyz");
    EXPECT_EQ(stats(1), (std::vector<uint32_t>{REGISTER_TEXT, 0, 0, 3}));
    // Without a text: the region, which needs the mark.
    put_dot(0, 2);
    EXPECT_EQ(call_builtin("append-to-register", {"1"}), "aborted: No mark set in this window");
    put_mark(1, 1);
    EXPECT_EQ(call_builtin("append-to-register", {"1"}), "VOID");
    EXPECT_EQ(held(1), "xyzcd\ne");
    EXPECT_EQ(text(), "abcd\nefgh");
    // Inserting leaves dot after the text.
    put_dot(1, 4);
    EXPECT_EQ(call_builtin("insert-register", {"1"}), "VOID");
    EXPECT_EQ(text(), "abcd\nefghxyzcd\ne");
    EXPECT_EQ(dot(), std::make_pair(2, 1));
    EXPECT_EQ(call_builtin("clear-register", {"1"}), "1");
    EXPECT_EQ(stats(1), (std::vector<uint32_t>{REGISTER_TEXT, 0, 0, 0}));
    // Register 0 is what yank inserts.
    EXPECT_EQ(call_builtin("append-to-register", {"0", "\"kill\""}), "VOID");
    fill({""});
    run("C-Y");
    EXPECT_EQ(text(), "kill");
    // A line takes the register however long it grows.
    fill({std::string(40000, 'a')});
    EXPECT_EQ(call_builtin("insert-register", {"0"}), "VOID");
    EXPECT_EQ(line_at(0)->used, 40004);
}

// A register that cannot grow keeps what it held and the program ends after the message.
TEST_F(RegisterBuiltinTest, AppendUnderEachFailedAllocation) {
    // Filled to just below its first step, so that the next append must grow it.
    const std::string block = "\"" + std::string(200, 'o') + "\"";
    for (int i = 0; i < 5; ++i) call_builtin("append-to-register", {"3", block});
    const std::string before = held(3);
    ASSERT_EQ(before.size(), 1000u);
    bool saw_register_fail = false;
    for (long limit = 0; limit < 20; ++limit) {
        host.fail_allocations_after(limit);
        const std::string result =
            call_builtin("append-to-register", {"3", "\"" + std::string(100, 'n') + "\""});
        host.fail_allocations_after(-1);
        expect_idle();
        if (result == "VOID") break;
        if (result == "aborted: Could not allocate register!") {
            saw_register_fail = true;
            EXPECT_EQ(held(3), before);
        }
    }
    EXPECT_TRUE(saw_register_fail);
    EXPECT_EQ(held(3), before + std::string(100, 'n'));
}

TEST_F(RegisterBuiltinTest, Rectangles) {
    fill({"abcdef", "ghijkl", "mnopqr"});
    put_dot(0, 1);
    EXPECT_EQ(call_builtin("copy-rectangle", {"2"}), "aborted: No mark set in this window");
    EXPECT_EQ(call_builtin("erase-rectangle", {"TRUE"}), "aborted: No mark set in this window");
    put_mark(1, 4);
    EXPECT_EQ(call_builtin("copy-rectangle", {"2"}), "VOID");
    EXPECT_EQ(held(2), "bcdhij");
    EXPECT_EQ(stats(2), (std::vector<uint32_t>{REGISTER_RECT, 3, 2, 6}));
    // Blanked, the text keeps its columns; closed, it moves left.
    EXPECT_EQ(call_builtin("erase-rectangle", {"FALSE"}), "VOID");
    EXPECT_EQ(text(), "a   ef\ng   kl\nmnopqr");
    put_dot(0, 1);
    put_mark(1, 4);
    EXPECT_EQ(call_builtin("erase-rectangle", {"TRUE"}), "VOID");
    EXPECT_EQ(text(), "aef\ngkl\nmnopqr");
    // A rectangle register inserts as a rectangle.
    put_dot(1, 1);
    EXPECT_EQ(call_builtin("insert-register", {"2"}), "VOID");
    EXPECT_EQ(text(), "aef\ngbcdkl\nmhijnopqr");
}

}  // namespace
}  // namespace ko
