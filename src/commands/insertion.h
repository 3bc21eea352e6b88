// Insertion and deletion commands: line breaks, tabs, indentation and quoted characters at dot,
// and deleting characters around dot. Typed printable characters are inserted by the command
// loop itself.
#pragma once

#include <string>

namespace ko {

// Pasted text at dot, byte for byte: no binding, word wrap, indentation or overstrike. Each '\n'
// is a line end, so at the end of the buffer a paste that ends in one adds no empty line after
// it. FALSE, changing nothing, when a line would grow too long.
int insert_pasted_text(const std::string& text);

// n copies of a typed character (its bytes, from typed_char) at dot. In UTF-8, overstrike
// writes each over a whole character, whatever its bytes and cells.
int insert_typed_char(int n, const std::string& bytes);

int quote(int f, int n);
int open_line(int f, int n);
int newline(int f, int n);
int newline_and_indent(int f, int n);
int tab(int f, int n);
int delete_character(int f, int n);
int delete_previous_character(int f, int n);

}  // namespace ko
