// Position maps: their bytes, and the place an abort names with a map that matches its code
// file, with none, and with one that does not match; eval-tarn and load of sources.
#include "lang/position_map.h"

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/editor.h"
#include "lang/compiler/compiler.h"
#include "lang/program.h"
#include "support/tarn_test.h"
#include "text/buffer.h"

namespace ko {
namespace {

TEST(PositionMapBytes, ReadBackAndDamageRefused) {
    const PositionMap map{"init.tarn", 0x12345678u, {{0, 0, 0}, {4, 2, 5}, {9, 3, 1}, {9, 4, 7}}};
    const std::vector<uint8_t> bytes = position_map_bytes(map);
    PositionMap read;
    ASSERT_TRUE(position_map_read(bytes, &read));
    EXPECT_EQ(read.source, "init.tarn");
    EXPECT_EQ(read.code_hash, 0x12345678u);
    ASSERT_EQ(read.positions.size(), 4u);
    EXPECT_EQ(read.positions[3].column, 7);
    // Every shorter prefix, a byte more, another version, entries out of order.
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(position_map_read({bytes.data(), n}, &read)) << n;
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    std::vector<uint8_t> version = bytes;
    version[3] = 2;
    std::vector<uint8_t> unsorted = bytes;
    unsorted[bytes.size() - 6] = 1;  // the last entry's offset below the one before
    for (const auto& damaged : {longer, version, unsorted})
        EXPECT_FALSE(position_map_read(damaged, &read));

    // An entry holds up to the next one; line 0 and the code before the first give none.
    const struct {
        uint32_t offset;
        int line;
    } places[] = {{0, 0}, {3, 0}, {4, 2}, {8, 2}, {9, 4}, {500, 4}};
    for (const auto& p : places) {
        const SourcePosition* at = position_at(map, p.offset);
        EXPECT_EQ(at ? at->line : 0, p.line) << p.offset;
    }
    EXPECT_EQ(position_at(PositionMap{}, 0), nullptr);
}

class AbortPlaceTest : public TarnTest {
protected:
    static CompileOutput compiled(const std::string& source) {
        CompileOutput output = compile(source);
        EXPECT_TRUE(output.ok()) << source;
        return output;
    }
    static std::string bytes_text(const std::vector<uint8_t>& bytes) {
        return std::string(bytes.begin(), bytes.end());
    }
    // name.tnb from source, and name.tnm beside it when map_of holds the source it is made from.
    void write_compiled(const std::string& name, const std::string& source,
                        const std::string& map_of) {
        host.write_file(name + ".tnb", bytes_text(compiled(source).file));
        if (!map_of.empty()) {
            const PositionMap map =
                compiled_position_map(compiled(map_of), "src/" + name + ".tarn");
            host.write_file(name + ".tnm", bytes_text(position_map_bytes(map)));
        }
    }
};

constexpr char FAILING[] =
    "program open-files()\n"
    "    var name = \"x\"\n"
    "    name = argv(40)\n"
    "end\n"
    "program caller()\n"
    "    elsewhere()\n"
    "end\n"
    "external elsewhere\n";

TEST_F(AbortPlaceTest, AnAbortNamesItsPlaceOnlyWithAMapThatMatches) {
    const struct {
        const char* map_of;  // the source the map beside the code file is made from
        const char* shown;
    } cases[] = {
        {FAILING, "PGM ABORT: argv: Bad arg (prog.tarn:3:12, in open-files)"},
        {"", "PGM ABORT: argv: Bad arg"},
        {"message(1)\n",
         "PGM ABORT: argv: Bad arg (in open-files; prog.tnm does not match the code file)"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(host.path("prog.tnm"));
        write_compiled("prog", FAILING, c.map_of);
        ASSERT_EQ(load("prog"), TRUE);
        EXPECT_EQ(run_named("open-files"), "aborted");
        EXPECT_EQ(message(), c.shown);
        expect_idle();
    }
    host.write_file("prog.tnm", "TNM\x01 garbage");
    ASSERT_EQ(load("prog"), TRUE);
    EXPECT_EQ(run_named("open-files"), "aborted");
    EXPECT_EQ(message(),
              "PGM ABORT: argv: Bad arg (in open-files; prog.tnm does not match the code file)");
}

// A program of a file without a map, called from one with a map: the call is the place.
TEST_F(AbortPlaceTest, CodeWithoutAPlaceIsNamedByItsCaller) {
    write_code("other", ".program \"elsewhere\" e\nRETURN\ne: POP");
    ASSERT_EQ(load("other"), TRUE);
    write_compiled("prog", FAILING, FAILING);
    ASSERT_EQ(load("prog"), TRUE);
    EXPECT_EQ(run_named("caller"), "aborted");
    EXPECT_EQ(message(), "PGM ABORT: Stack underflow (prog.tarn:6:5, in caller)");
}

TEST_F(AbortPlaceTest, CodeLoadedFromMemoryUsesTheMapGivenWhenItMatches) {
    const CompileOutput output = compiled(FAILING);
    const PositionMap map = compiled_position_map(output, "/home/u/init.tarn");
    const PositionMap other = compiled_position_map(compiled("message(2)\n"), "init.tarn");
    const struct {
        const PositionMap* map;
        const char* shown;
    } cases[] = {
        {&map, "PGM ABORT: argv: Bad arg (init.tarn:3:12, in open-files)"},
        {nullptr, "PGM ABORT: argv: Bad arg"},
        {&other, "PGM ABORT: argv: Bad arg (in open-files; init.tnm does not match the code file)"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(codefile_load_and_run("init.tarn", output.file, c.map), TRUE);
        EXPECT_EQ(run_named("open-files"), "aborted");
        EXPECT_EQ(message(), c.shown);
    }
}

TEST_F(AbortPlaceTest, AnAbortAtStartUpStaysInTarnErrors) {
    std::filesystem::create_directories(host.path("config/ko"));
    write_compiled("config/ko/init", std::string(FAILING) + "open-files()\n",
                   std::string(FAILING) + "open-files()\n");
    host.unset_env("KO");
    host.set_env("XDG_CONFIG_HOME", host.path("config"));
    host.write_file("notes.txt", "text\n");
    restart({"notes.txt"});
    run_until_waiting("");
    std::string screen;
    for (int r = 0; r < 25; ++r) screen += row(r) + "\n";
    EXPECT_NE(screen.find("PGM ABORT: argv: Bad arg (init.tarn:3:12, in open-files)"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("*TARN errors*"), std::string::npos) << screen;
}

// What eval-tarn shows for a reply: an expression's value, or what went wrong, with its column or
// place.
TEST_F(AbortPlaceTest, EvalTarnShowsTheValueOrWhatWentWrong) {
    write_compiled("prog", FAILING, FAILING);
    ASSERT_EQ(load("prog"), TRUE);
    const struct {
        std::string reply;
        std::string shown;  // the start of the message line
    } cases[] = {
        {"2 + 3", "5"},
        {"buffer-name(-1)", current_buffer()->name.text},
        {"var x = 3 x = x * 2 message(x)", "6"},
        {"", "Nothing to evaluate"},
        {"2 + nothing", "Column 5: unknown name 'nothing'"},
        {"2 +", "Column 4: expected an expression"},
        {"argv(40)", "PGM ABORT: argv: Bad arg (eval:1:1)"},
        {"open-files()", "PGM ABORT: argv: Bad arg (prog.tarn:3:12, in open-files)"},
        {"program f() f() end f()", "PGM ABORT: Programs nested too deeply (eval:1:13, in f)"},
        {std::string(3000, '('), "Column "},
    };
    for (const auto& c : cases) {
        host.keys("M-:");
        host.type(c.reply);
        run("RET");
        EXPECT_EQ(message().substr(0, c.shown.size()), c.shown) << c.reply;
        expect_idle();
    }
    // An endless loop stops at C-G.
    host.keys("M-:");
    host.type("while true do end");
    run("RET C-G");
    EXPECT_EQ(message(), "[Abort]");
    expect_idle();
}

TEST_F(AbortPlaceTest, LoadCompilesSourcesAndAnEmptyReplyReloadsTheInit) {
    std::filesystem::create_directories(host.path("config/ko"));
    write_compiled("config/ko/init", "message(\"init ran\")\n", "");
    host.unset_env("KO");
    host.set_env("XDG_CONFIG_HOME", host.path("config"));
    restart();
    host.write_file("more.tarn", "insert-text(\"from more\")\n");
    host.write_file("bad.tarn", "insert-text(\"x\")\nnothing()\nvar = 2\n");
    run("M-X load RET mo TAB RET");
    EXPECT_EQ(text(), "from more");
    run("M-X load RET bad.tarn RET");
    EXPECT_EQ(message().substr(0, 36), "bad.tarn:2:1: unknown name 'nothing'");
    EXPECT_EQ(text(), "from more");  // nothing of it ran
    std::string screen;
    for (int r = 0; r < 25; ++r) screen += row(r) + "\n";
    EXPECT_NE(screen.find("bad.tarn:3:5: "), std::string::npos) << screen;
    run("M-X load RET RET");
    EXPECT_EQ(message(), "init ran");
    run("M-X load RET missing.tarn RET");
    EXPECT_EQ(message(), "Can't open source file");
}

}  // namespace
}  // namespace ko
