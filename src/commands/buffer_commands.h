// Buffer commands: switching to, walking through and killing buffers, with their prompts.
#pragma once

namespace ko {

struct BUFFER;

// Asks "Discard changes" for a changed buffer that is not disposable, then empties it: TRUE,
// or the answer that kept it.
int buffer_discard(BUFFER* b);
// Shows the named buffer in the current window and makes it current; with create, a new one
// (the buffer-created hook runs) when there is none.
int use_buffer_by_name(const char* name, bool create);

int next_buffer(int f, int n);
int switch_to_buffer(int f, int n);
int use_existing_buffer(int f, int n);
int kill_buffer(int f, int n);
// Highlights the current buffer by the syntax named in the reply; an empty reply leaves it plain.
int set_syntax(int f, int n);
// A buffer whose syntax no one chose takes the one its file name or first line asks for.
void choose_syntax(BUFFER* b);

}  // namespace ko
