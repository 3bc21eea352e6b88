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
#include "core/program_calls.h"
#include "core/prompt.h"
#include "display/redisplay.h"
#include "text/buffer.h"

namespace ko {

namespace {

constexpr char HELP_BUFFER_NAME[] = "*Help*";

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

int apropos(int, int) {
    char keyword[APROPOS_AREA];
    int s = prompt_reply("apropos keyword: ", keyword, sizeof keyword, ' ',
                         COMPLETE_COMMANDS | COMPLETE_PROGRAMS);
    if (s != TRUE) return s;
    return help_fill(true, keyword);
}

}  // namespace ko
