// Start-up with a start-up file: init.tarn compiled and run in place of init.tnb when it is
// newer, its errors shown, and the command line left to KO unless the code reads it.
#include "app/startup.h"

#include <filesystem>
#include <string>
#include <vector>

#include "core/editor.h"
#include "lang/compiler/compiler.h"
#include "lang/program.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

class StartupTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        std::filesystem::create_directories(host.path("config/ko"));
        host.unset_env("KO");
        host.set_env("XDG_CONFIG_HOME", host.path("config"));
        host.write_file("a.txt", "alpha\nsecond\nthird");
        host.write_file("b.txt", "beta\n");
    }
    void write_source(const std::string& source) { host.write_file(SOURCE, source); }
    // The file's modification time moved by seconds.
    void age(const char* name, int seconds) {
        const std::filesystem::path file = host.path(name);
        std::filesystem::last_write_time(
            file, std::filesystem::last_write_time(file) + std::chrono::seconds(seconds));
    }
    // The shown buffer, the line of dot (from 1) and every buffer's name.
    std::string buffers_seen() const {
        std::string seen =
            std::string(current_buffer()->name.text) + ":" + std::to_string(dot().first + 1) + " [";
        for (BUFFER* b = buffers.buffer_list; b; b = b->next)
            seen += std::string(b->name.text) + (b->next ? " " : "]");
        return seen;
    }
    // The lines of *TARN errors*; empty when there is no such buffer.
    std::vector<std::string> error_lines() const {
        std::vector<std::string> lines;
        const BUFFER* b = buffer_find(TARN_ERRORS_BUFFER, false, 0);
        if (!b) return lines;
        for (LINE* l = b->header->next; l != b->header; l = l->next)
            lines.emplace_back(reinterpret_cast<const char*>(l->text), l->used);
        return lines;
    }
    static constexpr const char* SOURCE = "config/ko/init.tarn";
    static constexpr const char* CODE = "config/ko/init.tnb";
};

TEST_F(StartupTest, TheCommandLineIsKosUnlessTheInitReadsItAndRunsToTheEnd) {
    const struct {
        const char* source;  // null: no start-up file
        std::string seen;
        int tab_stops = 0;  // of the shown buffer
    } cases[] = {
        {nullptr, "a.txt:2 [a.txt b.txt]"},
        {"bind-to-key(\"next-line\", \"M-=\")", "a.txt:2 [a.txt b.txt]"},
        // It reads argv: the files are its own.
        {"visit-file(argv(3))", "b.txt:1 [*scratch* b.txt]"},
        {"if argc() > 1 then visit-command-line() end", "a.txt:2 [a.txt b.txt]"},
        // Handed back once only: the second call visits nothing.
        {"visit-command-line()\nif visit-command-line() then message(\"again\") end",
         "a.txt:2 [a.txt b.txt]"},
        // It read argv, but an abort ends it: KO reads the command line as without an init,
        // and the abort stays to be read in *TARN errors*.
        {"var word: string(80) = argv(9)", "a.txt:2 [*TARN errors* a.txt b.txt]"},
        // A buffer the init shows stays; the first file is shown beside it in the list.
        {"switch-to-buffer(\"notes\")\ninsert-text(\"mine\")",
         "a.txt:2 [*scratch* a.txt b.txt notes]"},
        // A buffer-created hook sees the first file's buffer by its name too.
        {"program buffer-created-hook()\n"
         "    if buffer-name(-1) == \"a.txt\" then tab-stops = 3 end\nend",
         "a.txt:2 [*scratch* a.txt b.txt]", 3},
    };

    for (const auto& c : cases) {
        std::filesystem::remove(host.path(SOURCE));
        std::filesystem::remove(host.path(CODE));
        if (c.source) write_source(c.source);
        restart({"+2", "a.txt", "b.txt"});
        EXPECT_EQ(buffers_seen(), c.seen) << (c.source ? c.source : "no init") << "\n" << message();
        EXPECT_EQ(current_buffer()->tab_stops, c.tab_stops);
        if (c.seen.starts_with("a.txt")) {
            EXPECT_EQ(text(), "alpha\nsecond\nthird");
            EXPECT_EQ(message(), "[Read 3 lines]");
        }
    }
}

TEST_F(StartupTest, TheSourceIsCompiledWhenNewerAndItsCodeFileWrittenBeside) {
    const std::string source = "word-wrap = 33";
    write_source(source);
    restart({"a.txt"});
    EXPECT_EQ(current_buffer()->word_wrap, 33);
    const CompileOutput compiled = compile(source);
    ASSERT_TRUE(compiled.ok());
    const std::string code = host.read_file(CODE);
    EXPECT_EQ(std::vector<uint8_t>(code.begin(), code.end()), compiled.file);
    EXPECT_EQ(message(), "[Read 3 lines]");

    // An older source is passed over: the code file runs.
    write_source("word-wrap = 44");
    age(SOURCE, -100);
    restart({"a.txt"});
    EXPECT_EQ(current_buffer()->word_wrap, 33);
    // A newer one is compiled again, and its code file replaces the old.
    age(SOURCE, 200);
    restart({"a.txt"});
    EXPECT_EQ(current_buffer()->word_wrap, 44);
    age(SOURCE, -400);
    restart({"a.txt"});
    EXPECT_EQ(current_buffer()->word_wrap, 44);
}

TEST_F(StartupTest, ACodeFileThatCannotBeWrittenLeavesTheSourceRunFromMemory) {
    write_source("word-wrap = 33");
    host.disk_full = true;
    restart({"a.txt"});
    EXPECT_EQ(current_buffer()->word_wrap, 33);
    EXPECT_FALSE(host.file_exists(CODE));
    EXPECT_EQ(message(),
              "Cannot write init.tnb (No space left on device): init.tarn ran from memory");
    EXPECT_EQ(text(), "alpha\nsecond\nthird");
}

TEST_F(StartupTest, ASourceWithErrorsIsNotRunAndItsErrorsAreShown) {
    // An older code file that would set word-wrap: it is not run in the source's place.
    write_source("word-wrap = 33");
    restart();
    write_source("word-wrap = 5\nmesage(\"hi\")\nmessage(1 +)\n");
    age(SOURCE, 100);
    restart({"+3", "a.txt"});
    EXPECT_EQ(buffers_seen(), "a.txt:3 [*TARN errors* a.txt]");
    EXPECT_EQ(current_buffer()->word_wrap, 0);
    EXPECT_EQ(text(), "alpha\nsecond\nthird");
    EXPECT_EQ(message(), "init.tarn has errors: KO started without it (see *TARN errors*)");
    const std::vector<std::string> lines = error_lines();
    ASSERT_EQ(lines.size(), 6u);
    const std::string where = host.path(SOURCE);
    EXPECT_TRUE(lines[0].starts_with(where + ":2:1: ")) << lines[0];
    EXPECT_EQ(lines[1], "    mesage(\"hi\")");
    EXPECT_EQ(lines[2], "    ^");
    EXPECT_TRUE(lines[3].starts_with(where + ":3:12: ")) << lines[3];
    EXPECT_EQ(lines[4], "    message(1 +)");
    // Both files in windows of their own.
    EXPECT_NE(windows.window_list->next, nullptr);
    bool errors_shown = false;
    for (WINDOW* w = windows.window_list; w; w = w->next)
        errors_shown |= std::string(w->buffer->name.text) == TARN_ERRORS_BUFFER;
    EXPECT_TRUE(errors_shown);
}

TEST_F(StartupTest, ASourceTooLargeOrUnreadableIsRefusedWithAMessage) {
    write_source(std::string((1 << 20) + 1, '-'));
    restart({"a.txt"});
    const std::string large = "too large to compile (more than 1 MB)";
    EXPECT_EQ(message(), "init.tarn " + large + ": KO started without it");
    EXPECT_EQ(error_lines(), std::vector<std::string>{host.path(SOURCE) + ": " + large});
    EXPECT_EQ(text(), "alpha\nsecond\nthird");

    write_source("word-wrap = 33");
    host.refuse_reading(SOURCE);
    restart({"a.txt"});
    EXPECT_TRUE(message().starts_with("init.tarn cannot be read: ")) << message();
    EXPECT_EQ(current_buffer()->word_wrap, 0);
    EXPECT_EQ(text(), "alpha\nsecond\nthird");
}

}  // namespace
}  // namespace ko
