// Any byte stream, cut anywhere and with any pauses, decodes without a crash and without more
// keys than bytes.
#include <cstdlib>
#include <vector>

#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ko::KeyDecoder decoder;
    std::vector<ko::Keystroke> keys;
    size_t fed = 0;
    size_t i = 0;
    while (i < size) {
        // The first byte of each chunk says how long it is and how long the pause after it.
        const size_t length = std::min<size_t>(1 + data[i] % 8, size - i - 1 + 1);
        const auto pause = std::chrono::milliseconds(data[i] >> 3);
        ++i;
        const size_t take = std::min(length, size - i);
        decoder.feed(data + i, take, keys);
        fed += take;
        i += take;
        decoder.elapsed(pause, keys);
    }
    decoder.elapsed(ko::KeyDecoder::ESC_TIMEOUT, keys);
    if (keys.size() > fed || decoder.pending()) std::abort();
    return 0;
}
