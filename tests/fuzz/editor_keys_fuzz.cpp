// Any key stream typed into a fresh editor, with text as bytes and as UTF-8: nothing crashes and
// the text model stays consistent.
#include "fuzz/fuzz_checks.h"
#include "support/fake_host.h"
#include "support/key_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2000) return 0;
    for (bool utf8 : {false, true}) {
        ko::FakeHost fake;
        ko::fuzz::stop_on_fault(ko::run_key_stream(fake, data, size, {}, utf8));
    }
    return 0;
}
