// Syntaxes declared by a TARN program, and buffers taking them by file name, by hook and by hand.
#include <string>

#include "base/result.h"
#include "lang/compiler/compiler.h"
#include "support/tarn_test.h"
#include "text/buffer.h"
#include "text/syntax.h"

namespace ko {
namespace {

// Each test starts with the compiled program loaded, so its two syntaxes, its hook and "which",
// which hands back the current buffer's syntax name, are already in place.
class SyntaxBuiltinTest : public TarnTest {
protected:
    void SetUp() override {
        TarnTest::SetUp();
        // The raw string leaves the doubled backslashes to the TARN compiler, which halves them:
        // "\\(x" becomes the pattern \(x, a group never closed.
        const CompileOutput output = compile(R"(
syntax-begin("mini", "\\.m$", "")
syntax-keywords("int return", "bold blue")
syntax-region("/\\*", "\\*/", "", "green")
syntax-end()
syntax-begin("broken", "\\.b$", "")
syntax-match("\\(x", "red")
syntax-end()
program buffer-created-hook()
    if buffer-name(-1) == "forced" then set-syntax("mini") end
end
program which(): string
    return buffer-syntax()
end
)");
        ASSERT_TRUE(output.ok());
        host.write_file("syn.tnb", std::string(output.file.begin(), output.file.end()));
        // Loading must succeed despite the broken rule, which yields only a message.
        ASSERT_EQ(load("syn"), TRUE) << message();
    }
};

TEST_F(SyntaxBuiltinTest, ABrokenRuleIsReportedAndItsSyntaxLeavesTheTextPlain) {
    EXPECT_EQ(message(), "Syntax broken, rule \"\\(x\": Unmatched \\(");
    host.write_file("a.b", "x\n");
    run("C-X C-F a.b RET");
    EXPECT_EQ(message(), "Syntax broken, rule \"\\(x\": Unmatched \\(");
    // The name a.b matches \.b$, yet the buffer ends up with no syntax.
    EXPECT_EQ(run_named("which"), "");
}

TEST_F(SyntaxBuiltinTest, FileNameHookAndCommandChooseTheSyntax) {
    host.write_file("a.m", "int\n");
    run("C-X C-F a.m RET");
    EXPECT_EQ(run_named("which"), "mini");
    // The second RET answers the prompt with an empty name, which takes the syntax away.
    run("M-X set-syntax RET RET");
    EXPECT_EQ(run_named("which"), "");
    run("M-X set-syntax RET mi SPC RET");
    EXPECT_EQ(run_named("which"), "mini");
    run("M-X set-syntax RET nope RET");
    EXPECT_EQ(message(), "No syntax \"nope\"");
    // "forced" does not end in .m, so "mini" can only come from the hook.
    run("C-X B forced RET");
    EXPECT_EQ(run_named("which"), "mini");
    expect_idle();
}

}  // namespace
}  // namespace ko
