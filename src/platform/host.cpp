/*
 * Holds the one installed host, which set_host must supply before anything here calls on it, and
 * the reserve block taken from its heap.
 */
#include "platform/host.h"

#include <cstdlib>

namespace ko {

namespace {
Host* installed_host = nullptr;
}

Host& host() { return *installed_host; }

void set_host(Host* new_host) { installed_host = new_host; }

HeapReserveState heap_reserve;

bool heap_reserve_take() {
    if (!heap_reserve.block) heap_reserve.block = installed_host->heap_alloc(HEAP_RESERVE_SIZE);
    return heap_reserve.block != nullptr;
}

bool heap_reserve_release() {
    if (!heap_reserve.block) return false;
    installed_host->heap_free(heap_reserve.block);
    heap_reserve.block = nullptr;
    return true;
}

void host_exit(int status) {
    installed_host->exit_process(status);
    // Keeps the noreturn promise even if a host's exit_process came back.
    std::abort();
}

}  // namespace ko
