// A started editor for TARN tests: code files assembled from source into the host's directory,
// loaded and run as the load command does, and the machine's state read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lang/vm.h"
#include "support/editor_test.h"

namespace ko {

// The disassembly of a code file assembles to the same bytes.
void expect_round_trip(const std::vector<uint8_t>& file);

class TarnTest : public StartedEditorTest {
protected:
    // Assembles source into name.tnb in the host's directory (the test fails on any error).
    void write_code(const std::string& name, const std::string& source);
    // Loads a code file by name as the load command does and runs its start-up code.
    int load(const std::string& name, bool complain = true);
    // Writes and loads a file "snippet" whose start-up code is source.
    int run_code(const std::string& source);
    // Runs a program by name: its result's text form, or "aborted".
    std::string run_named(const std::string& name);
    // The accumulator's text form; "<bad>" when it points at nothing valid.
    std::string acc_text();
    // Between runs the stacks are empty and nothing runs.
    void expect_idle();
};

}  // namespace ko
