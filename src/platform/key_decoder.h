// Terminal bytes to BIOS-like keystrokes. A pure object: it does no I/O and reads no clock. It is
// fed the bytes the terminal sends and told how much time has passed without more of them.
// Bracketed paste (ESC [ 200 ~ text ESC [ 201 ~) becomes PASTE_BEGIN_SCAN, the text's bytes as
// they stand, and PASTE_END_SCAN.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace ko {

class KeyDecoder {
public:
    // An ESC that no known sequence follows within this time is a plain ESC byte. Long enough
    // for a sequence that a slow link or a multiplexer splits, short enough that a lone ESC
    // typed as a prefix is not felt.
    static constexpr std::chrono::milliseconds ESC_TIMEOUT{100};

    // erase_character is the terminal's erase byte (termios VERASE); it arrives as Backspace 0x08.
    explicit KeyDecoder(uint8_t erase_character = 0x7F);

    // Decodes bytes; finished keystrokes are appended to out. Bytes that may still begin a
    // sequence are held until more arrive or the time runs out.
    void feed(const uint8_t* bytes, size_t count, std::vector<Keystroke>& out);
    // Time passed since the last byte. Held bytes older than ESC_TIMEOUT go out as plain bytes.
    void elapsed(std::chrono::milliseconds since_last_byte, std::vector<Keystroke>& out);
    // True while bytes are held waiting for the rest of a sequence.
    bool pending() const { return !held_.empty(); }

private:
    // A byte inside pasted text: held only while it may begin the end of the paste.
    void feed_pasted(uint8_t byte, std::vector<Keystroke>& out);
    void flush_held(std::vector<Keystroke>& out);
    void decode_held(std::vector<Keystroke>& out);
    void emit_byte(uint8_t byte, std::vector<Keystroke>& out) const;

    uint8_t erase_character_;
    std::string held_;
    bool in_paste_ = false;
};

}  // namespace ko
