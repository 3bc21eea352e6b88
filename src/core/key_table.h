// Key tables: what a key code runs, an editor command or a TARN program. One global table and an
// optional local table per buffer, which comes first.
#pragma once

#include <cstdint>

#include "base/key_codes.h"
#include "core/default_bindings.h"

namespace ko {

// Kinds of binding.
constexpr uint8_t BIND_PROGRAM = 1;
constexpr uint8_t BIND_COMMAND = 3;

struct BINDING {
    KEYCODE key;
    uint8_t kind;
    uint16_t index;  // program number or command index
};

struct KEYTABLE {
    int count;
    int capacity;
    BINDING entries[];
};

constexpr int GLOBAL_KEYS_CAPACITY = DEFAULT_BINDING_COUNT + 25;  // the defaults and 25 more
constexpr int KEYTABLE_STEP = 10;

struct KeyState {
    KEYTABLE* global_keys = nullptr;
    int help = 1;  // "HELP": when exactly 1, a failed KO-command lists the bindings
};
extern KeyState keys;

// The binding of key: the current buffer's local table first, then the global one; null when
// neither binds it.
BINDING* lookup_key(KEYCODE key);
// Runs what key is bound to (lookup_key) with the argument f, n, its result in *result: false,
// running nothing, when the key is unbound.
bool run_key(KEYCODE key, int f, int n, int* result);
// The binding of key in table (which may be null) alone, or null.
BINDING* find_binding(KEYTABLE* table, KEYCODE key);
// Binds key in *table to the program or else the command called name, replacing its binding,
// the table made or grown as needed; an empty name unbinds it. TRUE; FALSE, changing nothing,
// when no program or command has the name; ABORT after "Key table full" when memory runs out.
int bind_key(KEYTABLE** table, KEYCODE key, const char* name);
// Removes key's binding from table, if it has one.
void unbind_key(KEYTABLE* table, KEYCODE key);
// Removes every binding, global or local, to a program that is no longer loaded.
void drop_dead_program_bindings();
// The global table with the default bindings; false when memory runs out.
bool create_global_keys();
void keytable_free(KEYTABLE* table);
// Frees the global table and every buffer's local one; used when the editor is reset.
void keytables_free_all();

}  // namespace ko
