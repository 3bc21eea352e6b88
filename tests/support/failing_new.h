// The global operator new of the test binary, which can be made to fail as a full heap makes a
// standard container fail.
#pragma once

#include <cstddef>

namespace ko {

// After this many more allocations through operator new, every one throws std::bad_alloc;
// -1 never.
void fail_new_after(long successes);
// How many allocations failed since the last fail_new_after.
long new_failures();

// A ceiling on the heap, as an address-space limit sets one: the bytes that operator new and the
// fake host's heap and pages hold may grow by room more than they hold now, and an allocation
// past that fails (operator new throws, the host's heap answers null). -1: none.
void limit_heap(long room);
// Whether bytes more fit under the ceiling; bytes the heap took (positive) or gave back.
bool heap_fits(size_t bytes);
void heap_count(long long bytes);

}  // namespace ko
