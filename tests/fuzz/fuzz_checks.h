// What the fuzz targets share: a fault that names itself before the run stops, and a budget of
// matching work for the backtracking matcher.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ko::fuzz {

// Stops the run on a fault a session reported, saying what it was.
inline void stop_on_fault(const std::string& fault) {
    if (fault.empty()) return;
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::abort();
}

// The backtracking matcher can take exponential time (the editor lets C-G stop it): a match
// that runs out of steps proves nothing and ends there.
constexpr int STEP_BUDGET = 200000;
inline int steps_left = 0;
inline bool out_of_steps(int work) { return (steps_left -= work) < 0; }

}  // namespace ko::fuzz
