// Builtins that talk to the user: keys, the message line and the terminal.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/message_line.h"
#include "base/result.h"
#include "core/command_table.h"
#include "core/editor.h"
#include "core/key_table.h"
#include "core/key_text.h"
#include "core/macro.h"
#include "core/prompt.h"
#include "display/keyboard.h"
#include "display/redisplay.h"
#include "lang/builtins.h"
#include "lang/program.h"
#include "lang/vm.h"

namespace ko {

namespace {

// While it lives, prompts go to the user and leave the caller's remaining arguments alone.
class AskUser {
public:
    AskUser() : saved_(programs.ask_from_args) { programs.ask_from_args = false; }
    ~AskUser() { programs.ask_from_args = saved_; }
    AskUser(const AskUser&) = delete;
    AskUser& operator=(const AskUser&) = delete;

private:
    bool saved_;
};

// The name the program table lists for a program number; "" when none does.
const char* program_name(int number) {
    for (int i = 0; i < programs.pgm_count; ++i)
        if (programs.pgm_names[i].slot == number) return programs.pgm_names[i].name;
    return "";
}

}  // namespace

void builtin_get_key() {
    uint16_t key;
    get_recorded_key(&key, true);
    result_number(key);
}

void builtin_getchar() {
    uint16_t key;
    get_recorded_key(&key, false);
    const char text[2] = {static_cast<char>(key & 0xFF), '\0'};
    result_text(text);
}

void builtin_key_pressed() { result_number(editor.this_key); }

void builtin_key_waiting() { result_boolean(kbd_waiting() ? 1 : 0); }

void builtin_exe_key() {
    arg0_expect(TAG_NUMBER, "exe-key");
    const auto key = static_cast<KEYCODE>(vm.acc.payload & 0xFFFF);
    int result;
    {
        const AskUser ask;
        result = execute_key(key, programs.cmd_flag, programs.cmd_count);
    }
    programs.cmd_flag = FALSE;
    programs.cmd_count = 1;
    if (result == ABORT) vm_abort();  // what ran has said why
    result_boolean(static_cast<uint32_t>(result));
}

void builtin_key_bound_to() {
    arg0_expect(TAG_STRING, "key-bound-to");
    const char* text = mem_string(vm.acc.payload);
    const BINDING* binding = lookup_key(parse_key(*text ? text : "\r", true));
    if (!binding) {
        result_text("");
    } else if (binding->kind == BIND_COMMAND) {
        result_text(command_table[binding->index].name);
    } else {
        result_text(program_name(binding->index));
    }
}

void builtin_prefix_key() {
    const int slot = arg0_number_range(0, PREFIX_SLOTS, "prefix-key");
    VALUE optional;
    if (argn_optional(1, TAG_STRING, "prefix-key", &optional))
        prefixes.prefix_keys[slot].key = parse_key(mem_string(optional.payload), false);
    std::string name;
    key_name(name, prefixes.prefix_keys[slot].key);
    result_text(name.c_str());
}

void builtin_yesno() {
    const char* question = args_joined();
    int result;
    {
        const AskUser ask;
        result = prompt_yesno(question);
    }
    // C-G has already ended the program through the abort command; any other ABORT (a macro
    // that overflowed while recording the reply) ends it here.
    if (result == ABORT) vm_abort();
    result_boolean(static_cast<uint32_t>(result));
}

void builtin_complete() {
    const VALUE second = arg01_expect(TAG_STRING, TAG_NUMBER, "complete");
    // The prompt may lie in the text buffer that the reply fills.
    char prompt[TEXT_BUFFER_SIZE];
    const char* text = mem_string(vm.acc.payload);
    const size_t length = std::min(std::strlen(text), sizeof prompt - 1);
    std::memcpy(prompt, text, length);
    prompt[length] = '\0';
    const int kinds = number_low16(second.payload);
    {
        const AskUser ask;
        prompt_reply(prompt, vm.text_buffer, TEXT_BUFFER_SIZE, ' ', kinds);
    }
    result_text(vm.text_buffer);
}

void builtin_puts() {
    const char* text = args_joined();
    msg_putraw(text);
    // The console cursor is no longer where redisplay left it.
    console.con_row = console.con_col = 1000;
    result_text(text);
}

void builtin_move_cursor() {
    const VALUE second = arg01_expect(TAG_NUMBER, TAG_NUMBER, "move-cursor");
    // Kept on the screen: a terminal given a place off it may scroll or misplace what follows.
    const int row = std::clamp(number_low16(vm.acc.payload), 0, int{console.msg_row});
    const int col = std::clamp(number_low16(second.payload), 0, console.screen_cols - 1);
    move_cursor(row, col, true);
    result_void();
}

void builtin_update() {
    update();
    result_void();
}

}  // namespace ko
