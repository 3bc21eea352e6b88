// tarn-as: assembles TARN assembly text into a code file.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "lang/assembler.h"

namespace {

const char USAGE[] =
    "usage: tarn-as FILE.s [-o FILE.tnb]\n"
    "Assembles TARN assembly text into a code file; the output is FILE.tnb beside the input\n"
    "unless -o names another. The text form is described in docs/tarn.md.\n";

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
    std::string input;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << USAGE;
            return 0;
        }
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc && output.empty()) {
            output = argv[++i];
        } else if (argv[i][0] != '-' && input.empty()) {
            input = argv[i];
        } else {
            std::cerr << USAGE;
            return 2;
        }
    }
    if (input.empty()) {
        std::cerr << USAGE;
        return 2;
    }
    if (output.empty()) output = default_output(input);

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "tarn-as: cannot read " << input << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    std::ostringstream source;
    source << in.rdbuf();
    const ko::AsmOutput result = ko::assemble(source.str());
    for (const ko::AsmError& error : result.errors)
        std::cerr << input << ":" << error.line << ": " << error.message << "\n";
    if (!result.ok()) return 1;

    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(result.file.data()),
              static_cast<std::streamsize>(result.file.size()));
    out.close();
    if (!out) {
        std::cerr << "tarn-as: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
