// Window commands: moving between windows, scrolling and framing, splitting, deleting and
// resizing them.
#pragma once

namespace ko {

// Commands: the contract of CommandFunction (core/command_table.h), each as the command list says.
int reposition_window(int f, int n);
int refresh_screen(int f, int n);
int next_window(int f, int n);
int previous_window(int f, int n);
int scroll_up(int f, int n);
int scroll_down(int f, int n);
int delete_other_windows(int f, int n);
int split_window(int f, int n);
int enlarge_window(int f, int n);
int shrink_window(int f, int n);

}  // namespace ko
