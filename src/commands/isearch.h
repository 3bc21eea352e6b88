// Incremental search: the search moves as each character of its text is typed, searching on from
// the match it stands at with the plain search's engine. Every key inside is a step that
// Backspace takes back; a key that is no part of the search ends it and then runs.
#pragma once

namespace ko {

// Keys from a playing macro or the keyboard, recorded into a macro being recorded; a program
// gives the whole text as its argument instead. TRUE when the search ends on a match, FALSE when
// it ends failing, ABORT after C-G with dot back where the search began. A key that ends the
// search gives its own result, or FALSE after a failing search.
int isearch_forward(int f, int n);
int isearch_backward(int f, int n);

}  // namespace ko
