// On-line help and name completion: the "*Help*" buffer that describe-bindings and apropos fill
// from the editor's name tables, and the completion and listing of names behind completing
// prompts. Names come from five lists, chosen by the COMPLETE_ bits of core/message.h.
#pragma once

#include <string>
#include <vector>

namespace ko {

constexpr int DESCRIBE_AREA = 80;        // one help line, terminator included
constexpr int DESCRIBE_KEY_COLUMN = 27;  // where the key texts of a help line start
constexpr int APROPOS_AREA = 40;         // the keyword reply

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

// The help line of a program (BIND_PROGRAM, index in name order) or a command (BIND_COMMAND,
// index into command_table): its name, then from DESCRIBE_KEY_COLUMN on its global keys or
// "Not bound". Cut to size - 1 characters; returns area.
char* describe_line(char* area, int size, int index, int kind);
// Fills "*Help*" with the programs, commands, builtins and system variables, with filter only
// those whose name holds keyword, and shows it in another window.
int help_fill(bool filter, const char* keyword);

int describe_bindings(int f, int n);
int apropos(int f, int n);

}  // namespace ko
