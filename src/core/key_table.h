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

BINDING* lookup_key(KEYCODE key);
bool run_key(KEYCODE key, int f, int n, int* result);
BINDING* find_binding(KEYTABLE* table, KEYCODE key);
int bind_key(KEYTABLE** table, KEYCODE key, const char* name);
void unbind_key(KEYTABLE* table, KEYCODE key);
void drop_dead_program_bindings();
// The global table with the default bindings; false when memory runs out.
bool create_global_keys();
void keytable_free(KEYTABLE* table);
// Frees the global table and every buffer's local one; used when the editor is reset.
void keytables_free_all();

}  // namespace ko
