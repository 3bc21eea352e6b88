// tarn-as and tarn-dis as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "lang/assembler.h"
#include "lang/disassembler.h"
#include "lang/position_map.h"
#include "support/terminal_controls.h"

namespace ko {
namespace {

namespace fs = std::filesystem;

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's files.
        dir_ = fs::temp_directory_path() /
               ("ko-tools-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs a tool in the test's directory; its exit status, with stdout and stderr kept.
    int tool(const std::string& arguments) {
        // The shell changes directory first, so tests can use plain relative names and messages
        // show them that way. The redirections at the end bind to the last command only, which
        // matters when the arguments hold a second command after a semicolon. Each call overwrites
        // out and err, so read them before the next one.
        const std::string command =
            "cd '" + dir_.string() + "' && " KO_TOOLS_DIR "/" + arguments + " >out 2>err";
        const int status = std::system(command.c_str());
        // The status is that of the shell, which passes on its last command's. If the shell did
        // not exit normally the result is -1, which matches no expected status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string read(const std::string& name) {
        // Binary mode keeps code files byte for byte. A file that cannot be opened reads as an
        // empty string.
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before a tool is started.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    static std::string as_text(const std::vector<uint8_t>& bytes) {
        return std::string(bytes.begin(), bytes.end());
    }

    fs::path dir_;
};

const char SOURCE[] = ".program \"p\" p\np: OPEN_BUILTIN_CALL \"next-line\"\nCALL\nRETURN\n";

TEST_F(ToolsTest, AssembleThenDisassemble) {
    write("prog.s", SOURCE);
    ASSERT_EQ(tool("tarn-as prog.s"), 0) << read("err");
    const std::string file = read("prog.tnb");
    // The command must write the same bytes as the library call, so the tool adds nothing of its
    // own.
    EXPECT_EQ(file, as_text(assemble(SOURCE).file));

    ASSERT_EQ(tool("tarn-dis prog.tnb"), 0) << read("err");
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    EXPECT_EQ(read("out"), disassemble(bytes));
    ASSERT_EQ(tool("tarn-dis --listing prog.tnb"), 0);
    EXPECT_EQ(read("out"), disassemble_listing(bytes));

    // The text goes back to the same file under another name.
    ASSERT_EQ(tool("tarn-dis prog.tnb >again.s; " KO_TOOLS_DIR "/tarn-as again.s -o copy.tnb"), 0);
    // The disassembly went to again.s and was assembled into copy.tnb. Equal bytes show that the
    // text form loses nothing.
    EXPECT_EQ(read("copy.tnb"), file);
}

TEST_F(ToolsTest, ErrorsAndUsage) {
    write("bad.s", "RETURN\nFROB\nJUMP nowhere\n");
    EXPECT_NE(tool("tarn-as bad.s"), 0);
    // Both errors come from one run, so the assembler goes on after the first bad line.
    EXPECT_EQ(read("err"), "bad.s:2: unknown mnemonic 'FROB'\nbad.s:3: unknown label 'nowhere'\n");
    // A failed assembly leaves no output file behind.
    EXPECT_FALSE(fs::exists(dir_ / "bad.tnb"));

    EXPECT_NE(tool("tarn-as missing.s"), 0);
    EXPECT_NE(read("err").find("missing.s"), std::string::npos);
    EXPECT_NE(tool("tarn-dis missing.tnb"), 0);
    EXPECT_NE(read("err").find("missing.tnb"), std::string::npos);

    for (const char* tool_name : {"tarn-as", "tarn-dis", "tarnc"}) {
        EXPECT_EQ(tool(std::string(tool_name) + " --help"), 0);
        EXPECT_NE(read("out").find("usage: " + std::string(tool_name)), std::string::npos);
        // Without arguments the usage text goes to stderr with a failing status, whereas --help
        // prints it to stdout and succeeds.
        EXPECT_NE(tool(tool_name), 0);
        EXPECT_NE(read("err").find("usage:"), std::string::npos);
    }
}

TEST_F(ToolsTest, TarncWritesTheCodeFileOrTheAssemblyTextThatGivesIt) {
    write("init.tarn", "program up()\n  next-line()\nend\nbind-to-key(\"up\", \"C-T\")\n");
    ASSERT_EQ(tool("tarnc init.tarn"), 0) << read("err");
    const std::string file = read("init.tnb");
    // A missing file also reads as empty, so without this check the later comparisons could match
    // two files that were not written.
    EXPECT_FALSE(file.empty());
    // The position map beside it names the source and belongs to exactly these bytes.
    const std::string map_bytes = read("init.tnm");
    PositionMap map;
    ASSERT_TRUE(position_map_read(
        {reinterpret_cast<const uint8_t*>(map_bytes.data()), map_bytes.size()}, &map));
    EXPECT_EQ(map.source, "init.tarn");
    // The hash is taken over the whole code file, so a map left from an earlier build can be told
    // from the right one.
    EXPECT_EQ(map.code_hash,
              code_file_hash({reinterpret_cast<const uint8_t*>(file.data()), file.size()}));
    // With -S the assembly text goes to init.s, and assembling it must give the very bytes tarnc
    // wrote directly.
    ASSERT_EQ(tool("tarnc init.tarn -S"), 0) << read("err");
    ASSERT_EQ(tool("tarn-as init.s -o again.tnb"), 0) << read("err");
    EXPECT_EQ(read("again.tnb"), file);
    ASSERT_EQ(tool("tarnc -o other.tnb init.tarn"), 0);
    EXPECT_EQ(read("other.tnb"), file);  // the same bytes every time

    ASSERT_EQ(tool("tarnc --version"), 0);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(read("out").rfind("tarnc ", 0), 0u);
}

// Without -o the output goes beside the input, its extension (after the last '.' of the last
// component only) replaced; the position map goes beside the code file, wherever that is.
TEST_F(ToolsTest, TheOutputIsNamedAfterTheInput) {
    const std::string tarn = "program up()\n  next-line()\nend\n";
    // The dot in the directory's name is a trap: cutting "d.x/prog" at its last dot would give
    // "d.tnb" and not "d.x/prog.tnb".
    fs::create_directories(dir_ / "d.x");
    const struct {
        const char* input;
        const char* text;
        const char* command;
        std::vector<const char*> outputs;
    } cases[] = {
        {"prog.s", SOURCE, "tarn-as prog.s", {"prog.tnb"}},
        {"d.x/prog", SOURCE, "tarn-as d.x/prog", {"d.x/prog.tnb"}},
        {"d.x/init.v2.tarn",
         tarn.c_str(),
         "tarnc d.x/init.v2.tarn",
         {"d.x/init.v2.tnb", "d.x/init.v2.tnm"}},
        {"init", tarn.c_str(), "tarnc -S init", {"init.s"}},
        {"init.tarn", tarn.c_str(), "tarnc -o d.x/code init.tarn", {"d.x/code", "d.x/code.tnm"}},
    };
    for (const auto& c : cases) {
        write(c.input, c.text);
        ASSERT_EQ(tool(c.command), 0) << c.command << ": " << read("err");
        for (const char* output : c.outputs) {
            EXPECT_TRUE(fs::exists(dir_ / output)) << c.command << " writes " << output;
            // Outputs are removed so that a later case cannot pass on a file left by an earlier
            // one.
            fs::remove(dir_ / output);
        }
    }
}

TEST_F(ToolsTest, TarncWarningsAreShownAsErrorsAreAndTheFileIsMade) {
    write("cut.tarn", "var s: string(2) = \"abc\"\n");
    // A warning does not change the exit status. Its place, 1:5, is the variable's name and not
    // the text that is too long.
    EXPECT_EQ(tool("tarnc cut.tarn"), 0);
    EXPECT_EQ(read("err"),
              "cut.tarn:1:5: warning: the text has 3 characters and 's' holds 2: it is cut\n"
              "    var s: string(2) = \"abc\"\n"
              "        ^\n");
    EXPECT_TRUE(fs::exists(dir_ / "cut.tnb"));
}

TEST_F(ToolsTest, TarncErrorsNameTheirPlaceAndShowTheLine) {
    write("bad.tarn", "program p()\n\tnxt-line()\nend\nvar x = = 1\n");
    EXPECT_EQ(tool("tarnc bad.tarn"), 1);
    // A tab counts as one column, so the name after it is at 2:2. The caret line repeats the tab,
    // which keeps the caret under the name at any tab width. In the last line the second '=' is
    // the ninth character.
    EXPECT_EQ(read("err"),
              "bad.tarn:2:2: unknown name 'nxt-line'; did you mean 'next-line'?\n"
              "    \tnxt-line()\n"
              "    \t^\n"
              "bad.tarn:4:9: expected an expression, found '='\n"
              "    var x = = 1\n"
              "            ^\n");
    EXPECT_FALSE(fs::exists(dir_ / "bad.tnb"));
    EXPECT_EQ(tool("tarnc missing.tarn"), 1);
    EXPECT_NE(read("err").find("missing.tarn"), std::string::npos);
}

// A hostile file name, and hostile text in the file, reach the terminal only in visible form
// from every tool, in either encoding.
TEST_F(ToolsTest, NamesAndSourceTextReachTheTerminalInVisibleForm) {
    // The name holds a window title sequence ended by BEL, the two-byte UTF-8 form of the control
    // U+009B, a right-to-left override and a line feed. It has no single quote, since the commands
    // below quote it with them.
    const std::string name = "n\x1b]2;PWNED\x07\xc2\x9b\u202e\n";
    write(name + ".tarn", "var s = \"\\\x1b]2;P\x07\"\nvar x = = \"\xc2\x9b\u202e\x1b[6n\"\n");
    write(name + ".s", "FROB\x1b[6n\xc2\x9b\n");
    // The tools inherit the variable through the shell, so each one is run in both locales.
    for (const char* locale : {"C", "C.UTF-8"}) {
        ::setenv("LC_ALL", locale, 1);
        // No .tnb of this name is written, so tarn-dis fails on opening it and shows the name in
        // that message.
        for (const std::string& run : {"tarnc '" + name + ".tarn'", "tarn-as '" + name + ".s'",
                                       "tarn-dis '" + name + ".tnb'"}) {
            EXPECT_EQ(tool(run), 1) << run;
            const std::string err = read("err");
            EXPECT_EQ(terminal_controls(err, AllowedControls::LINE_ENDS),
                      std::vector<std::string>{})
                << locale << " " << run << "\n"
                << err;
            // Control characters appear in caret form, ESC as ^[ and BEL as ^G. The two compilers
            // start the line with the name, while tarn-dis puts 22 bytes before it.
            EXPECT_EQ(err.find("n^[]2;PWNED^G"), run.starts_with("tarn-dis") ? 22u : 0u)
                << locale << " " << run << "\n"
                << err;
        }
    }
    ::unsetenv("LC_ALL");
}

}  // namespace
}  // namespace ko
