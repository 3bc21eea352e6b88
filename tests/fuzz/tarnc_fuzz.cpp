// Any bytes as TARN source: the compiler gives errors with positions or a code file, never a
// crash. A file it gives must be one the loader takes, the same bytes as its assembly text, and
// safe to run: it is loaded into a fresh editor and its programs run, after which the machine is
// idle and the text model consistent.
#include <cstdlib>
#include <span>
#include <string>

#include "core/editor.h"
#include "display/redisplay.h"
#include "lang/assembler.h"
#include "lang/code_file.h"
#include "lang/compiler/compiler.h"
#include "lang/opcodes.h"
#include "lang/program.h"
#include "lang/vm.h"
#include "support/fake_host.h"
#include "support/invariants.h"

namespace {

using namespace ko;

constexpr int most_runs = 6;

bool loadable(const std::vector<uint8_t>& file) {
    if (file.size() < static_cast<size_t>(CODE_HEADER_SIZE)) return false;
    const CodeHeader header = code_header_read(file.data());
    const std::span<const uint8_t> rest(file.data() + CODE_HEADER_SIZE,
                                        file.size() - CODE_HEADER_SIZE);
    if (rest.size() < header.code_size) return false;
    return code_file_valid(header, rest.first(header.code_size), rest.subspan(header.code_size));
}

bool idle() {
    return programs.run_depth == 0 && vm.arg_top == 0 && vm.var_top == 0 && vm.opstack_top == 0 &&
           vm.nesting == 0;
}

// Loads the file into a fresh editor and runs the start-up code and a few programs, each with a
// C-G waiting to stop an endless loop.
void run_in_editor(const std::vector<uint8_t>& file) {
    FakeHost fake;
    set_host(&fake);
    fake.sandboxed = true;
    editor_reset();
    char name[] = "ko";
    char* argv[] = {name, nullptr};
    editor_startup(1, argv);
    fake.write_file("fuzz.tnb", std::string(file.begin(), file.end()));
    try {
        fake.keys("C-G");
        codefile_load_and_run("fuzz", true);
        if (!idle()) std::abort();
        for (int run = 0; run < most_runs && run < programs.pgm_count; ++run) {
            fake.keys("C-G");
            pgm_run(programs.pgm_names[run].slot);
            if (!idle()) std::abort();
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const CompileOutput output = compile(source);
    for (const CompileError& e : output.errors) {
        if (e.line < 1 || e.column < 1) std::abort();
        if (format_compile_error("fuzz.tarn", source, e).empty()) std::abort();
    }
    if (!output.ok()) return 0;
    if (!loadable(output.file) || assemble(output.assembly).file != output.file) std::abort();
    run_in_editor(output.file);
    return 0;
}
