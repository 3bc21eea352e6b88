#include "lang/program.h"

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/message_line.h"
#include "base/name_lookup.h"
#include "base/result.h"
#include "base/text_helpers.h"
#include "core/editor.h"
#include "core/key_table.h"
#include "core/prompt.h"
#include "files/paths.h"
#include "lang/builtin_names.h"
#include "lang/code_file.h"
#include "lang/sysvar_names.h"
#include "platform/host.h"

namespace ko {

ProgramState programs;

namespace {

constexpr char CODE_FILE_EXTENSION[] = ".tnb";
constexpr char INIT_FILE[] = "init.tnb";
constexpr char SYNTAXES_FILE[] = "syntaxes.tnb";

// The globals base of the image that holds code.
Addr globals_of(Addr code) {
    return make_addr(addr_segment(code), memory.segments[addr_segment(code)].code_size);
}

int run_code(Addr code) {
    FRAME marks;
    pgm_args_begin(&marks);
    return vm_run_with_args(code, globals_of(code), marks);
}

class OpenFile {
public:
    explicit OpenFile(int handle) : handle_(handle) {}
    ~OpenFile() { host().file_close(handle_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool read(void* area, size_t count) {
        auto* bytes = static_cast<uint8_t*>(area);
        while (count > 0) {
            const long got = host().file_read(handle_, bytes, count);
            if (got <= 0) return false;
            bytes += got;
            count -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    int handle_;
};

int open_code_file(const std::string& path) {
    OpenError error = OpenError::None;
    return host().file_open_read(path.c_str(), &error);
}

// Reads, checks and registers the open file; block_name_source names the block.
Addr load_open_file(int handle, const char* block_name_source) {
    OpenFile file(handle);
    uint8_t head[CODE_HEADER_SIZE];
    if (!file.read(head, sizeof head)) {
        msg_puts("Bad code file");
        return 0;
    }
    const CodeHeader header = code_header_read(head);
    const size_t size = size_t{header.code_size} + header.globals_size;
    auto* image = static_cast<uint8_t*>(host().heap_alloc(size > 0 ? size : 1));
    if (!image) {
        msg_puts("Can't malloc code");
        return 0;
    }
    std::vector<uint8_t> offsets(2u * header.pgm_total);
    if (!file.read(image, header.code_size) || !file.read(offsets.data(), offsets.size()) ||
        !code_file_valid(header, {image, header.code_size}, offsets)) {
        host().heap_free(image);
        msg_puts("Bad code file");
        return 0;
    }
    std::memset(image + header.code_size, 0, header.globals_size);
    const int segment = segment_add(image, static_cast<uint32_t>(size), header.code_size, true);
    if (segment < 0) {
        host().heap_free(image);
        msg_puts("Can't add code block");
        return 0;
    }

    char block_name[BUFFER_NAME_MAX + 1];
    buffer_name_for_file(block_name, block_name_source);
    if (char* dot = std::strchr(block_name, '.')) *dot = '\0';
    const int block = block_add(block_name, segment);
    if (block < 0) {
        segment_remove(segment);
        return 0;
    }
    const char* name = reinterpret_cast<const char*>(image) + header.names_offset;
    for (int k = 0; k < header.pgm_total; ++k) {
        if (!pgm_add(name, block, make_addr(segment, code_program_offset(offsets, k)))) {
            hooks_lookup();
            return 0;
        }
        name += std::strlen(name) + 1;
    }
    hooks_lookup();
    return make_addr(segment, header.entry);
}

bool names_equal(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

int pgm_lookup(const char* name) {
    const int found =
        name_lookup(std::span<const PGM_NAME>(programs.pgm_names, programs.pgm_count), name);
    return found < 0 ? -1 : programs.pgm_names[found].slot;
}

const char* pgm_name(int index) {
    if (index < 0 || index >= programs.pgm_count) return nullptr;
    return programs.pgm_names[index].name;
}

bool pgm_slot_free(int number) {
    return number < 0 || number >= PROGRAM_SLOTS || programs.pgm_slots[number].block == 0;
}

Addr pgm_select(int number) {
    const PGM_SLOT& slot = programs.pgm_slots[number];
    vm.globals = programs.code_blocks[slot.block].globals;
    return slot.code;
}

bool pgm_add(const char* name, int block, Addr code) {
    int i = programs.pgm_count - 1;
    while (i >= 0 && std::strcmp(programs.pgm_names[i].name, name) > 0) --i;
    if (i >= 0 && names_equal(programs.pgm_names[i].name, name)) {
        // Bindings and hooks that hold the number run the new code.
        const int16_t number = programs.pgm_names[i].slot;
        programs.pgm_next_slot = number;
        programs.pgm_names[i].name = name;
        programs.pgm_slots[number] = {static_cast<int16_t>(block), code};
        return true;
    }
    if (programs.pgm_count == PROGRAM_SLOTS) {
        msg_puts("pgm table OD");
        return false;
    }
    const int at = i + 1;
    std::memmove(&programs.pgm_names[at + 1], &programs.pgm_names[at],
                 (programs.pgm_count - at) * sizeof(PGM_NAME));
    ++programs.pgm_count;
    // Freed numbers are not reused at once: the search goes on from the last one assigned.
    int number = programs.pgm_next_slot;
    while (programs.pgm_slots[number].block != 0) number = (number + 1) % PROGRAM_SLOTS;
    programs.pgm_next_slot = static_cast<int16_t>(number);
    programs.pgm_names[at] = {name, static_cast<int16_t>(number)};
    programs.pgm_slots[number] = {static_cast<int16_t>(block), code};
    return true;
}

int block_add(const char* name, int segment) {
    const Addr globals = make_addr(segment, memory.segments[segment].code_size);
    for (int i = 1; i < programs.block_count; ++i) {
        CODE_BLOCK& b = programs.code_blocks[i];
        if (!names_equal(b.name, name)) continue;
        pgm_remove_block(i);
        drop_dead_program_bindings();
        // A program of the old image may be running (it loaded its own file): the image goes
        // when that run has left it.
        segment_retire(b.segment);
        b.segment = segment;
        b.globals = globals;
        return i;
    }
    char* copy = programs.block_count == CODE_BLOCKS ? nullptr : string_duplicate(name);
    if (!copy) {
        msg_puts("Can't add code block");
        return -1;
    }
    programs.code_blocks[programs.block_count] = {copy, globals, segment};
    return programs.block_count++;
}

void pgm_remove_block(int block) {
    for (PGM_SLOT& slot : programs.pgm_slots)
        if (slot.block == block) slot.block = 0;
    int kept = 0;
    for (int i = 0; i < programs.pgm_count; ++i) {
        const PGM_NAME& entry = programs.pgm_names[i];
        if (!pgm_slot_free(entry.slot)) programs.pgm_names[kept++] = entry;
    }
    programs.pgm_count = static_cast<int16_t>(kept);
}

int pgm_run_with_args(int number, const FRAME& frame) {
    if (pgm_slot_free(number)) return FALSE;
    const PGM_SLOT& slot = programs.pgm_slots[number];
    return vm_run_with_args(slot.code, programs.code_blocks[slot.block].globals, frame);
}

int pgm_run(int number) {
    FRAME marks;
    pgm_args_begin(&marks);
    return pgm_run_with_args(number, marks);
}

int pgm_run_with_number(int number, int32_t argument) {
    FRAME marks;
    pgm_args_begin(&marks);
    pgm_args_push({TAG_NUMBER, static_cast<uint32_t>(argument)});
    return pgm_run_with_args(number, marks);
}

int run_program_as_command(int number, int f, int n) {
    programs.pgm_arg_flag = f;
    programs.pgm_arg_count = n;
    programs.cmd_flag = FALSE;
    programs.cmd_count = 1;
    return pgm_run(number) == TRUE ? TRUE : FALSE;
}

bool program_running() { return programs.run_depth > 0; }

bool program_asks_from_args() { return programs.ask_from_args; }

void abort_running_program() {
    if (programs.run_depth > 0) vm_abort();
}

const char* builtin_name(int index) {
    return index >= 0 && index < BUILTIN_COUNT ? builtin_names[index].name : nullptr;
}

const char* sysvar_name(int index) {
    return index >= 0 && index < SYSVAR_COUNT ? sysvar_names[index].name : nullptr;
}

Addr codefile_load(const char* name, bool complain) {
    std::string file(std::strlen(name) + sizeof CODE_FILE_EXTENSION, '\0');
    if (!path_with_extension(file.data(), name, CODE_FILE_EXTENSION, file.size())) return 0;
    file.resize(std::strlen(file.c_str()));
    int handle = open_code_file(file);
    if (const char* prefix = host().get_env("KO"); handle < 0 && prefix)
        handle = open_code_file(prefix + file);  // no separator between: the value ends in one
    if (handle < 0) {
        if (complain) msg_puts("Can't open code file");
        return 0;
    }
    return load_open_file(handle, name);
}

int codefile_load_and_run(const char* name, bool complain) {
    const Addr start = codefile_load(name, complain);
    return start ? run_code(start) : FALSE;
}

namespace {

// A relative value would find the file wherever the editor was started, and run whatever that
// directory holds: it counts as unset.
const char* absolute_env(const char* name) {
    const char* value = host().get_env(name);
    return value && value[0] == '/' ? value : nullptr;
}

}  // namespace

int init_file_load_and_run() {
    std::string path;
    if (const char* prefix = absolute_env("KO")) {
        path = std::string(prefix) + INIT_FILE;
    } else if (const char* config = absolute_env("XDG_CONFIG_HOME")) {
        path = std::string(config) + "/ko/" + INIT_FILE;
    } else if (const char* home = absolute_env("HOME")) {
        path = std::string(home) + "/.config/ko/" + INIT_FILE;
    } else {
        return FALSE;
    }
    const int handle = open_code_file(path);
    if (handle < 0) return FALSE;
    const Addr start = load_open_file(handle, path.c_str());
    return start ? run_code(start) : FALSE;
}

void shipped_syntaxes_load(const char* binary) {
    std::vector<std::string> places;
    // Only an absolute name of the binary says where it is.
    if (binary && binary[0] == '/') {
        const std::string directory(binary, std::strrchr(binary, '/'));
        places.push_back(directory + "/share/" + SYNTAXES_FILE);
        places.push_back(directory + "/../share/ko/" + SYNTAXES_FILE);
    }
    places.push_back(std::string(KO_DATA_DIR "/") + SYNTAXES_FILE);
    for (const std::string& path : places) {
        const int handle = open_code_file(path);
        if (handle < 0) continue;
        if (const Addr start = load_open_file(handle, path.c_str())) run_code(start);
        return;
    }
}

void hooks_lookup() {
    editor.key_pressed_hook = pgm_lookup("key-pressed-hook");
    editor.buffer_created_hook = pgm_lookup("buffer-created-hook");
}

int load(int f, int) {
    char reply[LOAD_REPLY_AREA];
    const int s = prompt_reply("Load file: ", reply, sizeof reply, 0, 0);
    if (s != TRUE) return s;
    // With a prefix argument a missing file is passed over in silence.
    return codefile_load_and_run(reply, !f);
}

void programs_reset() {
    for (int i = 1; i < programs.block_count; ++i) host().heap_free(programs.code_blocks[i].name);
    memory_reset();
    vm = VmState{};
    programs = ProgramState{};
}

}  // namespace ko
