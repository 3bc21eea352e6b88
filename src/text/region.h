// Regions, the kill buffer and the registers. A region is the text between dot and mark 0 of the
// current buffer; a rectangle is the block of display columns between their columns on the
// region's lines. Register 0 is the kill buffer, which the deleting commands fill and yank
// inserts. The register and rectangle operations are also what the TARN builtins call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/line.h"

namespace ko {

constexpr int REGISTER_COUNT = 5;
constexpr size_t REGISTER_STEP = 1024;  // registers grow in steps of this many bytes

constexpr uint8_t REGISTER_TEXT = 0;  // plain bytes, 0x0A between lines
constexpr uint8_t REGISTER_RECT = 1;  // height rows of exactly width bytes, no separators

// Any amount of text fits; TARN sees the low 16 bits of width and height.
struct REGISTER {
    uint8_t type = REGISTER_TEXT;
    int width = 0;
    int height = 0;
    size_t used = 0;
    size_t capacity = 0;
    uint8_t* data = nullptr;
};

struct RegisterState {
    REGISTER registers[REGISTER_COUNT];
};
extern RegisterState register_state;

inline REGISTER& register_at(int number) { return register_state.registers[number]; }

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

void register_clear(int number);
// FALSE after "Could not allocate register!" when the register cannot grow; the register then
// holds what it held before the call.
int register_append(int number, const uint8_t* bytes, size_t count);
// Appends the region's text, line ends as 0x0A. A failure leaves the register as it was.
int region_to_register(const REGION& r, int number);
// Inserts a register at dot: its text, or its rectangle.
int register_insert(int number);
// Inserts a block at dot, 0x0A bytes becoming line breaks; dot ends after it. Fails with
// "Line too long", changing nothing, when a line would outgrow LINE_MAX_LENGTH.
int text_insert_block(const uint8_t* bytes, size_t count);
// The rectangle of the region into a register; FALSE without mark 0 or when it cannot grow.
int rect_copy(int number);
// A rectangle register at dot, dot's column kept on the lines below; mark 0 ends at its end.
int rect_insert(int number);
// Removes the rectangle's characters: blanks keep the text to their right in its columns, or
// with close that text moves left into the gap.
int rect_erase(bool close);

// TRUE when a line of this length is allowed; FALSE after "Line too long".
int length_fits(long length);

// The kill-append rule: empties register 0 unless the previous command was a kill too, and
// marks this command as one.
void kill_append_rule();
// TRUE when deleting n characters forward from position keeps the joined line within
// LINE_MAX_LENGTH; FALSE after "Line too long".
int deletion_fits(const MARK& position, long n);

// Releases every register's storage; used when the editor is reset.
void registers_free_all();

int yank(int f, int n);
int kill_line(int f, int n);
int kill_region(int f, int n);
int erase_region(int f, int n);
int copy_region(int f, int n);
int case_region_lower(int f, int n);
int case_region_upper(int f, int n);

}  // namespace ko
