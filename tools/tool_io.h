// What the TARN tools share: reading the command line and whole files.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "base/visible_text.h"

namespace tool {

// A file name, or any text from a file, as the terminal is sent it: in visible form, in the
// encoding KO would show it in.
inline std::string shown(std::string_view text) {
    return ko::visible_text(text, ko::VisibleFor::Stream);
}

// Reads argv: "--help" shows the usage and ends with 0; `option` is offered every word that
// starts with '-' and returns how many words it used (0: unknown); one other word is the input.
// Anything else, or no input, shows the usage on stderr and ends with 2. Also takes the encoding
// that names are shown in from the environment, as KO does.
inline std::string parse_command_line(int argc, char** argv, const char* usage,
                                      const std::function<int(int)>& option) {
    ko::text_encoding.utf8 =
        ko::chooses_utf8(ko::EncodingChoice::Locale,
                         [](const char* name) -> const char* { return std::getenv(name); });
    std::string input;
    for (int i = 1; i < argc;) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << usage;
            std::exit(0);
        }
        int used = argv[i][0] == '-' ? option(i) : 0;
        if (used == 0 && argv[i][0] != '-' && input.empty()) {
            input = argv[i];
            used = 1;
        }
        if (used == 0) {
            input.clear();
            break;
        }
        i += used;
    }
    if (!input.empty()) return input;
    std::cerr << usage;
    std::exit(2);
}

// The whole file, or false after a message on stderr.
inline bool read_file(const char* tool_name, const std::string& name, std::string& contents) {
    std::ifstream in(name, std::ios::binary);
    if (in) contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.bad() && in.is_open()) return true;
    std::cerr << tool_name << ": cannot read " << shown(name) << ": " << std::strerror(errno)
              << "\n";
    return false;
}

}  // namespace tool
