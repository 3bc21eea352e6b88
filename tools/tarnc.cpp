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
    "another, and its position map FILE.tnm beside the code file. -S writes the assembly\n"
    "text of tarn-as instead (FILE.s by default).\n"
    "Errors go to standard error as FILE:LINE:COLUMN: message. The language is described\n"
    "in tarn.md, installed in share/doc/ko (docs/ in the sources).\n";

const char VERSION[] = "tarnc " KO_VERSION " (KO " KO_VERSION ")\n";

// The input name with its extension (from the last '.' of the last component) replaced.
std::string with_extension(const std::string& input, const char* extension) {
    const size_t slash = input.rfind('/');
    const size_t dot = input.rfind('.');
    const bool has_extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_extension ? input.substr(0, dot) : input) + extension;
}

bool write_output(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (out) return true;
    std::cerr << "tarnc: cannot write " << tool::shown(name) << "\n";
    return false;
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

    if (assembly) return write_output(output, result.assembly) ? 0 : 1;
    // The position map goes beside the code file: abort messages name the source with it.
    const std::vector<uint8_t> map =
        ko::position_map_bytes(ko::compiled_position_map(result, input));
    const bool written =
        write_output(output, std::string(result.file.begin(), result.file.end())) &&
        write_output(with_extension(output, ".tnm"), std::string(map.begin(), map.end()));
    return written ? 0 : 1;
}
