// Arbitrary bytes as keystrokes for a whole editor session: printable and control bytes, bytes
// 0x80-0xFF, cursor, function and Alt keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ko {

class FakeHost;

// Starts a fresh editor on host (sandboxed), with text in its first buffer when given, types the
// keys the bytes stand for, checking the invariants after every key, then takes back every
// buffer's history and makes it again. Empty when the session ended well, else what went wrong.
// With utf8 the editor treats text as UTF-8 and the bytes 0xE0-0xFF type multi-byte characters,
// marks and broken sequences.
std::string run_key_stream(FakeHost& host, const uint8_t* bytes, size_t count,
                           const std::string& text = {}, bool utf8 = false);

}  // namespace ko
