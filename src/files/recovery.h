// Keeping the user's work through whatever ends the editor unasked. A hang-up or a termination
// signal writes every changed buffer beside its file (the emergency save). While a buffer with a
// file has unsaved changes, its text is also kept in a recovery file under the user's state
// directory, so that a crash or a power cut loses only the last few seconds: `recover-file`
// takes it back.
#pragma once

#include <string>

#include "text/buffer.h"

namespace ko {

// While typing goes on, recovery files are brought up to date after this many keys, and after a
// pause in the typing of this long.
constexpr int RECOVERY_KEYS = 300;
constexpr int RECOVERY_IDLE_MS = 3000;
// An emergency copy of FILE is FILE.save, or FILE.save.1, .2 ... up to this when those are taken;
// a buffer without a file, or whose directory takes no file, goes to ko.save in the current or
// the home directory.
constexpr int EMERGENCY_SUFFIXES = 99;

struct RecoveryState {
    int keys = 0;  // keys run since the recovery files were last brought up to date
};
extern RecoveryState recovery;

// Writes every changed buffer to a file of its own, never over the user's file, and reports
// each name on the standard error. Handed to the host, which runs it before a hang-up or a
// termination signal ends the editor.
void emergency_save_buffers();

// The command loop, before each key is read from the keyboard (not from a macro): brings the
// recovery files up to date when enough keys have run and none is waiting, or when the user
// pauses.
void recovery_before_key();
// The buffer was saved, read again or killed: its recovery file goes.
void recovery_forget(BUFFER* b);
// The editor ends as the user asked: no recovery file of any buffer is kept.
void recovery_forget_all();
// A recovery file newer than the buffer's file is waiting.
bool recovery_is_newer(const BUFFER* b);
// Where the recovery file of a buffer's file is kept; false when the buffer has no file or there
// is no state directory (neither XDG_STATE_HOME nor HOME is set).
bool recovery_file_name(const BUFFER* b, std::string& path);

}  // namespace ko
