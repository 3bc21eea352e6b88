// Any bytes as a TARN code file, loaded into a fresh editor and each of its programs run: a load
// error or an abort at worst, never a crash, and afterwards the machine idle and the text model
// consistent. The same bytes then stand for builtin calls with arguments of every type and range
// (support/builtin_calls.h), run in another fresh editor with the same demands.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/editor.h"
#include "display/redisplay.h"
#include "lang/program.h"
#include "lang/vm.h"
#include "support/builtin_calls.h"
#include "support/fake_host.h"
#include "support/invariants.h"

namespace {

using namespace ko;

constexpr int most_runs = 8;

bool machine_idle() {
    return programs.run_depth == 0 && vm.arg_top == 0 && vm.var_top == 0 && vm.opstack_top == 0 &&
           vm.nesting == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    FakeHost fake;
    set_host(&fake);
    fake.sandboxed = true;
    editor_reset();
    char name[] = "ko";
    char* argv[] = {name, nullptr};
    editor_startup(1, argv);
    // A waiting C-G stops an endless loop; it also answers the first prompt a run asks.
    fake.keys("C-G");
    fake.write_file("fuzz.tnb", std::string(reinterpret_cast<const char*>(data), size));
    try {
        codefile_load_and_run("fuzz", true);
        if (!machine_idle()) std::abort();
        for (int run = 0; run < most_runs && run < programs.pgm_count; ++run) {
            fake.keys("C-G");
            pgm_run(programs.pgm_names[run].slot);
            if (!machine_idle()) std::abort();
        }
        update();
        if (!editor_invariant_violation().empty()) std::abort();
    } catch (const FakeExit&) {
        // A program ran the exit command.
    } catch (const ScriptExhausted&) {
        // A program waited for more keys than were queued.
    }
    editor_reset();
    set_host(nullptr);
    FakeHost calls;
    if (!run_builtin_calls(calls, data, std::min<size_t>(size, 600)).empty()) std::abort();
    return 0;
}
