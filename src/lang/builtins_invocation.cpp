// Builtins of the invocation, the command line and the environment.
#include <cstring>
#include <span>
#include <string>

#include "base/message_line.h"
#include "base/name_lookup.h"
#include "base/result.h"
#include "commands/shell.h"
#include "core/editor.h"
#include "lang/builtins.h"
#include "lang/program.h"
#include "lang/sysvar_names.h"
#include "lang/sysvars.h"
#include "lang/vm.h"
#include "platform/host.h"

namespace ko {

namespace {

// The command-line words as one segment, each word with its NUL, so that "argv" can hand out
// the word itself. Made on first use: the words never change while the editor runs.
void make_command_line_segment() {
    Segment& s = memory.segments[SEGMENT_COMMAND_LINE];
    // Later calls of "argv" reuse the segment, so addresses already handed out stay valid.
    if (s.base) return;
    size_t size = 0;
    for (int i = 0; i < editor.saved_argc; ++i) size += std::strlen(editor.saved_argv[i]) + 1;
    auto* words = static_cast<uint8_t*>(host().heap_alloc(size));
    if (!words) {
        // The message carries the size, so it is written here and the program ends through
        // vm_abort, not pgm_abort with a fixed text.
        msg_write("Cannot allocate %d bytes", static_cast<int>(size));
        vm_abort();
    }
    uint8_t* p = words;
    for (int i = 0; i < editor.saved_argc; ++i) {
        const size_t length = std::strlen(editor.saved_argv[i]) + 1;
        std::memcpy(p, editor.saved_argv[i], length);
        p += length;
    }
    // Set only after the copy is complete, because a non-null base is what marks the segment as
    // made.
    s = Segment{words, static_cast<uint32_t>(size), 0, 0, false, true};
}

}  // namespace

void builtin_argc() {
    editor.command_line_read = true;
    result_number(static_cast<int16_t>(editor.saved_argc));
}

void builtin_argv() {
    editor.command_line_read = true;
    const int n = arg0_number_range(0, editor.saved_argc, "argv");
    make_command_line_segment();
    uint32_t offset = 0;
    for (int i = 0; i < n; ++i)
        offset += static_cast<uint32_t>(std::strlen(editor.saved_argv[i])) + 1;
    vm.acc = {TAG_STRING, make_addr(SEGMENT_COMMAND_LINE, offset)};
}

void builtin_visit_command_line() { result_boolean(visit_command_line() ? 1 : 0); }

void builtin_arg_flag() { result_boolean(programs.pgm_arg_flag ? 1 : 0); }

void builtin_arg_prefix() {
    VALUE optional;
    if (argn_optional(0, TAG_NUMBER, "arg-prefix", &optional)) {
        const int n = number_low16(optional.payload);
        // Both the program's prefix argument and the command's are replaced, flag and count alike,
        // so the two agree afterwards.
        programs.pgm_arg_flag = programs.cmd_flag = 1;
        programs.pgm_arg_count = programs.cmd_count = n;
    }
    result_number(programs.pgm_arg_count);
}

void builtin_sysvar() {
    arg0_expect(TAG_STRING, "sysvar");
    const int found =
        name_lookup(std::span<const SysvarName>(sysvar_names), mem_string(vm.acc.payload));
    // A negative index means the name is unknown and must not reach the table.
    if (found < 0) pgm_abort("That ain't no sysvar");
    sysvar_access(sysvar_names[found].id, 1);
}

void builtin_getenv() {
    arg0_expect(TAG_STRING, "getenv");
    const char* value = host().get_env(mem_string(vm.acc.payload));
    // An unset variable gives empty text, just like one set to nothing.
    result_text(value ? value : "");
}

void builtin_pgm_abort() { pgm_abort(args_joined()); }

void builtin_shell_output() {
    std::string output;
    if (shell_output(args_joined(), &output, TEXT_BUFFER_SIZE - 1) != TRUE) vm_abort();
    result_text(output.c_str());
}

void builtin_current_directory() {
    std::string directory;
    if (!host().current_directory(0, directory)) directory.clear();
    // Drive 0 gives "A:" and drive 2 "C:" in front of the path; a negative number means no drive,
    // and the path stays as it is. If the path could not be read, the drive stands alone.
    if (const int drive = host().current_drive(); drive >= 0)
        directory.insert(0, {static_cast<char>('A' + drive), ':'});
    result_text(directory.c_str());
}

}  // namespace ko
