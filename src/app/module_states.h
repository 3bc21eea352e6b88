// Every module's state, one line each: editor_reset() restores them all from this list, so a
// module with state is added here and nowhere else. The heap each state owns is freed first.
#pragma once

#include "base/console.h"
#include "base/message_line.h"
#include "base/text_helpers.h"
#include "base/utf8.h"
#include "commands/movement.h"
#include "commands/regex_search.h"
#include "commands/search.h"
#include "core/editor.h"
#include "core/key_table.h"
#include "core/key_text.h"
#include "core/macro.h"
#include "display/keyboard.h"
#include "display/redisplay.h"
#include "files/file_channel.h"
#include "files/recovery.h"
#include "lang/memory.h"
#include "lang/program.h"
#include "lang/vm.h"
#include "platform/host.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"
#include "text/register.h"
#include "text/syntax.h"
#include "text/undo.h"
#include "text/window.h"

// clang-format off
#define KO_MODULE_STATES(STATE)                                                  \
    STATE(console) STATE(message)                                                \
    STATE(char_classes) STATE(case_fold) STATE(edit_settings) STATE(line_store) STATE(buffers)     \
    STATE(windows) STATE(register_state) STATE(undo_state) STATE(syntaxes)                                       \
    STATE(display) STATE(keyboard)                                               \
    STATE(editor) STATE(prefixes) STATE(keys) STATE(macro)                       \
    STATE(movement) STATE(search) STATE(regex) STATE(files) STATE(text_helpers)  \
    STATE(recovery) STATE(text_encoding)                                         \
    STATE(programs) STATE(vm) STATE(memory) STATE(heap_reserve)
// clang-format on
