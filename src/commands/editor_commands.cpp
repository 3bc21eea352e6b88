/*
 * Gathers a numeric argument for the next command, and handles abort, exit and the version banner.
 * universal_argument reads keys until one is not part of the number, records the count and that
 * key for a macro, and runs the key; on playback it takes the same pair back instead of asking.
 */
#include "commands/editor_commands.h"

#include <algorithm>
#include <cstdint>

#include "base/console.h"
#include "base/message_line.h"
#include "base/result.h"
#include "core/editor.h"
#include "core/key_text.h"
#include "core/macro.h"
#include "core/program_calls.h"
#include "core/prompt.h"
#include "display/redisplay.h"
#include "files/recovery.h"
#include "platform/host.h"
#include "text/buffer.h"

namespace ko {

int universal_argument(int f, int n) {
    uint16_t count;
    uint16_t played_key;
    // Count first, then key, the order in which they are recorded below. The cast restores the
    // sign: -1 is recorded as 65535.
    if (macro_fetch(&count) && macro_fetch(&played_key))
        return execute_key(played_key, TRUE, static_cast<int16_t>(count));

    enum class Sign { NONE, MINUS, DIGITS } sign = Sign::NONE;
    // Commands take 16-bit counts: a larger figure stays at the largest rather than wrap.
    constexpr int largest = 32767;
    // With no argument given the count starts at 4, and each further C-U multiplies it: 16, 64.
    int value = f ? std::clamp(n, -largest, largest) : 4;
    auto shown = [&]() -> int {
        if (sign != Sign::MINUS) return value;
        return value == 0 ? -1 : -value;
    };
    msg_write("Arg: %d", shown());
    KEYCODE next;
    for (;;) {
        next = get_key();
        if (next == key_code("C-U")) {
            value = std::clamp(value * 4, -largest, largest);
        } else if (next == '-' && sign == Sign::NONE) {
            value = 0;
            sign = Sign::MINUS;
        } else if (next >= '0' && next <= '9') {
            if (sign == Sign::NONE) {
                sign = Sign::DIGITS;
                if (!f) value = 0;
            }
            const int digit = next - '0';
            // Digits extend a negative count away from zero: -3 followed by 5 gives -35.
            value = value < 0 ? std::max(value * 10 - digit, -largest)
                              : std::min(value * 10 + digit, largest);
        } else {
            // The key that ends the number is not lost but run with it, even a second minus.
            break;
        }
        msg_write("Arg: %d", shown());
    }
    // A minus alone means -1; minus, 1, 2 gives -12.
    if (sign == Sign::MINUS) value = value == 0 ? -1 : -value;
    macro_record(static_cast<uint16_t>(value));
    macro_record(next);
    return execute_key(next, TRUE, value);
}

int abort(int, int) {
    macro.mode = MACRO_STOPPED;
    msg_puts("[Abort]");
    con_beep();
    abort_running_program();
    return ABORT;
}

int exit(int f, int) {
    // An argument skips the question, and so quits with changes unsaved.
    if (!f && any_buffer_changed()) {
        int s = prompt_yesno("Quit");
        if (s != TRUE) return s;
    }
    // Recovery files go only after the user has agreed to quit; a refusal above leaves them in
    // place.
    recovery_forget_all();
    virt_tidy();
    host_exit(0);
}

const char* version_text() {
    return "KO " KO_VERSION ": a keyboard-driven editor with the TARN extension language";
}

int version(int, int) {
    msg_puts(version_text());
    return TRUE;
}

}  // namespace ko
