// Builtins of buffers and windows, which programs name by their positions in the buffer list
// and the window list.
#include "base/result.h"
#include "commands/buffer_commands.h"
#include "commands/files.h"
#include "display/redisplay.h"
#include "lang/builtins.h"
#include "lang/vm.h"
#include "text/buffer.h"
#include "text/line.h"
#include "text/window.h"

namespace ko {

namespace {

// Six fields of 4 bytes each, at offsets 0 to 20.
constexpr uint32_t BUFFER_STATS_SIZE = 24;

// Argument 0 as a buffer number.
BUFFER* buffer_arg(const char* name) {
    // This leaves the number in vm.acc, so it has to be converted before a result is stored there.
    arg0_expect(TAG_NUMBER, name);
    return buffer_from_number(number_low16(vm.acc.payload));
}

WINDOW* window_arg(const char* name) {
    arg0_expect(TAG_NUMBER, name);
    return window_from_number(number_low16(vm.acc.payload));
}

}  // namespace

void builtin_buffers() { result_number(buffer_index(nullptr)); }

void builtin_current_buffer() { result_number(buffer_index(current_buffer())); }

void builtin_buffer_name() { result_text(buffer_arg("buffer-name")->name.text); }

void builtin_file_name() {
    BUFFER* b = buffer_arg("file-name");
    VALUE optional;
    // The result's type depends on the call: a BOOLEAN from set_buffer_file_name when a name is
    // given, otherwise the present file name as text.
    if (argn_optional(1, TAG_STRING, "file-name", &optional)) {
        result_boolean(
            static_cast<uint32_t>(set_buffer_file_name(b, mem_string(optional.payload))));
    } else {
        result_text(b->file_name.text);
    }
}

void builtin_buffer_modified() {
    BUFFER* b = buffer_arg("buffer-modified");
    VALUE optional;
    if (argn_optional(1, TAG_BOOLEAN, "buffer-modified", &optional))
        set_buffer_modified(b, optional.payload != 0);
    result_boolean(buffer_modified(b) ? 1 : 0);
}

void builtin_buffer_flags() {
    BUFFER* b = buffer_arg("buffer-flags");
    VALUE optional;
    // The low 8 bits are kept, so 257 stores 1, and the result is read back from the buffer to
    // show what was stored.
    if (argn_optional(1, TAG_NUMBER, "buffer-flags", &optional))
        b->flags = static_cast<uint8_t>(optional.payload);
    result_number(b->flags);
}

void builtin_buffer_var() {
    const int i = arg0_number_range(0, BUFFER_VAR_COUNT, "buffer-var");
    // A reference, so the result below is the value just stored: 70000 is cut to 16 bits and comes
    // back as 4464.
    int16_t& slot = current_buffer()->vars[i];
    VALUE optional;
    if (argn_optional(1, TAG_NUMBER, "buffer-var", &optional))
        slot = static_cast<int16_t>(number_low16(optional.payload));
    result_number(slot);
}

void builtin_buffer_stats() {
    const VALUE second = arg01_expect(TAG_NUMBER, TAG_BLOB, "buffer-stats");
    const BUFFER* b = buffer_from_number(number_low16(vm.acc.payload));
    uint8_t* record = mem_bytes(second.payload, BUFFER_STATS_SIZE);
    const MARK& dot = current_window()->dot;
    uint32_t characters = 0;
    uint32_t spare = 0;
    uint32_t lines = 0;
    bool dot_met = false;
    uint32_t dot_position = 0;
    uint32_t dot_line = 0;
    uint32_t dot_character = '\n';
    for (const LINE* line = b->header->next; line != b->header; line = line->next) {
        ++lines;
        if (line == dot.line) {
            dot_met = true;
            dot_position = characters + static_cast<uint32_t>(dot.offset);
            dot_line = lines;
            if (dot.offset < line->used) dot_character = line->text[dot.offset];
        }
        characters += static_cast<uint32_t>(line->used) + 1;
        spare += static_cast<uint32_t>(line_capacity(line) - line->used);
    }
    ++lines;
    if (!dot_met) {
        dot_position = characters;
        dot_line = lines;
    }
    record_put(record, 0, characters, 4);
    record_put(record, 4, dot_position, 4);
    record_put(record, 8, lines, 4);
    record_put(record, 12, dot_line, 4);
    record_put(record, 16, spare, 4);
    record_put(record, 20, dot_character, 4);
    result_void();
}

// The question "Discard changes" takes its answers from this call's own arguments, the buffer
// number first (neither yes nor no, so it is asked again), unless the program has asked the user.
void builtin_clear_buffer() {
    BUFFER* b = buffer_arg("clear-buffer");
    const int result = buffer_discard(b);
    // ABORT must be taken out first, since the result below is a plain yes or no.
    if (result == ABORT) vm_abort();
    if (result == TRUE) windows_to_top(b, false);
    result_boolean(static_cast<uint32_t>(result));
}

void builtin_attached_buffer() {
    VALUE argument;
    if (!arg_get(0, &argument)) bad_arg("attached-buffer");
    // A NUMBER picks a window and gives its buffer's position; a STRING is a buffer name and gives
    // -1 when none is found. arg0_expect allows one type, so the tags are tested here.
    if (argument.type == TAG_NUMBER) {
        result_number(buffer_index(window_from_number(number_low16(argument.payload))->buffer));
    } else if (argument.type == TAG_STRING) {
        const BUFFER* b = buffer_find(mem_string(argument.payload), false, 0);
        result_number(b ? buffer_index(b) : -1);
    } else {
        bad_arg("attached-buffer");
    }
}

void builtin_windows() { result_number(window_index(nullptr)); }

void builtin_current_window() { result_number(window_index(current_window())); }

void builtin_window_height() { result_number(window_arg("window-height")->rows); }

// As of the last redisplay.
void builtin_window_row() { result_number(display.cursor_row - current_window()->top_row + 1); }

void builtin_window_ledge() {
    WINDOW* w = window_arg("window-ledge");
    VALUE optional;
    if (argn_optional(1, TAG_NUMBER, "window-ledge", &optional)) {
        w->left_col = static_cast<int16_t>(number_low16(optional.payload));
        w->flags |= WIN_ALL;
    }
    result_number(w->left_col);
}

void builtin_delete_window() {
    result_boolean(static_cast<uint32_t>(window_delete(window_arg("delete-window"))));
}

}  // namespace ko
