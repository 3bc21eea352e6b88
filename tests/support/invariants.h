// The editor's invariants after a redisplay: the text model's own (text/invariants.h), and the
// line numbers the mode lines show right, the windows tiling the screen with dot inside its own.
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
