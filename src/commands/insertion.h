// Insertion and deletion commands: line breaks, tabs, indentation and quoted characters at dot,
// and deleting characters around dot; and the insertion of typed characters and pasted text that
// the command loop falls back on (declared with it in core/editor.h).
#pragma once

#include <string>

namespace ko {

// n copies of a typed character (its bytes, from typed_char) at dot. In UTF-8, overstrike
// writes each over a whole character, whatever its bytes and cells.
int insert_typed_char(int n, const std::string& bytes);

// Commands: the contract of CommandFunction (core/command_table.h), each as the command list says.
int quote(int f, int n);
int open_line(int f, int n);
int newline(int f, int n);
int newline_and_indent(int f, int n);
int tab(int f, int n);
int delete_character(int f, int n);
int delete_previous_character(int f, int n);
// Swaps the character before dot with the one at dot and moves dot past both, n times; at the
// end of a line, the two characters before dot.
int transpose_characters(int f, int n);

}  // namespace ko
