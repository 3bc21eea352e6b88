// The commands that bind keys and run commands by name.
#pragma once

namespace ko {

// Commands: the contract of CommandFunction (core/command_table.h), each as the command list says.
int ko_command(int f, int n);
int bind_to_key(int f, int n);
int bind_local_key(int f, int n);

}  // namespace ko
