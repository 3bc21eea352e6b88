#include "core/key_text.h"

#include "display/terminal.h"
#include "text/char_class.h"

namespace ko {

PrefixState prefixes;

KEYCODE get_key() {
    KEYCODE key = control_to_code(kbd_read());
    for (const PrefixKey& slot : prefixes.prefix_keys) {
        if (key != slot.key) continue;
        int second = kbd_read();
        if (second < 0x100) second = control_to_code(char_upper(static_cast<uint8_t>(second)));
        return static_cast<KEYCODE>(slot.bit | second);
    }
    return key;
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
    if (key & 0xFF) text += static_cast<char>(key & 0xFF);
}

}  // namespace

void key_name(std::string& text, KEYCODE key) {
    for (int slot = 1; slot < PREFIX_SLOTS; ++slot)
        if (key & prefixes.prefix_keys[slot].bit)
            append_name_part(text, prefixes.prefix_keys[slot].key);
    append_name_part(text, key);
}

}  // namespace ko
