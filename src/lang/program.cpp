#include "lang/program.h"

#include <cstdio>
#include <cstring>
#include <new>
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
#include "lang/compiler/compiler.h"
#include "lang/sysvar_names.h"
#include "platform/host.h"
#include "text/buffer.h"

namespace ko {

ProgramState programs;

namespace {

constexpr char CODE_FILE_EXTENSION[] = ".tnb";
constexpr char INIT_FILE[] = "init.tnb";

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

// A code file compiled in memory, read as OpenFile reads one from disk.
class CodeBytes {
public:
    explicit CodeBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool read(void* area, size_t count) {
        if (count > bytes_.size()) return false;
        if (count > 0) std::memcpy(area, bytes_.data(), count);  // an empty table has no area
        bytes_ = bytes_.subspan(count);
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
};

int open_code_file(const std::string& path) {
    OpenError error = OpenError::None;
    return host().file_open_read(path.c_str(), &error);
}

// Reads, checks and registers a code file from its source; block_name_source names the block.
template <typename Source>
Addr load_code(Source& file, const char* block_name_source) {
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

Addr load_open_file(int handle, const char* block_name_source) {
    OpenFile file(handle);
    return load_code(file, block_name_source);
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

constexpr char INIT_SOURCE[] = "init.tarn";
// Far past any start-up file; a bigger one is refused before it is read into memory.
constexpr int64_t INIT_SOURCE_LIMIT = 1 << 20;

// A relative value would find the file wherever the editor was started, and run whatever that
// directory holds: it counts as unset.
const char* absolute_env(const char* name) {
    const char* value = host().get_env(name);
    return value && value[0] == '/' ? value : nullptr;
}

// What the start-up file names begin with: the KO prefix as given (it ends in its separator),
// else the configuration directory; empty when there is none.
std::string init_place() {
    if (const char* prefix = absolute_env("KO")) return prefix;
    if (const char* config = absolute_env("XDG_CONFIG_HOME")) return std::string(config) + "/ko/";
    if (const char* home = absolute_env("HOME")) return std::string(home) + "/.config/ko/";
    return {};
}

void set_init_notice(const std::string& text) {
    std::snprintf(programs.init_notice, sizeof programs.init_notice, "%s", text.c_str());
}

// The whole source, or false with the reason in *problem.
bool read_source(const std::string& path, const FileStatus& status, std::string* source,
                 std::string* problem) {
    if (static_cast<int64_t>(status.size) > INIT_SOURCE_LIMIT) {
        *problem =
            "too large to compile (more than " + std::to_string(INIT_SOURCE_LIMIT >> 20) + " MB)";
        return false;
    }
    OpenError error = OpenError::None;
    const int handle = host().file_open_read(path.c_str(), &error);
    if (handle < 0) {
        *problem = std::string("cannot be read: ") + host().file_error();
        return false;
    }
    const OpenFile closing(handle);  // on every way out
    char block[4096];
    for (;;) {
        const long got = host().file_read(handle, block, sizeof block);
        if (got == 0) return true;
        if (got < 0) {
            *problem = std::string("cannot be read: ") + host().file_error();
            return false;
        }
        // It may have grown since its size was taken.
        if (static_cast<int64_t>(source->size()) + got > INIT_SOURCE_LIMIT) {
            *problem = "too large to compile";
            return false;
        }
        source->append(block, static_cast<size_t>(got));
    }
}

// Writes the code file; created files replace the old one only once they are complete.
bool write_code_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int handle = host().file_create(path.c_str());
    if (handle < 0) return false;
    if (!host().file_reserve(handle, bytes.size()) ||
        host().file_write(handle, bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
        host().file_abandon(handle);
        return false;
    }
    return host().file_close(handle);
}

// init.tarn compiled, its code file written beside it when that can be done, and run. A
// source that does not compile is not run: its errors are shown and start-up goes on without.
int init_source_compile_and_run(const std::string& source_path, const FileStatus& status,
                                const std::string& code_path) {
    auto refuse = [&](const std::string& problem) {
        show_tarn_errors(source_path + ": " + problem + "\n");
        set_init_notice(std::string(INIT_SOURCE) + " " + problem + ": KO started without it");
        return FALSE;
    };
    std::string source;
    std::string problem;
    if (!read_source(source_path, status, &source, &problem)) return refuse(problem);
    CompileOutput output;
    std::string errors;
    try {
        output = compile(source);
        for (const CompileError& error : output.errors)
            errors += format_compile_error(source_path, source, error);
    } catch (const std::bad_alloc&) {
        return refuse("cannot be compiled: out of memory");
    }
    if (!output.ok()) {
        show_tarn_errors(errors);
        set_init_notice(std::string(INIT_SOURCE) +
                        " has errors: KO started without it (see *TARN errors*)");
        return FALSE;
    }
    if (!write_code_file(code_path, output.file)) {
        set_init_notice(std::string("Cannot write ") + INIT_FILE + " (" + host().file_error() +
                        "): " + INIT_SOURCE + " ran from memory");
    }
    CodeBytes file(output.file);
    const Addr start = load_code(file, code_path.c_str());
    return start ? run_code(start) : FALSE;
}

}  // namespace

int init_file_load_and_run() {
    const std::string place = init_place();
    if (place.empty()) return FALSE;
    const std::string source_path = place + INIT_SOURCE;
    const std::string code_path = place + INIT_FILE;
    FileStatus source;
    FileStatus code;
    const bool has_source = host().file_status(source_path.c_str(), &source) && !source.directory;
    const bool has_code = host().file_status(code_path.c_str(), &code);
    if (has_source && (!has_code || source.modified_ns > code.modified_ns))
        return init_source_compile_and_run(source_path, source, code_path);
    const int handle = open_code_file(code_path);
    if (handle < 0) return FALSE;
    const Addr start = load_open_file(handle, code_path.c_str());
    return start ? run_code(start) : FALSE;
}

void show_tarn_errors(const std::string& text) {
    BUFFER* b = buffer_find(TARN_ERRORS_BUFFER, true, BF_DISPOSABLE);
    if (!b) return;
    buffer_clear(b);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const auto* line = reinterpret_cast<const uint8_t*>(text.data() + start);
        if (buffer_append_bytes(line, static_cast<int>(end - start), b) != TRUE) break;
        start = end + 1;
    }
    popup_buffer(b, false);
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
