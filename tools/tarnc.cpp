// tarnc: compiles TARN source into a code file, or with -S into the assembly text of tarn-as.
#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "lang/compiler/compiler.h"
#include "tool_io.h"

namespace {

// Compiles one source file and writes either assembly text or a code file with its position map.
// The option callback fills output and assembly while the command line is parsed, so the default
// name can be chosen only afterwards. Reports are printed before the success test, so warnings
// show even when compilation succeeds.
const char USAGE[] =
    "usage: tarnc FILE.tarn [-o OUTPUT] [-S]\n"
    "Compiles TARN source into a code file, FILE.tnb beside the input unless -o names\n"
    "another, and its position map FILE.tnm beside the code file. -S writes the assembly\n"
    "text of tarn-as instead (FILE.s by default).\n"
    "Errors go to standard error as FILE:LINE:COLUMN: message. The language is described\n"
    "in tarn.md, installed in share/doc/ko (docs/ in the sources).\n";

const char VERSION[] = "tarnc " KO_VERSION " (KO " KO_VERSION ")\n";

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
        // A second -S falls through to output_option, which gives 0 for it, so the run ends with
        // the usage text and 2.
        if (word == "-S" && !assembly) {
            assembly = true;
            return 1;
        }
        return tool::output_option(argc, argv, i, output);
    });
    // For a.tarn this gives a.s with -S, else a.tnb; a name from -o is kept as it stands.
    output = tool::default_output(output, input, assembly ? ".s" : ".tnb");

    std::string source;
    if (!tool::read_file("tarnc", input, source)) return 1;
    const ko::CompileOutput result = ko::compile(source);
    // Warnings and errors in one list, in source order.
    std::vector<ko::CompileError> reports = result.errors;
    // Errors go in first and the sort is stable, so at an equal line and column an error stays
    // ahead of a warning.
    reports.insert(reports.end(), result.warnings.begin(), result.warnings.end());
    std::stable_sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    for (const ko::CompileError& report : reports)
        std::cerr << ko::format_compile_error(input, source, report);
    if (!result.ok()) return 1;

    if (assembly) return tool::write_file("tarnc", output, result.assembly) ? 0 : 1;
    // The position map goes beside the code file: abort messages name the source with it.
    const std::vector<uint8_t> map =
        ko::position_map_bytes(ko::compiled_position_map(result, input));
    const auto text = [](const std::vector<uint8_t>& bytes) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    // The map is written only if the code file was; if the map then fails, the code file remains
    // but the exit status is 1. With -o out/a.bin the map is out/a.tnm.
    const bool written = tool::write_file("tarnc", output, text(result.file)) &&
                         tool::write_file("tarnc", tool::with_extension(output, ".tnm"), text(map));
    return written ? 0 : 1;
}
