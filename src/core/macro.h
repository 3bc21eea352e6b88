// The keyboard macro: a recorded sequence of 16-bit words (keys, prefix-argument pairs and
// prompt replies) that can be played back.
#pragma once

#include <cstdint>

namespace ko {

constexpr int MACRO_CAPACITY = 256;
constexpr int MACRO_RECORD_LIMIT = 254;

constexpr int MACRO_STOPPED = 0;
constexpr int MACRO_RECORDING = 1;
constexpr int MACRO_PLAYING = 2;

struct MacroState {
    int mode = MACRO_STOPPED;
    uint16_t macro_buffer[MACRO_CAPACITY] = {};
    int16_t length = 0;
    int16_t count = 0;  // recording: words so far; playing: words still to fetch
    int next = 0;       // index of the next word to store or fetch
};
extern MacroState macro;

// While recording, stores word: TRUE (also when not recording), or FALSE after the recording is
// aborted for being full.
int macro_record(uint16_t word);
// The same for a reply and its terminator.
int macro_record_text(const char* text);
// While playing, the next word into *word: TRUE, or FALSE when not playing or the macro is done.
int macro_fetch(uint16_t* word);
// Fetches a reply; at most size - 1 bytes are kept, the rest of it is consumed.
int macro_fetch_text(char* area, int size);
// The next key into *key: from the macro while playing, else read from the keyboard (with
// with_prefixes, prefix keys folded in) and recorded. FALSE when the recording filled up.
int get_recorded_key(uint16_t* key, bool with_prefixes);

// Commands: the contract of CommandFunction (core/command_table.h), each as the command list says.
int start_macro(int f, int n);
int end_macro(int f, int n);
int execute_macro(int f, int n);

}  // namespace ko
