// Any pattern against any subject: compiles or fails with a message, and matching ends.
#include <cstdlib>
#include <cstring>

#include "commands/regex.h"
#include "text/char_class.h"

namespace {
bool never_interrupted() { return false; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The pattern runs up to the first NUL; the subject is the rest.
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (!nul) return 0;
    ko::regex = ko::RegexState{};
    ko::regex.re_interrupt_check = never_interrupted;
    ko::set_case_folding(size % 2);
    const char* pattern = reinterpret_cast<const char*>(data);
    if (ko::re_compile(pattern) != nullptr) return 0;
    const uint8_t* subject = nul + 1;
    const int length = static_cast<int>(size - (subject - data));
    const int result = ko::re_exec(subject, length, data[0] & 1, true);
    if (result < 0 || result > 2) std::abort();
    std::string expanded;
    ko::re_substitute("<&\\1\\2>", expanded);
    return 0;
}
