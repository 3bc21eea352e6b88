// The text model's invariants, checked from outside: every ring closed and linked both ways and
// its lines counted right, every position on a line of its own buffer and within it, the line
// numbers the windows keep and show right, the windows tiling the screen.
#pragma once

#include <string>

namespace ko {

// Empty when every invariant holds, else what is wrong. Call it after a redisplay.
std::string editor_invariant_violation();

class FakeHost;
// The same for what the screen shows: the right half of a wide character only after one, and
// no control or other code point that a terminal would act on sent as a character.
std::string screen_invariant_violation(const FakeHost& fake);

}  // namespace ko
