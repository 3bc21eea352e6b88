// Commands of the editor as a whole: the prefix argument, abort, exit and the version.
#pragma once

namespace ko {

// The version banner, as the version command and --version show it.
const char* version_text();

// Commands: the contract of CommandFunction (core/command_table.h), each as the command list says.
int universal_argument(int f, int n);
int abort(int f, int n);
int exit(int f, int n);
int version(int f, int n);

}  // namespace ko
