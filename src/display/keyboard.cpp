#include "display/keyboard.h"

#include <array>
#include <utility>

#include "base/console.h"
#include "base/key_codes.h"
#include "display/redisplay.h"
#include "platform/host.h"
#include "platform/pc_keys.h"

namespace ko {

KeyboardState keyboard;

namespace {

// Key codes by scan code, -1 for scans no key of the list has.
constexpr std::array<int, 256> scan_keys = [] {
    std::array<int, 256> table{};
    table.fill(-1);
    for (const PcKey& k : pc_keys)
        table[k.scan] = parse_key_text(k.key_text, DEFAULT_PREFIX_KEYS, false);
    return table;
}();

}  // namespace

void video_write_row(int row, const Cell* cells, uint8_t attribute) {
    host().video_write_row(row, cells, console.screen_cols, attribute);
}

int scan_to_key(uint8_t scan) { return scan_keys[scan]; }

namespace {

// The rest of a paste, up to its end mark, with its line ends made '\n'.
std::string read_pasted_text() {
    std::string text;
    bool after_cr = false;
    for (;;) {
        const Keystroke k = host().read_key();
        if (k.ascii == 0 && k.scan == PASTE_END_SCAN) return text;
        // A change of size meanwhile is followed by the next kbd_read.
        if (k.ascii == 0 && k.scan == RESIZE_SCAN) continue;
        const char byte = static_cast<char>(k.ascii);
        if (byte == '\n' && after_cr) {
            after_cr = false;
            continue;
        }
        after_cr = byte == '\r';
        text += after_cr ? '\n' : byte;
    }
}

}  // namespace

int kbd_read() {
    for (;;) {
        VideoMode mode;
        if (host().video_mode_changed(&mode)) screen_follow_size(mode.rows, mode.cols);
        Keystroke k = host().read_key();
        if (k.ascii == 0 && k.scan == RESIZE_SCAN) continue;
        if (k.ascii == 0 && k.scan == PASTE_BEGIN_SCAN) {
            // Taken whole at once: a reader that does not want a paste drops it, and its bytes
            // are never read as keys.
            keyboard.paste = read_pasted_text();
            return KEY_PASTE;
        }
        if (k.ascii != 0) return k.ascii;
        if (int key = scan_to_key(k.scan); key >= 0) return key;
    }
}

bool kbd_waiting() { return host().key_waiting(); }

std::string kbd_read_paste() { return std::exchange(keyboard.paste, {}); }

bool kbd_interrupt() {
    Keystroke k;
    if (!host().peek_key(&k) || k.ascii != control_byte('G')) return false;
    host().read_key();
    return true;
}

}  // namespace ko
