// The builtin functions: BUILTIN(id, name, function, parameters, result), sorted by name in byte
// order (upper case first, so "EoB" and "RE-string" lead). The name table and its count, the
// dispatch by id, the functions' declarations and the compiler's signatures are all generated
// from this one list.
//
// parameters, one letter an argument: n NUMBER, s STRING, b BOOLEAN, a any; upper case optional;
// '*' any number of any type (the joined text...); r the record a statistics builtin fills,
// which the compiler supplies from the variable assigned. result: a BuiltinResult.
#pragma once

namespace ko {

// What a builtin gives. A STRING or ANY text lives in the machine's text buffer until the next
// call; argv's (ARGUMENT_STRING) is the command line's own word, which stays.
enum class BuiltinResult {
    VOID,
    BOOL,
    NUMBER,
    STRING,
    ARGUMENT_STRING,
    ANY,
    BUFFER_STATS,
    REGION_STATS,
    REGISTER_STATS
};

}  // namespace ko

// clang-format off
#define BUILTIN_LIST(BUILTIN)                                           \
    BUILTIN(505, "EoB", builtin_eob, "", BOOL)                                              \
    BUILTIN(506, "RE-string", builtin_re_string, "ss", BOOL)                                \
    BUILTIN(569, "append-to-register", builtin_append_to_register, "nS", VOID)              \
    BUILTIN(521, "arg-flag", builtin_arg_flag, "", BOOL)                                    \
    BUILTIN(516, "arg-prefix", builtin_arg_prefix, "N", NUMBER)                             \
    BUILTIN(544, "argc", builtin_argc, "", NUMBER)                                          \
    BUILTIN(545, "argv", builtin_argv, "n", ARGUMENT_STRING)                                \
    BUILTIN(560, "attached-buffer", builtin_attached_buffer, "a", NUMBER)                   \
    BUILTIN(566, "buffer-flags", builtin_buffer_flags, "nN", NUMBER)                        \
    BUILTIN(507, "buffer-modified", builtin_buffer_modified, "nB", BOOL)                    \
    BUILTIN(508, "buffer-name", builtin_buffer_name, "n", STRING)                           \
    BUILTIN(554, "buffer-stats", builtin_buffer_stats, "nr", BUFFER_STATS)                  \
    BUILTIN(584, "buffer-syntax", builtin_buffer_syntax, "", STRING)                        \
    BUILTIN(553, "buffer-var", builtin_buffer_var, "nN", NUMBER)                            \
    BUILTIN(509, "buffers", builtin_buffers, "", NUMBER)                                    \
    BUILTIN(561, "clear-buffer", builtin_clear_buffer, "n*", BOOL)                          \
    BUILTIN(570, "clear-register", builtin_clear_register, "n", NUMBER)                     \
    BUILTIN(540, "compare-dot-and-mark", builtin_compare_dot_and_mark, "", NUMBER)          \
    BUILTIN(551, "complete", builtin_complete, "sn", STRING)                                \
    BUILTIN(515, "copy-rectangle", builtin_copy_rectangle, "n", VOID)                       \
    BUILTIN(513, "current-buffer", builtin_current_buffer, "", NUMBER)                      \
    BUILTIN(511, "current-column", builtin_current_column, "N", NUMBER)                     \
    BUILTIN(565, "current-directory", builtin_current_directory, "", STRING)                \
    BUILTIN(573, "current-line", builtin_current_line, "", STRING)                          \
    BUILTIN(558, "current-window", builtin_current_window, "", NUMBER)                      \
    BUILTIN(556, "delete-window", builtin_delete_window, "n", BOOL)                         \
    BUILTIN(523, "erase-rectangle", builtin_erase_rectangle, "b", VOID)                     \
    BUILTIN(503, "exe-key", builtin_exe_key, "n", BOOL)                                     \
    BUILTIN(510, "file-name", builtin_file_name, "nS", ANY)                                 \
    BUILTIN(574, "find-text", builtin_find_text, "ssN", NUMBER)                             \
    BUILTIN(519, "forward-line", builtin_forward_line, "n", BOOL)                           \
    BUILTIN(502, "get-key", builtin_get_key, "", NUMBER)                                    \
    BUILTIN(549, "get-matched", builtin_get_matched, "s", STRING)                           \
    BUILTIN(522, "getchar", builtin_getchar, "", STRING)                                    \
    BUILTIN(568, "getenv", builtin_getenv, "s", STRING)                                     \
    BUILTIN(571, "insert-register", builtin_insert_register, "n", VOID)                     \
    BUILTIN(524, "insert-text", builtin_insert_text, "*", VOID)                             \
    BUILTIN(525, "isspace", builtin_isspace, "", BOOL)                                      \
    BUILTIN(562, "key-bound-to", builtin_key_bound_to, "s", STRING)                         \
    BUILTIN(514, "key-pressed", builtin_key_pressed, "", NUMBER)                            \
    BUILTIN(504, "key-waiting", builtin_key_waiting, "", BOOL)                              \
    BUILTIN(548, "looking-at", builtin_looking_at, "*", BOOL)                               \
    BUILTIN(575, "lower-case", builtin_lower_case, "s", STRING)                             \
    BUILTIN(546, "modify-syntax-entry", builtin_modify_syntax_entry, "s", STRING)           \
    BUILTIN(557, "move-cursor", builtin_move_cursor, "nn", VOID)                            \
    BUILTIN(578, "pgm-abort", builtin_pgm_abort, "*", VOID)                                 \
    BUILTIN(567, "prefix-key", builtin_prefix_key, "nS", STRING)                            \
    BUILTIN(531, "puts", builtin_puts, "*", STRING)                                         \
    BUILTIN(517, "region-stats", builtin_region_stats, "r", REGION_STATS)                   \
    BUILTIN(518, "register-stats", builtin_register_stats, "nr", REGISTER_STATS)            \
    BUILTIN(576, "shell-output", builtin_shell_output, "*", STRING)                         \
    BUILTIN(579, "syntax-begin", builtin_syntax_begin, "sss", BOOL)                         \
    BUILTIN(580, "syntax-end", builtin_syntax_end, "", VOID)                                \
    BUILTIN(581, "syntax-keywords", builtin_syntax_keywords, "ss", BOOL)                    \
    BUILTIN(582, "syntax-match", builtin_syntax_match, "ss", BOOL)                          \
    BUILTIN(583, "syntax-region", builtin_syntax_region, "ssss", BOOL)                      \
    BUILTIN(501, "sysvar", builtin_sysvar, "sN", NUMBER)                                    \
    BUILTIN(533, "to-col", builtin_to_col, "n", NUMBER)                                     \
    BUILTIN(534, "update", builtin_update, "", VOID)                                        \
    BUILTIN(577, "upper-case", builtin_upper_case, "s", STRING)                             \
    BUILTIN(572, "visit-command-line", builtin_visit_command_line, "", BOOL)                \
    BUILTIN(520, "window-height", builtin_window_height, "n", NUMBER)                       \
    BUILTIN(564, "window-ledge", builtin_window_ledge, "nN", NUMBER)                        \
    BUILTIN(555, "window-row", builtin_window_row, "", NUMBER)                              \
    BUILTIN(559, "windows", builtin_windows, "", NUMBER)                                    \
    BUILTIN(512, "yesno", builtin_yesno, "*", BOOL)
// clang-format on
