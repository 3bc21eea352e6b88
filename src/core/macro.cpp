/*
 * Records keys and prompt replies into one fixed buffer and plays them back. The mode decides
 * which way words flow: macro_record stores them while recording, macro_fetch hands them out while
 * playing, and get_recorded_key picks between macro and keyboard. Keys and replies share one
 * stream without type marks, so playback depends on commands fetching words in the order they were
 * recorded.
 */
#include "core/macro.h"

#include "base/message_line.h"
#include "base/result.h"
#include "core/command_table.h"
#include "core/editor.h"
#include "core/key_text.h"
#include "display/keyboard.h"

namespace ko {

MacroState macro;

int macro_record(uint16_t word) {
    if (macro.mode != MACRO_RECORDING) return TRUE;
    if (macro.count >= MACRO_RECORD_LIMIT) {
        // The word that finds 254 already stored is not kept, and FALSE tells the caller not to go
        // on with it.
        call_command(command_index("abort"), FALSE, 1);
        return FALSE;
    }
    macro.macro_buffer[macro.next++] = word;
    ++macro.count;
    return TRUE;
}

int macro_record_text(const char* text) {
    if (macro.mode != MACRO_RECORDING) return TRUE;
    for (const char* p = text;; ++p) {
        // Storing comes before the end test, so "ab" takes three words, the last a zero that
        // macro_fetch_text stops at. The cast keeps bytes above 0x7F from being sign-extended into
        // key codes.
        if (macro_record(static_cast<uint8_t>(*p)) != TRUE) return FALSE;
        if (!*p) return TRUE;
    }
}

int macro_fetch(uint16_t* word) {
    if (macro.mode != MACRO_PLAYING || macro.count <= 0) return FALSE;
    *word = macro.macro_buffer[macro.next++];
    --macro.count;
    return TRUE;
}

int macro_fetch_text(char* area, int size) {
    if (macro.mode != MACRO_PLAYING) return FALSE;
    int length = 0;
    for (;;) {
        uint16_t word;
        if (!macro_fetch(&word)) {
            area[length] = '\0';
            return FALSE;
        }
        char byte = static_cast<char>(word & 0xFF);
        if (byte == '\0') break;
        // With size 4, "abcdef" leaves "abc" but is fetched to its zero; otherwise the remaining
        // letters would be played as keys.
        if (length < size - 1) area[length++] = byte;
    }
    area[length] = '\0';
    return TRUE;
}

int get_recorded_key(uint16_t* key, bool with_prefixes) {
    if (macro_fetch(key)) return TRUE;
    *key = with_prefixes ? get_key() : static_cast<uint16_t>(kbd_read());
    // FALSE comes after the key has been read, so *key is set even then.
    return macro_record(*key);
}

int start_macro(int, int) {
    if (macro.mode != MACRO_STOPPED) {
        msg_write("Not now");
        return FALSE;
    }
    msg_write("[Start macro]");
    macro.length = 0;
    macro.count = 0;
    macro.next = 0;
    macro.mode = MACRO_RECORDING;
    return TRUE;
}

int end_macro(int, int) {
    if (macro.mode != MACRO_RECORDING) {
        msg_write("Not now");
        return FALSE;
    }
    msg_write("[End macro]");
    macro.length = static_cast<int16_t>(macro.count - 1);  // drops the key of end-macro
    macro.mode = MACRO_STOPPED;
    return TRUE;
}

int execute_macro(int, int n) {
    // Refusing while playing also stops a macro that contains its own key from recursing; the
    // FALSE ends the outer playback.
    if (macro.mode != MACRO_STOPPED) {
        msg_write("Not now");
        return FALSE;
    }
    // Playing ends however the keys end, also when a program's abort unwinds through them.
    struct Playing {
        Playing() { macro.mode = MACRO_PLAYING; }
        ~Playing() { macro.mode = MACRO_STOPPED; }
    } playing;
    int result = TRUE;
    for (int i = 0; i < n && result == TRUE; ++i) {
        // Each round rewinds to the recorded length. Commands run below may fetch words for their
        // replies, so the loop goes by what count has left, not by an index of its own. A count n
        // of zero or less plays nothing and gives TRUE.
        macro.count = macro.length;
        macro.next = 0;
        uint16_t word;
        while (result == TRUE && macro_fetch(&word)) result = execute_key(word, FALSE, 1);
    }
    return result;
}

}  // namespace ko
