/*
 * Binds keys to named commands or programs, and runs either by name. Both binding commands share
 * one dialogue and differ only in the key table they hand it, the global one or the current
 * buffer's. ko_command resolves the typed name itself and passes its own argument on to what it
 * finds.
 */
#include "commands/bind_commands.h"

#include <cstring>

#include "base/message_line.h"
#include "base/result.h"
#include "core/command_table.h"
#include "core/key_table.h"
#include "core/key_text.h"
#include "core/program_calls.h"
#include "core/prompt.h"
#include "text/buffer.h"

namespace ko {

namespace {

constexpr int COMMAND_NAME_AREA = 80;
constexpr int KEY_TEXT_AREA = 25;
constexpr int EXECUTE_AREA = 64;

// Takes the address of the table pointer, so that bind_key can set the pointer itself.
int bind_dialogue(KEYTABLE** table) {
    char name[COMMAND_NAME_AREA];
    int s = prompt_reply("Bind command: ", name, sizeof name, ' ',
                         COMPLETE_COMMANDS | COMPLETE_PROGRAMS);
    if (s == ABORT) return ABORT;
    char key_text[KEY_TEXT_AREA];
    s = prompt_reply("To key: ", key_text, sizeof key_text, 0, 0);
    if (s == ABORT) return ABORT;
    if (s == FALSE) std::strcpy(key_text, "\r");  // an empty reply stands for Return
    int result = bind_key(table, parse_key(key_text, true), name);
    if (result == FALSE) msg_write("%s not found", name);
    return result;
}

}  // namespace

int bind_to_key(int, int) { return bind_dialogue(&keys.global_keys); }

int bind_local_key(int, int) { return bind_dialogue(&current_buffer()->local_keys); }

int ko_command(int f, int n) {
    char name[EXECUTE_AREA];
    int s =
        prompt_reply("Execute: ", name, sizeof name, ' ', COMPLETE_COMMANDS | COMPLETE_PROGRAMS);
    if (s != TRUE) return s;
    // Programs are looked up first, so a program hides a command of the same name.
    if (int program = pgm_lookup(name); program >= 0) return run_program_as_command(program, f, n);
    int index;
    if (command_lookup(name, &index)) return call_command(index, f, n);
    msg_write("Command \"%s\" does not exist", name);
    if (keys.help == 1) call_command(command_index("describe-bindings"), FALSE, 1);
    return ABORT;
}

}  // namespace ko
