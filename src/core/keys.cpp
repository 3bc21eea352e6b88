/*
 * Reads, parses and names key codes, and keeps the tables that say what each code runs. Typed keys
 * and key text end up in the same 16-bit form: a character in the low byte, modifier and prefix
 * bits above it. That shared form lets a binding made from text match a key read by get_key.
 * Bindings hold command or program numbers, and lookups try the current buffer's table before the
 * global one. The interactive commands at the end collect names and keys through prompts and pass
 * them to the same binding and running functions.
 */
#include "core/keys.h"

#include <cstring>

#include "core/command_table.h"
#include "base/message_line.h"
#include "core/prompt.h"
#include "base/result.h"
#include "display/terminal.h"
#include "lang/program.h"
#include "platform/host.h"
#include "text/buffer.h"
#include "text/char_class.h"

namespace ko {

KeyState keys;

namespace {

// Runs at compile time: a command name missing from command_names reaches the throw, which is not
// a constant expression, so a misspelt default stops the build.
constexpr DefaultBinding bind(KEYCODE key, std::string_view command) {
    for (int i = 0; i < COMMAND_COUNT; ++i)
        if (command_names[i] == command) return {key, i};
    throw "no such command";
}

}  // namespace

// In their stored order: describe-bindings lists them this way.
constexpr DefaultBinding default_bindings[DEFAULT_BINDING_COUNT] = {
    bind(0x0147, "abort"),
    bind(0x0148, "delete-previous-character"),
    bind(0x0149, "tab"),
    bind(0x0146, "next-character"),
    bind(0x0159, "yank"),
    bind(0x0155, "universal-argument"),
    bind(0x0142, "previous-character"),
    bind(0x0242, "previous-word"),
    bind(0x023C, "beginning-of-buffer"),
    bind(0x0141, "beginning-of-line"),
    bind(0x0257, "copy-region"),
    bind(0x0144, "delete-character"),
    bind(0x013F, "delete-character"),
    bind(0x014B, "kill-line"),
    bind(0x0244, "delete-word"),
    bind(0x033F, "delete-word"),
    bind(0x0431, "delete-other-windows"),
    bind(0x0348, "delete-previous-word"),
    bind(0x023E, "end-of-buffer"),
    bind(0x0429, "end-macro"),
    bind(0x0145, "end-of-line"),
    bind(0x045A, "enlarge-window"),
    bind(0x0558, "exchange-dot-and-mark"),
    bind(0x0258, "KO-command"),
    bind(0x0445, "execute-macro"),
    bind(0x0421, "shell-command"),
    bind(0x0143, "exit"),
    bind(0x0543, "exit"),
    bind(0x0246, "next-word"),
    bind(0x0247, "goto-line"),
    bind(0x0549, "insert-file"),
    bind(0x044B, "kill-buffer"),
    bind(0x0157, "kill-region"),
    bind(0x014D, "newline"),
    bind(0x014A, "newline-and-indent"),
    bind(0x014E, "next-line"),
    bind(0x0156, "next-page"),
    bind(0x044E, "next-window"),
    bind(0x014F, "open-line"),
    bind(0x0150, "previous-line"),
    bind(0x0256, "previous-page"),
    bind(0x0450, "previous-window"),
    bind(0x0251, "query-replace"),
    bind(0x015E, "quote"),
    bind(0x0151, "quote"),
    bind(0x0552, "read-file"),
    bind(0x014C, "refresh-screen"),
    bind(0x0221, "reposition-window"),
    bind(0x0553, "save-buffer"),
    bind(0x054E, "scroll-down"),
    bind(0x0550, "scroll-up"),
    bind(0x015C, "search-forward"),
    bind(0x0153, "search-forward"),
    bind(0x0152, "search-reverse"),
    bind(0x0140, "set-mark"),
    bind(0x0220, "set-mark"),
    bind(0x055A, "shrink-window"),
    bind(0x015F, "spawn-shell"),
    bind(0x0432, "split-window"),
    bind(0x0428, "start-macro"),
    bind(0x0442, "switch-to-buffer"),
    bind(0x054F, "use-existing-buffer"),
    bind(0x0546, "visit-file"),
    bind(0x0556, "visit-file"),
    bind(0x0557, "write-file"),
    bind(0x054C, "case-region-lower"),
    bind(0x0555, "case-region-upper"),
    bind(0x0243, "case-word-capitalize"),
    bind(0x024C, "case-word-lower"),
    bind(0x0255, "case-word-upper"),
    bind(0x023F, "apropos"),
    bind(0x0841, "beginning-of-buffer"),
    bind(0x0842, "end-of-buffer"),
    bind(0x0843, "previous-line"),
    bind(0x0844, "next-line"),
    bind(0x0845, "next-character"),
    bind(0x0846, "previous-character"),
    bind(0x0848, "delete-character"),
    bind(0x0849, "previous-page"),
    bind(0x084A, "next-page"),
    bind(0x084B, "kill-line"),
    bind(0x084E, "set-mark"),
    bind(0x084F, "scroll-down"),
    bind(0x0850, "scroll-up"),
};
// Too many entries would not compile, and too few would leave the last element zeroed, so testing
// the last key proves that the list is exactly full.
static_assert(default_bindings[DEFAULT_BINDING_COUNT - 1].key == 0x0850, "84 bindings");

// Flipping bit 0x40 turns a control byte into its printable partner: Return, 0x0D, becomes 0x014D,
// and DEL, 0x7F, becomes 0x013F. Values of 0x100 and up are codes already.
KEYCODE control_to_code(int key) {
    if (key < 0x100 && is_control(static_cast<uint8_t>(key)))
        return static_cast<KEYCODE>(KEY_CONTROL | (key ^ 0x40));
    return static_cast<KEYCODE>(key);
}

// At most one prefix is taken per call. With the default slots, C-x followed by C-c reads as
// 0x0158 and then 0x0143, which combine with bit 0x0400 to 0x0543. An unassigned slot holds a code
// that no key produces, so it cannot match.
KEYCODE get_key() {
    KEYCODE key = control_to_code(kbd_read());
    for (const PrefixKey& slot : keys.prefix_keys) {
        if (key != slot.key) continue;
        int second = kbd_read();
        // Upper-casing makes the case of a letter after a prefix irrelevant. Codes from 0x100 up
        // keep their value and only gain the prefix bit.
        if (second < 0x100) second = control_to_code(char_upper(static_cast<uint8_t>(second)));
        return static_cast<KEYCODE>(slot.bit | second);
    }
    return key;
}

// Builds the code by collecting modifier bits and then adding the character. With check_prefix and
// the default slots, "C-xb" first gives 0x0158, which is exchanged for the bit 0x0400, and the "b"
// then makes it 0x0442, the code get_key returns for the same two keys. Empty text gives 0.
KEYCODE parse_key(const char* text, bool check_prefix) {
    unsigned code = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        // A modifier needs its dash, so a plain "C" is an ordinary letter. Looking at p[1] stays
        // within the string because *p is not the terminator.
        if (p[1] == '-' && (p[0] == 'C' || p[0] == 'M' || p[0] == 'S' || p[0] == 'F')) {
            switch (p[0]) {
                case 'C': code |= KEY_CONTROL; break;
                case 'M': code |= KEY_META; break;
                case 'S': code |= KEY_SHIFT; break;
                default: code |= KEY_FUNCTION; break;
            }
            p += 2;
            continue;
        }
        const uint8_t b = *p++;
        // Under these bits letters are stored in upper case, as get_key delivers them. Function
        // codes are exempt since there the case of the letter is part of the key: "F-a" is 0x0861
        // and "F-A" is 0x0841.
        constexpr unsigned upper_casing =
            KEY_CONTROL | KEY_META | KEY_PREFIX1 | KEY_PREFIX2 | KEY_PREFIX3;
        if (is_control(b)) {
            code |= KEY_CONTROL | (b ^ 0x40);
        } else if ((code & upper_casing) && !(code & KEY_FUNCTION)) {
            code |= char_upper(b);
        } else {
            code |= b;
        }
        // Only the first character can complete a prefix key; a later match is left as an ordinary
        // code.
        if (check_prefix) {
            for (const PrefixKey& slot : keys.prefix_keys) {
                if (code == slot.key) {
                    code = slot.bit;
                    break;
                }
            }
            check_prefix = false;
        }
    }
    return static_cast<KEYCODE>(code);
}

namespace {

// Modifiers are written in a fixed order, whatever order they were typed in. A low byte of zero
// adds no character, so a bare prefix bit shows only the prefix key's name.
void append_name_part(std::string& text, KEYCODE key) {
    if (key & KEY_META) text += "M-";
    if (key & KEY_CONTROL) text += "C-";
    if (key & KEY_SHIFT) text += "S-";
    if (key & KEY_FUNCTION) text += "F-";
    if (key & 0xFF) text += static_cast<char>(key & 0xFF);
}

}  // namespace

// Appends to text without clearing it. The loop starts at 1 because the bit of slot 0 is KEY_META
// and comes out as "M-", so 0x0258 is named "M-X" and not by the ESC key.
void key_name(std::string& text, KEYCODE key) {
    for (int slot = 1; slot < PREFIX_SLOTS; ++slot)
        if (key & keys.prefix_keys[slot].bit) append_name_part(text, keys.prefix_keys[slot].key);
    append_name_part(text, key);
}

// A missing table counts as an empty one, which lets buffers without local keys be searched like
// the others.
BINDING* find_binding(KEYTABLE* table, KEYCODE key) {
    if (!table) return nullptr;
    for (int i = 0; i < table->count; ++i)
        if (table->entries[i].key == key) return &table->entries[i];
    return nullptr;
}

// A local binding hides the global one for the same key; unbinding it locally brings the global
// one back.
BINDING* lookup_key(KEYCODE key) {
    if (BINDING* local = find_binding(current_buffer()->local_keys, key)) return local;
    return find_binding(keys.global_keys, key);
}

namespace {

// Runs a program as a key binding or KO-command does: TRUE when it ran to the end.
int run_program_as_command(int number, int f, int n) {
    // The prefix argument reaches the program through this shared state and not as call
    // parameters, so it must be set before pgm_run.
    programs.pgm_arg_flag = f;
    programs.pgm_arg_count = n;
    programs.cmd_flag = FALSE;
    programs.cmd_count = 1;
    return pgm_run(number) == TRUE ? TRUE : FALSE;
}

KEYTABLE* keytable_alloc(int capacity) {
    auto* table =
        static_cast<KEYTABLE*>(host().heap_alloc(sizeof(KEYTABLE) + sizeof(BINDING) * capacity));
    if (table) {
        table->count = 0;
        table->capacity = capacity;
    }
    return table;
}

}  // namespace

// A binding of unknown kind is reported like an unbound key.
bool run_key(KEYCODE key, int f, int n, int* result) {
    BINDING* binding = lookup_key(key);
    if (!binding) return false;
    switch (binding->kind) {
        case BIND_PROGRAM: *result = run_program_as_command(binding->index, f, n); return true;
        case BIND_COMMAND: *result = call_command(binding->index, f, n); return true;
        default: return false;
    }
}

// Returns TRUE when the binding was made or removed, FALSE when the name is neither a program nor
// a command, and ABORT when memory runs out. An empty name removes the binding, and doing so for
// an unbound key still succeeds.
int bind_key(KEYTABLE** table, KEYCODE key, const char* name) {
    if (!*name) {
        unbind_key(*table, key);
        return TRUE;
    }
    uint8_t kind;
    int index;
    if (int program = pgm_lookup(name); program >= 0) {
        kind = BIND_PROGRAM;
        index = program;
    } else if (command_lookup(name, &index)) {
        kind = BIND_COMMAND;
    } else {
        return FALSE;
    }
    // Rebinding overwrites in place, so a key occurs at most once in a table and find_binding may
    // stop at its first hit.
    if (BINDING* existing = find_binding(*table, key)) {
        existing->kind = kind;
        existing->index = static_cast<uint16_t>(index);
        return TRUE;
    }
    KEYTABLE* t = *table;
    if (!t || t->count == t->capacity) {
        int capacity = t ? t->capacity + KEYTABLE_STEP : KEYTABLE_STEP;
        auto* grown = static_cast<KEYTABLE*>(
            host().heap_resize(t, sizeof(KEYTABLE) + sizeof(BINDING) * capacity));
        if (!grown) {
            msg_write("Key table full");
            return ABORT;
        }
        // A new block has no valid count yet; a resized one keeps the count it had.
        if (!t) grown->count = 0;
        grown->capacity = capacity;
        t = grown;
    }
    t->entries[t->count++] = {key, kind, static_cast<uint16_t>(index)};
    *table = t;
    return TRUE;
}

void unbind_key(KEYTABLE* table, KEYCODE key) {
    BINDING* entry = find_binding(table, key);
    if (!entry) return;
    BINDING* end = table->entries + table->count;
    // The ranges overlap, hence memmove. The order of the remaining bindings is kept.
    std::memmove(entry, entry + 1, (end - entry - 1) * sizeof(BINDING));
    --table->count;
}

namespace {

// Compacts in place: kept never passes i, so no entry is overwritten before it has been read.
// Capacity is unchanged and no memory is released.
void drop_dead_bindings(KEYTABLE* table) {
    if (!table) return;
    int kept = 0;
    for (int i = 0; i < table->count; ++i) {
        const BINDING& b = table->entries[i];
        if (b.kind == BIND_PROGRAM && pgm_slot_free(b.index)) continue;
        table->entries[kept++] = b;
    }
    table->count = kept;
}

}  // namespace

void drop_dead_program_bindings() {
    drop_dead_bindings(keys.global_keys);
    for (BUFFER* b = buffers.buffer_list; b; b = b->next) drop_dead_bindings(b->local_keys);
}

// Overwrites keys.global_keys without freeing it, so a previous table has to be released first, as
// keytables_free_all does.
bool create_global_keys() {
    KEYTABLE* table = keytable_alloc(GLOBAL_KEYS_CAPACITY);
    if (!table) return false;
    for (const DefaultBinding& d : default_bindings)
        table->entries[table->count++] = {d.key, BIND_COMMAND, static_cast<uint16_t>(d.command)};
    keys.global_keys = table;
    return true;
}

void keytable_free(KEYTABLE* table) {
    if (table) host().heap_free(table);
}

// The pointers are cleared as well, so later lookups find nothing and a later bind_key starts a
// new table.
void keytables_free_all() {
    keytable_free(keys.global_keys);
    keys.global_keys = nullptr;
    for (BUFFER* b = buffers.buffer_list; b; b = b->next) {
        keytable_free(b->local_keys);
        b->local_keys = nullptr;
    }
}

namespace {

constexpr int COMMAND_NAME_AREA = 80;
constexpr int KEY_TEXT_AREA = 25;
constexpr int EXECUTE_AREA = 64;

// Takes the address of the table pointer because bind_key may create or move the table. An empty
// command name is not refused: it reaches bind_key as a request to unbind the key.
int bind_dialogue(KEYTABLE** table) {
    char name[COMMAND_NAME_AREA];
    int s = prompt_reply("Bind command: ", name, sizeof name, ' ',
                         COMPLETE_COMMANDS | COMPLETE_PROGRAMS);
    if (s == ABORT) return ABORT;
    char key_text[KEY_TEXT_AREA];
    // A completion key of 0 turns completion off, so a space or '?' can be given as the key to
    // bind.
    s = prompt_reply("To key: ", key_text, sizeof key_text, 0, 0);
    if (s == ABORT) return ABORT;
    // Return ends the prompt and cannot be typed as its own answer; "\r" parses to 0x014D.
    if (s == FALSE) std::strcpy(key_text, "\r");  // an empty reply stands for Return
    int result = bind_key(table, parse_key(key_text, true), name);
    if (result == FALSE) msg_write("%s not found", name);
    return result;
}

}  // namespace

int bind_to_key(int, int) { return bind_dialogue(&keys.global_keys); }

int bind_local_key(int, int) { return bind_dialogue(&current_buffer()->local_keys); }

// An empty reply returns FALSE and a cancelled one ABORT, both without a message. A name that is
// found gives the result of what it ran.
int ko_command(int f, int n) {
    char name[EXECUTE_AREA];
    int s =
        prompt_reply("Execute: ", name, sizeof name, ' ', COMPLETE_COMMANDS | COMPLETE_PROGRAMS);
    if (s != TRUE) return s;
    // Same precedence as in bind_key: a program wins over a command with its name, so a name means
    // the same thing typed here or bound to a key.
    if (int program = pgm_lookup(name); program >= 0) return run_program_as_command(program, f, n);
    int index;
    if (command_lookup(name, &index)) return call_command(index, f, n);
    msg_write("Command \"%s\" does not exist", name);
    if (keys.help == 1) call_command(command_index("describe-bindings"), FALSE, 1);
    return ABORT;
}

}  // namespace ko
