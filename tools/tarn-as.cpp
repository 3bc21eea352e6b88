// tarn-as: assembles TARN assembly text into a code file.
#include <iostream>
#include <string>
#include <string_view>

#include "lang/assembler.h"
#include "tool_io.h"

namespace {

// Turns one assembly file into one binary file in a straight run: command line, read, assemble,
// report, write. A failed read, assembly or write ends with 1, and the output is opened only once
// assembly has succeeded.
const char USAGE[] =
    "usage: tarn-as FILE.s [-o FILE.tnb]\n"
    "Assembles TARN assembly text into a code file; the output is FILE.tnb beside the input\n"
    "unless -o names another. The text form is described in tarn.md,\n"
    "installed in share/doc/ko (docs/ in the sources).\n";

}  // namespace

int main(int argc, char** argv) {
    std::string output;
    const std::string input = tool::parse_command_line(
        argc, argv, USAGE, [&](int i) { return tool::output_option(argc, argv, i, output); });
    output = tool::default_output(output, input, ".tnb");

    std::string source;
    if (!tool::read_file("tarn-as", input, source)) return 1;
    const ko::AsmOutput result = ko::assemble(source);
    // Printed before the ok() test, since that test ends the run.
    for (const ko::AsmError& error : result.errors)
        std::cerr << tool::shown(input) << ":" << error.line << ": " << tool::shown(error.message)
                  << "\n";
    if (!result.ok()) return 1;

    // Borrows the bytes of result.file, so result must outlive the write.
    const std::string_view bytes(reinterpret_cast<const char*>(result.file.data()),
                                 result.file.size());
    return tool::write_file("tarn-as", output, bytes) ? 0 : 1;
}
