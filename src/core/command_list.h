// The named commands: COMMAND(index, "name", function, "documentation"). The index is a
// command's identity, which key bindings and TARN programs store; it counts from 0, row by row
// (checked where the list is read). The first 75 are sorted by name in byte order; later ones are
// appended. The documentation is one line, what describe-key shows after the name.
#pragma once

// clang-format off
#define COMMAND_LIST(COMMAND)                                                                               \
    COMMAND(0, "KO-command", ko_command, "Run a command or program by name.")                               \
    COMMAND(1, "abort", abort, "Cancel the command, prompt or macro recording.")                            \
    COMMAND(2, "apropos", apropos, "List the names that hold a word, with their keys.")                     \
    COMMAND(3, "beginning-of-buffer", beginning_of_buffer, "Move dot to the start of the buffer.")          \
    COMMAND(4, "beginning-of-line", beginning_of_line, "Move dot to the start of its line.")                \
    COMMAND(5, "bind-local-key", bind_local_key, "Bind a key in this buffer only.")                         \
    COMMAND(6, "bind-to-key", bind_to_key, "Bind a key to a command or program.")                           \
    COMMAND(7, "case-region-lower", case_region_lower, "Make the letters of the region lower case.")        \
    COMMAND(8, "case-region-upper", case_region_upper, "Make the letters of the region upper case.")        \
    COMMAND(9, "case-word-capitalize", case_word_capitalize, "Capitalize the word at dot.")                 \
    COMMAND(10, "case-word-lower", case_word_lower, "Make the word at dot lower case.")                     \
    COMMAND(11, "case-word-upper", case_word_upper, "Make the word at dot upper case.")                     \
    COMMAND(12, "copy-region", copy_region, "Copy the region into the kill buffer.")                        \
    COMMAND(13, "delete-character", delete_character, "Delete the character at dot.")                       \
    COMMAND(14, "delete-other-windows", delete_other_windows, "Leave only the current window.")             \
    COMMAND(15, "delete-previous-character", delete_previous_character, "Delete the character before dot.") \
    COMMAND(16, "delete-previous-word", delete_previous_word, "Kill back to the start of a word.")          \
    COMMAND(17, "delete-word", delete_word, "Kill forward to the end of the word at dot.")                  \
    COMMAND(18, "describe-bindings", describe_bindings, "List every name, with its keys.")                  \
    COMMAND(19, "end-macro", end_macro, "Stop recording the keyboard macro.")                               \
    COMMAND(20, "end-of-buffer", end_of_buffer, "Move dot to the end of the buffer.")                       \
    COMMAND(21, "end-of-line", end_of_line, "Move dot to the end of its line.")                             \
    COMMAND(22, "enlarge-window", enlarge_window, "Give the current window more rows.")                     \
    COMMAND(23, "erase-region", erase_region, "Delete the region without saving it.")                       \
    COMMAND(24, "exchange-dot-and-mark", exchange_dot_and_mark, "Swap dot and the mark.")                   \
    COMMAND(25, "execute-macro", execute_macro, "Play the keyboard macro.")                                 \
    COMMAND(26, "exit", exit, "Leave the editor, asking if changes are unsaved.")                           \
    COMMAND(27, "filter-region", filter_region, "Pass the region through a shell command.")                 \
    COMMAND(28, "goto-line", goto_line, "Move dot to the start of a line given by number.")                 \
    COMMAND(29, "insert-file", insert_file, "Insert a file's text at dot.")                                 \
    COMMAND(30, "kill-buffer", kill_buffer, "Delete a buffer and its text.")                                \
    COMMAND(31, "kill-line", kill_line, "Kill the rest of the line, or its line end.")                      \
    COMMAND(32, "kill-region", kill_region, "Kill the region into the kill buffer.")                        \
    COMMAND(33, "load", load, "Load a TARN code file and run its start-up code.")                           \
    COMMAND(34, "newline", newline, "Break the line at dot.")                                               \
    COMMAND(35, "newline-and-indent", newline_and_indent, "Break the line and indent as the last.")         \
    COMMAND(36, "next-buffer", next_buffer, "Show the next buffer in the current window.")                  \
    COMMAND(37, "next-character", next_character, "Move dot forward one character.")                        \
    COMMAND(38, "next-line", next_line, "Move dot down one line.")                                          \
    COMMAND(39, "next-page", next_page, "Show the next windowful of text.")                                 \
    COMMAND(40, "next-window", next_window, "Make the next window current.")                                \
    COMMAND(41, "next-word", next_word, "Move dot to the start of the next word.")                          \
    COMMAND(42, "open-line", open_line, "Break the line at dot, leaving dot before the break.")             \
    COMMAND(43, "previous-character", previous_character, "Move dot back one character.")                   \
    COMMAND(44, "previous-line", previous_line, "Move dot up one line.")                                    \
    COMMAND(45, "previous-page", previous_page, "Show the previous windowful of text.")                     \
    COMMAND(46, "previous-window", previous_window, "Make the previous window current.")                    \
    COMMAND(47, "previous-word", previous_word, "Move dot to the start of the word before it.")             \
    COMMAND(48, "query-replace", query_replace, "Replace a text, asking at each match.")                    \
    COMMAND(49, "quote", quote, "Insert the next key as it is typed.")                                      \
    COMMAND(50, "re-query-replace", re_query_replace, "Replace a regular expression, asking.")              \
    COMMAND(51, "re-search-forward", re_search_forward, "Search forward for a regular expression.")         \
    COMMAND(52, "re-search-reverse", re_search_reverse, "Search backward for a regular expression.")        \
    COMMAND(53, "read-file", read_file, "Replace the buffer's text with a file's.")                         \
    COMMAND(54, "refresh-screen", refresh_screen, "Redraw the screen, or centre the dot line.")             \
    COMMAND(55, "reposition-window", reposition_window, "Move the dot line to a row of the window.")        \
    COMMAND(56, "save-buffer", save_buffer, "Write the buffer to its file when it has changed.")            \
    COMMAND(57, "scroll-down", scroll_down, "Move the window's view towards the end by lines.")             \
    COMMAND(58, "scroll-up", scroll_up, "Move the window's view towards the start by lines.")               \
    COMMAND(59, "search-forward", search_forward, "Search forward for a text.")                             \
    COMMAND(60, "search-reverse", search_reverse, "Search backward for a text.")                            \
    COMMAND(61, "set-mark", set_mark, "Set the mark at dot.")                                               \
    COMMAND(62, "shell-command", shell_command, "Run a shell command and show its output.")                 \
    COMMAND(63, "shrink-window", shrink_window, "Give the current window fewer rows.")                      \
    COMMAND(64, "spawn-shell", spawn_shell, "Run an interactive shell until it exits.")                     \
    COMMAND(65, "split-window", split_window, "Split the current window in two.")                           \
    COMMAND(66, "start-macro", start_macro, "Start recording a keyboard macro.")                            \
    COMMAND(67, "switch-to-buffer", switch_to_buffer, "Show a buffer, maybe new, in this window.")          \
    COMMAND(68, "tab", tab, "Insert a tab, or spaces to the next tab stop.")                                \
    COMMAND(69, "universal-argument", universal_argument, "Give the next command a count.")                 \
    COMMAND(70, "use-existing-buffer", use_existing_buffer, "Show an existing buffer in this window.")      \
    COMMAND(71, "version", version, "Show the editor's version.")                                           \
    COMMAND(72, "visit-file", visit_file, "Visit a file in another window.")                                \
    COMMAND(73, "write-file", write_file, "Write the buffer to a file, keeping its file name.")             \
    COMMAND(74, "yank", yank, "Insert the kill buffer at dot.")                                             \
    /* Added since: after the first 75, in the order they came. */                                          \
    COMMAND(75, "describe-position", describe_position, "Show dot's line, column and character.")           \
    COMMAND(76, "recover-file", recover_file, "Take the text of the buffer's recovery file.")               \
    COMMAND(77, "undo", undo, "Take back the last change of the buffer.")                                   \
    COMMAND(78, "redo", redo, "Make again the change last taken back.")                                     \
    COMMAND(79, "isearch-forward", isearch_forward, "Search forward as the text is typed.")                 \
    COMMAND(80, "isearch-backward", isearch_backward, "Search backward as the text is typed.")              \
    COMMAND(81, "describe-key", describe_key, "Show what a key runs.")                                      \
    COMMAND(82, "insert-shell-command", insert_shell_command, "Insert a shell command's output at dot.")    \
    COMMAND(83, "find-file", find_file, "Visit a file in the current window.")                              \
    COMMAND(84, "save-as", save_as, "Write the buffer to a new file, which it then visits.")                \
    COMMAND(85, "list-buffers", list_buffers, "List the buffers in a window.")                              \
    COMMAND(86, "save-some-buffers", save_some_buffers, "Offer to save each changed buffer.")               \
    COMMAND(87, "eval-tarn", eval_tarn, "Evaluate TARN statements or an expression.")                       \
    COMMAND(88, "set-syntax", set_syntax, "Highlight the buffer by a syntax given by name.")      \
    COMMAND(89, "transpose-characters", transpose_characters, "Swap the characters around dot.")
// clang-format on
