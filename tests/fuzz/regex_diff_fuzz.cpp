// Any pattern against any subject, matched by the automata with the linear matcher, by the linear
// matcher alone (both with their filters) and by the backtracking matcher alone: all give the
// same result, the same match and the same groups, scanning, anchored and backwards, in the PC
// encoding and in UTF-8. The input is a flags byte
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

void expect_same(const Outcome& tried, const Outcome& reference) {
    if (reference.result == 2) return;  // out of steps
    if (tried.result != reference.result) std::abort();
    if (tried.result != 1) return;
    if (tried.match.group_start != reference.match.group_start) std::abort();
    if (tried.match.group_end != reference.match.group_end) std::abort();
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
    ko::RePlan automata;
    ko::RePlan linear_only;
    ko::RePlan slow;
    ko::re_plan(program, automata);
    ko::re_plan(program, linear_only, ko::ReEngine::LINEAR);
    ko::re_plan(program, slow, ko::ReEngine::BACKTRACK);

    const uint8_t* subject = nul + 1;
    const int length = static_cast<int>(size - (subject - data));
    const bool begins_line = flags & 2;
    const bool scan = flags & 4;
    const int start = length ? (flags >> 4) % (length + 1) : 0;

    Outcome reference{};
    steps_left = STEP_BUDGET;
    reference.result = ko::re_match(slow, reference.match, subject, length, begins_line, scan,
                                    start, out_of_steps);
    // Backwards from the end and from the flags' start.
    Outcome backwards[2]{};
    const int limits[2] = {length, start};
    for (int k = 0; k < 2; ++k) {
        steps_left = STEP_BUDGET;
        backwards[k].result =
            ko::re_match_last(slow, backwards[k].match, subject, length, limits[k], out_of_steps);
    }
    for (const ko::RePlan* fast : {&automata, &linear_only}) {
        const ko::ReInterrupt steps = fast->linear ? nullptr : out_of_steps;
        Outcome tried{};
        steps_left = STEP_BUDGET;
        tried.result =
            ko::re_match(*fast, tried.match, subject, length, begins_line, scan, start, steps);
        if (fast->linear || tried.result != 2) expect_same(tried, reference);
        for (int k = 0; k < 2; ++k) {
            steps_left = STEP_BUDGET;
            tried.result = ko::re_match_last(*fast, tried.match, subject, length, limits[k], steps);
            if (fast->linear || tried.result != 2) expect_same(tried, backwards[k]);
        }
    }
    return 0;
}
