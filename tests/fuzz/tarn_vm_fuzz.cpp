// Any bytes as a TARN code file, loaded into a fresh editor and each of its programs run: a load
// error or an abort at worst, never a crash, and afterwards the machine idle and the text model
// consistent. The same bytes then stand for builtin calls with arguments of every type and range
// (support/builtin_calls.h), run in another fresh editor with the same demands.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "support/builtin_calls.h"
#include "support/code_file_run.h"
#include "support/fake_host.h"

namespace {

using namespace ko;

constexpr int MOST_RUNS = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    const std::string file(reinterpret_cast<const char*>(data), size);
    fuzz::stop_on_fault(run_code_file(file, MOST_RUNS));
    FakeHost calls;
    fuzz::stop_on_fault(run_builtin_calls(calls, data, std::min<size_t>(size, 600)));
    return 0;
}
