/*
 * Passes row output and key polling on to the host and turns keystrokes into key codes. A byte is
 * returned as it is; a key without one goes through a scan-code table built at compile time.
 */
#include "display/terminal.h"

#include <array>

#include "base/console.h"
#include "base/key_codes.h"
#include "display/redisplay.h"
#include "platform/host.h"
#include "platform/pc_keys.h"

namespace ko {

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

void video_write_row(int row, const uint8_t* cells, uint8_t attribute) {
    host().video_write_row(row, cells, console.screen_cols, attribute);
}

int scan_to_key(uint8_t scan) { return scan_keys[scan]; }

int kbd_read() {
    for (;;) {
        VideoMode mode;
        if (host().video_mode_changed(&mode)) screen_follow_size(mode.rows, mode.cols);
        Keystroke k = host().read_key();
        // A resize only ends the blocking read; going round again lets the size check above follow
        // it.
        if (k.ascii == 0 && k.scan == RESIZE_SCAN) continue;
        if (k.ascii != 0) return k.ascii;
        // A scan without a code is dropped here, so callers never see -1.
        if (int key = scan_to_key(k.scan); key >= 0) return key;
    }
}

bool kbd_waiting() { return host().key_waiting(); }

bool kbd_interrupt() {
    Keystroke k;
    if (!host().peek_key(&k) || k.ascii != control_byte('G')) return false;
    host().read_key();
    return true;
}

}  // namespace ko
