// The extended keys of the PC keyboard: the keys that arrive as ASCII 0 and a scan code. One
// list for the key decoder (which sends terminal sequences as these scan codes), the keyboard
// driver (which turns them into key codes) and the test host's key scripts (which name them).
//
// PC_KEY(scan, "name", "key text"): the key text of the key code the driver makes of it; an
// empty text is the byte 0 itself (NUL, which the PC reads as ASCII 0 and scan 3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

// clang-format off
#define KO_PC_KEYS(PC_KEY)                                                                  \
    PC_KEY(0x47, "Home", "F-A")      PC_KEY(0x4F, "End", "F-B")                            \
    PC_KEY(0x48, "Up", "F-C")        PC_KEY(0x50, "Down", "F-D")                           \
    PC_KEY(0x4D, "Right", "F-E")     PC_KEY(0x4B, "Left", "F-F")                           \
    PC_KEY(0x52, "Ins", "F-G")       PC_KEY(0x53, "Delete", "F-H")                         \
    PC_KEY(0x49, "PgUp", "F-I")      PC_KEY(0x51, "PgDn", "F-J")                           \
    PC_KEY(0x77, "C-Home", "C-F-A")  PC_KEY(0x75, "C-End", "C-F-B")                        \
    PC_KEY(0x84, "C-PgUp", "C-F-I")  PC_KEY(0x76, "C-PgDn", "C-F-J")                       \
    PC_KEY(0x0F, "S-Tab", "M-I")     PC_KEY(0x03, "NUL", "")                               \
    PC_KEY(0x3B, "F1", "F-1")   PC_KEY(0x3C, "F2", "F-2")   PC_KEY(0x3D, "F3", "F-3")       \
    PC_KEY(0x3E, "F4", "F-4")   PC_KEY(0x3F, "F5", "F-5")   PC_KEY(0x40, "F6", "F-6")       \
    PC_KEY(0x41, "F7", "F-7")   PC_KEY(0x42, "F8", "F-8")   PC_KEY(0x43, "F9", "F-9")       \
    PC_KEY(0x44, "F10", "F-0")                                                              \
    PC_KEY(0x54, "S-F1", "S-F-1") PC_KEY(0x55, "S-F2", "S-F-2") PC_KEY(0x56, "S-F3", "S-F-3") \
    PC_KEY(0x57, "S-F4", "S-F-4") PC_KEY(0x58, "S-F5", "S-F-5") PC_KEY(0x59, "S-F6", "S-F-6") \
    PC_KEY(0x5A, "S-F7", "S-F-7") PC_KEY(0x5B, "S-F8", "S-F-8") PC_KEY(0x5C, "S-F9", "S-F-9") \
    PC_KEY(0x5D, "S-F10", "S-F-0")                                                          \
    PC_KEY(0x5E, "C-F1", "C-F-1") PC_KEY(0x5F, "C-F2", "C-F-2") PC_KEY(0x60, "C-F3", "C-F-3") \
    PC_KEY(0x61, "C-F4", "C-F-4") PC_KEY(0x62, "C-F5", "C-F-5") PC_KEY(0x63, "C-F6", "C-F-6") \
    PC_KEY(0x64, "C-F7", "C-F-7") PC_KEY(0x65, "C-F8", "C-F-8") PC_KEY(0x66, "C-F9", "C-F-9") \
    PC_KEY(0x67, "C-F10", "C-F-0")                                                          \
    PC_KEY(0x68, "M-F1", "M-F-1") PC_KEY(0x69, "M-F2", "M-F-2") PC_KEY(0x6A, "M-F3", "M-F-3") \
    PC_KEY(0x6B, "M-F4", "M-F-4") PC_KEY(0x6C, "M-F5", "M-F-5") PC_KEY(0x6D, "M-F6", "M-F-6") \
    PC_KEY(0x6E, "M-F7", "M-F-7") PC_KEY(0x6F, "M-F8", "M-F-8") PC_KEY(0x70, "M-F9", "M-F-9") \
    PC_KEY(0x71, "M-F10", "M-F-0")                                                          \
    /* Alt and a letter or digit, by the key's place on the keyboard. */                   \
    PC_KEY(0x10, "Alt-Q", "M-Q") PC_KEY(0x11, "Alt-W", "M-W") PC_KEY(0x12, "Alt-E", "M-E")  \
    PC_KEY(0x13, "Alt-R", "M-R") PC_KEY(0x14, "Alt-T", "M-T") PC_KEY(0x15, "Alt-Y", "M-Y")  \
    PC_KEY(0x16, "Alt-U", "M-U") PC_KEY(0x17, "Alt-I", "M-I") PC_KEY(0x18, "Alt-O", "M-O")  \
    PC_KEY(0x19, "Alt-P", "M-P") PC_KEY(0x1E, "Alt-A", "M-A") PC_KEY(0x1F, "Alt-S", "M-S")  \
    PC_KEY(0x20, "Alt-D", "M-D") PC_KEY(0x21, "Alt-F", "M-F") PC_KEY(0x22, "Alt-G", "M-G")  \
    PC_KEY(0x23, "Alt-H", "M-H") PC_KEY(0x24, "Alt-J", "M-J") PC_KEY(0x25, "Alt-K", "M-K")  \
    PC_KEY(0x26, "Alt-L", "M-L") PC_KEY(0x2C, "Alt-Z", "M-Z") PC_KEY(0x2D, "Alt-X", "M-X")  \
    PC_KEY(0x2E, "Alt-C", "M-C") PC_KEY(0x2F, "Alt-V", "M-V") PC_KEY(0x30, "Alt-B", "M-B")  \
    PC_KEY(0x31, "Alt-N", "M-N") PC_KEY(0x32, "Alt-M", "M-M")                               \
    PC_KEY(0x78, "Alt-1", "M-1") PC_KEY(0x79, "Alt-2", "M-2") PC_KEY(0x7A, "Alt-3", "M-3")  \
    PC_KEY(0x7B, "Alt-4", "M-4") PC_KEY(0x7C, "Alt-5", "M-5") PC_KEY(0x7D, "Alt-6", "M-6")  \
    PC_KEY(0x7E, "Alt-7", "M-7") PC_KEY(0x7F, "Alt-8", "M-8") PC_KEY(0x80, "Alt-9", "M-9")  \
    PC_KEY(0x81, "Alt-0", "M-0")
// clang-format on

namespace ko {

struct PcKey {
    uint8_t scan;
    std::string_view name;
    std::string_view key_text;
};

inline constexpr PcKey pc_keys[] = {
#define KO_PC_KEY_ENTRY(scan, name, key_text) {scan, name, key_text},
    KO_PC_KEYS(KO_PC_KEY_ENTRY)
#undef KO_PC_KEY_ENTRY
};

// Indices, not pointers, so that the compile-time uses hold in sanitizer builds too.
constexpr bool scans_distinct() {
    constexpr size_t count = std::size(pc_keys);
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            if (pc_keys[i].scan == pc_keys[j].scan || pc_keys[i].name == pc_keys[j].name)
                return false;
    return true;
}
static_assert(scans_distinct(), "each scan code and each name once");

// The index of the key of this name, or -1.
constexpr int pc_key_index(std::string_view name) {
    for (size_t i = 0; i < std::size(pc_keys); ++i)
        if (pc_keys[i].name == name) return static_cast<int>(i);
    return -1;
}

// The scan code of a key named at compile time.
consteval uint8_t pc_scan(std::string_view name) {
    const int i = pc_key_index(name);
    if (i < 0) throw "no such PC key";
    return pc_keys[i].scan;
}

// The entry of a name; null when the list has none.
inline const PcKey* pc_key_by_name(std::string_view name) {
    const int i = pc_key_index(name);
    return i < 0 ? nullptr : &pc_keys[i];
}

}  // namespace ko
