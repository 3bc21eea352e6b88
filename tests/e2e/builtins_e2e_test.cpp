// The editor in tmux with a start-up code file that owns the command line and binds function
// keys to programs using the builtins: statistics, a pattern match, a question to the user and
// a key run by a program.
#include <gtest/gtest.h>

#include <string>

#include "e2e/tmux_session.h"
#include "lang/assembler.h"

namespace ko {
namespace {

// F-5 stats, F-6 match, F-7 ask, F-8 run-ask (which runs F-7 through exe-key).
constexpr char init_source[] = R"(
.globals 24
.entry init
.program "stats" stats
.program "match" match
.program "ask" ask
.program "run-ask" run_ask

; The command line is the program's: no file is read from it, the words are shown (in a
; buffer left unchanged).
init:   OPEN_BUILTIN_CALL "insert-text"
        STRING_CONST "argc="
        PUSH_VALUE
        OPEN_BUILTIN_CALL "argc"
        CALL
        PUSH_VALUE
        STRING_CONST " last="
        PUSH_VALUE
        OPEN_BUILTIN_CALL "argv"
        OPEN_BUILTIN_CALL "argc"
        CALL
        PUSH
        NUMBER8 1
        SUB
        PUSH_VALUE
        CALL
        PUSH_VALUE
        STRING_CONST "\nname=value"
        PUSH_VALUE
        CALL
        OPEN_BUILTIN_CALL "buffer-modified"
        NUMBER16 -1
        PUSH_VALUE
        BOOL_CONST FALSE
        PUSH_VALUE
        CALL
        OPEN_BUILTIN_CALL "bind-to-key"
        STRING_CONST "stats"
        PUSH_VALUE
        STRING_CONST "F-5"
        PUSH_VALUE
        CALL
        OPEN_BUILTIN_CALL "bind-to-key"
        STRING_CONST "match"
        PUSH_VALUE
        STRING_CONST "F-6"
        PUSH_VALUE
        CALL
        OPEN_BUILTIN_CALL "bind-to-key"
        STRING_CONST "ask"
        PUSH_VALUE
        STRING_CONST "F-7"
        PUSH_VALUE
        CALL
        OPEN_BUILTIN_CALL "bind-to-key"
        STRING_CONST "run-ask"
        PUSH_VALUE
        STRING_CONST "F-8"
        PUSH_VALUE
        CALL
        RETURN

stats:  OPEN_BUILTIN_CALL "buffer-stats"
        NUMBER16 -1
        PUSH_VALUE
        GLOBAL_ADDRESS 0
        PUSH_VALUE
        CALL
        OPEN_INTRINSIC_CALL MSG
        STRING_CONST "chars="
        PUSH_VALUE
        LOAD_GLOBAL LONG 0
        PUSH_VALUE
        STRING_CONST " line="
        PUSH_VALUE
        LOAD_GLOBAL LONG 12
        PUSH_VALUE
        CALL
        RETURN

match:  OPEN_BUILTIN_CALL "looking-at"
        STRING_CONST "\\([a-z]*\\)="
        PUSH_VALUE
        CALL
        JUMP_FALSE no_match
        OPEN_INTRINSIC_CALL MSG
        OPEN_BUILTIN_CALL "get-matched"
        STRING_CONST "key is \\1"
        PUSH_VALUE
        CALL
        PUSH_VALUE
        CALL
        RETURN
no_match:
        OPEN_INTRINSIC_CALL MSG
        STRING_CONST "no match"
        PUSH_VALUE
        CALL
        RETURN

ask:    OPEN_BUILTIN_CALL "yesno"
        STRING_CONST "Really"
        PUSH_VALUE
        CALL
        JUMP_FALSE said_no
        OPEN_BUILTIN_CALL "insert-text"
        STRING_CONST "yes!"
        PUSH_VALUE
        CALL
        RETURN
said_no:
        OPEN_BUILTIN_CALL "insert-text"
        STRING_CONST "no!"
        PUSH_VALUE
        CALL
        RETURN

run_ask:
        OPEN_BUILTIN_CALL "exe-key"
        NUMBER16 0x0837
        PUSH_VALUE
        CALL
        RETURN
)";

// Each test gets the program above as its start-up code, assembled afresh into the test's
// directory. A failed assembly ends SetUp with a fatal failure, so gtest does not run the test
// body.
class BuiltinsE2E : public E2ETest {
protected:
    void SetUp() override {
        E2ETest::SetUp();
        const AsmOutput code = assemble(init_source);
        ASSERT_TRUE(code.ok()) << code.errors.front().line << ": " << code.errors.front().message;
        // The code file is binary and may hold zero bytes, so the string is built from the byte
        // range and not from a C string.
        write("init.tnb", std::string(code.file.begin(), code.file.end()));
        write("ignored.txt", "not read\n");
    }

    // The editor with the code files of the test's directory.
    TmuxSession start() {
        // KO points to the test's directory, with a closing slash, and that is where init.tnb was
        // written. exec puts the editor in the shell's place, so no shell is left behind when the
        // editor ends.
        return TmuxSession::shell(
            "bin=\"$KO_EDITOR\"; KO='" + directory_ + "/' exec \"$bin\" ignored.txt last.txt",
            directory_);
    }
};

TEST_F(BuiltinsE2E, StartUpCodeOwnsTheCommandLine) {
    TmuxSession ko = start();
    // argc counts the program name and both files, 3 in all, and init shows argv(argc - 1), that
    // is argv(2), the last file name.
    ASSERT_TRUE(ko.wait_for_row(0, "argc=3 last=last.txt"));
    // rfind from position 0 can match only at the start of the row, so this is a test for a
    // prefix; the rest of the row is free.
    EXPECT_EQ(ko.row(1).rfind("name=value", 0), 0u) << ko.row(1);
    // The two dashes show an unchanged buffer although init inserted text: its buffer-modified
    // call with FALSE reset the mark. The plain C-x C-c below depends on that, as a changed buffer
    // would bring up a question first.
    EXPECT_TRUE(ko.wait_for("-- KO -- *scratch*"));
    for (const std::string& row : ko.screen()) EXPECT_EQ(row.find("not read"), std::string::npos);
    ko.send({"C-x", "C-c"});
    EXPECT_TRUE(ko.wait_for_exit());
}

TEST_F(BuiltinsE2E, KeysBoundToProgramsUseTheBuiltins) {
    TmuxSession ko = start();
    ASSERT_TRUE(ko.wait_for_row(0, "argc=3"));
    // M-< and C-n put the cursor at the start of the second line, "name=value". The line number in
    // the statistics and the match after F6 both depend on this place.
    ko.send({"M-<", "C-n", "F5"});
    EXPECT_TRUE(ko.wait_for_row(24, "chars=32 line=2"));
    ko.send({"F6"});
    // The group \([a-z]*\) takes "name" up to the "=", and get-matched puts it in for \1.
    EXPECT_TRUE(ko.wait_for_row(24, "key is name"));
    // One line further down there is no "=" left to match, so the other branch of the program
    // runs. C-p below returns to the start of "name=value", where the answers are inserted.
    ko.send({"C-n", "F6"});
    EXPECT_TRUE(ko.wait_for_row(24, "no match"));

    // The question of a program is the user's, also when a program runs its key.
    ko.send({"C-p", "F7"});
    // Rows count from 0, so row 24 is the message line at the bottom of the screen.
    ASSERT_TRUE(ko.wait_for_row(24, "Really [y/n]? "));
    ko.send({"n", "Enter"});
    EXPECT_TRUE(ko.wait_for_row(1, "no!name=value"));
    ko.send({"F8"});
    ASSERT_TRUE(ko.wait_for_row(24, "Really [y/n]? "));
    // An x is neither yes nor no: the question stays and nothing is inserted. The capital Y after
    // it counts as yes, and "yes!" lands behind the earlier "no!", where the cursor was left.
    ko.send({"x", "Enter"});
    ASSERT_TRUE(ko.wait_for_row(24, "Really [y/n]? "));
    ko.send({"Y", "Enter"});
    EXPECT_TRUE(ko.wait_for_row(1, "no!yes!name=value"));
    // The inserted answers changed the buffer; the C-u prefix leaves without the question about
    // it.
    ko.send({"C-u", "C-x", "C-c"});
    EXPECT_TRUE(ko.wait_for_exit());
}

}  // namespace
}  // namespace ko
