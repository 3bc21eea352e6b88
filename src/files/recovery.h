// Keeping the user's work through whatever ends the editor unasked. A hang-up or a termination
// signal writes every changed buffer beside its file (the emergency save). While a buffer with a
// file has unsaved changes, its text is also kept in a recovery file under the user's state
// directory, so that a crash or a power cut loses only the last few seconds: `recover-file`
// takes it back.
//
// Each recovery file is its editor's own: its name ends in a tag, the unique ending of a lock
// file beside it that the editor holds locked while it runs. An editor deletes only its own.
// One whose lock is held belongs to an editor still at work and is left alone; one whose lock
// is free is work that a dead editor left, kept until the user saves its text or says to
// discard it.
#pragma once

#include <string>
#include <vector>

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

// The unique ending of a lock file's name (mkstemp's six characters), which tags the recovery
// files of the editor that holds it.
constexpr size_t RECOVERY_TAG_SIZE = 6;

struct RecoveryState {
    int keys = 0;   // keys run since the recovery files were last brought up to date
    int lock = -1;  // the host's handle of this editor's lock, once it has written a file
    char tag[RECOVERY_TAG_SIZE + 1] = {};
    // A failure is shown: the recovery directory that is not used, or a write that failed
    // (said again after a write that succeeds).
    bool reported = false;
    // Recovery files of dead editors that the user chose to discard once the save succeeds.
    std::vector<std::string> discarded;
};
extern RecoveryState recovery;

// Writes every changed buffer to a file of its own, never over the user's file, and reports
// each name on the standard error. Handed to the host, which runs it before a hang-up or a
// termination signal ends the editor.
void emergency_save_buffers();

// The command loop, before each key is read from the keyboard (not from a macro): brings the
// recovery files up to date when enough keys have run and none is waiting, or when the user
// pauses. True when it said on the message line that one could not be written.
bool recovery_before_key();
// The buffer's text is read again, or it is killed: its recovery file goes, and a recovery file
// it took in is no longer its to delete.
void recovery_forget(BUFFER* b);
// The editor ends as the user asked: none of its recovery files is kept, nor its lock.
void recovery_forget_all();
// Lets go of the lock as the end of the process would, leaving the files (editor_reset).
void recovery_release();
// A file was read into the buffer: says whether a dead editor left a recovery file for it
// (newer or older than the file), or another running editor keeps one.
void recovery_visited(const BUFFER* b);
// Before the buffer is written (to its own file when own_file, else none counts): how many
// recovery files dead editors left for its file, other than one it took in, and not kept by the
// user for this buffer. They go once the buffer is saved (recovery_saved), unless the user keeps
// them.
int recovery_left_behind(BUFFER* b, bool own_file);
// The user keeps what recovery_left_behind found: this buffer does not ask again.
void recovery_keep_left(BUFFER* b);
// The buffer was written whole: its own recovery file goes, with the one it took in and those
// the user chose to discard.
void recovery_saved(BUFFER* b);

// The newest recovery file that a dead editor left for the buffer's file (Found, into path);
// OnlyLive when only running editors keep one; Untrusted (said why) when the directory may not
// be trusted.
enum class RecoveryFind { FOUND, NONE, ONLY_LIVE, UNTRUSTED };
RecoveryFind recovery_find_left(const BUFFER* b, std::string& path);

}  // namespace ko
