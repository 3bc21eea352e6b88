// The compiler's driver: lexing, parsing, checking with code generation, then the assembler
// turns the assembly text into the code file's bytes.
#include "lang/compiler/compiler.h"

#include <algorithm>
#include <cstdint>

#include "base/console.h"
#include "base/visible_text.h"
#include "lang/assembler.h"
#include "lang/compiler/syntax.h"

namespace ko {

namespace tarnc {

// The text as a quoted literal for the assembler, used for string constants and names alike. Bytes
// outside printable ASCII become \x and two hex digits, so 0x07 gives \x07. The unsigned char
// matters: a negative char would index outside the hex table.
std::string quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

}  // namespace tarnc

CompileOutput compile(std::string_view source) {
    CompileOutput output;
    std::vector<tarnc::Token> tokens = tarnc::lex(source, output.errors);
    const tarnc::Unit unit = tarnc::parse(std::move(tokens), output.errors);
    std::string assembly = tarnc::generate(unit, output.errors, output.warnings);
    if (output.errors.empty()) {
        const AsmOutput assembled = assemble(assembly);
        if (assembled.ok()) {
            output.assembly = "; TARN assembly text made by tarnc\n" + assembly;
            output.file = assembled.file;
            output.positions = assembled.positions;
        } else {
            // What the assembler refuses here is a limit of the format, such as the image size.
            for (const AsmError& e : assembled.errors)
                output.errors.push_back({1, 1, "the code file cannot be made: " + e.message});
        }
    }
    const auto in_source_order = [](const CompileError& a, const CompileError& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    };
    std::stable_sort(output.errors.begin(), output.errors.end(), in_source_order);
    std::stable_sort(output.warnings.begin(), output.warnings.end(), in_source_order);
    return output;
}

PositionMap compiled_position_map(const CompileOutput& output, std::string_view source_path) {
    const size_t slash = source_path.rfind('/');
    return {
        std::string(slash == std::string_view::npos ? source_path : source_path.substr(slash + 1)),
        code_file_hash(output.file), output.positions};
}

std::string format_compile_error(std::string_view file_name, std::string_view source,
                                 const CompileError& error) {
    std::string text = visible_text(file_name, VisibleFor::STREAM) + ":" +
                       std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
                       visible_text(error.message, VisibleFor::STREAM) + "\n";
    size_t start = 0;
    for (int line = 1; line < error.line && start < source.size(); ++line) {
        const size_t end = source.find('\n', start);
        start = end == std::string_view::npos ? source.size() : end + 1;
    }
    if (start >= source.size()) return text;
    const size_t end = source.find('\n', start);
    std::string_view line = source.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tabs kept and other controls as '?', so that the caret stays under its column.
    const int length = static_cast<int>(line.size());
    std::string caret;
    for (int i = 0; i < length && i < error.column - 1; ++i) caret += line[i] == '\t' ? '\t' : ' ';
    std::string shown;
    char piece[VISIBLE_CHAR_SIZE];
    for (int i = 0; i < length;) {
        const auto c = static_cast<uint8_t>(line[i]);
        if (c == '\t' || is_control(c)) {
            shown += c == '\t' ? '\t' : '?';
            ++i;
        } else {
            shown.append(piece, visible_char(line.data(), length, i, VisibleFor::STREAM, piece));
        }
    }
    return text + "    " + shown + "\n    " + caret + "^\n";
}

}  // namespace ko
