#include "support/tarn_test.h"

#include "base/result.h"
#include "lang/assembler.h"
#include "lang/disassembler.h"
#include "lang/program.h"

namespace ko {

void TarnTest::write_code(const std::string& name, const std::string& source) {
    const AsmOutput output = assemble(source);
    std::string errors;
    for (const AsmError& e : output.errors)
        errors += std::to_string(e.line) + ": " + e.message + "\n";
    ASSERT_TRUE(output.ok()) << source << "\n" << errors;
    expect_round_trip(output.file);
    host.write_file(name + ".tnb", std::string(output.file.begin(), output.file.end()));
}

void expect_round_trip(const std::vector<uint8_t>& file) {
    const std::string text = disassemble(file);
    EXPECT_EQ(assemble(text).file, file) << text;
}

int TarnTest::load(const std::string& name, bool complain) {
    return codefile_load_and_run(name.c_str(), complain);
}

int TarnTest::run_code(const std::string& source) {
    write_code("snippet", source);
    return load("snippet");
}

std::string TarnTest::run_named(const std::string& name) {
    if (pgm_run(pgm_lookup(name.c_str())) != TRUE) return "aborted";
    return acc_text();
}

std::string TarnTest::acc_text() {
    std::string text;
    try {
        text = value_text(vm.acc);
    } catch (const VmAbort&) {
        text = "<bad>";
    }
    return text;
}

void TarnTest::expect_idle() {
    EXPECT_EQ(programs.run_depth, 0);
    EXPECT_EQ(vm.arg_top, 0);
    EXPECT_EQ(vm.var_top, 0);
    EXPECT_EQ(vm.opstack_top, 0);
    EXPECT_EQ(vm.nesting, 0);
    EXPECT_FALSE(programs.ask_from_args);
}

}  // namespace ko
