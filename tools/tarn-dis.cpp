// tarn-dis: writes a code file as TARN assembly text (or as a listing with offsets) on stdout.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "lang/disassembler.h"

namespace {

const char USAGE[] =
    "usage: tarn-dis [--listing] FILE.tnb\n"
    "Writes a code file as TARN assembly text on standard output; tarn-as turns the text back\n"
    "into the same bytes. --listing puts each statement's image offset and bytes in front.\n";

}  // namespace

int main(int argc, char** argv) {
    std::string input;
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << USAGE;
            return 0;
        }
        if (std::strcmp(argv[i], "--listing") == 0) {
            listing = true;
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
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "tarn-dis: cannot read " << input << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::cerr << "tarn-dis: cannot read " << input << "\n";
        return 1;
    }
    std::cout << (listing ? ko::disassemble_listing(file) : ko::disassemble(file));
    return std::cout ? 0 : 1;
}
