#include "core/editor.h"

#include "commands/files.h"
#include "commands/movement.h"
#include "commands/regex.h"
#include "commands/search.h"
#include "commands/words.h"
#include "core/command_table.h"
#include "core/macro.h"
#include "core/message.h"
#include "core/result.h"
#include "display/redisplay.h"
#include "display/terminal.h"
#include "lang/program.h"
#include "platform/host.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"
#include "text/region.h"
#include "text/window.h"

namespace ko {

EditorState editor;

namespace {

constexpr char version_banner[] =
    "KO 1.0: a keyboard-driven editor with the TARN extension language";

// Self-insertion of a plain character, after word wrap.
int insert_typed(KEYCODE key, int n) {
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
    if (wrap > 0 && current_column() > wrap && dot.offset == dot.line->used) wrap_at_word();
    editor.cur_cmd_flags = 0;
    int result = insert_chars(n, static_cast<uint8_t>(key));
    editor.prev_cmd_flags = editor.cur_cmd_flags;
    return result;
}

}  // namespace

int execute_key(KEYCODE key, int f, int n) {
    editor.this_key = key;
    editor.cur_cmd_flags = 0;
    int result;
    if (run_key(key, f, n, &result)) {
        editor.prev_cmd_flags = editor.cur_cmd_flags;
        return result;
    }
    if (key >= 0x20 && key <= 0xFF) return insert_typed(key, n);
    editor.prev_cmd_flags = 0;
    return FALSE;
}

void editor_startup(int argc, char** argv) {
    editor.key_pressed_hook = pgm_lookup("key-pressed-hook");
    editor.buffer_created_hook = pgm_lookup("buffer-created-hook");
    editor.saved_argc = argc;
    editor.saved_argv = argv;
    virt_init(false);

    BUFFER* scratch = buffer_find("*scratch*", true, 0);
    WINDOW* w = heap_new<WINDOW>();
    if (!scratch || !w) host_exit(1);
    current_buffer() = scratch;
    windows.window_list = current_window() = w;
    scratch->window_count = 1;
    w->buffer = scratch;
    w->top_line = scratch->header;
    w->dot = {scratch->header, 0};
    w->top_row = 0;
    w->rows = display.msg_row - 1;
    w->flags = WIN_ALL | WIN_MODE;
    if (!create_global_keys()) host_exit(1);
    set_case_folding(case_fold.search);

    if (init_file_load_and_run() != TRUE && argc > 1) {
        update();
        read_command_line_file(argv[1]);
    }
    editor.prev_cmd_flags = 0;
}

void command_loop_step() {
    update();
    terminal.follow_resize = true;
    KEYCODE key = get_key();
    terminal.follow_resize = false;
    if (message.msg_showing) {
        msg_erase();
        if (key == ' ') return;
    }
    if (!macro_record(key)) return;
    if (editor.key_pressed_hook != -1) pgm_run_with_number(editor.key_pressed_hook, key);
    execute_key(key, FALSE, 1);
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
    int16_t value = f ? static_cast<int16_t>(n) : 4;
    auto shown = [&]() -> int {
        if (sign != Sign::Minus) return value;
        return value == 0 ? -1 : -value;
    };
    msg_write("Arg: %d", shown());
    KEYCODE key;
    for (;;) {
        key = get_key();
        if (key == 0x0155) {
            value = static_cast<int16_t>(value * 4);
        } else if (key == '-' && sign == Sign::None) {
            value = 0;
            sign = Sign::Minus;
        } else if (key >= '0' && key <= '9') {
            if (sign == Sign::None) {
                sign = Sign::Digits;
                if (!f) value = 0;
            }
            value = static_cast<int16_t>(value * 10 + (key - '0'));
        } else {
            break;
        }
        msg_write("Arg: %d", shown());
    }
    if (sign == Sign::Minus) value = static_cast<int16_t>(value == 0 ? -1 : -value);
    macro_record(static_cast<uint16_t>(value));
    macro_record(key);
    return execute_key(key, TRUE, value);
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
    virt_tidy();
    host_exit(0);
}

int version(int, int) {
    msg_puts(version_banner);
    return TRUE;
}

void editor_reset() {
    windows_free_all();
    buffers_free_all();
    keytable_free(keys.global_keys);
    registers_free_all();
    virt_free();
    editor = EditorState{};
    keys = KeyState{};
    macro = MacroState{};
    message = MessageState{};
    programs_reset();
    display = DisplayState{};
    edit_settings = EditSettings{};
    char_classes = CharClassState{};
    case_fold = CaseFoldState{};
    terminal = TerminalState{};
    buffers = BufferState{};
    windows = WindowState{};
    regex = RegexState{};
    movement = MovementState{};
    search = SearchState{};
    files = FileState{};
}

}  // namespace ko
