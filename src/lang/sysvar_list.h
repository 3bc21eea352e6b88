// The system variables: SYSVAR(id, "name", variable, effect), sorted by name in byte order
// ("HELP" first). variable is the owning module's setting; effect is what assigning it does
// before the store (see sysvars.cpp). Ids 3 and 10 name no variable; a new variable takes the
// next id. The name table, its count and the dispatch by id are generated from this list.
#pragma once

// clang-format off
#define SYSVAR_LIST(SYSVAR)                                                  \
    SYSVAR(1, "HELP", keys.help, plain)                                      \
    SYSVAR(11, "beeper", console.beeper, plain)                              \
    SYSVAR(5, "case-fold-search", case_fold.search, case_folding)            \
    SYSVAR(13, "horizontal-scroll", display.horizontal_scroll, scroll_step)  \
    SYSVAR(14, "mode-line-position", display.mode_line_position, mode_lines) \
    SYSVAR(9, "modeline-color", display.modeline_color, colours)             \
    SYSVAR(2, "overstrike", edit_settings.overstrike, mode_lines)            \
    SYSVAR(4, "screen-length", console.msg_row, screen_length)               \
    SYSVAR(12, "screen-width", console.screen_cols, screen_width)            \
    SYSVAR(15, "syntax-highlighting", syntaxes.enabled, redraw)              \
    SYSVAR(6, "tab-stops", current_buffer()->tab_stops, plain)               \
    SYSVAR(8, "text-color", display.text_color, colours)                     \
    SYSVAR(7, "word-wrap", current_buffer()->word_wrap, plain)
// clang-format on
