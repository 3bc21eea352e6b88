// The editor wired together: start-up up to the command loop, the editor's main, and the reset
// of every module's state.
#pragma once

namespace ko {

// Start-up up to the command loop. Ends the process with status 1 when memory runs out.
void editor_startup(int argc, char** argv);
[[noreturn]] void editor_main(int argc, char** argv);
// Frees every buffer, window and table and restores every module's start state.
void editor_reset();

}  // namespace ko
