// Name completion behind completing prompts: the longest completion of a typed text and the
// listing of the names that begin with it, from six name lists chosen by COMPLETE_ bits.
#pragma once

#include <string>
#include <vector>

namespace ko {

// Name lists, as bits of a prompt's completion kinds.
constexpr int COMPLETE_COMMANDS = 1;
constexpr int COMPLETE_PROGRAMS = 2;
constexpr int COMPLETE_BUILTINS = 4;
constexpr int COMPLETE_BUFFERS = 8;
constexpr int COMPLETE_SYSVARS = 16;
constexpr int COMPLETE_SYNTAXES = 64;
// File names from the file system, on the completion key alone ('?' is text in a file name); the
// completion key again, when it adds nothing, lists the candidates.
constexpr int COMPLETE_FILES = 32;

// What one name list offers for a typed text. The completion is the first `length` bytes of
// `name`, a name of the list; it begins with the first `matched` bytes of the typed text.
struct Completion {
    int matched = 0;  // 0: no name of the list begins with even the typed text's first byte
    const char* name = nullptr;
    int length = 0;
    bool exact = false;  // the typed text is the whole name of the list's only match
};

// Matches the longest beginning of typed that some name of the list (one COMPLETE_ bit) has.
Completion complete_in_list(int kind, const char* typed);
// Completes the text in area in place from the selected lists; an area of size bytes keeps
// size - 1 characters of a longer completion.
void complete_name(char* area, int size, int kinds);
// Writes the names of the selected lists that begin with the text in area over the window
// rows, in two columns; they stay until redisplay repaints those rows.
void list_completions(const char* area, int kinds);
// Writes the names over the window rows as list_completions does.
void list_names(const std::vector<std::string>& names);

}  // namespace ko
