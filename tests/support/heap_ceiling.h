// A ceiling on the test heap, as an address-space limit sets one: the bytes that operator new
// (support/failing_new) and the fake host's heap and pages hold may grow by room more than they
// hold now, and an allocation past that fails (operator new throws, the host's heap answers
// null).
#pragma once

#include <cstddef>

namespace ko {

// -1: no ceiling.
void limit_heap(long room);
// Whether bytes more fit under the ceiling; bytes the heap took (positive) or gave back.
bool heap_fits(size_t bytes);
void heap_count(long long bytes);

}  // namespace ko
