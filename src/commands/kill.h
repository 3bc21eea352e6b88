// Kill and yank: the commands that move text between the buffer and the kill buffer
// (register 0), and the region case commands.
#pragma once

namespace ko {

// The kill-append rule: empties register 0 unless the previous command was a kill too, and
// marks this command as one.
void kill_append_rule();
// Commands: the contract of CommandFunction (core/command_table.h), each as the command list says.
int yank(int f, int n);
int kill_line(int f, int n);
int kill_region(int f, int n);
int erase_region(int f, int n);
int copy_region(int f, int n);
int case_region_lower(int f, int n);
int case_region_upper(int f, int n);

}  // namespace ko
