/*
 * Holds the tables that bind key codes and runs what a key is bound to. A table is one heap block,
 * its used entries packed at the front and searched in order, so adding, removing and dropping
 * must leave no gaps. A program binding holds the program's slot number, not its name;
 * drop_dead_program_bindings therefore has to run while the slot is still free, before another
 * program takes it and inherits the key.
 */
#include "core/key_table.h"

#include <cstring>

#include "base/message_line.h"
#include "base/result.h"
#include "core/command_table.h"
#include "core/default_bindings.h"
#include "core/program_calls.h"
#include "platform/host.h"
#include "text/buffer.h"

namespace ko {

KeyState keys;

BINDING* find_binding(KEYTABLE* table, KEYCODE key) {
    if (!table) return nullptr;
    for (int i = 0; i < table->count; ++i)
        if (table->entries[i].key == key) return &table->entries[i];
    return nullptr;
}

BINDING* lookup_key(KEYCODE key) {
    if (BINDING* local = find_binding(current_buffer()->local_keys, key)) return local;
    return find_binding(keys.global_keys, key);
}

namespace {

KEYTABLE* keytable_alloc(int capacity) {
    // The entries follow the header in the same block. Those at count and beyond are
    // uninitialised, so readers must stop at count.
    auto* table =
        static_cast<KEYTABLE*>(host().heap_alloc(sizeof(KEYTABLE) + sizeof(BINDING) * capacity));
    if (table) {
        table->count = 0;
        table->capacity = capacity;
    }
    return table;
}

}  // namespace

bool run_key(KEYCODE key, int f, int n, int* result) {
    BINDING* binding = lookup_key(key);
    if (!binding) return false;
    // The binding is not used after the call: what runs may bind keys, and bind_key can move the
    // table the pointer leads into.
    switch (binding->kind) {
        case BIND_PROGRAM: *result = run_program_as_command(binding->index, f, n); return true;
        case BIND_COMMAND: *result = call_command(binding->index, f, n); return true;
        default: return false;
    }
}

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
    // The name was resolved before the table is touched, so an unknown name leaves any earlier
    // binding in force. Replacing in place also needs no room, even in a full table.
    if (BINDING* existing = find_binding(*table, key)) {
        existing->kind = kind;
        existing->index = static_cast<uint16_t>(index);
        return TRUE;
    }
    KEYTABLE* t = *table;
    if (!t || t->count == t->capacity) {
        // A missing table starts with 10 entries, and the eleventh binding resizes it to 20.
        int capacity = t ? t->capacity + KEYTABLE_STEP : KEYTABLE_STEP;
        auto* grown = static_cast<KEYTABLE*>(
            host().heap_resize(t, sizeof(KEYTABLE) + sizeof(BINDING) * capacity));
        if (!grown) {
            msg_write("Key table full");
            return ABORT;
        }
        // A fresh block has no count yet; a grown one brings its own along with its entries. The
        // caller's pointer is replaced after this, so a failed resize does not overwrite it.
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
    // With 5 entries, removing the second moves the last 3 down by one; removing the last moves
    // none. Pointers from find_binding to this or later entries no longer lead to the same key.
    std::memmove(entry, entry + 1, (end - entry - 1) * sizeof(BINDING));
    --table->count;
}

namespace {

void drop_dead_bindings(KEYTABLE* table) {
    if (!table) return;
    // Survivors are packed in place: kept does not pass i, so no entry is overwritten before it
    // has been read.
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

bool create_global_keys() {
    KEYTABLE* table = keytable_alloc(GLOBAL_KEYS_CAPACITY);
    if (!table) return false;
    // No room check is needed, since the capacity is the number of defaults plus 25.
    for (const DefaultBinding& d : default_bindings)
        table->entries[table->count++] = {d.key, BIND_COMMAND, static_cast<uint16_t>(d.command)};
    keys.global_keys = table;
    return true;
}

void keytable_free(KEYTABLE* table) {
    if (table) host().heap_free(table);
}

void keytables_free_all() {
    keytable_free(keys.global_keys);
    // Cleared so that a later lookup finds no table instead of freed memory, and freeing again
    // does nothing.
    keys.global_keys = nullptr;
    for (BUFFER* b = buffers.buffer_list; b; b = b->next) {
        keytable_free(b->local_keys);
        b->local_keys = nullptr;
    }
}

}  // namespace ko
