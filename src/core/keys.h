// Key codes, the four prefix keys, key text, and the key tables that bind codes to editor
// commands or TARN programs: one global table and an optional local table per buffer.
#pragma once

#include <cstdint>
#include <string>

namespace ko {

using KEYCODE = uint16_t;

constexpr KEYCODE KEY_CONTROL = 0x0100;
constexpr KEYCODE KEY_META = 0x0200;  // also the bit of prefix slot 0 (ESC)
constexpr KEYCODE KEY_PREFIX1 = 0x0400;
constexpr KEYCODE KEY_FUNCTION = 0x0800;
constexpr KEYCODE KEY_SHIFT = 0x1000;
constexpr KEYCODE KEY_PREFIX2 = 0x2000;
constexpr KEYCODE KEY_PREFIX3 = 0x4000;
// The code of an unassigned prefix slot; no key produces it.
constexpr KEYCODE KEY_UNASSIGNED = 0x1000;

constexpr int PREFIX_SLOTS = 4;

struct PrefixKey {
    KEYCODE bit;
    KEYCODE key;
};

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

constexpr int GLOBAL_KEYS_CAPACITY = 109;  // the defaults and 25 more
constexpr int KEYTABLE_STEP = 10;
constexpr int DEFAULT_BINDING_COUNT = 84;

struct KeyState {
    PrefixKey prefix_keys[PREFIX_SLOTS] = {{KEY_META, 0x015B},
                                           {KEY_PREFIX1, 0x0158},
                                           {KEY_PREFIX2, KEY_UNASSIGNED},
                                           {KEY_PREFIX3, KEY_UNASSIGNED}};
    KEYTABLE* global_keys = nullptr;
    int help = 1;  // "HELP": when exactly 1, a failed KO-command lists the bindings
};
extern KeyState keys;

struct DefaultBinding {
    KEYCODE key;
    int command;
};
extern const DefaultBinding default_bindings[DEFAULT_BINDING_COUNT];

// A byte of the control class as its C- code; other keys unchanged.
KEYCODE control_to_code(int key);
KEYCODE get_key();
KEYCODE parse_key(const char* text, bool check_prefix);
void key_name(std::string& text, KEYCODE key);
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

int ko_command(int f, int n);
int bind_to_key(int f, int n);
int bind_local_key(int f, int n);

}  // namespace ko
