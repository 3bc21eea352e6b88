// tarn-dis: writes a code file as TARN assembly text (or as a listing with offsets) on stdout.
#include <cstdint>
#include <iostream>
#include <span>
#include <string>

#include "lang/disassembler.h"
#include "tool_io.h"

namespace {

const char USAGE[] =
    "usage: tarn-dis [--listing] FILE.tnb\n"
    "Writes a code file as TARN assembly text on standard output; tarn-as turns the text back\n"
    "into the same bytes. --listing puts each statement's image offset and bytes in front.\n";

}  // namespace

int main(int argc, char** argv) {
    bool listing = false;
    const std::string input = tool::parse_command_line(argc, argv, USAGE, [&](int i) {
        // Repeating --listing is harmless, as it sets the same flag again; other options return 0
        // and end in the usage message.
        if (std::string(argv[i]) != "--listing") return 0;
        listing = true;
        return 1;
    });
    std::string contents;
    if (!tool::read_file("tarn-dis", input, contents)) return 1;
    // The span views the bytes of contents without copying them, so contents must stay alive and
    // unchanged until the disassembly is done.
    const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(contents.data()),
                                        contents.size());
    std::cout << (listing ? ko::disassemble_listing(file) : ko::disassemble(file));
    // Flushing before the test turns a failed write to standard output into exit status 1.
    return std::cout.flush() ? 0 : 1;
}
