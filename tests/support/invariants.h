// The text model's invariants, checked from outside: every ring closed and linked both ways,
// every position on a line of its own buffer and within it, the windows tiling the screen.
#pragma once

#include <string>

namespace ko {

// Empty when every invariant holds, else what is wrong. Call it after a redisplay.
std::string editor_invariant_violation();

}  // namespace ko
