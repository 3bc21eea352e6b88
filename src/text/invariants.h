// The text model's own rules, checked where they live: a debug build checks them after every
// command the command loop runs, and the tests after what they drive.
#pragma once

#include <string>

namespace ko {

// The first rule broken, as text, or empty when all hold: every buffer's ring closed and linked
// both ways, its lines counted right and none longer than its room; the buffer list sorted by
// name; every mark, dot, top line and saved dot on a line of its own buffer and within it, and
// each window's known line number right; each buffer's count of windows right. Walks every
// ring once and allocates nothing while the rules hold, so it runs under a failing heap too.
std::string text_invariant_violation();

}  // namespace ko
