#include "commands/shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/buffer_commands.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/region.h"
#include "text/register.h"
#include "text/window.h"

namespace ko {
namespace {

class ShellTest : public StartedEditorTest {
protected:
    void SetUp() override {
        StartedEditorTest::SetUp();
        host.set_env("TMP", host.directory() + "/");
    }
    void set_region(int mark_line, int mark_offset, int dot_line, int dot_offset) {
        current_buffer()->marks[0] = {line_at(mark_line), mark_offset};
        current_window()->dot = {line_at(dot_line), dot_offset};
    }
    // Runs filter-region with this reply.
    int filter(const std::string& command) {
        host.type(command + "\r");
        return filter_region(FALSE, 1);
    }
    static std::string kill_buffer() {
        const REGISTER& r = register_at(0);
        return std::string(reinterpret_cast<const char*>(r.data), r.used);
    }
    // Runs insert-shell-command with this reply.
    int insert_output(const std::string& command) {
        host.type(command + "\r");
        return insert_shell_command(FALSE, 1);
    }
    // The temporary files of the filter and insert-shell-command under the test's directory.
    std::vector<std::string> temporary_files() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(host.directory())) {
            const std::string name = entry.path().filename().string();
            for (const char* stem : {"KOin.", "KOout.", "KOerr."})
                if (name.find(stem) != std::string::npos) found.push_back(entry.path().string());
        }
        return found;
    }
    static std::string quoted(const std::string& path) { return "'" + path + "'"; }
};

TEST_F(ShellTest, FilterReplacesTheRegionWithTheOutput) {
    struct Case {
        std::vector<std::string> lines;
        int mark_line, mark_offset, dot_line, dot_offset;
        const char* command;
        std::string text;
        std::string killed;
    } cases[] = {
        // The region ends at the start of the following line, which stays as it was.
        {{"b", "a", "rest"}, 0, 0, 2, 0, "sort", "a\nb\nrest", "b\na\n"},
        // Mark after dot.
        {{"x", "b", "a", "y"}, 3, 0, 1, 0, "sort", "x\na\nb\ny", "b\na\n"},
        // Line ends go out as LF: four bytes, and no CR for sed to put inside the lines.
        {{"b", "a", "rest"}, 0, 0, 2, 0, "{ wc -c | tr -d ' '; }", "4\nrest", "b\na\n"},
        {{"b", "a", "rest"}, 0, 0, 2, 0, "sed 's/$/!/'", "b!\na!\nrest", "b\na\n"},
        // Mid-line: no line end is added to the input; the output's line end splits the line.
        {{"abcdef"}, 0, 0, 0, 3, "tr a-z A-Z", "ABC\ndef", "abc"},
        {{"abcdef"}, 0, 0, 0, 3, "{ wc -c | tr -d ' '; }", "3\ndef", "abc"},
        // An empty region, and a filter that writes nothing.
        {{"ab"}, 0, 1, 0, 1, "echo new", "anew\nb", ""},
        {{"b", "a", "rest"}, 0, 0, 2, 0, "true", "rest", "b\na\n"},
        // Every command of a pipeline or a list reads the region and writes the output, and the
        // reply may end in a comment.
        {{"b", "b", "a", "rest"}, 0, 0, 3, 0, "sort | uniq", "a\nb\nrest", "b\nb\na\n"},
        {{"b", "a", "rest"}, 0, 0, 2, 0, "read first; echo $first; cat", "b\na\nrest", "b\na\n"},
        {{"b", "a", "rest"}, 0, 0, 2, 0, "sort # by name", "a\nb\nrest", "b\na\n"},
        // Binary output is text like any other.
        {{"b", "rest"}, 0, 0, 1, 0, "printf 'x\\000y\\n'", std::string("x\0y\nrest", 8), "b\n"},
    };
    for (const Case& c : cases) {
        fill(c.lines);
        set_region(c.mark_line, c.mark_offset, c.dot_line, c.dot_offset);
        EXPECT_EQ(filter(c.command), TRUE) << c.command;
        EXPECT_EQ(text(), c.text) << c.command;
        EXPECT_EQ(kill_buffer(), c.killed) << c.command;
        EXPECT_TRUE(temporary_files().empty()) << c.command;
        EXPECT_TRUE(host.raw_mode());
    }
}

// The region's bytes go out and the output's come back in their place: a region that runs to
// the end of the buffer takes the last line end with it, and no empty line is left after the
// output. Saved, the file shows it.
TEST_F(ShellTest, FilterToTheEndOfTheBufferKeepsTheFilesLines) {
    const struct {
        const char* region;
        const char* command;
        std::string saved;
    } cases[] = {
        {"C-F NUL M->", "cat", "xy\nz\n"},   {"NUL M->", "cat", "xy\nz\n"},
        {"C-E NUL M->", "cat", "xy\nz\n"},   {"C-F NUL M->", "tr a-z A-Z", "xY\nZ\n"},
        {"C-F NUL M->", "printf Q", "xQ\n"}, {"C-F NUL C-N C-A", "cat", "xy\nz\n"},
    };
    for (const auto& c : cases) {
        host.write_file("f", "xy\nz\n");
        restart({"f"});
        host.keys(std::string(c.region) + " M-X filter-region RET");
        host.type(c.command);
        run("RET C-X C-S");
        EXPECT_FALSE(current_buffer()->flags & BF_CHANGED) << "saved";
        EXPECT_EQ(host.read_file("f"), c.saved) << c.region << " | " << c.command;
    }
}

TEST_F(ShellTest, PcStyleHostWritesCrLf) {
    host.style = PathStyle::PC;
    fill({"b", "a", "rest"});
    set_region(0, 0, 2, 0);
    EXPECT_EQ(filter("{ wc -c | tr -d ' '; }"), TRUE);
    EXPECT_EQ(text(), "6\nrest");
}

TEST_F(ShellTest, FilterLeavesDotAtTheOutputAndTheBufferChanged) {
    fill({"keep", "b", "a", "rest"});
    set_region(1, 0, 3, 0);
    EXPECT_EQ(filter("sort"), TRUE);
    EXPECT_EQ(dot(), std::make_pair(1, 0));
    EXPECT_TRUE(current_buffer()->flags & BF_CHANGED);
    run("");
    EXPECT_EQ(row(0), "keep");
    EXPECT_EQ(row(1), "a");
    EXPECT_EQ(row(2), "b");
    EXPECT_EQ(row(3), "rest");
}

TEST_F(ShellTest, FilterTakesLargeOutput) {
    fill({"x"});
    set_region(0, 0, 0, 1);
    EXPECT_EQ(filter("seq 1 100000"), TRUE);
    // The bytes of "1\n" to "100000\n".
    EXPECT_EQ(text().size(), 588895u);
    EXPECT_EQ(text().substr(text().size() - 8), "\n100000\n");
}

TEST_F(ShellTest, FailedFilterLeavesTheBufferAsItWas) {
    const char* commands[] = {
        "false",
        "exit 3",
        "no-such-program-for-ko-tests",
        "kill -9 $$",  // killed by a signal
        "sort --no-such-option-for-ko",
    };
    for (const char* command : commands) {
        fill({"b", "a", "rest"});
        set_region(0, 0, 2, 0);
        EXPECT_EQ(filter(command), ABORT) << command;
        EXPECT_EQ(message(), "Filter Failed.") << command;
        EXPECT_EQ(text(), "b\na\nrest") << command;
        EXPECT_EQ(kill_buffer(), "b\na\n") << command;
        EXPECT_TRUE(temporary_files().empty()) << command;
        EXPECT_TRUE(host.raw_mode());
    }
}

TEST_F(ShellTest, FilterPromptAndMarkOutcomes) {
    fill({"b", "a"});
    current_window()->dot = {line_at(1), 0};
    EXPECT_EQ(filter_region(FALSE, 1), FALSE);
    EXPECT_EQ(message(), "No mark set in this window");

    register_append(0, reinterpret_cast<const uint8_t*>("old"), 3);
    set_region(0, 0, 1, 0);
    host.keys("RET");
    EXPECT_EQ(filter_region(FALSE, 1), FALSE);
    host.keys("so C-G");
    EXPECT_EQ(filter_region(FALSE, 1), ABORT);
    // Nothing was run and the kill buffer was not touched.
    EXPECT_EQ(kill_buffer(), "old");
    EXPECT_EQ(text(), "b\na");
}

TEST_F(ShellTest, TemporaryFilesPlaceAndMode) {
    const std::string sub = host.directory() + "/sub";
    std::filesystem::create_directory(sub);
    // Each listed file with its permissions, as the filter sees them while it runs.
    const std::string list_sub = "cd " + quoted(sub) + " && for f in *KO*; do echo $f; done";
    const std::string modes_sub =
        "cd " + quoted(sub) + " && for f in *KO*; do stat -c %a \"$f\"; done";
    struct Case {
        const char* tmp;  // null: unset
        const char* tmpdir;
        std::string command;
        std::string input_stem;  // how the listed names begin
        std::string output_stem;
    } cases[] = {
        {"/sub/", nullptr, list_sub, "KOin.", "KOout."},
        // A directory with or without its separator.
        {"/sub", nullptr, list_sub, "KOin.", "KOout."},
        {"/sub", "/elsewhere", list_sub, "KOin.", "KOout."},
        // A TMP that names no directory is a prefix as it stands.
        {"/sub/pre", nullptr, list_sub, "preKOin.", "preKOout."},
        {nullptr, "/sub", list_sub, "KOin.", "KOout."},
        {"", "/sub", list_sub, "KOin.", "KOout."},
        // Neither: the current directory.
        {nullptr, nullptr, "cd " + quoted(host.directory()) + " && for f in *KO*; do echo $f; done",
         "KOin.", "KOout."},
        {"/sub/", nullptr, modes_sub, "600", "600"},
    };
    for (const Case& c : cases) {
        host.unset_env("TMP");
        host.unset_env("TMPDIR");
        if (c.tmp) host.set_env("TMP", *c.tmp ? host.directory() + c.tmp : "");
        if (c.tmpdir) host.set_env("TMPDIR", host.directory() + c.tmpdir);
        fill({"x"});
        set_region(0, 0, 0, 1);
        ASSERT_EQ(filter(c.command), TRUE) << c.command;
        const std::string out = text();
        const size_t end = out.find('\n');
        ASSERT_NE(end, std::string::npos) << out;
        const std::string first = out.substr(0, end);
        const std::string second = out.substr(end + 1, out.find('\n', end + 1) - end - 1);
        EXPECT_EQ(first.substr(0, c.input_stem.size()), c.input_stem) << out;
        EXPECT_EQ(second.substr(0, c.output_stem.size()), c.output_stem) << out;
        if (c.input_stem != "600") {
            // A unique ending of six characters follows the stem.
            EXPECT_EQ(first.size(), c.input_stem.size() + 6) << out;
        }
        EXPECT_TRUE(temporary_files().empty());
    }
}

TEST_F(ShellTest, NamesWithShellCharactersAreQuoted) {
    const std::string odd = host.directory() + "/a b$HOME'c\"d;e";
    std::filesystem::create_directory(odd);
    host.set_env("TMP", odd + "/");
    fill({"b", "a", "rest"});
    set_region(0, 0, 2, 0);
    EXPECT_EQ(filter("sort"), TRUE);
    EXPECT_EQ(text(), "a\nb\nrest");
    EXPECT_TRUE(temporary_files().empty());
}

TEST_F(ShellTest, TemporaryDirectoryThatCannotTakeTheFiles) {
    std::vector<std::string> directories = {host.directory() + "/missing/"};
    // Permissions do not bind root.
    const std::string locked = host.directory() + "/locked";
    if (geteuid() != 0) {
        std::filesystem::create_directory(locked);
        chmod(locked.c_str(), 0500);
        directories.push_back(locked + "/");
    }
    for (const std::string& tmp : directories) {
        host.set_env("TMP", tmp);
        fill({"b", "a", "rest"});
        set_region(0, 0, 2, 0);
        EXPECT_EQ(filter("sort"), ABORT) << tmp;
        EXPECT_EQ(message(), "Can't open " + tmp + "KOin.XXXXXX as stdin");
        EXPECT_EQ(text(), "b\na\nrest");
        EXPECT_EQ(kill_buffer(), "b\na\n");
    }
    chmod(locked.c_str(), 0700);
    EXPECT_TRUE(temporary_files().empty());
}

TEST_F(ShellTest, ShortWriteOfTheInputFile) {
    fill({"b", "a", "rest"});
    set_region(0, 0, 2, 0);
    host.fail_writes_after(1);
    EXPECT_EQ(filter("sort"), ABORT);
    host.fail_writes_after(-1);
    EXPECT_EQ(message(), "Not enough disk space!");
    EXPECT_EQ(text(), "b\na\nrest");
    EXPECT_TRUE(temporary_files().empty());
}

TEST_F(ShellTest, InsertShellCommandPutsTheOutputAtDotByteForByte) {
    const struct {
        std::pair<int, int> at;
        const char* command;
        std::string text;
        std::pair<int, int> dot;
    } cases[] = {
        {{0, 1}, "printf 'x\\ny\\n'", "ax\ny\nb\nrest", {2, 0}},
        {{0, 2}, "echo hi", "abhi\n\nrest", {1, 0}},
        {{0, 1}, "printf 'no end'", "ano endb\nrest", {0, 7}},
        // CRs, NULs and bytes that are not text go in as they are.
        {{1, 0}, "printf 'a\\000\\r\\n\\351'", std::string("ab\na\0\r\n\xe9rest", 12), {2, 1}},
        // Nothing comes in on its standard input.
        {{0, 0}, "cat", "ab\nrest", {0, 0}},
        {{0, 0}, "true", "ab\nrest", {0, 0}},
    };
    for (const auto& c : cases) {
        fill({"ab", "rest"});
        register_clear(0);
        register_append(0, reinterpret_cast<const uint8_t*>("kept"), 4);
        put_dot(c.at.first, c.at.second);
        EXPECT_EQ(insert_output(c.command), TRUE) << c.command;
        EXPECT_EQ(text(), c.text) << c.command;
        EXPECT_EQ(dot(), c.dot) << c.command;
        EXPECT_EQ(kill_buffer(), "kept") << c.command;
        EXPECT_EQ(message(), "") << c.command;
        EXPECT_TRUE(temporary_files().empty()) << c.command;
        EXPECT_TRUE(host.raw_mode());
    }
    // One step of the history, however many lines.
    fill({"x"});
    EXPECT_EQ(insert_output("seq 1 100000"), TRUE);
    EXPECT_EQ(text().size(), 588895u + 1);
    run("C-X U");
    EXPECT_EQ(text(), "x");
}

TEST_F(ShellTest, InsertShellCommandSaysWhenTheCommandFails) {
    const struct {
        const char* command;
        int result;
        std::string text;  // what went in all the same
        const char* message;
    } cases[] = {
        {"false", FALSE, "rest", "Shell command failed: exit status 1"},
        {"echo out; echo oops >&2; exit 2", FALSE, "out\nrest", "Shell command failed: oops"},
        {"kill -9 $$", FALSE, "rest", "Shell command failed"},
        // A complaint from a command that succeeds is shown too.
        {"echo warned >&2; echo ok", TRUE, "ok\nrest", "warned"},
    };
    for (const auto& c : cases) {
        fill({"rest"});
        EXPECT_EQ(insert_output(c.command), c.result) << c.command;
        EXPECT_EQ(text(), c.text) << c.command;
        EXPECT_EQ(message(), c.message) << c.command;
        EXPECT_TRUE(temporary_files().empty()) << c.command;
    }
    fill({"rest"});
    EXPECT_EQ(insert_output("no-such-program-for-ko-tests"), FALSE);
    EXPECT_EQ(message().rfind("Shell command failed: ", 0), 0u) << message();
    EXPECT_NE(message().find("no-such-program-for-ko-tests"), std::string::npos) << message();
    // No reply, or C-G: nothing runs.
    host.keys("RET");
    EXPECT_EQ(insert_shell_command(FALSE, 1), FALSE);
    host.keys("ls C-G");
    EXPECT_EQ(insert_shell_command(FALSE, 1), ABORT);
    EXPECT_EQ(text(), "rest");
}

TEST_F(ShellTest, ShellCommandWaitsForReturn) {
    const std::string out = host.path("out");
    host.keys("C-X !");
    host.type("echo hi > " + quoted(out));
    host.clear_console_log();
    // Keys other than Return and C-J are swallowed.
    host.keys("RET x y SPC C-X");
    host.keys("RET");
    run("");
    EXPECT_EQ(host.read_file("out"), "hi\n");
    EXPECT_EQ(text(), "");
    const std::string& log = host.console_log();
    const size_t feed = log.find('\n');
    const size_t notice = log.find("[Return to resume editing]");
    ASSERT_NE(notice, std::string::npos);
    EXPECT_LT(feed, notice);
    EXPECT_TRUE(host.raw_mode());
    // The output and the notice are on the user's own screen; editing is back on the editor's.
    EXPECT_NE(host.user_screen_log().find("[Return to resume editing]"), std::string::npos);
    EXPECT_TRUE(host.editor_screen());

    host.keys("C-X !");
    host.type("echo again >> " + quoted(out));
    run("RET LFD");
    EXPECT_EQ(host.read_file("out"), "hi\nagain\n");
    EXPECT_EQ(host.children_on_editor_screen(), 0);
}

TEST_F(ShellTest, ShellCommandPromptOutcomes) {
    // An empty reply runs nothing and does not wait.
    run("C-X ! RET");
    run("C-X ! echo C-G");
    EXPECT_EQ(message(), "[Abort]");
}

TEST_F(ShellTest, ShellCommandInAMacroWaitsOnTheKeyboard) {
    const std::string out = host.path("out");
    host.keys("C-X ( C-X !");
    host.type("echo x >> " + quoted(out));
    // The first Return ends the reply, the second the wait; only the reply is recorded.
    host.keys("RET RET C-X ) C-X E");
    host.keys("RET");
    run("");
    EXPECT_EQ(host.read_file("out"), "x\nx\n");
    EXPECT_EQ(text(), "");
}

TEST_F(ShellTest, SpawnShellRunsShellAndComesBack) {
    const std::string script = host.path("fake-shell");
    host.write_file("fake-shell", "#!/bin/sh\necho ran > " + quoted(host.path("ran")) + "\n");
    chmod(script.c_str(), 0755);
    host.set_env("SHELL", script);
    fill({"text"});
    run("C-_");
    EXPECT_EQ(host.read_file("ran"), "ran\n");
    EXPECT_TRUE(host.raw_mode());
    EXPECT_TRUE(host.editor_screen());
    EXPECT_EQ(host.children_on_editor_screen(), 0);
    EXPECT_EQ(row(0), "text");
    EXPECT_EQ(message(), "");

    // A shell that cannot be started is not reported.
    host.set_env("SHELL", host.path("no-such-shell"));
    EXPECT_EQ(spawn_shell(FALSE, 1), TRUE);
    run("");
    EXPECT_EQ(message(), "");
    EXPECT_TRUE(host.raw_mode());
}

}  // namespace
}  // namespace ko
