#include "display/terminal.h"

#include "base/console.h"
#include "display/redisplay.h"
#include "platform/host.h"

namespace ko {

TerminalState terminal;

const ScanEntry scan_table[SCAN_TABLE_SIZE] = {
    {0x47, 0x0841},
    {0x77, 0x0941},
    {0x48, 0x0843},
    {0x50, 0x0844},
    {0x4B, 0x0846},
    {0x4D, 0x0845},
    {0x4F, 0x0842},
    {0x75, 0x0942},
    {0x53, 0x0848},
    {0x52, 0x0847},
    {0x51, 0x084A},
    {0x76, 0x094A},
    {0x49, 0x0849},
    {0x84, 0x0949},
    {0x44, 0x0830},
    {0x03, 0x0000},
    {0x81, 0x0230},
    // Alt and a letter, by the letter's place on the keyboard.
    {0x10, 0x0251},
    {0x11, 0x0257},
    {0x12, 0x0245},
    {0x13, 0x0252},
    {0x14, 0x0254},
    {0x15, 0x0259},
    {0x16, 0x0255},
    {0x17, 0x0249},
    {0x18, 0x024F},
    {0x19, 0x0250},
    {0x1E, 0x0241},
    {0x1F, 0x0253},
    {0x20, 0x0244},
    {0x21, 0x0246},
    {0x22, 0x0247},
    {0x23, 0x0248},
    {0x24, 0x024A},
    {0x25, 0x024B},
    {0x26, 0x024C},
    {0x2C, 0x025A},
    {0x2D, 0x0258},
    {0x2E, 0x0243},
    {0x2F, 0x0256},
    {0x30, 0x0242},
    {0x31, 0x024E},
    {0x32, 0x024D},
    {0x0F, 0x0249},
    {0x5D, 0x1830},
    {0x67, 0x0930},
    {0x71, 0x0A30},
};

void video_write_row(int row, const uint8_t* cells, uint8_t attribute) {
    host().video_write_row(row, cells, console.screen_cols, attribute);
}

int scan_to_key(uint8_t scan) {
    if (scan >= 0x3B && scan <= 0x43) return 0x0800 | (scan - 0x0A);
    if (scan >= 0x54 && scan <= 0x5C) return 0x1800 | (scan - 0x23);
    if (scan >= 0x5E && scan <= 0x66) return 0x0900 | (scan - 0x2D);
    if (scan >= 0x68 && scan <= 0x70) return 0x0A00 | (scan - 0x37);
    if (scan >= 0x78 && scan <= 0x80) return 0x0200 | (scan - 0x47);
    for (const ScanEntry& entry : scan_table)
        if (entry.scan == scan) return entry.key;
    return -1;
}

int kbd_read() {
    for (;;) {
        VideoMode mode;
        if (terminal.follow_resize && host().video_mode_changed(&mode)) {
            screen_resize(mode.rows, mode.cols);
            update();
        }
        Keystroke k = host().read_key();
        if (k.ascii == 0 && k.scan == RESIZE_SCAN) continue;
        if (k.ascii != 0) return k.ascii;
        if (int key = scan_to_key(k.scan); key >= 0) return key;
    }
}

bool kbd_waiting() { return host().key_waiting(); }

bool kbd_interrupt() {
    Keystroke k;
    if (!host().peek_key(&k) || k.ascii != 0x07) return false;
    host().read_key();
    return true;
}

}  // namespace ko
