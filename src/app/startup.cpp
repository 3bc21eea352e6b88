#include "app/startup.h"

#include <type_traits>

#include "app/command_line.h"
#include "app/module_states.h"
#include "base/console.h"
#include "base/message_line.h"
#include "base/result.h"
#include "base/utf8.h"
#include "core/editor.h"
#include "core/key_table.h"
#include "display/keyboard.h"
#include "display/redisplay.h"
#include "files/file_channel.h"
#include "files/recovery.h"
#include "lang/program.h"
#include "platform/host.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"
#include "text/register.h"
#include "text/window.h"

namespace ko {

namespace {

// Handed to the host for a hang-up or a termination signal. The editor is ending: all it can do
// without makes room for the text.
void emergency_save() {
    free_spare_memory();
    emergency_save_buffers();
}

}  // namespace

void editor_startup(int argc, char** argv) {
    const CommandLine line = parse_command_line(argc, argv);
    text_encoding.utf8 =
        chooses_utf8(line.encoding, [](const char* name) { return host().get_env(name); });
    hooks_lookup();
    editor.saved_argc = argc;
    editor.saved_argv = argv;
    host().set_emergency_save(emergency_save);
    virt_init(false);
    files.interrupt_typed = kbd_interrupt;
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
    shipped_syntaxes_load(argc > 0 ? argv[0] : nullptr);
    // Start-up code that read the command line and ran to the end owns it.
    if (init_file_load_and_run() != TRUE || !editor.command_line_read) visit_command_line();
    if (programs.init_notice[0]) msg_puts(programs.init_notice);
    editor.prev_cmd_flags = 0;
}

void editor_main(int argc, char** argv) {
    editor_startup(argc, argv);
    for (;;) command_loop_step();
}

void editor_reset() {
    heap_reserve_release();
    windows_free_all();
    keytables_free_all();
    buffers_free_all();
    registers_free_all();
    virt_free();
    recovery_release();
    programs_reset();  // code images and the names of their blocks
#define KO_RESET_STATE(state) state = std::remove_reference_t<decltype(state)>{};
    KO_MODULE_STATES(KO_RESET_STATE)
#undef KO_RESET_STATE
}

}  // namespace ko
