// The builtins through assembled snippets: the dispatch over ids, the argument checks of every
// builtin, and the builtins of the invocation, the environment, keys, the message line and the
// terminal.
#include "lang/builtins.h"

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/key_table.h"
#include "core/key_text.h"
#include "display/redisplay.h"
#include "lang/builtin_names.h"
#include "lang/program.h"
#include "support/tarn_test.h"
#include "text/buffer.h"
#include "text/line.h"
#include "text/register.h"

namespace ko {
namespace {

using BuiltinTest = TarnTest;

TEST_F(BuiltinTest, EightBytesInsertFortyTwo) {
    // The header (entry 0, 8 bytes of code, no programs, no globals), then the code.
    const uint8_t file[] = {0, 0,    8,    0,    8,    0,    0,    0,    0,
                            0, 0x1E, 0x0C, 0x02, 0x2C, 0x2A, 0x11, 0x09, 0x0C};
    host.write_file("snippet.tnb", std::string(reinterpret_cast<const char*>(file), sizeof file));
    ASSERT_EQ(load("snippet"), TRUE) << message();
    EXPECT_EQ(text(), "42");
    EXPECT_EQ(vm.acc.type, TAG_VOID);
}

TEST_F(BuiltinTest, EveryIdIsABuiltinOfTheTableOrInvalid) {
    std::vector<bool> named(BUILTIN_LAST_ID + 2, false);
    for (const BuiltinName& b : builtin_names) named[b.id] = true;
    for (int id = 500; id <= BUILTIN_LAST_ID + 1; ++id) {
        if (named[id]) continue;
        EXPECT_EQ(call_builtin(std::to_string(id)), "aborted: PGM ABORT: invalid TARN token") << id;
        expect_idle();
    }
    EXPECT_EQ(call_builtin("65535"), "aborted: PGM ABORT: invalid TARN token");
    // By id and by name the same function answers.
    fill({"abc"});
    EXPECT_EQ(call_builtin("505"), "FALSE");
    EXPECT_EQ(outcome("OPEN_NAME_CALL \"buffer-name\"\nNUMBER8 0\nPUSH\nCALL\n"), "\"*scratch*\"");
}

// Each builtin's arguments: the types it requires, in order, with a value of each that passes;
// and an optional argument's type. Every shorter call and every other type in each place is a
// bad argument.
struct Signature {
    const char* name;
    std::vector<std::string> required;
    const char* optional;  // a passing value, or null
};

const Signature signatures[] = {
    {"sysvar", {"\"beeper\""}, "1"},
    {"argv", {"0"}, nullptr},
    {"arg-prefix", {}, "1"},
    {"getenv", {"\"HOME\""}, nullptr},
    {"exe-key", {"1"}, nullptr},
    {"key-bound-to", {"\"a\""}, nullptr},
    {"prefix-key", {"0"}, "\"C-Z\""},
    {"complete", {"\"p\"", "1"}, nullptr},
    {"move-cursor", {"1", "1"}, nullptr},
    {"to-col", {"1"}, nullptr},
    {"current-column", {}, "1"},
    {"forward-line", {"1"}, nullptr},
    {"region-stats", {"BLOB"}, nullptr},
    {"modify-syntax-entry", {"\"w-\""}, nullptr},
    {"RE-string", {"\"a\"", "\"a\""}, nullptr},
    {"get-matched", {"\"&\""}, nullptr},
    {"buffer-name", {"0"}, nullptr},
    {"file-name", {"0"}, "\"f\""},
    {"buffer-modified", {"0"}, "TRUE"},
    {"buffer-flags", {"0"}, "0"},
    {"buffer-var", {"0"}, "0"},
    {"buffer-stats", {"0", "BLOB"}, nullptr},
    {"clear-buffer", {"0"}, nullptr},
    {"window-height", {"0"}, nullptr},
    {"window-ledge", {"0"}, "0"},
    {"delete-window", {"0"}, nullptr},
    {"append-to-register", {"0"}, "\"t\""},
    {"clear-register", {"0"}, nullptr},
    {"insert-register", {"0"}, nullptr},
    {"register-stats", {"0", "BLOB"}, nullptr},
    {"copy-rectangle", {"0"}, nullptr},
    {"erase-rectangle", {"TRUE"}, nullptr},
    {"find-text", {"\"a\"", "\"a\""}, "0"},
    {"upper-case", {"\"a\""}, nullptr},
    {"lower-case", {"\"a\""}, nullptr},
};

const char* const values_of_each_type[] = {"7", "\"x\"", "TRUE", "VOID", "BLOB"};

char tag_of(const std::string& value) {
    if (value.starts_with('"')) return 'S';
    if (value == "TRUE" || value == "FALSE") return 'B';
    if (value == "VOID") return 'V';
    if (value.starts_with("BLOB")) return 'L';
    return 'N';
}

TEST_F(BuiltinTest, MissingAndMistypedArgumentsAreBadArgs) {
    for (const Signature& s : signatures) {
        const std::string bad = std::string("aborted: PGM ABORT: ") + s.name + ": Bad arg";
        std::vector<std::string> args = s.required;
        if (s.optional) args.push_back(s.optional);
        for (size_t at = 0; at < args.size(); ++at) {
            if (at < s.required.size()) {
                const std::vector<std::string> shorter(args.begin(), args.begin() + at);
                EXPECT_EQ(call_builtin(s.name, shorter), bad) << s.name << " with " << at;
            }
            for (const char* value : values_of_each_type) {
                if (tag_of(value) == tag_of(args[at])) continue;
                std::vector<std::string> wrong(args.begin(), args.begin() + at + 1);
                wrong[at] = value;
                EXPECT_EQ(call_builtin(s.name, wrong), bad) << s.name << " with " << value;
            }
        }
        expect_idle();
    }
    for (const char* value : {"TRUE", "VOID", "BLOB"})
        EXPECT_EQ(call_builtin("attached-buffer", {value}),
                  "aborted: PGM ABORT: attached-buffer: Bad arg");
    EXPECT_EQ(call_builtin("attached-buffer"), "aborted: PGM ABORT: attached-buffer: Bad arg");
}

TEST_F(BuiltinTest, NumbersOutsideTheirRangeAreBadArgs) {
    const struct {
        const char* name;
        int high;  // the first number past the range, which starts at 0
    } ranges[] = {
        {"argv", 1},
        {"prefix-key", 4},
        {"buffer-var", 10},
        {"clear-register", 5},
        {"insert-register", 5},
        {"copy-rectangle", 5},
        {"append-to-register", 5},
    };
    for (const auto& r : ranges) {
        const std::string bad = std::string("aborted: PGM ABORT: ") + r.name + ": Bad arg";
        // Only the low 16 bits count: 65536 + high is high.
        for (int n : {-1, r.high, -32768, 65536 + r.high, 0x7FFFFFFF})
            EXPECT_EQ(call_builtin(r.name, {std::to_string(n)}), bad) << r.name << " " << n;
    }
    EXPECT_EQ(call_builtin("register-stats", {"5", "BLOB"}),
              "aborted: PGM ABORT: register-stats: Bad arg");
    EXPECT_EQ(call_builtin("register-stats", {"-1", "BLOB"}),
              "aborted: PGM ABORT: register-stats: Bad arg");
    EXPECT_EQ(call_builtin("buffer-var", {"65545"}), "0");  // slot 9
}

TEST_F(BuiltinTest, RecordsNeedTheirWholeSizeBehindTheBlob) {
    fill({"ab"});
    current_buffer()->marks[0] = {line_at(0), 1};
    for (const CallCase& c : std::vector<CallCase>{
             {"buffer-stats", {"0", "BLOB1"}, ""},
             {"region-stats", {"BLOB1"}, ""},
             {"register-stats", {"0", "BLOB1"}, ""},
         }) {
        EXPECT_EQ(call_builtin(c.name, c.args).rfind("aborted: PGM ABORT: ", 0), 0u) << c.name;
        expect_idle();
    }
    // The last bytes of a larger area are enough.
    EXPECT_EQ(outcome("OPEN_BUILTIN_CALL \"register-stats\"\nNUMBER8 0\nPUSH\nGLOBAL_ADDRESS " +
                      std::to_string(SNIPPET_GLOBALS - 9) + "\nPUSH\nCALL\n"),
              "VOID");
}

TEST_F(BuiltinTest, InvocationAndEnvironment) {
    restart({"notes.txt", "-x"});
    host.set_env("KO_TEST", "value");
    host.unset_env("KO_UNSET");
    host.set_env("KO_LONG", std::string(400, 'v'));
    expect_calls({
        {"argc", {}, "3"},
        {"argv", {"0"}, "\"ko\""},
        {"argv", {"2"}, "\"-x\""},
        {"argv", {"65537"}, "\"notes.txt\""},
        {"argv", {"3"}, "aborted: PGM ABORT: argv: Bad arg"},
        {"arg-flag", {}, "FALSE"},
        {"arg-prefix", {}, "1"},
        {"sysvar", {"\"beeper\""}, "100"},
        {"sysvar", {"\"beeper\"", "0"}, "0"},
        {"sysvar", {"\"tab-stops\"", "65540"}, "4"},
        {"sysvar", {"\"beeper\"", "TRUE"}, "aborted: PGM ABORT: sysvar: Bad arg"},
        {"sysvar", {"\"no-such\""}, "aborted: PGM ABORT: That ain't no sysvar"},
        {"getenv", {"\"KO_TEST\""}, "\"value\""},
        {"getenv", {"\"KO_UNSET\""}, "\"\""},
        {"getenv", {"\"KO_LONG\""}, "\"" + std::string(299, 'v') + "\""},
        {"current-directory", {}, "\"" + host.directory() + "\""},
        {"pgm-abort", {"\"stopped at \"", "7"}, "aborted: PGM ABORT: stopped at 7"},
    });
    // A word of the command line is the word itself: later texts made in the text buffer leave
    // it alone.
    EXPECT_EQ(outcome("OPEN_INTRINSIC_CALL CONCAT\n" + call_lines("argv", {"1"}) +
                      "PUSH\nOPEN_INTRINSIC_CALL CONCAT\nSTRING_CONST \"+\"\nPUSH\nCALL\nPUSH\n"
                      "CALL\n"),
              "\"notes.txt+\"");
    // A prefix argument set by the program is its own and the next command's, not the one after.
    fill({"0", "1", "2", "3", "4", "5"});
    EXPECT_EQ(outcome(call_lines("arg-prefix", {"3"}) + call_lines("arg-flag", {})), "TRUE");
    EXPECT_EQ(outcome(call_lines("arg-prefix", {"2"}) + "OPEN_BUILTIN_CALL \"next-line\"\nCALL\n" +
                      "OPEN_BUILTIN_CALL \"next-line\"\nCALL\n" + call_lines("arg-prefix", {})),
              "2");
    EXPECT_EQ(dot().first, 3);
}

// The output of a shell command, its last line ends off, without input and without its error
// output; the kill buffer, the text and the screen stay the editor's, no file is left behind.
TEST_F(BuiltinTest, ShellOutputIsACommandsText) {
    host.set_env("TMP", host.directory() + "/");
    fill({"text"});
    ASSERT_EQ(call_builtin("append-to-register", {"0", "\"kept\""}), "VOID");
    expect_calls({
        {"shell-output", {"\"echo hi\""}, "\"hi\""},
        {"shell-output", {"\"echo \"", "42"}, "\"42\""},
        {"shell-output", {R"("printf 'a\\nb\\n\\r\\n\\n'")"}, "\"a\nb\""},
        {"shell-output", {R"("echo out; echo err >&2; exit 3")"}, "\"out\""},
        {"shell-output", {"\"cat\""}, "\"\""},
        {"shell-output", {"\"printf '%0400d' 0\""}, "\"" + std::string(299, '0') + "\""},
    });
    const REGISTER& kill = register_at(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kill.data), kill.used), "kept");
    EXPECT_EQ(text(), "text");
    EXPECT_TRUE(host.raw_mode());
    EXPECT_TRUE(host.editor_screen());
    EXPECT_EQ(host.children_on_editor_screen(), 0);
    for (const auto& entry : std::filesystem::directory_iterator(host.directory()))
        EXPECT_EQ(entry.path().filename().string().find("KOout."), std::string::npos);
    host.sandboxed = true;
    EXPECT_EQ(call_builtin("shell-output", {"\"echo hi\""}), "aborted: Shell command failed");
}

// The command-line words are copied when a program first asks for one: each allocation that can
// fail on the way ends the run with a message, and the next try succeeds.
TEST_F(BuiltinTest, ArgvUnderEachFailedAllocation) {
    restart({"notes.txt"});
    bool saw_words_fail = false;
    std::string result;
    for (long limit = 0; limit < 20; ++limit) {
        host.fail_allocations_after(limit);
        result = call_builtin("argv", {"1"});
        host.fail_allocations_after(-1);
        expect_idle();
        if (result == "\"notes.txt\"") break;
        saw_words_fail |= result == "aborted: Cannot allocate 13 bytes";
    }
    EXPECT_EQ(result, "\"notes.txt\"");
    EXPECT_TRUE(saw_words_fail);
}

// The key-pressed builtin seen from a program bound to a key: it inserts the key's code.
class KeyBuiltinTest : public BuiltinTest {
protected:
    static constexpr KEYCODE SHOW_KEY = 0x0861;  // F-a: bound to nothing else
    static constexpr KEYCODE READ_KEY = 0x0154;  // C-T: inserts the code of the key read next

    void SetUp() override {
        BuiltinTest::SetUp();
        write_code("keys",
                   ".program \"show-key\" show\n.program \"read-key\" read\nRETURN\n"
                   "show: OPEN_BUILTIN_CALL \"insert-text\"\n" +
                       call_lines("key-pressed", {}) +
                       "PUSH_VALUE\nCALL\nRETURN\n"
                       "read: OPEN_BUILTIN_CALL \"insert-text\"\n" +
                       call_lines("get-key", {}) + "PUSH_VALUE\nCALL\nRETURN");
        ASSERT_EQ(load("keys"), TRUE) << message();
        ASSERT_EQ(bind_key(&keys.global_keys, SHOW_KEY, "show-key"), TRUE);
        ASSERT_EQ(bind_key(&keys.global_keys, READ_KEY, "read-key"), TRUE);
    }
};

TEST_F(KeyBuiltinTest, KeysFromTheUser) {
    host.keys("ESC x");
    EXPECT_EQ(call_builtin("get-key"), "600");  // M-X: the prefix folded in
    host.keys("C-X C-F");
    EXPECT_EQ(call_builtin("get-key"), std::to_string(0x0546));
    host.keys("a");
    EXPECT_EQ(call_builtin("getchar"), "\"a\"");
    host.keys("RET");
    EXPECT_EQ(call_builtin("getchar"), "\"\r\"");  // raw: no C- code
    host.keys("Home");
    EXPECT_EQ(call_builtin("getchar"), "\"A\"");  // the low byte of F-A
    host.keys("NUL");
    EXPECT_EQ(call_builtin("getchar"), "\"\"");
    // Keys read by a program are recorded into a macro and played back from it.
    run("C-X ( C-T q C-X ) C-X e");
    EXPECT_EQ(text(), "113113");
    host.report_waiting = true;
    host.keys("a");
    EXPECT_EQ(call_builtin("key-waiting"), "TRUE");
    host.clear_keys();
    EXPECT_EQ(call_builtin("key-waiting"), "FALSE");
}

TEST_F(KeyBuiltinTest, ExeKeyRunsAKeyAsTyped) {
    EXPECT_EQ(call_builtin("exe-key", {"120"}), "TRUE");
    EXPECT_EQ(text(), "x");
    // The prefix argument the program set goes to the key, and only to it.
    EXPECT_EQ(outcome(call_lines("arg-prefix", {"3"}) + call_lines("exe-key", {"121"}) +
                      call_lines("exe-key", {"122"})),
              "TRUE");
    EXPECT_EQ(text(), "xyyyz");
    EXPECT_EQ(call_builtin("exe-key", {std::to_string(SHOW_KEY)}), "TRUE");
    EXPECT_EQ(text(), "xyyyz" + std::to_string(SHOW_KEY));
    // Its prompts go to the user, whatever arguments the call has left.
    host.keys("other RET");
    EXPECT_EQ(call_builtin("exe-key", {std::to_string(0x0442), "\"unused\""}), "TRUE");
    EXPECT_STREQ(current_buffer()->name.text, "other");
    EXPECT_EQ(call_builtin("exe-key", {std::to_string(0x0860)}), "FALSE");  // unbound
    EXPECT_EQ(call_builtin("exe-key", {std::to_string(0x0147)}), "aborted: [Abort]");
    expect_idle();
}

TEST_F(KeyBuiltinTest, BindingsAndPrefixKeys) {
    expect_calls({
        {"key-bound-to", {"\"\""}, "\"newline\""},
        {"key-bound-to", {"\"C-F\""}, "\"next-character\""},
        {"key-bound-to", {"\"M-x\""}, "\"KO-command\""},
        {"key-bound-to", {"\"F-a\""}, "\"show-key\""},
        {"key-bound-to", {"\"C-Z\""}, "\"\""},
        {"prefix-key", {"0"}, "\"C-[\""},
        {"prefix-key", {"1"}, "\"C-X\""},
        {"prefix-key", {"2", "\"C-Z\""}, "\"C-Z\""},
    });
    EXPECT_EQ(prefixes.prefix_keys[2].key, 0x015A);
    host.keys("C-Z a");
    EXPECT_EQ(call_builtin("get-key"), std::to_string(KEY_PREFIX2 | 'A'));
    // A buffer's own binding comes first.
    ASSERT_EQ(bind_key(&current_buffer()->local_keys, 0x0146, "show-key"), TRUE);
    EXPECT_EQ(call_builtin("key-bound-to", {"\"C-F\""}), "\"show-key\"");
}

TEST_F(BuiltinTest, YesnoAsksTheUser) {
    const struct {
        const char* keys;
        const char* outcome;
    } answers[] = {
        {"y RET", "TRUE"},
        {"N RET", "FALSE"},
        {"maybe RET Yes RET", "TRUE"},
        {"C-G", "aborted: [Abort]"},
    };
    for (const auto& a : answers) {
        host.keys(a.keys);
        EXPECT_EQ(call_builtin("yesno", {"\"Save \"", "2", "\" files\""}), a.outcome) << a.keys;
        EXPECT_FALSE(host.keys_left()) << a.keys;
    }
    host.keys("y RET");
    call_builtin("yesno", {"\"Save \"", "2", "\" files\""});
    EXPECT_EQ(message().rfind("Save 2 files [y/n]? y", 0), 0u) << message();
    // The caller's own arguments still answer its next question.
    host.keys("y RET");
    EXPECT_EQ(outcome("OPEN_CODE_CALL f\nSTRING_CONST \"kept\"\nPUSH\nCALL\nRETURN\nf: " +
                      call_lines("yesno", {"\"Q\""}) + "STRING_CONST \"?\"\nASK\n"),
              "\"kept\"");
}

TEST_F(BuiltinTest, CompleteAsksWithCompletion) {
    host.keys("*sc SPC RET");
    EXPECT_EQ(call_builtin("complete", {"\"Buffer: \"", "8"}), "\"*scratch*\"");
    host.keys("insert-t SPC RET");
    EXPECT_EQ(call_builtin("complete", {"\"Name: \"", "4"}), "\"insert-text\"");
    host.keys("C-G");
    EXPECT_EQ(call_builtin("complete", {"\"Name: \"", "4"}), "aborted: [Abort]");
}

TEST_F(BuiltinTest, TerminalOutput) {
    host.clear_console_log();
    EXPECT_EQ(call_builtin("puts", {"\"ab\"", "12"}), "\"ab12\"");
    EXPECT_NE(host.console_log().find("ab12"), std::string::npos);
    host.clear_console_log();
    EXPECT_EQ(call_builtin("move-cursor", {"3", "7"}), "VOID");
    EXPECT_NE(host.console_log().find("\x1b[4;8H"), std::string::npos);
    // Places off the screen are kept on it.
    host.clear_console_log();
    EXPECT_EQ(call_builtin("move-cursor", {"-5", "500"}), "VOID");
    EXPECT_NE(host.console_log().find("\x1b[1;80H"), std::string::npos);
    EXPECT_EQ(call_builtin("move-cursor", {"65536", "-1"}), "VOID");
    // Redisplay now, not only when the command loop next waits.
    insert_text(reinterpret_cast<const uint8_t*>("shown"), 5);
    EXPECT_EQ(row(0).rfind("shown", 0), std::string::npos);
    EXPECT_EQ(call_builtin("update"), "VOID");
    EXPECT_EQ(row(0).rfind("shown", 0), 0u);
}

}  // namespace
}  // namespace ko
