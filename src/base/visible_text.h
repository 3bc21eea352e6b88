// Text the editor did not write itself (file, buffer and program names, what the user typed) in
// the form in which it reaches the terminal: nothing in it that the terminal would act on. The
// message line, prompts, completion lists, the reports on standard error and the tools' messages
// all show names through here.
#pragma once

#include <string>
#include <string_view>

namespace ko {

// Where the text goes. A byte that is no character (any byte from 0x80 in the PC encoding, a
// byte of no valid sequence in UTF-8) stays itself for the console, which shows it as its PC
// glyph; a stream (standard error or output) is sent that glyph in UTF-8, as the screen is.
enum class VisibleFor { CONSOLE, STREAM };

// The most bytes one character takes in visible form.
constexpr int VISIBLE_CHAR_SIZE = 4;

// The character at text[offset] in visible form, into out: how many bytes, 0 for a character
// left out; offset moves past it. A control byte is ^ and the byte with bit 0x40 flipped; in
// UTF-8 a character beyond ASCII is shown as code_point_show says (C1 controls, separators and
// bidi isolates as U+FFFD; bidi overrides, zero-width and format characters left out).
int visible_char(const char* text, int length, int& offset, VisibleFor where, char* out);

// The whole of text in visible form (visible_char character by character).
std::string visible_text(std::string_view text, VisibleFor where);
// Into area (size bytes, kept terminated), cut only between characters. It allocates nothing:
// the emergency save may come when memory has run out.
void visible_text(std::string_view text, VisibleFor where, char* area, int size);

}  // namespace ko
