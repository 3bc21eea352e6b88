/*
 * Checks the way from a typed key to a command: get_key folds the host's keys into one KEYCODE,
 * lookup_key finds its binding, and the binding's index selects an entry of command_table. It also
 * checks the conversions between key codes and key text, and how key tables are filled, grown and
 * cut down. Bindings are made both with bind_key and through the editor's own prompts, so the
 * replies to those prompts are covered as well.
 */
#include <cstring>

#include "base/result.h"
#include "commands/kill.h"
#include "core/command_table.h"
#include "core/default_bindings.h"
#include "core/editor.h"
#include "core/key_table.h"
#include "core/key_text.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

class KeysTest : public StartedEditorTest {
protected:
    // Gives "" for an unbound key. The index is looked up in command_table only for BIND_COMMAND;
    // another kind of binding is reported as "program".
    std::string bound_to(KEYCODE key) {
        BINDING* b = lookup_key(key);
        if (!b) return "";
        return b->kind == BIND_COMMAND ? command_table[b->index].name : "program";
    }
};

// The first 75 keep their indexes; commands added since follow them, found by name all the same.
TEST_F(KeysTest, EveryCommandIsFoundByName) {
    EXPECT_STREQ(command_table[74].name, "yank");
    EXPECT_STREQ(command_table[75].name, "describe-position");
    EXPECT_STREQ(command_table[76].name, "recover-file");
    EXPECT_STREQ(command_table[79].name, "isearch-forward");
    EXPECT_STREQ(command_table[80].name, "isearch-backward");
    for (int i = 0; i < COMMAND_COUNT; ++i) {
        int found = -1;
        EXPECT_TRUE(command_lookup(command_table[i].name, &found));
        EXPECT_EQ(found, i);
    }
    int ignored;
    // Only a whole name matches: a shortened one is not accepted, nor is empty text.
    EXPECT_FALSE(command_lookup("next-lin", &ignored));
    EXPECT_FALSE(command_lookup("zzz", &ignored));
    EXPECT_FALSE(command_lookup("", &ignored));
}

// The low byte is the character, and flags are added above it: 0x0100 for control, 0x0200 for
// meta, 0x0400 for the C-X prefix, 0x0800 for function keys. C-X C-F is thus 0x0400 + 0x0100 +
// 0x46 = 0x0546. Letters after M- or C-X are folded to upper case, while plain letters and those
// after F- keep their case. With check_prefix, a lone C-X is a prefix without a key, 0x0400;
// otherwise it is the ordinary control key 0x0158.
TEST_F(KeysTest, ParseKeyText) {
    struct Case {
        const char* text;
        bool check_prefix;
        KEYCODE code;
    } cases[] = {
        {"C-XC-F", true, 0x0546},
        {"\x18\x06", true, 0x0546},
        {"M-x", true, 0x0258},
        {"\x1bx", true, 0x0258},
        {"F-A", true, 0x0841},
        {"F-a", true, 0x0861},
        {"C-?", true, 0x013F},
        {"C-Xf", true, 0x0446},
        {"C-XF", true, 0x0446},
        {"a", true, 0x0061},
        {"", true, 0},
        {"\r", true, 0x014D},
        {"C-X", true, 0x0400},
        {"C-X", false, 0x0158},
        {"M-C-H", true, 0x0348},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_key(c.text, c.check_prefix), c.code) << c.text;
    // Key text in the source, checked at compile time, means what it means to the editor.
    static_assert(key_code("C-X C-F") == 0x0546 && key_code("M-SPC") == 0x0220 &&
                  key_code("Home") == 0x0841);
    EXPECT_EQ(key_code("C-X C-F"), parse_key("C-XC-F", true));
}

// The names come from the flags, with S- or M- before F- and M- before C-: 0x1831 is 0x1000 +
// 0x0800 + 0x31, "S-F-1". A space is written as itself, so M-SPC reads "M- ".
TEST_F(KeysTest, KeyNames) {
    struct Case {
        KEYCODE code;
        const char* text;
    } cases[] = {{0x0546, "C-XC-F"}, {0x0258, "M-X"}, {0x1831, "S-F-1"}, {0x0A31, "M-F-1"},
                 {0x013F, "C-?"},    {0x0220, "M- "}, {0x0841, "F-A"},   {0x0441, "C-XA"},
                 {0x0348, "M-C-H"},  {0x0061, "a"}};
    for (const Case& c : cases) {
        std::string text;
        key_name(text, c.code);
        EXPECT_EQ(text, c.text) << std::hex << c.code;
    }
}

// Each script must be used up by a single get_key call. After ESC, a C-X is the key itself and not
// a second prefix: 0x0200 + 0x0100 + 0x58 = 0x0358.
TEST_F(KeysTest, GetKeyFoldsOnePrefix) {
    struct Case {
        const char* keys;
        KEYCODE code;
    } cases[] = {{"C-X f", 0x0446},   {"C-X F", 0x0446}, {"ESC x", 0x0258},  {"M-x", 0x0258},
                 {"ESC C-X", 0x0358}, {"C-A", 0x0141},   {"Home", 0x0841},   {"DEL", 0x013F},
                 {"NUL", 0x0140},     {"S-Tab", 0x0249}, {"C-X C-F", 0x0546}};
    for (const Case& c : cases) {
        host.keys(c.keys);
        EXPECT_EQ(get_key(), c.code) << c.keys;
        EXPECT_FALSE(host.keys_left()) << c.keys;
    }
}

// The local binding is visible only while its buffer is current, so C-Z is unbound in the other
// buffer and splits the window again back in *scratch*.
TEST_F(KeysTest, LocalBindingsBelongToTheirBuffer) {
    run("M-X bind-local-key RET split-window RET C-Z RET");
    EXPECT_EQ(bound_to(key_code("C-Z")), "split-window");
    run("C-X B other RET");
    EXPECT_EQ(bound_to(key_code("C-Z")), "");
    run("C-X B *scratch* RET C-Z");
    EXPECT_NE(windows.window_list->next, nullptr);
}

// C-Q quotes the C-A so that it becomes part of the reply. The new command takes over the existing
// entry, leaving the count and the key's place in the table unchanged.
TEST_F(KeysTest, RebindingReplacesInPlace) {
    run("M-X bind-to-key RET version RET C-Q C-A RET");
    EXPECT_EQ(bound_to(key_code("C-A")), "version");
    EXPECT_EQ(keys.global_keys->count, DEFAULT_BINDING_COUNT);
    EXPECT_EQ(keys.global_keys->entries[9].key, key_code("C-A"));
}

TEST_F(KeysTest, GlobalTableGrowsByTen) {
    const int room = GLOBAL_KEYS_CAPACITY - DEFAULT_BINDING_COUNT;
    // Each code must be new to the table, or the binding would replace an entry and the table
    // would not become full.
    for (int i = 0; i < room; ++i)
        ASSERT_EQ(bind_key(&keys.global_keys, static_cast<KEYCODE>(0x0900 | ('A' + i)), "version"),
                  TRUE);
    EXPECT_EQ(keys.global_keys->count, GLOBAL_KEYS_CAPACITY);
    EXPECT_EQ(keys.global_keys->capacity, GLOBAL_KEYS_CAPACITY);
    // '0' is below 'A', so this key is not among those just added. It is the first one that finds
    // no free entry and makes the table grow.
    bind_key(&keys.global_keys, 0x0930, "version");
    EXPECT_EQ(keys.global_keys->capacity, GLOBAL_KEYS_CAPACITY + 10);
    EXPECT_EQ(keys.global_keys->count, GLOBAL_KEYS_CAPACITY + 1);
}

// The first binding allocates the table. When that fails the caller's pointer stays null, so the
// same call can simply be made again once memory is available.
TEST_F(KeysTest, KeyTableFullWhenMemoryRunsOut) {
    KEYTABLE* local = nullptr;
    host.fail_allocations_after(0);
    EXPECT_EQ(bind_key(&local, key_code("C-A"), "version"), ABORT);
    host.fail_allocations_after(-1);
    EXPECT_EQ(local, nullptr);
    EXPECT_EQ(message(), "Key table full");
    EXPECT_EQ(bind_key(&local, key_code("C-A"), "version"), TRUE);
    EXPECT_EQ(local->capacity, 10);
    // This table is held by the test and not by a buffer, so the test frees it.
    keytable_free(local);
}

// An empty key reply stands for Return, C-M, and an empty command name removes the binding. Both
// quoted replies below come out as C-J, so only one entry disappears although the command runs
// twice.
TEST_F(KeysTest, EmptyRepliesUnbindAndMeanReturn) {
    run("M-X bind-to-key RET version RET RET");
    EXPECT_EQ(bound_to(key_code("C-M")), "version");
    run("M-X bind-to-key RET RET C-Q C-M RET");
    EXPECT_EQ(bound_to(key_code("C-M")), "version") << "a quoted Return is 0x0A, C-J";
    run("M-X bind-to-key RET RET C-Q C-J RET");
    EXPECT_EQ(bound_to(key_code("C-J")), "");
    EXPECT_EQ(keys.global_keys->count, DEFAULT_BINDING_COUNT - 1);
}

TEST_F(KeysTest, UnknownNames) {
    run("M-X bind-to-key RET nosuch RET C-A RET");
    EXPECT_EQ(message(), "nosuch not found");
    keys.help = 0;
    run("M-X nosuch RET");
    EXPECT_EQ(message(), "Command \"nosuch\" does not exist");
    // An empty name is not reported as unknown; the prompt is all that stays on the message line.
    run("M-X RET");
    EXPECT_EQ(message(), "Execute:");
}

// While recording, the failed command does not stop the a from being typed. In playback the
// failure ends the macro before it reaches the a, so the text does not become "aa".
TEST_F(KeysTest, UnknownCommandEndsMacroPlayback) {
    keys.help = 0;
    run("C-X ( M-X nosuch RET a C-X )");
    EXPECT_EQ(text(), "a");
    run("C-X E");
    EXPECT_EQ(text(), "a");
}

// The argument is typed before M-X asks for the name. A second entry in the window list shows that
// the named command ran.
TEST_F(KeysTest, KoCommandRunsByNameWithTheArgument) {
    fill({"a", "b", "c", "d", "e", "f", "g", "h"});
    run("C-U 3 M-X split-window RET");
    EXPECT_NE(windows.window_list->next, nullptr);
}

}  // namespace
}  // namespace ko
