// Any pattern against any subject, matched by the linear matcher with its filters and by the
// backtracking matcher alone: both give the same result, the same match and the same groups,
// scanning, anchored and backwards, in the PC encoding and in UTF-8. The input is a flags byte
// (folding, a line start, scanning, UTF-8, then the start), the pattern up to the first NUL, and
// the subject.
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/utf8.h"
#include "fuzz/fuzz_checks.h"
#include "text/char_class.h"
#include "text/regex.h"

namespace {

using ko::fuzz::out_of_steps;
using ko::fuzz::STEP_BUDGET;
using ko::fuzz::steps_left;

struct Outcome {
    int result;
    ko::ReMatch match;
};

void expect_same(const Outcome& linear, const Outcome& reference) {
    if (reference.result == 2) return;  // out of steps
    if (linear.result != reference.result) std::abort();
    if (linear.result != 1) return;
    if (linear.match.group_start != reference.match.group_start) std::abort();
    if (linear.match.group_end != reference.match.group_end) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const char* pattern = reinterpret_cast<const char*>(data + 1);
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data + 1, 0, size - 1));
    if (!nul) return 0;
    ko::set_case_folding(flags & 1);
    ko::text_encoding.utf8 = flags & 8;
    ko::ReProgram program{};
    if (ko::re_compile_program(pattern, program) != nullptr) return 0;
    ko::RePlan fast;
    ko::RePlan slow;
    ko::re_plan(program, fast);
    ko::re_plan(program, slow, ko::ReEngine::BACKTRACK);

    const uint8_t* subject = nul + 1;
    const int length = static_cast<int>(size - (subject - data));
    const bool begins_line = flags & 2;
    const bool scan = flags & 4;
    const int start = length ? (flags >> 4) % (length + 1) : 0;

    Outcome linear{};
    Outcome reference{};
    steps_left = STEP_BUDGET;
    linear.result = ko::re_match(fast, linear.match, subject, length, begins_line, scan, start,
                                 fast.linear ? nullptr : out_of_steps);
    steps_left = STEP_BUDGET;
    reference.result = ko::re_match(slow, reference.match, subject, length, begins_line, scan,
                                    start, out_of_steps);
    if (!fast.linear && linear.result == 2) return 0;
    expect_same(linear, reference);

    // Backwards from the end and from the flags' start.
    for (const int limit : {length, start}) {
        steps_left = STEP_BUDGET;
        linear.result = ko::re_match_last(fast, linear.match, subject, length, limit,
                                          fast.linear ? nullptr : out_of_steps);
        steps_left = STEP_BUDGET;
        reference.result =
            ko::re_match_last(slow, reference.match, subject, length, limit, out_of_steps);
        if (!fast.linear && linear.result == 2) continue;
        expect_same(linear, reference);
    }
    return 0;
}
