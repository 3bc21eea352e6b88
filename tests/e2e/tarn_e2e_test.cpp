// TARN code files in the real editor: init.tnb found through KO and through the configuration
// directory, a key bound to a program, a key-pressed hook, a failing program, C-G stopping an
// endless loop, load from M-X, and a compiled init with a file-read hook and a shell command's
// output.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/tmux_session.h"
#include "lang/assembler.h"
#include "lang/compiler/compiler.h"
#include "lang/disassembler.h"

namespace ko {
namespace {

class TarnE2E : public E2ETest {
protected:
    void write_code(const std::string& name, const std::string& source) {
        const AsmOutput output = assemble(source);
        ASSERT_TRUE(output.ok()) << source;
        EXPECT_EQ(assemble(disassemble(output.file)).file, output.file);
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        write(name, std::string(output.file.begin(), output.file.end()));
    }
    // The editor started by a shell command line in which $BIN names it and KO is unset.
    TmuxSession start(const std::string& environment, const std::string& files = "") {
        return TmuxSession::shell(
            "BIN=\"$KO_EDITOR\"; unset XDG_CONFIG_HOME; " + environment + " exec \"$BIN\" " + files,
            directory_);
    }
};

// Start-up code binding C-T to "greet", and three programs.
constexpr char init_source[] = R"(
    .program "greet" greet
    .program "spin" spin
    .program "broken" broken
    OPEN_BUILTIN_CALL "bind-to-key"
    STRING_CONST "greet"
    PUSH
    STRING_CONST "C-T"
    PUSH
    CALL
    RETURN
    greet: OPEN_INTRINSIC_CALL MSG
    STRING_CONST "hello from init"
    PUSH
    CALL
    RETURN
    spin: JUMP spin
    broken: POP
)";

TEST_F(TarnE2E, InitThroughKoBindsAKeyToAProgram) {
    write_code("prefix/init.tnb", init_source);
    TmuxSession ko = start("KO='" + path("prefix/") + "'");
    ko.send({"C-t"});
    EXPECT_TRUE(ko.wait_for("hello from init"));
    ko.send({"M-x"});
    ASSERT_TRUE(ko.wait_for("Execute: "));
    ko.type("broken");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("PGM ABORT: Stack underflow"));
    ko.send({"C-x", "C-c"});
    EXPECT_TRUE(ko.wait_for_exit());
}

TEST_F(TarnE2E, InitInTheConfigurationDirectoryAndAKeyPressedHook) {
    write_code("home/.config/ko/init.tnb", R"(
        .program "key-pressed-hook" hook
        RETURN
        hook: OPEN_INTRINSIC_CALL MSG
        STRING_CONST "key "
        PUSH
        NUMBER8 0
        ARG
        PUSH
        CALL
        RETURN
    )");
    write_code("init.tnb", init_source);  // the current directory's is never run at start-up
    TmuxSession ko = start("HOME='" + path("home") + "'");
    ko.type("a");
    EXPECT_TRUE(ko.wait_for_row(24, "key 97"));
    EXPECT_EQ(ko.row(0).substr(0, 1), "a");
}

TEST_F(TarnE2E, ControlGStopsAnEndlessLoop) {
    write_code("prefix/init.tnb", init_source);
    TmuxSession ko = start("KO='" + path("prefix/") + "'");
    ko.send({"M-x"});
    ASSERT_TRUE(ko.wait_for("Execute: "));
    ko.type("spin");
    ko.send({"Enter"});
    ko.send({"C-g"});
    ASSERT_TRUE(ko.wait_for("[Abort]"));
    ko.type("still here");
    EXPECT_TRUE(ko.wait_for("still here"));
}

// A compiled init whose file-read hook looks at the first line of each file it visits, and a key
// that inserts a shell command's output and leaves the kill buffer as it was.
TEST_F(TarnE2E, ACompiledInitWithAFileReadHookAndShellOutput) {
    const CompileOutput compiled = compile(R"(
        program file-read-hook()
            if looking-at("#!") then
                message("script ", buffer-name(-1), " in ", shell-output("echo ", "sh | tr a-z A-Z"))
            end
        end
        program insert-greeting()
            insert-text(shell-output("printf 'hello\\nworld\\n'"))
        end
        bind-to-key("insert-greeting", "C-T")
        for i = 1 to argc() - 1 do
            visit-file(argv(i))
        end
    )");
    ASSERT_TRUE(compiled.ok());
    std::filesystem::create_directories(path("prefix"));
    write("prefix/init.tnb", std::string(compiled.file.begin(), compiled.file.end()));
    write("run.sh", "#!/bin/sh\necho run\n");
    write("notes.txt", "plain\n");
    TmuxSession ko = start("KO='" + path("prefix/") + "'", "notes.txt run.sh");
    // The message of the last file read is the hook's, not the read's.
    EXPECT_TRUE(ko.wait_for_row(24, "script run.sh in SH"));
    EXPECT_TRUE(ko.wait_for("#!/bin/sh"));
    ko.send({"C-x", "1", "M-<"});
    ko.type("keep");
    ko.send({"C-a", "C-k", "C-t"});
    EXPECT_TRUE(ko.wait_for_row(1, "world"));
    EXPECT_EQ(ko.row(0).substr(0, 5), "hello");
    ko.send({"C-y"});
    EXPECT_TRUE(ko.wait_for_row(1, "worldkeep"));
}

TEST_F(TarnE2E, LoadFromMetaX) {
    write_code("lib.tnb", R"(
        OPEN_INTRINSIC_CALL MSG
        STRING_CONST "lib loaded"
        PUSH
        CALL
        RETURN
    )");
    TmuxSession ko = start("");
    ko.send({"M-x"});
    ASSERT_TRUE(ko.wait_for("Execute: "));
    ko.type("load");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("Load file: "));
    ko.type("lib");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("lib loaded"));
}

}  // namespace
}  // namespace ko
