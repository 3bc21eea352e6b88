// Word and case commands: word motion and deletion, word case changes, and the word wrap the
// command loop applies while the user types. A word is a run of bytes with the word bit of the
// character class table (in UTF-8, letters beyond ASCII too); a line end always separates words.
#pragma once

namespace ko {

// True when dot is not at the end of its line and the character at dot is a word character.
bool at_word_char();
// Moves dot over n words with step (next_character or previous_character) and stores in count
// how many bytes it moved over; FALSE when a step fails (dot stays where it got to).
int word_scan(int n, int (*step)(int, int), long* count);
// Breaks the dot line before its last word through the binding of C-M, dot ending at the end of
// the new line; FALSE with the line kept whole when it holds no white space or C-M does not
// break it.
int wrap_at_word();

// Commands: the contract of CommandFunction (core/command_table.h), each as the command list says.
int next_word(int f, int n);
int previous_word(int f, int n);
int delete_word(int f, int n);
int delete_previous_word(int f, int n);
int case_word_upper(int f, int n);
int case_word_lower(int f, int n);
int case_word_capitalize(int f, int n);

}  // namespace ko
