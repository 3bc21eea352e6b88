/*
 * Reads keys as single codes, gathers the bytes of a typed character, and writes codes as text.
 * get_key folds a prefix key and its successor into one code by setting the slot's bit, and
 * key_name undoes this by writing the prefix key's own name first. Both use the prefix keys in
 * force at the time, so reassigning one changes how existing codes read.
 */
#include "core/key_text.h"

#include "base/result.h"
#include "base/utf8.h"
#include "core/macro.h"
#include "display/keyboard.h"
#include "platform/host.h"
#include "text/char_class.h"

namespace ko {

PrefixState prefixes;

KEYCODE get_key() {
    KEYCODE key = control_to_code(kbd_read());
    for (const PrefixKey& slot : prefixes.prefix_keys) {
        if (key != slot.key) continue;
        int second = kbd_read();
        // A key code holds one byte: the rest of a character after a prefix key goes with it,
        // rather than be typed as stray bytes.
        if (second >= 0x80 && second < 0x100) typed_char(static_cast<uint8_t>(second), true);
        // Letter case is dropped after a prefix: with bit 0x0200, 'a' (0x61) becomes 'A' (0x41)
        // and the code is 0x0241. Codes from 0x100 up are not single bytes and skip the folding.
        if (second < 0x100) second = control_to_code(char_upper(static_cast<uint8_t>(second)));
        return static_cast<KEYCODE>(slot.bit | second);
    }
    return key;
}

namespace {

// Whether the next key waits and is a byte that continues a sequence.
bool continuation_waits(bool keyboard_only) {
    if (!keyboard_only && macro.mode == MACRO_PLAYING) {
        // An exhausted macro ends the character here; the keyboard is not asked to complete it.
        if (macro.count <= 0) return false;
        const uint16_t word = macro.macro_buffer[macro.next];
        // The range test comes first because the cast would cut a key code down to a byte that may
        // look like a continuation.
        return word < 0x100 && is_continuation_byte(static_cast<uint8_t>(word));
    }
    Keystroke k;
    return host().peek_key(&k) && is_continuation_byte(k.ascii);
}

}  // namespace

std::string typed_char(uint8_t first, bool keyboard_only) {
    std::string bytes(1, static_cast<char>(first));
    if (!text_encoding.utf8) return bytes;
    // A three-byte lead such as 0xE2 asks for 2 more. The loop looks before it reads, so a byte
    // belonging to the next key stays unread and a cut-off sequence is returned short.
    for (int left = utf8_sequence_length(first) - 1; left > 0; --left) {
        if (!continuation_waits(keyboard_only)) break;
        uint16_t key;
        if (keyboard_only) {
            key = static_cast<uint16_t>(kbd_read());
        } else if (get_recorded_key(&key, false) != TRUE) {
            break;
        }
        bytes += static_cast<char>(key);
    }
    return bytes;
}

KEYCODE parse_key(const char* text, bool check_prefix) {
    return parse_key_text(text, prefixes.prefix_keys, check_prefix);
}

namespace {

void append_name_part(std::string& text, KEYCODE key) {
    if (key & KEY_META) text += "M-";
    if (key & KEY_CONTROL) text += "C-";
    if (key & KEY_SHIFT) text += "S-";
    if (key & KEY_FUNCTION) text += "F-";
    // The low byte comes last, so 0x0341 reads "M-C-A"; a code whose low byte is zero ends with
    // its modifiers.
    if (key & 0xFF) text += static_cast<char>(key & 0xFF);
}

}  // namespace

void key_name(std::string& text, KEYCODE key) {
    // Slot 0 is left out because its bit is KEY_META, which append_name_part writes as "M-".
    for (int slot = 1; slot < PREFIX_SLOTS; ++slot)
        if (key & prefixes.prefix_keys[slot].bit)
            append_name_part(text, prefixes.prefix_keys[slot].key);
    append_name_part(text, key);
}

}  // namespace ko
