// Regions and rectangles. A region is the text between dot and mark 0 of the current buffer; a
// rectangle is the block of display columns between their columns on the region's lines. Also
// the insertion of registers and text blocks at dot, which the TARN builtins call too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/line.h"

namespace ko {

// Filled by region_measure and region_columns.
struct REGION {
    LINE* line = nullptr;  // where the region starts: the earlier of dot and mark 0
    int offset = 0;
    long size = 0;  // characters, each line end counting 1
    int left_col = 0;
    int width = 0;
    long lines = 0;  // lines touched, first and last included
};

// Results of region_measure.
constexpr int REGION_NO_MARK = 0;
constexpr int REGION_ONE_LINE = 1;
constexpr int REGION_MARK_AFTER = 2;
constexpr int REGION_MARK_BEFORE = 3;

// 0 after "No mark set in this window"; else where mark 0 lies (the constants above).
int region_measure(REGION* r);
// Rectangle columns from mark 0 (which must be set) and dot.
void region_columns(REGION* r);

// Appends the region's text, line ends as 0x0A. A failure leaves the register as it was.
int region_to_register(const REGION& r, int number);
// Inserts a register at dot: its text, or its rectangle.
int register_insert(int number);
// Inserts copies of a register one after the other; nothing when they would make a line too
// long.
int register_insert_copies(int number, int copies);
// Inserts a block at dot, 0x0A bytes becoming line breaks; dot ends after it. Fails with
// "Line too long", changing nothing, when a line would outgrow LINE_MAX_LENGTH.
int text_insert_block(const uint8_t* bytes, size_t count);
// The rectangle of the region into a register (in UTF-8 one of REGISTER_RECT_LINES); FALSE
// without mark 0 or when it cannot grow.
int rect_copy(int number);
// A rectangle register at dot, dot's column kept on the lines below; mark 0 ends at its end.
int rect_insert(int number);
// Removes the rectangle's characters: blanks keep the text to their right in its columns, or
// with close that text moves left into the gap.
int rect_erase(bool close);

// TRUE when deleting n characters forward from position keeps the joined line within
// LINE_MAX_LENGTH; FALSE after "Line too long".
int deletion_fits(const MARK& position, long n);

}  // namespace ko
