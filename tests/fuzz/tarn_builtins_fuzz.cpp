// Any sequence of builtin calls with arguments of every type and range, run as a TARN program:
// nothing crashes, the machine ends idle and the text model stays consistent.
#include <cstdlib>

#include "support/builtin_calls.h"
#include "support/fake_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 600) return 0;
    ko::FakeHost fake;
    if (!ko::run_builtin_calls(fake, data, size).empty()) std::abort();
    return 0;
}
