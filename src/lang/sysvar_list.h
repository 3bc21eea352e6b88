// The system variables: SYSVAR(name, id, variable, effect), sorted by name in byte order ("HELP"
// first). variable is the owning module's setting; effect is what assigning it does before the
// store (see sysvars.cpp). Ids 3 and 10 name no variable; a new variable takes the next id.
// clang-format off
#define SYSVAR_LIST(SYSVAR)                                                         \
    SYSVAR("HELP", 1, keys.help, plain)                                             \
    SYSVAR("beeper", 11, console.beeper, plain)                                    \
    SYSVAR("case-fold-search", 5, case_fold.search, case_folding)                   \
    SYSVAR("horizontal-scroll", 13, display.horizontal_scroll, scroll_step)         \
    SYSVAR("mode-line-position", 14, display.mode_line_position, mode_lines)        \
    SYSVAR("modeline-color", 9, display.modeline_color, colours)                    \
    SYSVAR("overstrike", 2, edit_settings.overstrike, mode_lines)                   \
    SYSVAR("screen-length", 4, console.msg_row, screen_length)                      \
    SYSVAR("screen-width", 12, console.screen_cols, screen_width)                   \
    SYSVAR("syntax-highlighting", 15, syntaxes.enabled, redraw)                     \
    SYSVAR("tab-stops", 6, current_buffer()->tab_stops, plain)                      \
    SYSVAR("text-color", 8, display.text_color, colours)                            \
    SYSVAR("word-wrap", 7, current_buffer()->word_wrap, plain)
// clang-format on
