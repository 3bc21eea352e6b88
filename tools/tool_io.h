// What the TARN tools share: reading the command line, naming the output, and reading and
// writing whole files.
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
    return ko::visible_text(text, ko::VisibleFor::STREAM);
}

// Reads argv: "--help" shows the usage and ends with 0; `option` is offered every word that
// starts with '-' and returns how many words it used (0: unknown); one other word is the input.
// Anything else, or no input, shows the usage on stderr and ends with 2. Also takes the encoding
// that names are shown in from the environment, as KO does.
inline std::string parse_command_line(int argc, char** argv, const char* usage,
                                      const std::function<int(int)>& option) {
    ko::text_encoding.utf8 =
        ko::chooses_utf8(ko::EncodingChoice::LOCALE,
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

// The name with its extension (from the last '.' of the last component) replaced; a name
// without one gains it.
inline std::string with_extension(const std::string& name, const char* extension) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    const bool has_extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_extension ? name.substr(0, dot) : name) + extension;
}

// The output file: the one -o named, else the input's name with the extension, beside it.
inline std::string default_output(const std::string& named, const std::string& input,
                                  const char* extension) {
    return named.empty() ? with_extension(input, extension) : named;
}

// "-o FILE" at argv[i], taken into output when no other came first: the words used, as
// parse_command_line's option gives them (0: not this option).
inline int output_option(int argc, char** argv, int i, std::string& output) {
    if (std::strcmp(argv[i], "-o") != 0 || i + 1 >= argc || !output.empty()) return 0;
    output = argv[i + 1];
    return 2;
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

// Writes the whole file, or gives false after a message on stderr.
inline bool write_file(const char* tool_name, const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out) return true;
    std::cerr << tool_name << ": cannot write " << shown(name) << "\n";
    return false;
}

}  // namespace tool
