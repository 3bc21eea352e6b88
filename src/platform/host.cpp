/*
 * Keeps the pointer to the current host, which set_host must install before host() or host_exit is
 * used.
 */
#include "platform/host.h"

#include <cstdlib>

namespace ko {

namespace {
Host* installed_host = nullptr;
}

Host& host() { return *installed_host; }

void set_host(Host* new_host) { installed_host = new_host; }

void host_exit(int status) {
    installed_host->exit_process(status);
    std::abort();
}

}  // namespace ko
