// Indentation: reaching a display column with TABs (when the buffer has no tab stops) and
// spaces, as indentation, tab stops and rectangles do.
#pragma once

namespace ko {

struct Indentation {
    int tabs = 0;
    int spaces = 0;
};

// What takes dot's line from display column from to col: TABs while a whole tab stop lies
// between them (in a buffer without tab stops), then spaces.
Indentation indentation_between(int from, int col);
// How many bytes indent_to_column inserts to go from display column from to col.
int indentation_length(int from, int col);
// TABs and spaces at dot until dot stands at display column col; FALSE when an insertion fails
// or the line would grow too long (nothing inserted then).
int indent_to_column(int col);

}  // namespace ko
