// Any bytes as TARN source: the compiler gives errors with positions or a code file, never a
// crash. A file it gives must be one the loader takes, the same bytes as its assembly text, and
// safe to run: it is loaded into a fresh editor and its programs run, after which the machine is
// idle and the text model consistent.
#include <cstdlib>
#include <span>
#include <string>

#include "fuzz/fuzz_checks.h"
#include "lang/assembler.h"
#include "lang/code_file.h"
#include "lang/compiler/compiler.h"
#include "lang/opcodes.h"
#include "lang/position_map.h"
#include "support/code_file_run.h"

namespace {

using namespace ko;

constexpr int MOST_RUNS = 6;

bool loadable(const std::vector<uint8_t>& file) {
    if (file.size() < static_cast<size_t>(CODE_HEADER_SIZE)) return false;
    const CodeHeader header = code_header_read(file.data());
    const std::span<const uint8_t> rest(file.data() + CODE_HEADER_SIZE,
                                        file.size() - CODE_HEADER_SIZE);
    if (rest.size() < header.code_size) return false;
    return code_file_valid(header, rest.first(header.code_size), rest.subspan(header.code_size));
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
    // Its position map reads back and matches it.
    const std::vector<uint8_t> map = position_map_bytes(compiled_position_map(output, "fuzz.tarn"));
    PositionMap read;
    if (!position_map_read(map, &read) || read.code_hash != code_file_hash(output.file))
        std::abort();
    fuzz::stop_on_fault(run_code_file(std::string(output.file.begin(), output.file.end()),
                                      MOST_RUNS, std::string(map.begin(), map.end())));
    return 0;
}
