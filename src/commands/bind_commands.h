// The commands that bind keys and run commands by name.
#pragma once

namespace ko {

int ko_command(int f, int n);
int bind_to_key(int f, int n);
int bind_local_key(int f, int n);

}  // namespace ko
