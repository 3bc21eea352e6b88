// Insertion and deletion commands: line breaks, tabs, indentation and quoted characters at dot,
// and deleting characters around dot. Typed printable characters are inserted by the command
// loop itself.
#pragma once

namespace ko {

int quote(int f, int n);
int open_line(int f, int n);
int newline(int f, int n);
int newline_and_indent(int f, int n);
int tab(int f, int n);
int delete_character(int f, int n);
int delete_previous_character(int f, int n);

}  // namespace ko
