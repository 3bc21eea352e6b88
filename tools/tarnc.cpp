// tarnc: compiles TARN source into a code file, or with -S into the assembly text of tarn-as.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "lang/compiler/compiler.h"
#include "tool_io.h"

namespace {

const char USAGE[] =
    "usage: tarnc FILE.tarn [-o OUTPUT] [-S]\n"
    "Compiles TARN source into a code file, FILE.tnb beside the input unless -o names\n"
    "another. -S writes the assembly text of tarn-as instead (FILE.s by default).\n"
    "Errors go to standard error as FILE:LINE:COLUMN: message. The language is described\n"
    "in docs/tarn.md.\n";

const char VERSION[] = "tarnc 1.0 (KO 1.0)\n";

// The input name with its extension (from the last '.' of the last component) replaced.
std::string with_extension(const std::string& input, const char* extension) {
    const size_t slash = input.rfind('/');
    const size_t dot = input.rfind('.');
    const bool has_extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_extension ? input.substr(0, dot) : input) + extension;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output;
    bool assembly = false;
    const std::string input = tool::parse_command_line(argc, argv, USAGE, [&](int i) {
        const std::string word = argv[i];
        if (word == "--version") {
            std::cout << VERSION;
            std::exit(0);
        }
        if (word == "-S" && !assembly) {
            assembly = true;
            return 1;
        }
        if (word != "-o" || i + 1 >= argc || !output.empty()) return 0;
        output = argv[i + 1];
        return 2;
    });
    if (output.empty()) output = with_extension(input, assembly ? ".s" : ".tnb");

    std::string source;
    if (!tool::read_file("tarnc", input, source)) return 1;
    const ko::CompileOutput result = ko::compile(source);
    // Warnings and errors in one list, in source order.
    std::vector<ko::CompileError> reports = result.errors;
    reports.insert(reports.end(), result.warnings.begin(), result.warnings.end());
    std::stable_sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    for (const ko::CompileError& report : reports)
        std::cerr << ko::format_compile_error(input, source, report);
    if (!result.ok()) return 1;

    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (assembly) {
        out << result.assembly;
    } else {
        out.write(reinterpret_cast<const char*>(result.file.data()),
                  static_cast<std::streamsize>(result.file.size()));
    }
    out.close();
    if (!out) {
        std::cerr << "tarnc: cannot write " << tool::shown(output) << "\n";
        return 1;
    }
    return 0;
}
