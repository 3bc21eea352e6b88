// Builtins of the text at dot and of patterns. Dot is the current window's dot, the mark the
// current buffer's mark 0.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/regex_search.h"
#include "lang/builtins.h"
#include "lang/vm.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/indent.h"
#include "text/line.h"
#include "text/region.h"
#include "text/window.h"

namespace ko {

namespace {

// Measures the region; without mark 0 the program ends (region_measure has said why).
int region_or_abort(REGION* r) {
    const int how = region_measure(r);
    // Past this test the region is filled in, so callers can use it without checking again.
    if (how == REGION_NO_MARK) vm_abort();
    return how;
}

// A pattern result: 2 (an error, already shown) ends the program.
void pattern_result(int matched) {
    // ABORT has to go before the conversion, or an error would reach the program as a true
    // BOOLEAN.
    if (matched == ABORT) vm_abort();
    result_boolean(static_cast<uint32_t>(matched));
}

}  // namespace

void builtin_insert_text() {
    const char* text = args_joined();
    if (insert_text(reinterpret_cast<const uint8_t*>(text), static_cast<long>(std::strlen(text))) !=
        TRUE)
        vm_abort();
    result_void();
}

// Columns count from 1 in the language and from 0 in the editor.
void builtin_to_col() {
    arg0_expect(TAG_NUMBER, "to-col");
    // Column 1 in the program is column 0 here.
    indent_to_column(number_low16(vm.acc.payload) - 1);
}

void builtin_current_column() {
    VALUE optional;
    if (argn_optional(0, TAG_NUMBER, "current-column", &optional)) {
        MARK& dot = current_window()->dot;
        // Dot moves first and its column is measured afresh below, so the result is where dot
        // really landed, not the number asked for.
        dot.offset = column_to_offset(dot.line, number_low16(optional.payload) - 1);
    }
    result_number(current_column() + 1);
}

void builtin_forward_line() {
    arg0_expect(TAG_NUMBER, "forward-line");
    const int n = number_low16(vm.acc.payload);
    // Zero counts as forward. Negating is sound even for -32768, because n is an int and 32768
    // fits.
    result_boolean(static_cast<uint32_t>(n >= 0 ? forward_lines(n) : backward_lines(-n)));
}

void builtin_isspace() {
    const MARK& dot = current_window()->dot;
    // At the end of a line there is no character to read, so the answer is false: the newline is
    // not treated as space.
    if (dot.offset >= dot.line->used) {
        result_boolean(0);
    } else {
        // The payload is the CC_SPACE bit itself rather than 1; it is meant to be tested against
        // zero.
        result_boolean(char_class(dot.line->text[dot.offset]) & CC_SPACE);
    }
}

void builtin_eob() {
    // The header follows the last line in the ring, so dot on it is the end of the buffer.
    result_boolean(current_window()->dot.line == current_buffer()->header ? 1 : 0);
}

void builtin_compare_dot_and_mark() {
    REGION r;
    result_number(region_or_abort(&r));
}

void builtin_region_stats() {
    arg0_expect(TAG_BLOB, "region-stats");
    // The fields below take 1 + 2 + 2 + 2 + 4 = 11 bytes.
    uint8_t* record = mem_bytes(vm.acc.payload, 11);
    REGION r;
    const int how = region_or_abort(&r);
    // Needs the region already measured, and must run before left_col and width are stored.
    region_columns(&r);
    record_put(record, 0, static_cast<uint32_t>(how), 1);
    record_put(record, 1, static_cast<uint32_t>(r.left_col + 1), 2);
    record_put(record, 3, static_cast<uint32_t>(r.width), 2);
    record_put(record, 5, static_cast<uint32_t>(r.lines), 2);
    record_put(record, 7, static_cast<uint32_t>(r.size), 4);
    result_void();
}

void builtin_modify_syntax_entry() {
    arg0_expect(TAG_STRING, "modify-syntax-entry");
    const auto* entry = reinterpret_cast<const uint8_t*>(mem_string(vm.acc.payload));
    // The first byte chooses the action, so an empty string has none to offer.
    if (!*entry) pgm_abort("invalid string format");
    // "w_-" makes _ and - word characters and "W_" takes _ out again; other first bytes change
    // nothing. The table is shared, so the change outlasts the call. Unsigned bytes keep the index
    // from going negative above 127.
    for (const uint8_t* c = entry + 1; *c; ++c) {
        if (*entry == 'w') char_classes.char_class[*c] |= CC_WORD;
        if (*entry == 'W') char_classes.char_class[*c] &= static_cast<uint8_t>(~CC_WORD);
    }
}

void builtin_looking_at() { pattern_result(re_looking_at(args_joined())); }

void builtin_re_string() {
    const VALUE second = arg01_expect(TAG_STRING, TAG_STRING, "RE-string");
    // arg01_expect left the first string in vm.acc and returned the second, so both are read
    // before the result replaces the accumulator.
    pattern_result(re_string_match(mem_string(vm.acc.payload), mem_string(second.payload)));
}

void builtin_current_line() {
    const MARK& dot = current_window()->dot;
    const std::string text(reinterpret_cast<const char*>(dot.line->text),
                           dot.line == current_buffer()->header ? 0 : dot.line->used);
    result_text(text.c_str());
}

// The offset of part in text from start on, -1 when it is not there; start counts as
// substring's does.
void builtin_find_text() {
    const VALUE part = arg01_expect(TAG_STRING, TAG_STRING, "find-text");
    const std::string_view text = mem_string(vm.acc.payload);
    VALUE from;
    long start = argn_optional(2, TAG_NUMBER, "find-text", &from) ? number_low16(from.payload) : 0;
    const long length = static_cast<long>(text.size());
    if (start < 0) start = std::max(0L, start + length);
    const size_t found =
        start > length ? std::string_view::npos : text.find(mem_string(part.payload), start);
    result_number(found == std::string_view::npos ? -1 : static_cast<int32_t>(found));
}

void builtin_upper_case() {
    arg0_expect(TAG_STRING, "upper-case");
    std::string text = mem_string(vm.acc.payload);
    change_text_case(text, LetterCase::UPPER);
    result_text(text.c_str());
}

void builtin_lower_case() {
    arg0_expect(TAG_STRING, "lower-case");
    std::string text = mem_string(vm.acc.payload);
    change_text_case(text, LetterCase::LOWER);
    result_text(text.c_str());
}

void builtin_get_matched() {
    arg0_expect(TAG_STRING, "get-matched");
    std::string expanded;
    // Any outcome but TRUE ends the program, so a partly expanded text is never returned.
    if (re_substitute(mem_string(vm.acc.payload), expanded) != TRUE)
        pgm_abort("get-matched failed.");
    result_text(expanded.c_str());
}

}  // namespace ko
