// The global operator new of the test binary, which can be made to fail as a full heap makes a
// standard container fail.
#pragma once

#include <cstddef>

#include "support/heap_ceiling.h"

namespace ko {

// After this many more allocations through operator new, every one throws std::bad_alloc;
// -1 never.
void fail_new_after(long successes);
// How many allocations failed since the last fail_new_after.
long new_failures();

}  // namespace ko
