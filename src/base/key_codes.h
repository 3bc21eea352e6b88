// Key codes and key text. A key code is a byte, or a letter with modifier and prefix bits; key
// text writes it as "C-XC-F", "M-X", "F-A". Key text is parsed here for the running editor and,
// with the default prefix keys, at compile time: key_code("C-X C-F").
#pragma once

#include <cstdint>
#include <string_view>

#include "base/console.h"
#include "platform/pc_keys.h"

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

// The byte that Control and this key send: control_byte('G') is the bell, control_byte('?') DEL.
constexpr uint8_t control_byte(char c) { return static_cast<uint8_t>(c ^ 0x40); }

// A byte of the control class as its C- code; other keys unchanged.
constexpr KEYCODE control_to_code(int key) {
    if (key < 0x100 && is_control(static_cast<uint8_t>(key)))
        return static_cast<KEYCODE>(KEY_CONTROL | (key ^ 0x40));
    return static_cast<KEYCODE>(key);
}

// The prefix keys at start: ESC (C-[) and C-X.
constexpr PrefixKey DEFAULT_PREFIX_KEYS[PREFIX_SLOTS] = {
    {KEY_META, control_to_code(control_byte('['))},
    {KEY_PREFIX1, control_to_code(control_byte('X'))},
    {KEY_PREFIX2, KEY_UNASSIGNED},
    {KEY_PREFIX3, KEY_UNASSIGNED}};

// Letters are upper case after a modifier or prefix; control bytes stand for their C- code.
// With check_prefix, a first key that is a prefix key becomes that prefix's bit.
constexpr KEYCODE parse_key_text(std::string_view text,
                                 const PrefixKey (&prefix_keys)[PREFIX_SLOTS], bool check_prefix) {
    unsigned code = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char m = text[i];
        if (i + 1 < text.size() && text[i + 1] == '-' &&
            (m == 'C' || m == 'M' || m == 'S' || m == 'F')) {
            switch (m) {
                case 'C': code |= KEY_CONTROL; break;
                case 'M': code |= KEY_META; break;
                case 'S': code |= KEY_SHIFT; break;
                default: code |= KEY_FUNCTION; break;
            }
            i += 2;
            continue;
        }
        const auto b = static_cast<uint8_t>(text[i++]);
        constexpr unsigned upper_casing =
            KEY_CONTROL | KEY_META | KEY_PREFIX1 | KEY_PREFIX2 | KEY_PREFIX3;
        if (is_control(b)) {
            code |= KEY_CONTROL | (b ^ 0x40);
        } else if ((code & upper_casing) && !(code & KEY_FUNCTION)) {
            code |= (b >= 'a' && b <= 'z') ? b - 0x20 : b;
        } else {
            code |= b;
        }
        if (check_prefix) {
            for (const PrefixKey& slot : prefix_keys) {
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

// Key text as it is written in sources: spaces may part the keys of a sequence ("C-X C-F"),
// SPC stands for the space key ("M-SPC") and the PC's extended keys go by their names ("Home").
// Hands put() the characters of the same text in the form parse_key_text reads.
template <typename Put>
constexpr void join_key_words(std::string_view text, Put put) {
    while (!text.empty()) {
        const size_t end = text.find(' ');
        std::string_view word = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (const int pc = pc_key_index(word); pc >= 0 && !pc_keys[pc].key_text.empty())
            word = pc_keys[pc].key_text;
        const bool space = word.ends_with("SPC");
        if (space) word.remove_suffix(3);
        for (char c : word) put(c);
        if (space) put(' ');
    }
}

// The key code of key text written in the source, with the default prefix keys.
consteval KEYCODE key_code(std::string_view text) {
    char joined[32] = {};
    size_t length = 0;
    join_key_words(text, [&](char c) { joined[length++] = c; });
    return parse_key_text(std::string_view(joined, length), DEFAULT_PREFIX_KEYS, true);
}

}  // namespace ko
