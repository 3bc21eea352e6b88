// The builtin functions: BUILTIN(id, name, function), sorted by name in byte order (upper case
// first, so "EoB" and "RE-string" lead). The name table, the dispatch by id and the functions'
// declarations are all generated from this one list.
// clang-format off
#define BUILTIN_LIST(BUILTIN)                                           \
    BUILTIN(505, "EoB", builtin_eob)                                    \
    BUILTIN(506, "RE-string", builtin_re_string)                        \
    BUILTIN(569, "append-to-register", builtin_append_to_register)      \
    BUILTIN(521, "arg-flag", builtin_arg_flag)                          \
    BUILTIN(516, "arg-prefix", builtin_arg_prefix)                      \
    BUILTIN(544, "argc", builtin_argc)                                  \
    BUILTIN(545, "argv", builtin_argv)                                  \
    BUILTIN(560, "attached-buffer", builtin_attached_buffer)            \
    BUILTIN(566, "buffer-flags", builtin_buffer_flags)                  \
    BUILTIN(507, "buffer-modified", builtin_buffer_modified)            \
    BUILTIN(508, "buffer-name", builtin_buffer_name)                    \
    BUILTIN(554, "buffer-stats", builtin_buffer_stats)                  \
    BUILTIN(584, "buffer-syntax", builtin_buffer_syntax)                \
    BUILTIN(553, "buffer-var", builtin_buffer_var)                      \
    BUILTIN(509, "buffers", builtin_buffers)                            \
    BUILTIN(561, "clear-buffer", builtin_clear_buffer)                  \
    BUILTIN(570, "clear-register", builtin_clear_register)              \
    BUILTIN(540, "compare-dot-and-mark", builtin_compare_dot_and_mark)  \
    BUILTIN(551, "complete", builtin_complete)                          \
    BUILTIN(515, "copy-rectangle", builtin_copy_rectangle)              \
    BUILTIN(513, "current-buffer", builtin_current_buffer)              \
    BUILTIN(511, "current-column", builtin_current_column)              \
    BUILTIN(565, "current-directory", builtin_current_directory)        \
    BUILTIN(573, "current-line", builtin_current_line)                  \
    BUILTIN(558, "current-window", builtin_current_window)              \
    BUILTIN(556, "delete-window", builtin_delete_window)                \
    BUILTIN(523, "erase-rectangle", builtin_erase_rectangle)            \
    BUILTIN(503, "exe-key", builtin_exe_key)                            \
    BUILTIN(510, "file-name", builtin_file_name)                        \
    BUILTIN(574, "find-text", builtin_find_text)                        \
    BUILTIN(519, "forward-line", builtin_forward_line)                  \
    BUILTIN(502, "get-key", builtin_get_key)                            \
    BUILTIN(549, "get-matched", builtin_get_matched)                    \
    BUILTIN(522, "getchar", builtin_getchar)                            \
    BUILTIN(568, "getenv", builtin_getenv)                              \
    BUILTIN(571, "insert-register", builtin_insert_register)            \
    BUILTIN(524, "insert-text", builtin_insert_text)                    \
    BUILTIN(525, "isspace", builtin_isspace)                            \
    BUILTIN(562, "key-bound-to", builtin_key_bound_to)                  \
    BUILTIN(514, "key-pressed", builtin_key_pressed)                    \
    BUILTIN(504, "key-waiting", builtin_key_waiting)                    \
    BUILTIN(548, "looking-at", builtin_looking_at)                      \
    BUILTIN(575, "lower-case", builtin_lower_case)                      \
    BUILTIN(546, "modify-syntax-entry", builtin_modify_syntax_entry)    \
    BUILTIN(557, "move-cursor", builtin_move_cursor)                    \
    BUILTIN(578, "pgm-abort", builtin_pgm_abort)                        \
    BUILTIN(567, "prefix-key", builtin_prefix_key)                      \
    BUILTIN(531, "puts", builtin_puts)                                  \
    BUILTIN(517, "region-stats", builtin_region_stats)                  \
    BUILTIN(518, "register-stats", builtin_register_stats)              \
    BUILTIN(576, "shell-output", builtin_shell_output)                  \
    BUILTIN(579, "syntax-begin", builtin_syntax_begin)                  \
    BUILTIN(580, "syntax-end", builtin_syntax_end)                      \
    BUILTIN(581, "syntax-keywords", builtin_syntax_keywords)            \
    BUILTIN(582, "syntax-match", builtin_syntax_match)                  \
    BUILTIN(583, "syntax-region", builtin_syntax_region)                \
    BUILTIN(501, "sysvar", builtin_sysvar)                              \
    BUILTIN(533, "to-col", builtin_to_col)                              \
    BUILTIN(534, "update", builtin_update)                              \
    BUILTIN(577, "upper-case", builtin_upper_case)                      \
    BUILTIN(572, "visit-command-line", builtin_visit_command_line)      \
    BUILTIN(520, "window-height", builtin_window_height)                \
    BUILTIN(564, "window-ledge", builtin_window_ledge)                  \
    BUILTIN(555, "window-row", builtin_window_row)                      \
    BUILTIN(559, "windows", builtin_windows)                            \
    BUILTIN(512, "yesno", builtin_yesno)
// clang-format on
