// Code files and the program table: loading, reloading, the table limits, files rejected before
// anything of them is used, where init.tnb is found, the hooks and the ways programs are run.
#include "lang/program.h"

#include <filesystem>
#include <string>
#include <vector>

#include "base/message_line.h"
#include "base/result.h"
#include "commands/help.h"
#include "core/editor.h"
#include "core/key_table.h"
#include "core/key_text.h"
#include "core/prompt.h"
#include "support/tarn_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

using ProgramTest = TarnTest;

// A file whose programs return base plus their place in the file.
std::string programs_source(const std::vector<std::string>& names, int base = 0,
                            const std::string& startup = "RETURN") {
    // The start-up code goes first, so it has to end in a RETURN of its own; without one,
    // execution would run on into the code at label p0.
    std::string source = startup + "\n";
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string label = "p" + std::to_string(i);
        // With names {"zeta", "alpha"} and base 10, zeta gets label p0 and returns 10, and alpha
        // gets p1 and returns 11. The value a run returns therefore tells which file and which
        // entry it came from.
        source += ".program \"" + names[i] + "\" " + label + "\n" + label + ": NUMBER16 " +
                  std::to_string(base + static_cast<int>(i)) + "\nRETURN\n";
    }
    return source;
}

// The text is pasted between quotes as it stands, so it must not hold a quote itself. No RETURN is
// added: callers append one, or more code.
std::string show(const std::string& text) {
    return "OPEN_INTRINSIC_CALL MSG\nSTRING_CONST \"" + text + "\"\nPUSH\nCALL\n";
}

// The file gives the names out of order, so slots 0 to 2 show the sorting, while the results 0 for
// zeta and 1 for alpha show that sorting kept each name with its own code.
TEST_F(ProgramTest, LoadRegistersProgramsInNameOrder) {
    write_code("three", programs_source({"zeta", "alpha", "mid"}));
    ASSERT_EQ(load("three"), TRUE);
    EXPECT_STREQ(pgm_name(0), "alpha");
    EXPECT_STREQ(pgm_name(1), "mid");
    EXPECT_STREQ(pgm_name(2), "zeta");
    EXPECT_EQ(pgm_name(3), nullptr);
    EXPECT_EQ(run_named("zeta"), "0");
    EXPECT_EQ(run_named("alpha"), "1");
    EXPECT_EQ(pgm_lookup("none"), -1);
    // The name is as given or with any extension: each opens three.tnb.
    EXPECT_EQ(load("three.x"), TRUE);
    // One block exists before any file is loaded, and "three" and "three.x" share a second one, so
    // two loads still give 2.
    EXPECT_EQ(programs.block_count, 2);
}

TEST_F(ProgramTest, ReloadRenumbersDropsBindingsAndZeroesGlobals) {
    // The start-up code adds 1 to the global and stops at the first RETURN; count returns that
    // global. A reload that kept the old globals would make count return 2 or more.
    const std::string counter = R"(
        .globals 4
        .program "count" count
        .program "other" other
        LOAD_GLOBAL LONG 0
        PUSH
        NUMBER8 1
        ADD
        STORE_GLOBAL LONG 0
        RETURN
        count: LOAD_GLOBAL LONG 0
        RETURN
        other: RETURN
    )";
    write_code("counter", counter);
    ASSERT_EQ(load("counter"), TRUE);
    ASSERT_EQ(load("counter"), TRUE);
    EXPECT_EQ(run_named("count"), "1");
    const int count_before = pgm_lookup("count");
    // One binding goes into the global table and one into the buffer's own table, because a reload
    // has to clear the file's programs out of both.
    ASSERT_EQ(bind_key(&keys.global_keys, parse_key("C-T", true), "count"), TRUE);
    ASSERT_EQ(bind_key(&current_buffer()->local_keys, parse_key("C-Y", true), "other"), TRUE);

    ASSERT_EQ(load("counter"), TRUE);
    EXPECT_EQ(run_named("count"), "1");
    // The reloaded program gets a new number, so a number remembered from before the reload does
    // not lead to the new code.
    EXPECT_NE(pgm_lookup("count"), count_before);
    EXPECT_GT(pgm_lookup("count"), count_before) << "numbers go on from the last one given";
    EXPECT_EQ(find_binding(keys.global_keys, parse_key("C-T", true)), nullptr);
    EXPECT_EQ(find_binding(current_buffer()->local_keys, parse_key("C-Y", true)), nullptr);
    // C-F was not bound to a program of this file, so dropping the file's bindings must leave it
    // alone.
    EXPECT_NE(find_binding(keys.global_keys, parse_key("C-F", true)), nullptr);
    // Three loads of two programs still count 2: the old entries are given up, not added to.
    EXPECT_EQ(programs.pgm_count, 2);
}

TEST_F(ProgramTest, BlocksAreNamedByTheFilesBaseName) {
    std::filesystem::create_directories(host.path("a"));
    std::filesystem::create_directories(host.path("b"));
    write_code("a/foo", programs_source({"from-a"}));
    write_code("b/foo", programs_source({"from-b"}));
    write_code("FOO", programs_source({"from-upper"}));
    ASSERT_EQ(load("a/foo"), TRUE);
    ASSERT_EQ(load("b/foo.tnb"), TRUE);
    // Directory and extension do not count: a/foo and b/foo.tnb are both the block "foo", so the
    // second load replaces the first and takes from-a with it.
    EXPECT_EQ(programs.block_count, 2);
    EXPECT_EQ(pgm_lookup("from-a"), -1);
    ASSERT_EQ(load("FOO"), TRUE);
    // Case does count. FOO gets a block beside foo, and from-b stays registered.
    EXPECT_EQ(programs.block_count, 3);
    EXPECT_NE(pgm_lookup("from-b"), -1);
}

TEST_F(ProgramTest, TwoFilesDefiningOneName) {
    // The bases tell the two versions of "shared" apart: the one from file one returns 10, the one
    // from file two returns 20.
    write_code("one", programs_source({"shared", "only-one"}, 10));
    write_code("two", programs_source({"shared"}, 20));
    ASSERT_EQ(load("one"), TRUE);
    const int number = pgm_lookup("shared");
    ASSERT_EQ(bind_key(&keys.global_keys, parse_key("C-T", true), "shared"), TRUE);
    ASSERT_EQ(load("two"), TRUE);
    // The second definition takes over the existing number instead of getting a new one, which is
    // why the key bound earlier runs the new code without being bound again.
    EXPECT_EQ(pgm_lookup("shared"), number);
    int result = FALSE;
    ASSERT_TRUE(run_key(parse_key("C-T", true), FALSE, 1, &result));
    EXPECT_EQ(acc_text(), "20");
    // Reloading the first file frees only its own numbers, then takes the name back.
    ASSERT_EQ(load("one"), TRUE);
    EXPECT_EQ(pgm_lookup("shared"), number);
    EXPECT_EQ(run_named("shared"), "10");
    // A reload drops bindings to the numbers the file still owns. The number of "shared" had
    // passed to file two, so C-T survives here, unlike in the test of reloading above.
    EXPECT_NE(find_binding(keys.global_keys, parse_key("C-T", true)), nullptr);
}

TEST_F(ProgramTest, NineteenFilesAtMost) {
    for (int i = 1; i <= 19; ++i) {
        write_code("f" + std::to_string(i), programs_source({"p" + std::to_string(i)}));
        ASSERT_EQ(load("f" + std::to_string(i)), TRUE) << i;
    }
    write_code("f20", programs_source({"p20"}));
    run("C-L");
    EXPECT_EQ(load("f20"), FALSE);
    EXPECT_EQ(message(), "Can't add code block");
    // The 19 loaded files and the block that is there from the start fill the table at 20; the
    // refused file leaves neither a block nor a program behind.
    EXPECT_EQ(programs.block_count, 20);
    EXPECT_EQ(programs.pgm_count, 19);
    EXPECT_EQ(pgm_lookup("p20"), -1);
    // A reload takes the place of the file's own block, so it needs no free one even when the
    // table is full.
    EXPECT_EQ(load("f7"), TRUE) << "a loaded file can still be loaded again";
}

TEST_F(ProgramTest, OneHundredFiftyNamesAtMost) {
    std::vector<std::string> names;
    // Counting from 1000 gives n1000 to n1148, all of one width, so their order by name is also
    // their order by number.
    for (int i = 0; i < 149; ++i) names.push_back("n" + std::to_string(1000 + i));
    write_code("big", programs_source(names));
    ASSERT_EQ(load("big"), TRUE);
    // Only one slot is left after the 149 names. In name order a-fits takes it and z-over finds
    // none; base 7 makes a-fits return 7.
    write_code("more", programs_source({"a-fits", "z-over"}, 7, show("start-up ran") + "RETURN"));
    run("C-L");
    EXPECT_EQ(load("more"), FALSE);
    // Start-up code running after the failure would have put "start-up ran" in place of this
    // message.
    EXPECT_EQ(message(), "pgm table OD");
    EXPECT_EQ(programs.pgm_count, PROGRAM_SLOTS);
    // Unlike a full block table, a full program table does not undo the load: the names that
    // fitted stay and can be run.
    EXPECT_EQ(run_named("a-fits"), "7");
    EXPECT_EQ(pgm_lookup("z-over"), -1);
}

TEST_F(ProgramTest, AFileWithoutProgramsRunsItsStartupCode) {
    write_code("plain", show("hello") + "RETURN");
    EXPECT_EQ(load("plain"), TRUE);
    EXPECT_EQ(message(), "hello");
    EXPECT_EQ(programs.pgm_count, 0);
}

TEST_F(ProgramTest, MissingFiles) {
    EXPECT_EQ(load("nothing"), FALSE);
    EXPECT_EQ(message(), "Can't open code file");
    // The same failed load given a C-U argument reports nothing, so the message line stays empty.
    run("C-L C-U M-X load RET nothing RET");
    EXPECT_EQ(message(), "");
    // The qualified name passes the load command itself, which reads its reply from the keys, and
    // not the test helper of the same name that takes a file name.
    EXPECT_EQ(call(ko::load, "RET"), FALSE) << "an empty reply";
}

TEST_F(ProgramTest, LoadingWithoutMemoryChangesNothing) {
    write_code("lib", programs_source({"lib"}, 0, show("loaded") + "RETURN"));
    // Each round lets one more allocation succeed before they start to fail, so the failure moves
    // through the load one allocation at a time until a round gets through.
    for (long limit = 0;; ++limit) {
        restart();
        host.fail_allocations_after(limit);
        const int result = load("lib");
        // Failing is switched off before anything is checked, since the checks and their messages
        // allocate too.
        host.fail_allocations_after(-1);
        if (result == TRUE) {
            EXPECT_EQ(run_named("lib"), "0");
            break;
        }
        EXPECT_TRUE(message() == "Can't malloc code" || message() == "Can't add code block")
            << limit << ": " << message();
        // A failed load must leave the counts of a fresh start: the one block that is there from
        // the beginning and no programs.
        EXPECT_EQ(programs.block_count, 1) << limit;
        EXPECT_EQ(programs.pgm_count, 0) << limit;
        // This bound ends the loop if no limit is ever enough; at limit 10 the load has to
        // succeed.
        ASSERT_LT(limit, 10);
    }
}

TEST_F(ProgramTest, TheKoPrefixIsPutBeforeTheName) {
    std::filesystem::create_directories(host.path("lib"));
    write_code("lib/util", programs_source({"util"}));
    host.set_env("KO", host.path("lib"));
    // KO is joined to the name as plain text: a value ending in "lib" gives "libutil", and with
    // the slash it gives "lib/util".
    EXPECT_EQ(load("util", false), FALSE) << "no separator is added";
    host.set_env("KO", host.path("lib") + "/");
    EXPECT_EQ(load("util"), TRUE);
    EXPECT_NE(pgm_lookup("util"), -1);
}

TEST_F(ProgramTest, MalformedFilesAreRejectedWhole) {
    const char* sources[] = {
        ".raw\n.byte 0 0 5",                                     // short header
        ".code_size 20\nRETURN",                                 // image shorter than said
        ".entry 9\nRETURN",                                      // start-up outside the image
        ".names_offset 0x200\n.program \"p\" 0\nRETURN",         // names outside
        ".program \"p\" 50\nRETURN",                             // a program outside
        ".pgm_total 3\n.program \"p\" 0\nRETURN",                // offsets table cut short
        ".raw\n.word 0 3 1 1 0\n.byte 0x0C 0x41 0x42\n.word 0",  // a name running off the end
        ".raw\n.word 0 0 0 0 0",                                 // no code at all
    };
    for (const char* source : sources) {
        // Each source starts from a fresh editor, so the counts below cannot be carried over from
        // the case before.
        restart();
        write_code("bad", source);
        EXPECT_EQ(load("bad"), FALSE) << source;
        EXPECT_EQ(message(), "Bad code file") << source;
        EXPECT_EQ(programs.block_count, 1) << source;
        EXPECT_EQ(programs.pgm_count, 0) << source;
        expect_idle();
    }
}

TEST_F(ProgramTest, InitFileIsFoundThroughKoOrTheConfigurationDirectory) {
    host.write_file("notes.txt", "command-line file\n");
    // The first redisplay clears the screen: the start-up code leaves a setting instead.
    const std::string init = "OPEN_NAME_CALL \"word-wrap\"\nNUMBER8 33\nPUSH\nCALL\nRETURN";
    std::filesystem::create_directories(host.path("prefix"));
    std::filesystem::create_directories(host.path("config/ko"));
    std::filesystem::create_directories(host.path("home/.config/ko"));
    write_code("init", init);  // in the current directory: never run at start-up
    // The same code stands in every place, so the setting shows whether an init file ran, not
    // which one.
    write_code("prefix/init", init);
    write_code("config/ko/init", init);
    write_code("home/.config/ko/init", init);

    // Values are made absolute in the test's directory, but those that begin with "./", which
    // are given as they stand: relative to the current directory, where all the files are.
    const struct {
        // A null pointer leaves the variable unset, which differs from setting it to an empty
        // string.
        const char* ko;
        const char* config;
        const char* home;
        // A KO that is set decides alone: "missing/" finds nothing although config and home both
        // hold a file. An empty or relative XDG_CONFIG_HOME is passed over instead, and .config
        // under HOME is tried.
        bool found;
    } cases[] = {
        {"prefix/", "config", "home", true},      {"missing/", "config", "home", false},
        {nullptr, "config", "home", true},        {nullptr, "", "home", true},
        {nullptr, nullptr, "nowhere", false},     {nullptr, nullptr, nullptr, false},
        {"./prefix/", nullptr, "nowhere", false}, {nullptr, "./config", "nowhere", false},
        {nullptr, "./config", "home", true},      {nullptr, nullptr, "./home", false},
    };
    for (const auto& c : cases) {
        for (auto [name, value] : {std::pair{"KO", c.ko}, std::pair{"XDG_CONFIG_HOME", c.config},
                                   std::pair{"HOME", c.home}}) {
            if (!value) {
                // The value of the case before would otherwise still be set.
                host.unset_env(name);
            } else if (!*value || std::string(value).rfind("./", 0) == 0) {
                // An empty value must stay empty; host.path would turn it into a path.
                host.set_env(name, value);
            } else {
                host.set_env(name, host.path(value));
            }
        }
        // The restart comes after the variables are set because the init file is looked for at
        // start-up.
        restart({"notes.txt"});
        const std::string where = std::string(c.ko ? c.ko : "-") + " " +
                                  (c.config ? c.config : "-") + " " + (c.home ? c.home : "-");
        // The code never reads the command line: KO visits its file either way.
        EXPECT_EQ(current_buffer()->word_wrap, c.found ? 33 : 0) << where;
        EXPECT_EQ(text(), "command-line file") << where;
    }
}

// The screen is painted before the start-up code runs, so what it shows is still there when the
// user first sees the editor.
TEST_F(ProgramTest, StartUpCodeMessageStaysShown) {
    std::filesystem::create_directories(host.path("config/ko"));
    write_code("config/ko/init", R"(
    OPEN_INTRINSIC_CALL MSG
    STRING_CONST "welcome"
    PUSH_VALUE
    CALL
    RETURN)");
    // A KO that is set would be used instead of the configuration directory.
    host.unset_env("KO");
    host.set_env("XDG_CONFIG_HOME", host.path("config"));
    restart();
    EXPECT_EQ(message(), "welcome");
    run("x");
    EXPECT_EQ(message(), "");
    EXPECT_EQ(text(), "x");
}

TEST_F(ProgramTest, KeyPressedHookSeesEachKey) {
    write_code("hook", R"(
        .program "key-pressed-hook" hook
        RETURN
        hook: OPEN_INTRINSIC_CALL MSG
        NUMBER8 0
        ARG
        PUSH
        CALL
        RETURN
    )");
    ASSERT_EQ(load("hook"), TRUE);
    EXPECT_NE(editor.key_pressed_hook, -1);
    run("a");
    // The hook gets the key as argument 0 and shows it as a number: 97 is the character code of
    // "a". The key is still inserted afterwards.
    EXPECT_EQ(message(), "97");
    EXPECT_EQ(text(), "a");
    // A hook that aborts is switched off at its first abort and typing goes on; loading another
    // file leaves it off, loading its own file again switches it on.
    write_code("hook", ".program \"key-pressed-hook\" hook\nRETURN\nhook: POP");
    ASSERT_EQ(load("hook"), TRUE);
    run("b");
    EXPECT_EQ(message(), "key-pressed-hook is off until reloaded: Stack underflow");
    EXPECT_EQ(editor.key_pressed_hook, -1);
    run("c");
    // The b is in the text although its hook aborted, and c was typed with the hook off.
    EXPECT_EQ(text(), "abc");
    expect_idle();
    write_code("other", "RETURN");
    ASSERT_EQ(load("other"), TRUE);
    EXPECT_EQ(editor.key_pressed_hook, -1);
    ASSERT_EQ(load("hook"), TRUE);
    EXPECT_NE(editor.key_pressed_hook, -1);
    // Loading the file again without the hook removes it.
    write_code("hook", "RETURN");
    ASSERT_EQ(load("hook"), TRUE);
    EXPECT_EQ(editor.key_pressed_hook, -1);
}

TEST_F(ProgramTest, BufferCreatedHookWorksOnTheNewBuffer) {
    write_code("hook", R"(
        .program "buffer-created-hook" hook
        RETURN
        hook: OPEN_NAME_CALL "tab-stops"
        NUMBER8 4
        PUSH
        CALL
        RETURN
    )");
    ASSERT_EQ(load("hook"), TRUE);
    run("C-X B other RET");
    // The hook's command names no buffer, so the 4 landing on "other" while *scratch* keeps 0
    // shows that the hook runs with the new buffer current.
    EXPECT_EQ(buffer_find("other", false, 0)->tab_stops, 4);
    EXPECT_EQ(buffer_find("*scratch*", false, 0)->tab_stops, 0);
    // Whatever was made current for the hook, the current buffer and the window's buffer must
    // agree again once the command is done.
    EXPECT_EQ(current_buffer(), current_window()->buffer);
    // One that aborts is switched off; the buffer is made all the same.
    write_code("hook", ".program \"buffer-created-hook\" hook\nRETURN\nhook: POP");
    ASSERT_EQ(load("hook"), TRUE);
    run("C-X B third RET");
    EXPECT_NE(buffer_find("third", false, 0), nullptr);
    EXPECT_EQ(message(), "buffer-created-hook is off until reloaded: Stack underflow");
    EXPECT_EQ(editor.buffer_created_hook, -1);
}

TEST_F(ProgramTest, KeysAndKoCommandRunPrograms) {
    // "another" comes first by name but takes the second slot, which bindings hold.
    write_code("init", R"(
        .program "greet" greet
        .program "another" greet
        OPEN_BUILTIN_CALL "bind-to-key"
        STRING_CONST "greet"
        PUSH
        STRING_CONST "C-T"
        PUSH
        CALL
        OPEN_BUILTIN_CALL "describe-key"
        STRING_CONST "C-XC-F"
        PUSH
        CALL
        RETURN
        greet: OPEN_INTRINSIC_CALL MSG
        STRING_CONST "hello "
        PUSH
        CALL
        RETURN
    )");
    // The start-up code binds C-T to greet by name, which works because a file's programs are
    // registered before its start-up code runs.
    ASSERT_EQ(load("init"), TRUE) << message();
    EXPECT_EQ(message(), "C-X C-F runs visit-file: Visit a file in another window.")
        << "a program names the key describe-key asks for";
    run("C-X ? C-T");
    EXPECT_EQ(message(), "C-T runs the program greet");
    run("C-T");
    // The program shows "hello " with a space at its end, which message() does not give back.
    EXPECT_EQ(message(), "hello");
    run("M-X greet RET");
    EXPECT_EQ(message(), "hello");
    // Run without C-U, a program sees the argument flag off; C-U 3 below hands it the count 3.
    EXPECT_EQ(programs.pgm_arg_flag, FALSE);
    run("C-U 3 C-T");
    EXPECT_EQ(programs.pgm_arg_count, 3);

    // The help and completion lists name the program and its key.
    run("M-X describe-bindings RET");
    const BUFFER* help = buffer_find("*Help*", false, 0);
    ASSERT_NE(help, nullptr);
    const LINE* line = help->header->next->next->next;
    // The text is taken with its length, as a line's bytes are counted by used. The name is padded
    // to the key column, and the 5 is the length of "greet".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line->text), line->used),
              "greet" + std::string(DESCRIBE_KEY_COLUMN - 5, ' ') + "C-T");
    // The array holds the typed beginning on entry and the completed name on return. "another"
    // does not start with "gr", so greet is the one match.
    char area[80] = "gr";
    complete_name(area, sizeof area, COMPLETE_PROGRAMS);
    EXPECT_STREQ(area, "greet");
}

TEST_F(ProgramTest, RecursionThroughCommandsIsBounded) {
    // Each level goes through the KO-command command rather than a direct call, so the nesting
    // limit has to count runs started by commands as well.
    write_code("deep", R"(
        .program "again" again
        RETURN
        again: OPEN_BUILTIN_CALL "switch-to-buffer"
        STRING_CONST "b"
        PUSH
        CALL
        OPEN_BUILTIN_CALL "KO-command"
        STRING_CONST "again"
        PUSH
        CALL
        RETURN
    )");
    ASSERT_EQ(load("deep"), TRUE);
    EXPECT_EQ(run_named("again"), "aborted");
    EXPECT_EQ(message(), "PGM ABORT: Programs nested too deeply");
    expect_idle();
    // After the abort has unwound all the levels, ordinary keys must reach a buffer again.
    run("o k");
    EXPECT_EQ(text(), "ok");
}

TEST_F(ProgramTest, AProgramReloadingItsOwnFileRunsOn) {
    write_code("self", R"(
        .program "reload-me" p
        RETURN
        p: OPEN_BUILTIN_CALL "load"
        STRING_CONST "self"
        PUSH
        CALL
        OPEN_INTRINSIC_CALL MSG
        STRING_CONST "still here"
        PUSH
        CALL
        RETURN
    )");
    ASSERT_EQ(load("self"), TRUE);
    // The load replaces the image that is being executed, so the old one has to stay in memory
    // until this run returns; otherwise the message after the load could not be shown.
    EXPECT_EQ(run_named("reload-me"), "still here");
    int images = 0;
    // Segments that hold code are counted; a replaced image that was kept would make it 2.
    for (const Segment& s : memory.segments) images += s.code_size > 0;
    EXPECT_EQ(images, 1) << "the replaced image is released once its run has left it";
    EXPECT_EQ(run_named("reload-me"), "still here");
}

TEST_F(ProgramTest, StartupCodeOfALoadedFileRunsInsideTheLoadingProgram) {
    // Both files use offset 0 of their globals, inner for 9 and outer for 5. If inner's start-up
    // code ran on outer's globals, outer would read back 9.
    write_code("inner", ".globals 4\nNUMBER8 9\nSTORE_GLOBAL LONG 0\n" + show("inner") + "RETURN");
    write_code("outer", R"(
        .globals 4
        NUMBER8 5
        STORE_GLOBAL LONG 0
        OPEN_BUILTIN_CALL "load"
        STRING_CONST "inner"
        PUSH
        CALL
        LOAD_GLOBAL LONG 0
        STORE_GLOBAL LONG 0
        RETURN
    )");
    ASSERT_EQ(load("outer"), TRUE);
    EXPECT_EQ(message(), "inner");
    EXPECT_EQ(acc_text(), "5") << "the loading program keeps its own globals";
    // The three are the block present from the start, outer, and inner, which was loaded while
    // outer's start-up code was still running.
    EXPECT_EQ(programs.block_count, 3);
}

}  // namespace
}  // namespace ko
