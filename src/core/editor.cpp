#include "core/editor.h"

#include <algorithm>
#include <new>
#include <type_traits>

#include "base/console.h"
#include "base/message_line.h"
#include "base/result.h"
#include "commands/files.h"
#include "commands/insertion.h"
#include "commands/recovery.h"
#include "commands/words.h"
#include "core/command_line.h"
#include "core/key_table.h"
#include "core/key_text.h"
#include "core/macro.h"
#include "core/module_states.h"
#include "core/prompt.h"
#include "display/redisplay.h"
#include "display/terminal.h"
#include "lang/program.h"
#include "platform/host.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"
#include "text/register.h"
#include "text/undo.h"
#include "text/utf8.h"
#include "text/window.h"

namespace ko {

EditorState editor;

namespace {

// Self-insertion of a plain character, after word wrap. A program's keys are bytes: only the
// keyboard and macros bring the rest of a character along.
int insert_typed(KEYCODE key, int n) {
    const auto first = static_cast<uint8_t>(key);
    const std::string bytes = programs.run_depth == 0 ? typed_char(first, false)
                                                      : std::string(1, static_cast<char>(first));
    if (n == 0) {
        editor.prev_cmd_flags = 0;
        return TRUE;
    }
    if (n < 0) {
        editor.prev_cmd_flags = 0;
        return FALSE;
    }
    const MARK& dot = current_window()->dot;
    const int16_t wrap = current_buffer()->word_wrap;
    const bool wraps = wrap > 0 && current_column() > wrap && dot.offset == dot.line->used;
    // Typing from the keyboard makes one step per run; a macro's or program's is theirs.
    if (macro.mode != MACRO_PLAYING && programs.run_depth == 0) history_typing(!wraps);
    if (wraps) wrap_at_word();
    editor.cur_cmd_flags = 0;
    int result = insert_typed_char(n, bytes);
    editor.prev_cmd_flags = editor.cur_cmd_flags;
    return result;
}

}  // namespace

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
        struct Restore {
            BUFFER* was = current_buffer();
            ~Restore() { current_buffer() = was; }
        } restore;
        current_buffer() = b;
        pgm_run(editor.buffer_created_hook);
    }
    return b;
}

namespace {

// The command line's choice, else the variable's, else the locale's.
bool chooses_utf8(EncodingChoice option) {
    if (option == EncodingChoice::Locale)
        option = encoding_named(host().get_env(ENCODING_VARIABLE));
    if (option != EncodingChoice::Locale) return option == EncodingChoice::Utf8;
    return environment_is_utf8(host().get_env("LC_ALL"), host().get_env("LC_CTYPE"),
                               host().get_env("LANG"));
}

}  // namespace

void editor_startup(int argc, char** argv) {
    const CommandLine line = parse_command_line(argc, argv);
    text_encoding.utf8 = chooses_utf8(line.encoding);
    editor.key_pressed_hook = pgm_lookup("key-pressed-hook");
    editor.buffer_created_hook = pgm_lookup("buffer-created-hook");
    editor.saved_argc = argc;
    editor.saved_argv = argv;
    host().set_emergency_save(emergency_save_buffers);
    virt_init(false);
    heap_reserve_take();

    BUFFER* scratch = buffer_find_or_create("*scratch*", 0);
    WINDOW* w = heap_new<WINDOW>();
    if (!scratch || !w) host_exit(1);
    current_buffer() = scratch;
    windows.window_list = current_window() = w;
    scratch->window_count = 1;
    w->buffer = scratch;
    w->top_line = scratch->header;
    w->dot = {scratch->header, 0};
    w->top_row = 0;
    w->rows = console.msg_row - 1;
    w->flags = WIN_ALL | WIN_MODE;
    if (!create_global_keys()) host_exit(1);
    set_case_folding(case_fold.search);

    // The first full repaint comes before the start-up code, so that what it shows on the
    // message line stays there.
    update();
    if (init_file_load_and_run() != TRUE) {
        if (!line.files.empty()) {
            update();
            visit_command_line_files(line);
        }
    }
    editor.prev_cmd_flags = 0;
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
    recovery_before_key();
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
    if (editor.key_pressed_hook != -1) pgm_run_with_number(editor.key_pressed_hook, key);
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
}

void editor_main(int argc, char** argv) {
    editor_startup(argc, argv);
    for (;;) command_loop_step();
}

int universal_argument(int f, int n) {
    uint16_t count;
    uint16_t played_key;
    if (macro_fetch(&count) && macro_fetch(&played_key))
        return execute_key(played_key, TRUE, static_cast<int16_t>(count));

    enum class Sign { None, Minus, Digits } sign = Sign::None;
    // Commands take 16-bit counts: a larger figure stays at the largest rather than wrap.
    constexpr int largest = 32767;
    int value = f ? std::clamp(n, -largest, largest) : 4;
    auto shown = [&]() -> int {
        if (sign != Sign::Minus) return value;
        return value == 0 ? -1 : -value;
    };
    msg_write("Arg: %d", shown());
    KEYCODE next;
    for (;;) {
        next = get_key();
        if (next == key_code("C-U")) {
            value = std::clamp(value * 4, -largest, largest);
        } else if (next == '-' && sign == Sign::None) {
            value = 0;
            sign = Sign::Minus;
        } else if (next >= '0' && next <= '9') {
            if (sign == Sign::None) {
                sign = Sign::Digits;
                if (!f) value = 0;
            }
            const int digit = next - '0';
            value = value < 0 ? std::max(value * 10 - digit, -largest)
                              : std::min(value * 10 + digit, largest);
        } else {
            break;
        }
        msg_write("Arg: %d", shown());
    }
    if (sign == Sign::Minus) value = value == 0 ? -1 : -value;
    macro_record(static_cast<uint16_t>(value));
    macro_record(next);
    return execute_key(next, TRUE, value);
}

int abort(int, int) {
    macro.mode = MACRO_STOPPED;
    msg_puts("[Abort]");
    con_beep();
    if (programs.run_depth > 0) vm_abort();
    return ABORT;
}

int exit(int f, int) {
    if (!f && any_buffer_changed()) {
        int s = prompt_yesno("Quit");
        if (s != TRUE) return s;
    }
    recovery_forget_all();
    virt_tidy();
    host_exit(0);
}

const char* version_text() {
    return "KO 1.0: a keyboard-driven editor with the TARN extension language";
}

int version(int, int) {
    msg_puts(version_text());
    return TRUE;
}

void editor_reset() {
    heap_reserve_release();
    windows_free_all();
    keytables_free_all();
    buffers_free_all();
    registers_free_all();
    virt_free();
    programs_reset();  // code images and the names of their blocks
#define KO_RESET_STATE(state) state = std::remove_reference_t<decltype(state)>{};
    KO_MODULE_STATES(KO_RESET_STATE)
#undef KO_RESET_STATE
}

}  // namespace ko
