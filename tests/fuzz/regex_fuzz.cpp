// Any pattern against any subject: compiles or fails with a message, and matching ends (a
// backtracking match within a budget of steps). The engine is driven alone, with a program and a
// match of its own.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/utf8.h"
#include "fuzz/fuzz_checks.h"
#include "text/char_class.h"
#include "text/regex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The pattern runs up to the first NUL; the subject is the rest.
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (!nul) return 0;
    ko::set_case_folding(size % 2);
    ko::text_encoding.utf8 = size % 4 >= 2;
    ko::ReProgram program{};
    if (ko::re_compile_program(reinterpret_cast<const char*>(data), program) != nullptr) return 0;
    const uint8_t* subject = nul + 1;
    const int length = static_cast<int>(size - (subject - data));
    ko::ReMatch match;
    ko::fuzz::steps_left = ko::fuzz::STEP_BUDGET;
    const int result =
        ko::re_match(program, match, subject, length, data[0] & 1, true, 0, ko::fuzz::out_of_steps);
    if (result < 0 || result > 2) std::abort();
    std::string expanded;
    ko::re_expand(match, "<&\\1\\2>", expanded);
    return 0;
}
