// Movement and marks: the commands that move the current window's dot and set or exchange the
// current buffer's ten marks, and the line steps other commands reuse. None of them changes text.
#pragma once

namespace ko {

struct MovementState {
    // The display column next-line and previous-line aim for while line moves follow each other.
    int goal_column = 0;
};
extern MovementState movement;

// Commands: the contract of CommandFunction (core/command_table.h), each as the command list says.
int beginning_of_line(int f, int n);
int end_of_line(int f, int n);
int previous_character(int f, int n);
int next_character(int f, int n);
int beginning_of_buffer(int f, int n);
int end_of_buffer(int f, int n);
int goto_line(int f, int n);
int next_line(int f, int n);
int previous_line(int f, int n);
int next_page(int f, int n);
int previous_page(int f, int n);
int set_mark(int f, int n);
int exchange_dot_and_mark(int f, int n);

}  // namespace ko
