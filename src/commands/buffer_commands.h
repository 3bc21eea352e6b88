// Buffer commands: switching to, walking through, listing and killing buffers, with their
// prompts.
#pragma once

namespace ko {

struct BUFFER;

// Asks "Discard changes" for a changed buffer that is not disposable, then empties it: TRUE,
// or the answer that kept it.
int buffer_discard(BUFFER* b);
// Shows the named buffer in the current window and makes it current; with create, a new one
// (the buffer-created hook runs) when there is none.
int use_buffer_by_name(const char* name, bool create);

// Commands: the contract of CommandFunction (core/command_table.h), each as the command list says.
int next_buffer(int f, int n);
int switch_to_buffer(int f, int n);
int use_existing_buffer(int f, int n);
int kill_buffer(int f, int n);
// Highlights the current buffer by the syntax named in the reply; an empty reply leaves it plain.
int set_syntax(int f, int n);
// A buffer whose syntax no one chose takes the one its file name or first line asks for.
void choose_syntax(BUFFER* b);
// Fills "*Buffer List*" with a line for each buffer that is not hidden (changed flag, name, the
// bytes of its text, file) and shows it in another window.
int list_buffers(int f, int n);

}  // namespace ko
