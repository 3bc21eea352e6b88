// The program on a POSIX system: the command line's options answered before the terminal is
// touched, standard input taken aside for "-", the terminal checked, then the editor.
#pragma once

namespace ko {

// The process's exit status when the editor never starts; the editor itself ends the process.
int posix_main(int argc, char** argv);

}  // namespace ko
