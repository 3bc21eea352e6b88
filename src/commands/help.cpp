#include "commands/help.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "base/message_line.h"
#include "base/result.h"
#include "core/command_table.h"
#include "core/editor.h"
#include "core/key_table.h"
#include "core/key_text.h"
#include "core/macro.h"
#include "core/program_calls.h"
#include "core/prompt.h"
#include "display/keyboard.h"
#include "display/redisplay.h"
#include "text/buffer.h"

namespace ko {

namespace {

constexpr char HELP_BUFFER_NAME[] = "*Help*";
constexpr int KEY_TEXT_AREA = 25;  // a key named by a program, as bind-to-key takes it

// Text added to an area of fixed size; what does not fit is dropped.
struct AreaWriter {
    char* area;
    int size;
    int length = 0;

    void add(const char* text) {
        while (*text && length < size - 1) area[length++] = *text++;
        area[length] = '\0';
    }
    void pad_to(int column) {
        while (length < column && length < size - 1) area[length++] = ' ';
        area[length] = '\0';
    }
};

}  // namespace

char* describe_line(char* area, int size, int index, int kind) {
    AreaWriter line{area, size};
    const char* name;
    // A program's index is its place in name order and has to be turned into the number that
    // bindings carry; a command's index serves as it is.
    int bound_index = index;
    if (kind == BIND_COMMAND) {
        name = command_table[index].name;
    } else {
        name = pgm_name(index);
        if (!name) name = "";
        bound_index = pgm_lookup(name);  // bindings hold the program number
    }
    line.add(name);
    line.pad_to(DESCRIBE_KEY_COLUMN);
    bool found = false;
    if (const KEYTABLE* table = keys.global_keys) {
        for (int i = 0; i < table->count; ++i) {
            const BINDING& b = table->entries[i];
            // The same index can stand for a program and for a command, so it counts only together
            // with the kind.
            if (b.kind != kind || b.index != bound_index) continue;
            if (found) line.add(" ");
            std::string text;
            key_name(text, b.key);
            line.add(text.c_str());
            found = true;
        }
    }
    if (!found) line.add("Not bound");
    return area;
}

int help_fill(bool filter, const char* keyword) {
    BUFFER* help = buffer_find_or_create(HELP_BUFFER_NAME, BF_DISPOSABLE);
    if (!help) return FALSE;
    buffer_clear(help);

    auto wanted = [&](const char* name) { return !filter || std::strstr(name, keyword); };
    auto append = [&](const char* text) { return buffer_append_line(text, help) == TRUE; };
    char area[DESCRIBE_AREA];

    if (!append("PROGRAMS:")) return FALSE;
    for (int i = 0; const char* name = pgm_name(i); ++i) {
        if (wanted(name) && !append(describe_line(area, sizeof area, i, BIND_PROGRAM)))
            return FALSE;
    }
    if (!append("") || !append("COMMANDS:")) return FALSE;
    for (const CommandByName& command : commands_by_name) {
        if (wanted(command_table[command.index].name) &&
            !append(describe_line(area, sizeof area, command.index, BIND_COMMAND)))
            return FALSE;
    }
    if (!append("") || !append("FUNCTIONS:")) return FALSE;
    for (int i = 0; const char* name = builtin_name(i); ++i)
        if (wanted(name) && !append(name)) return FALSE;
    if (!append("") || !append("SYSTEM VARS:")) return FALSE;
    for (int i = 0; const char* name = sysvar_name(i); ++i)
        if (wanted(name) && !append(name)) return FALSE;

    return popup_buffer(help, false);
}

int describe_bindings(int, int) { return help_fill(false, ""); }

namespace {

// A key's text with a blank after its prefix key, as a person writes it: "C-X C-F".
std::string spaced_key_name(KEYCODE key) {
    constexpr KEYCODE prefix_bits = KEY_PREFIX1 | KEY_PREFIX2 | KEY_PREFIX3;
    std::string text;
    if (key & prefix_bits) {
        key_name(text, key & prefix_bits);
        text += ' ';
    }
    key_name(text, key & ~prefix_bits);
    return text;
}

// The name of the program in a slot, which bindings hold.
const char* program_in_slot(int slot) {
    for (int i = 0; const char* name = pgm_name(i); ++i)
        if (pgm_lookup(name) == slot) return name;
    return "";
}

}  // namespace

int describe_key(int, int) {
    KEYCODE key;
    if (program_asks_from_args()) {
        // A program names the key as bind-to-key takes it.
        char text[KEY_TEXT_AREA];
        const int s = prompt_reply("Describe key: ", text, sizeof text, 0, 0);
        if (s != TRUE) return s;
        key = parse_key(text, true);
    } else {
        msg_puts("Describe key: ");
        uint16_t read;
        if (get_recorded_key(&read, true) != TRUE) return FALSE;
        if (read & KEY_PASTE) {
            kbd_read_paste();  // text, not a key: it is dropped
            msg_write("Pasted text runs no command");
            return FALSE;
        }
        key = read;
    }
    const std::string name = spaced_key_name(key);
    const BINDING* b = lookup_key(key);
    if (!b) {
        msg_write(
            key >= 0x20 && key <= 0xFF ? "%s is not bound: it inserts itself" : "%s is not bound",
            name.c_str());
    } else if (b->kind == BIND_COMMAND) {
        const COMMAND& command = command_table[b->index];
        msg_write("%s runs %s: %s", name.c_str(), command.name, command.documentation);
    } else {
        msg_write("%s runs the program %s", name.c_str(), program_in_slot(b->index));
    }
    return TRUE;
}

int apropos(int, int) {
    char keyword[APROPOS_AREA];
    int s = prompt_reply("apropos keyword: ", keyword, sizeof keyword, ' ',
                         COMPLETE_COMMANDS | COMPLETE_PROGRAMS);
    // Any reply but TRUE goes back to the caller before help_fill runs, so the old help text stays
    // as it was.
    if (s != TRUE) return s;
    return help_fill(true, keyword);
}

}  // namespace ko
