/*
 * Keeps a running byte total and a limit fixed from it; heap_fits just compares, so callers report
 * changes through heap_count.
 */
#include "support/heap_ceiling.h"

namespace {

long long heap_in_use = 0;
long long heap_ceiling = -1;

}  // namespace

namespace ko {

void limit_heap(long room) { heap_ceiling = room < 0 ? -1 : heap_in_use + room; }

bool heap_fits(size_t bytes) {
    return heap_ceiling < 0 || heap_in_use + static_cast<long long>(bytes) <= heap_ceiling;
}

void heap_count(long long bytes) { heap_in_use += bytes; }

}  // namespace ko
