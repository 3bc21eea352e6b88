#include "core/editor.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "base/message_line.h"
#include "base/result.h"
#include "core/key_table.h"
#include "core/key_text.h"
#include "core/macro.h"
#include "core/program_calls.h"
#include "display/keyboard.h"
#include "display/redisplay.h"
#include "files/recovery.h"
#include "platform/host.h"
#include "text/buffer.h"
#include "text/invariants.h"
#include "text/register.h"
#include "text/undo.h"
#include "text/window.h"

namespace ko {

EditorState editor;

int execute_key(KEYCODE key, int f, int n) {
    editor.this_key = key;
    editor.cur_cmd_flags = 0;
    if (key & KEY_PASTE) {
        // Pasted text, once whatever the count: no binding can hold this code.
        editor.prev_cmd_flags = 0;
        return insert_pasted_text(kbd_read_paste());
    }
    int result;
    if (run_key(key, f, n, &result)) {
        editor.prev_cmd_flags = editor.cur_cmd_flags;
        return result;
    }
    if (key >= 0x20 && key <= 0xFF) return insert_typed(key, n);
    editor.prev_cmd_flags = 0;
    return FALSE;
}

BUFFER* buffer_find_or_create(const char* name, uint8_t flags) {
    if (BUFFER* existing = buffer_find(name, false, 0)) return existing;
    BUFFER* b = buffer_find(name, true, flags);
    if (b && editor.buffer_created_hook != -1) {
        // The hook works on the new buffer; the old one is current again however it ends.
        const BufferCurrent current(b);
        run_hook(editor.buffer_created_hook, "buffer-created-hook", nullptr);
    }
    return b;
}

namespace {

bool window_exists(const WINDOW* w) {
    for (const WINDOW* each = windows.window_list; each; each = each->next)
        if (each == w) return true;
    return false;
}

bool buffer_exists(const BUFFER* b) {
    for (const BUFFER* each = buffers.buffer_list; each; each = each->next)
        if (each == b) return true;
    return false;
}

// The current window lent to a buffer while a hook runs on it, given back however the hook
// ends: an abort inside a program's run goes on past this.
class WindowLent {
public:
    explicit WindowLent(BUFFER* b) : window_(current_window()), was_(current_buffer()), buffer_(b) {
        shown_ = window_->buffer;
        if (shown_ != b) {
            const bool elsewhere = b->window_count > 0;
            buffer_lose_window(shown_, window_);
            window_show_buffer(b, window_, true);
            if (!elsewhere) window_->dot = {b->header->next, 0};
        }
        current_buffer() = b;
    }
    ~WindowLent() {
        const bool lent = window_exists(window_) && window_->buffer == buffer_;
        if (lent && buffer_ != shown_ && buffer_exists(shown_)) {
            buffer_lose_window(buffer_, window_);
            window_show_buffer(shown_, window_, true);
        }
        // What the hook made current stays so; else what was.
        const bool unchanged =
            window_exists(window_) && window_->buffer == shown_ && buffer_exists(was_);
        current_buffer() = unchanged ? was_ : current_window()->buffer;
    }
    WindowLent(const WindowLent&) = delete;
    WindowLent& operator=(const WindowLent&) = delete;

private:
    WINDOW* window_;
    BUFFER* was_;
    BUFFER* buffer_;
    BUFFER* shown_;
};

}  // namespace

void run_file_read_hook(BUFFER* b) {
    if (editor.file_read_hook == -1) return;
    const WindowLent lent(b);
    run_hook(editor.file_read_hook, "file-read-hook", nullptr);
}

namespace {

void out_of_memory() {
    // A macro cannot go on from where it stopped; the text already in place stays.
    macro.mode = MACRO_STOPPED;
    free_spare_memory();
    // A redisplay cut short may have left the terminal half drawn. The repaint comes before
    // the message, which a full repaint would erase.
    display.full_repaint = 1;
    windows_set_flag(WIN_ALL | WIN_MODE);
    try {
        update();
        msg_puts("Out of memory: the command was stopped");
    } catch (const std::bad_alloc&) {
        // Then the next redisplay is all the user sees.
    }
}

void run_one_key() {
    // A macro plays its keys at once: no pause to wait for, and nothing typed.
    if (macro.mode != MACRO_PLAYING && recovery_before_key()) {
        // Shown between keys, unasked: it must not swallow the space typed next, and the
        // cursor goes back to dot.
        message.msg_showing = 0;
        update();
    }
    KEYCODE key = get_key();
    if (key & KEY_PASTE) {
        // Text, not keys: nothing is swallowed, recorded or hooked.
        if (message.msg_showing) msg_erase();
        execute_key(key, FALSE, 1);
        return;
    }
    if (message.msg_showing) {
        msg_erase();
        if (key == ' ') return;
    }
    history_boundary();
    if (!macro_record(key)) return;
    if (editor.key_pressed_hook != -1) {
        const auto argument = static_cast<int32_t>(key);
        run_hook(editor.key_pressed_hook, "key-pressed-hook", &argument);
    }
    execute_key(key, FALSE, 1);
    history_command_done();
}

}  // namespace

void free_spare_memory() {
    for (BUFFER* b = buffers.buffer_list; b; b = b->next) history_clear(b);
    register_clear(0);
    heap_reserve_release();
}

void command_loop_step() {
    // No allocation that fails, a standard container's included, ends the editor; and a
    // redisplay that fails still lets the next key be read, so the user can act.
    try {
        update();
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
    // Given back when memory ran out, the reserve is taken again once there is room.
    heap_reserve_take();
    try {
        run_one_key();
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
#ifndef NDEBUG
    // A debug build stops at the command that broke the text model, not where it shows later.
    if (const std::string broken = text_invariant_violation(); !broken.empty()) {
        host().set_editor_screen(false);
        std::fprintf(stderr, "ko: a command broke the text: %s\n", broken.c_str());
        std::abort();
    }
#endif
}

}  // namespace ko
