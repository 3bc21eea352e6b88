#include "support/code_file_run.h"

#include <span>
#include <vector>

#include "app/startup.h"
#include "display/redisplay.h"
#include "lang/position_map.h"
#include "lang/program.h"
#include "lang/vm.h"
#include "support/fake_host.h"
#include "support/invariants.h"

namespace ko {

namespace {

bool machine_idle() {
    return programs.run_depth == 0 && vm.arg_top == 0 && vm.var_top == 0 && vm.opstack_top == 0 &&
           vm.nesting == 0;
}

}  // namespace

std::string run_code_file(const std::string& file, int most_runs, const std::string& map) {
    FakeHost fake;
    set_host(&fake);
    fake.sandboxed = true;
    editor_reset();
    char name[] = "ko";
    char* argv[] = {name, nullptr};
    editor_startup(1, argv);
    fake.write_file("fuzz.tnb", file);
    // Some entries of the map made up are of line 0, of no place, as the compiler's helpers.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.data()),
                                         file.size());
    PositionMap made_up{"fuzz.tarn", code_file_hash(bytes), {}};
    for (size_t at = 0; map.empty() && at < bytes.size() && at < 0xFFFF; at += 3)
        made_up.positions.push_back({static_cast<uint16_t>(at),
                                     static_cast<uint16_t>(bytes[at] & 3),
                                     static_cast<uint16_t>(at)});
    const std::vector<uint8_t> made_up_bytes = position_map_bytes(made_up);
    fake.write_file("fuzz.tnm",
                    map.empty() ? std::string(made_up_bytes.begin(), made_up_bytes.end()) : map);
    std::string failure;
    try {
        // A waiting C-G stops an endless loop; it also answers the first prompt a run asks.
        fake.keys("C-G");
        codefile_load_and_run("fuzz", true);
        if (!machine_idle()) failure = "the start-up code left the machine busy";
        for (int run = 0; failure.empty() && run < most_runs && run < programs.pgm_count; ++run) {
            fake.keys("C-G");
            pgm_run(programs.pgm_names[run].slot);
            if (!machine_idle()) failure = "a program left the machine busy";
        }
        if (failure.empty()) {
            fake.clear_keys();  // a C-G no run took would make redisplay give way to it
            update();
            failure = editor_invariant_violation();
        }
    } catch (const FakeExit&) {
        // A program ran the exit command.
    } catch (const ScriptExhausted&) {
        // A program waited for more keys than were queued.
    }
    editor_reset();
    set_host(nullptr);
    return failure;
}

}  // namespace ko
