#include "app/command_line.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "commands/files.h"
#include "core/editor.h"
#include "display/redisplay.h"
#include "files/paths.h"
#include "lang/program.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {

namespace {

// Line numbers beyond this are the last line anyway: no buffer has so many lines.
constexpr long LINE_CAP = 1000000000;

// "+" followed by nothing or by digits only; anything else starting with "+" is a file name.
bool read_line_word(std::string_view word, long* line) {
    if (word.empty() || word[0] != '+') return false;
    if (word.size() == 1) {
        *line = LAST_LINE;
        return true;
    }
    long n = 0;
    for (char c : word.substr(1)) {
        if (c < '0' || c > '9') return false;
        n = std::min(n * 10 + (c - '0'), LINE_CAP);
    }
    *line = std::max(n, 1L);
    return true;
}

CommandLine usage_error(std::string error) {
    CommandLine result;
    result.action = CommandLineAction::USAGE;
    result.error = std::move(error);
    return result;
}

// The start of line n (from 1) of b; the last line when n is LAST_LINE or past the end.
MARK line_start(const BUFFER* b, long n) {
    LINE* line = b->header->next;
    if (line == b->header) return {line, 0};
    if (n == LAST_LINE) return {b->header->prev, 0};
    for (long i = 1; i < n && line->next != b->header; ++i) line = line->next;
    return {line, 0};
}

void start_at_line(BUFFER* b, long n) {
    if (n == 0) return;
    const MARK start = line_start(b, n);
    WINDOW* w = current_window();
    if (w->buffer == b) {
        w->dot = start;
        w->flags |= WIN_MOVED;
    } else {
        b->saved_dot = start;
    }
}

// Written --encoding=NAME.
constexpr std::string_view ENCODING_OPTION = "--encoding";

bool is_encoding_word(std::string_view word) {
    const size_t n = ENCODING_OPTION.size();
    return word.starts_with(ENCODING_OPTION) && (word.size() == n || word[n] == '=');
}

constexpr char STANDARD_INPUT_BUFFER[] = "*stdin*";

bool same_file(const FileWord& a, const FileWord& b) {
    if (a.standard_input || b.standard_input) return false;
    char path_a[FILE_NAME_AREA];
    char path_b[FILE_NAME_AREA];
    return canonical_path(a.name.c_str(), path_a, file_name_area_size()) &&
           canonical_path(b.name.c_str(), path_b, file_name_area_size()) &&
           std::strcmp(path_a, path_b) == 0;
}

// A buffer of its own for a word after the first; null when no buffer could be made.
BUFFER* visit_further_word(const FileWord& word) {
    if (word.standard_input) {
        BUFFER* b = buffer_find_or_create(STANDARD_INPUT_BUFFER, 0);
        if (b) read_standard_input_into(b);
        return b;
    }
    char path[FILE_NAME_AREA];
    if (!canonical_path(word.name.c_str(), path, file_name_area_size())) return nullptr;
    int s;
    return visit_file_buffer(path, &s);
}

// Every file word after the first, each in a buffer of its own at its +LINE.
void visit_later_words(const CommandLine& line) {
    const FileWord& first = line.files.front();
    for (size_t i = 1; i < line.files.size(); ++i) {
        const FileWord& word = line.files[i];
        if (same_file(word, first)) continue;  // the shown buffer will hold it
        if (BUFFER* b = visit_further_word(word)) start_at_line(b, word.line);
    }
}

// The *scratch* of the start, still empty and without a file: the first file word takes it
// over, unless a buffer-created hook would then never see that file's buffer by its name.
bool scratch_to_take_over(const BUFFER* b) {
    return std::strcmp(b->name.text, "*scratch*") == 0 && b->header->next == b->header &&
           b->file_name.text[0] == '\0' && editor.buffer_created_hook == -1;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine result;
    bool options = true;
    long line = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        FileWord file;
        if (options && word == "--") {
            options = false;
            continue;
        }
        if (options && word == "--help") {
            result.action = CommandLineAction::HELP;
            return result;
        }
        if (options && word == "--version") {
            result.action = CommandLineAction::VERSION;
            return result;
        }
        if (options && is_encoding_word(word)) {
            const std::string name(word.substr(std::min(word.size(), ENCODING_OPTION.size() + 1)));
            result.encoding = encoding_named(name.c_str());
            if (result.encoding == EncodingChoice::LOCALE)
                return usage_error(std::string(ENCODING_OPTION) + "= takes utf-8 or pc");
            continue;
        }
        if (options && read_line_word(word, &line)) continue;
        if (word == "-") {
            if (result.reads_standard_input) return usage_error("standard input given twice");
            result.reads_standard_input = true;
            file.standard_input = true;
        } else if (options && word.size() > 1 && word[0] == '-') {
            return usage_error("unknown option " + std::string(word));
        } else {
            file.name = word;
        }
        file.line = line;
        line = 0;
        result.files.push_back(std::move(file));
    }
    if (line != 0) return usage_error("a +LINE must come before a file name");
    return result;
}

const char* help_text() {
    return "Usage: ko [+LINE] [FILE]...\n"
           "Edit each FILE in a buffer of its own; the first one is shown.\n"
           "\n"
           "  +LINE      start on line LINE of the file after it (+ alone: its last line)\n"
           "  -          read standard input into a buffer; the keyboard stays the terminal\n"
           "  --         end of options: every later word is a file name\n"
           "  --encoding=utf-8|pc\n"
           "             edit text as UTF-8, or every byte as one PC character; without\n"
           "             it $KO_ENCODING (utf-8 or pc) chooses, else the locale: UTF-8 when\n"
           "             the first of LC_ALL, LC_CTYPE and LANG that is set names UTF-8\n"
           "  --help     show this help and exit\n"
           "  --version  show the version and exit\n"
           "\n"
           "At start-up the start-up file is looked for in the directory $KO names, else\n"
           "in $XDG_CONFIG_HOME/ko, else in ~/.config/ko (a relative one is passed over,\n"
           "never the current directory): init.tarn, compiled to init.tnb beside it when it\n"
           "is the newer, else init.tnb. Its errors are shown in *TARN errors*. The command\n"
           "line stays KO's unless the start-up code reads it (argc, argv).\n"
           "C-X C-C leaves, C-G cancels, M-X runs a command by name. See ko(1).\n";
}

const char* usage_text() { return "Usage: ko [+LINE] [FILE]... (ko --help for more)\n"; }

void visit_command_line_files(const CommandLine& line) {
    if (line.files.empty()) return;
    const FileWord& first = line.files.front();
    BUFFER* shown = current_buffer();
    if (!scratch_to_take_over(shown)) {
        // The buffer shown stays, and the first file gets a buffer as the others do, read last
        // so that the message line speaks of it.
        visit_later_words(line);
        if (BUFFER* b = visit_further_word(first)) {
            buffer_lose_window(shown, current_window());
            window_show_buffer(b, current_window(), true);
            windows_to_top(b, true);
            start_at_line(b, first.line);
        }
        return;
    }
    // The shown buffer takes its name before the others take theirs, so that a later file of
    // the same name is the one that becomes name<1>.
    char name[BUFFER_NAME_MAX + 1];
    if (first.standard_input) {
        std::strcpy(name, STANDARD_INPUT_BUFFER);
    } else {
        buffer_name_for_file(name, first.name.c_str());
    }
    buffer_rename(shown, name);
    visit_later_words(line);
    // The shown file last, so that the message line speaks of it. A word that cannot be made
    // canonical leaves the buffer named and empty.
    char path[FILE_NAME_AREA];
    if (first.standard_input) {
        read_standard_input_into(shown);
    } else if (canonical_path(first.name.c_str(), path, file_name_area_size())) {
        read_into_buffer(path, shown);
    }
    start_at_line(shown, first.line);
}

bool visit_command_line() {
    if (editor.command_line_visited) return false;
    editor.command_line_visited = true;
    const CommandLine line = parse_command_line(editor.saved_argc, editor.saved_argv);
    if (!line.files.empty()) {
        update();  // the screen stands while a long file is read
        visit_command_line_files(line);
    }
    return true;
}

}  // namespace ko
