// On-line help: the "*Help*" buffer that describe-bindings and apropos fill from the editor's
// name tables, and what a key runs.
#pragma once

namespace ko {

constexpr int DESCRIBE_AREA = 80;        // one help line, terminator included
constexpr int DESCRIBE_KEY_COLUMN = 27;  // where the key texts of a help line start
constexpr int APROPOS_AREA = 40;         // the keyword reply

// The help line of a program (BIND_PROGRAM, index in name order) or a command (BIND_COMMAND,
// index into command_table): its name, then from DESCRIBE_KEY_COLUMN on its global keys or
// "Not bound". Cut to size - 1 characters; returns area.
char* describe_line(char* area, int size, int index, int kind);
// Fills "*Help*" with the programs, commands, builtins and system variables, with filter only
// those whose name holds keyword, and shows it in another window.
int help_fill(bool filter, const char* keyword);

// Commands: the contract of CommandFunction (core/command_table.h), each as the command list says.
int describe_bindings(int f, int n);
int apropos(int f, int n);
// Asks for a key and shows what it runs, with the command's documentation.
int describe_key(int f, int n);

}  // namespace ko
