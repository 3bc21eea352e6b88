// tarn-as: assembles TARN assembly text into a code file.
#include <fstream>
#include <iostream>
#include <string>

#include "lang/assembler.h"
#include "tool_io.h"

namespace {

const char USAGE[] =
    "usage: tarn-as FILE.s [-o FILE.tnb]\n"
    "Assembles TARN assembly text into a code file; the output is FILE.tnb beside the input\n"
    "unless -o names another. The text form is described in tarn.md,\n"
    "installed in share/doc/ko (docs/ in the sources).\n";

// The input name with its extension (from the last '.' of the last component) replaced.
std::string default_output(const std::string& input) {
    const size_t slash = input.rfind('/');
    const size_t dot = input.rfind('.');
    const bool has_extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_extension ? input.substr(0, dot) : input) + ".tnb";
}

}  // namespace

int main(int argc, char** argv) {
    std::string output;
    const std::string input = tool::parse_command_line(argc, argv, USAGE, [&](int i) {
        if (std::string(argv[i]) != "-o" || i + 1 >= argc || !output.empty()) return 0;
        output = argv[i + 1];
        return 2;
    });
    if (output.empty()) output = default_output(input);

    std::string source;
    if (!tool::read_file("tarn-as", input, source)) return 1;
    const ko::AsmOutput result = ko::assemble(source);
    for (const ko::AsmError& error : result.errors)
        std::cerr << tool::shown(input) << ":" << error.line << ": " << tool::shown(error.message)
                  << "\n";
    if (!result.ok()) return 1;

    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(result.file.data()),
              static_cast<std::streamsize>(result.file.size()));
    out.close();
    if (!out) {
        std::cerr << "tarn-as: cannot write " << tool::shown(output) << "\n";
        return 1;
    }
    return 0;
}
