/*
 * Carries a TARN program's read or assignment of a system variable through to the setting itself.
 * sysvar_access takes the optional argument from the running call and hands it to sysvar_set_get,
 * whose switch, generated from SYSVAR_LIST, picks the variable by id. An assignment first runs the
 * variable's effect, which may mark windows for redrawing or adjust the value, and then stores
 * what the effect returns.
 */
#include "lang/sysvars.h"

#include <algorithm>

#include "base/console.h"
#include "base/result.h"
#include "commands/window_commands.h"
#include "core/key_table.h"
#include "display/keyboard.h"
#include "display/redisplay.h"
#include "lang/sysvar_list.h"
#include "lang/vm.h"
#include "platform/host.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"
#include "text/syntax.h"
#include "text/window.h"

namespace ko {

namespace {

// The effects of an assignment: each takes the old and the new value and returns what is
// stored.

int16_t plain(int16_t, int16_t value) { return value; }

int16_t case_folding(int16_t, int16_t value) {
    set_case_folding(value);
    return value;
}

// Only 0 has an effect: it leaves one window, scrolled back to its left edge.
int16_t scroll_step(int16_t, int16_t value) {
    if (value == 0) {
        delete_other_windows(FALSE, 1);
        current_window()->left_col = 0;
        windows_set_flag(WIN_ALL);
    }
    return value;
}

int16_t colours(int16_t, int16_t value) {
    display.full_repaint = 1;
    return value;
}

int16_t redraw(int16_t, int16_t value) {
    windows_set_flag(WIN_ALL);
    return value;
}

// Works because the effect runs before the store: old is still the variable's value.
int16_t mode_lines(int16_t old, int16_t value) {
    if (value != old) windows_set_flag(WIN_MODE);
    return value;
}

void screen_changed() {
    virt_init(true);
    display.full_repaint = 1;
    windows_set_flag(WIN_ALL | WIN_MODE);
}

// The screen stays within the terminal and keeps room for a window, its mode line and the
// message line; a later resize of the terminal takes the terminal's size again.
int16_t screen_length(int16_t, int16_t value) {
    // On a 24-row terminal, 30 becomes 24 rows: msg_row 23 and a window of 22 rows. The variable
    // then reads back 23, not 30.
    const int rows = std::clamp<int>(value, 3, std::max(3, host().video_mode().rows));
    delete_other_windows(FALSE, 1);
    console.msg_row = static_cast<int16_t>(rows - 1);
    current_window()->top_row = 0;
    current_window()->rows = rows - 2;
    screen_changed();
    return console.msg_row;
}

int16_t screen_width(int16_t, int16_t value) {
    console.screen_cols =
        static_cast<int16_t>(std::clamp<int>(value, 1, std::max(1, host().video_mode().cols)));
    screen_changed();
    return console.screen_cols;
}

}  // namespace

// Only the low 16 bits count, taken as signed: 65535 is stored by a plain variable as -1. An id
// not in the list gives 0 and assigns nothing.
int16_t sysvar_set_get(int id, int32_t value, bool assign) {
    switch (id) {
#define SYSVAR_CASE(number, name, variable, effect)                                           \
    case number:                                                                              \
        if (assign)                                                                           \
            variable =                                                                        \
                effect(static_cast<int16_t>(variable), static_cast<int16_t>(value & 0xFFFF)); \
        return static_cast<int16_t>(variable);
        SYSVAR_LIST(SYSVAR_CASE)
#undef SYSVAR_CASE
    }
    return 0;
}

void sysvar_access(int id, int n) {
    VALUE argument;
    int16_t result;
    if (arg_get(n, &argument)) {
        // The abort throws, so a wrong type leaves the variable unchanged.
        if (argument.type != TAG_NUMBER) pgm_abort("sysvar: Bad arg");
        result = sysvar_set_get(id, static_cast<int32_t>(argument.payload), true);
    } else {
        result = sysvar_set_get(id, 0, false);
    }
    // Widened with its sign, so -1 stays -1 as a NUMBER.
    vm.acc = {TAG_NUMBER, static_cast<uint32_t>(int32_t{result})};
}

}  // namespace ko
