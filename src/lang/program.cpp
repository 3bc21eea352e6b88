#include "lang/program.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/message_line.h"
#include "base/name_lookup.h"
#include "base/result.h"
#include "base/text_helpers.h"
#include "core/editor.h"
#include "core/file_completion.h"
#include "core/key_table.h"
#include "core/prompt.h"
#include "files/paths.h"
#include "lang/builtin_names.h"
#include "lang/code_file.h"
#include "lang/compiler/compiler.h"
#include "lang/position_map.h"
#include "lang/sysvar_names.h"
#include "platform/host.h"
#include "text/buffer.h"

namespace ko {

ProgramState programs;

namespace {

constexpr char CODE_FILE_EXTENSION[] = ".tnb";
constexpr char INIT_FILE[] = "init.tnb";
constexpr char SYNTAXES_FILE[] = "syntaxes.tnb";
constexpr char INIT_MAP[] = "init.tnm";
constexpr char SOURCE_EXTENSION[] = ".tarn";
constexpr char KEY_PRESSED_HOOK[] = "key-pressed-hook";
constexpr char BUFFER_CREATED_HOOK[] = "buffer-created-hook";
constexpr char FILE_READ_HOOK[] = "file-read-hook";

// The globals base of the image that holds code.
Addr globals_of(Addr code) {
    // Globals begin right after the instructions: code in segment 5 with a code_size of 0x120 has
    // its globals at 0x05000120.
    return make_addr(addr_segment(code), memory.segments[addr_segment(code)].code_size);
}

int run_code(Addr code) {
    FRAME marks;
    pgm_args_begin(&marks);
    return vm_run_with_args(code, globals_of(code), marks);
}

constexpr char POSITION_MAP_EXTENSION[] = ".tnm";
// Far more than the largest code file: its image and offsets table are counted in 16 bits.
constexpr size_t CODE_FILE_READ_LIMIT = size_t{1} << 20;

// The whole file (up to the limit), or nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> read_whole_file(const std::string& path) {
    OpenError error = OpenError::NONE;
    const int handle = host().file_open_read(path.c_str(), &error);
    if (handle < 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t block[4096];
    long got = 0;
    // One block past the limit, so that a caller can tell a file that is longer.
    while (bytes.size() <= CODE_FILE_READ_LIMIT &&
           (got = host().file_read(handle, block, sizeof block)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    host().file_close(handle);
    if (got < 0) return std::nullopt;
    return bytes;
}

// The position map beside the code file at path, read and checked against its bytes.
MapState map_beside(const std::string& path, std::span<const uint8_t> code, PositionMap* map) {
    std::string map_path(path.size() + sizeof POSITION_MAP_EXTENSION, '\0');
    if (!path_with_extension(map_path.data(), path.c_str(), POSITION_MAP_EXTENSION,
                             map_path.size()))
        return MapState::NONE;
    map_path.resize(std::strlen(map_path.c_str()));
    const std::optional<std::vector<uint8_t>> bytes = read_whole_file(map_path);
    if (!bytes) return MapState::NONE;
    const bool matches = position_map_read(*bytes, map) && map->code_hash == code_file_hash(code);
    return matches ? MapState::MATCHING : MapState::STALE;
}

// Checks and registers a code file's bytes; block_name_source names the block.
Addr load_code(std::span<const uint8_t> bytes, const char* block_name_source, MapState map_state,
               PositionMap* map) {
    if (bytes.size() < CODE_HEADER_SIZE) {
        msg_puts("Bad code file");
        return 0;
    }
    const CodeHeader header = code_header_read(bytes.data());
    const size_t size = size_t{header.code_size} + header.globals_size;
    const size_t offsets_size = 2u * header.pgm_total;
    const std::span<const uint8_t> body = bytes.subspan(CODE_HEADER_SIZE);
    if (body.size() < header.code_size + offsets_size ||
        !code_file_valid(header, body.first(header.code_size),
                         body.subspan(header.code_size, offsets_size))) {
        msg_puts("Bad code file");
        return 0;
    }
    const std::span<const uint8_t> offsets = body.subspan(header.code_size, offsets_size);
    auto* image = static_cast<uint8_t*>(host().heap_alloc(size > 0 ? size : 1));
    if (!image) {
        msg_puts("Can't malloc code");
        return 0;
    }
    std::memcpy(image, body.data(), header.code_size);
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
    CODE_BLOCK& loaded = programs.code_blocks[block];
    loaded.map_state = map_state;
    loaded.map = map_state == MapState::MATCHING ? std::move(*map) : PositionMap{};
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

// Loads the code file at path, with the position map beside it; nothing when it cannot be read.
std::optional<Addr> load_code_file(const std::string& path, const char* block_name_source) {
    const std::optional<std::vector<uint8_t>> bytes = read_whole_file(path);
    if (!bytes) return std::nullopt;
    PositionMap map;
    const MapState state = map_beside(path, *bytes, &map);
    return load_code(*bytes, block_name_source, state, &map);
}

bool names_equal(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

int pgm_lookup(const char* name) {
    // The search yields a position in name order, which shifts as programs come and go; callers
    // get the slot number instead.
    const int found =
        name_lookup(std::span<const PGM_NAME>(programs.pgm_names, programs.pgm_count), name);
    return found < 0 ? -1 : programs.pgm_names[found].slot;
}

const char* pgm_name(int index) {
    if (index < 0 || index >= programs.pgm_count) return nullptr;
    return programs.pgm_names[index].name;
}

// Numbers outside the table count as free, so the -1 of a failed pgm_lookup can be passed on to
// pgm_run.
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
        // The name pointer must move to the new image as well, since the old image can be freed
        // independently of this entry.
        programs.pgm_names[i].name = name;
        programs.pgm_slots[number] = {static_cast<int16_t>(block), code};
        return true;
    }
    // Each used slot has one index entry, so passing this test means a slot is free and the search
    // below ends.
    if (programs.pgm_count == PROGRAM_SLOTS) {
        msg_puts("pgm table OD");
        return false;
    }
    // Adding "b" to "a", "c" stops the scan at i = 0, so at is 1 and one entry, "c", moves up.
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
    CODE_BLOCK& added = programs.code_blocks[programs.block_count];
    added = CODE_BLOCK{};
    added.name = copy;
    added.globals = globals;
    added.segment = segment;
    return programs.block_count++;
}

// Frees the block's slots first, then closes the gaps in the index in place, which keeps it
// sorted. The code_blocks entry stays for block_add to refill.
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

// The mark must be taken before the push, so that the argument counts as part of this call.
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

void run_hook(int& hook, const char* name, const int32_t* key) {
    const int number = hook;
    const int result = key ? pgm_run_with_number(number, *key) : pgm_run(number);
    // An error would come back on every key or buffer: this code of the hook stays off, also
    // when other files are loaded, until its own file is loaded again.
    if (result == TRUE || program_running() || !vm.error_raised) return;
    if (!pgm_slot_free(number)) {
        Addr& off = std::strcmp(name, KEY_PRESSED_HOOK) == 0 ? programs.key_hook_off
                    : std::strcmp(name, FILE_READ_HOOK) == 0 ? programs.file_hook_off
                                                             : programs.buffer_hook_off;
        off = programs.pgm_slots[number].code;
    }
    hook = -1;
    std::string error = vm_last_error();
    // The hook's own name is said once.
    const std::string in_hook = std::string(", in ") + name + ")";
    if (error.ends_with(in_hook)) error.replace(error.size() - in_hook.size(), in_hook.size(), ")");
    msg_write("%s is off until reloaded: %s", name, error.c_str());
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
    std::optional<Addr> start = load_code_file(file, name);
    if (const char* prefix = host().get_env("KO"); !start && prefix)
        start = load_code_file(prefix + file, name);  // no separator between: the value ends in one
    if (!start) {
        if (complain) msg_puts("Can't open code file");
        return 0;
    }
    return *start;
}

Addr codefile_load(const char* name, std::span<const uint8_t> code, const PositionMap* map) {
    PositionMap matching;
    MapState state = MapState::NONE;
    if (map) {
        state = map->code_hash == code_file_hash(code) ? MapState::MATCHING : MapState::STALE;
        if (state == MapState::MATCHING) matching = *map;
    }
    return load_code(code, name, state, &matching);
}

int codefile_load_and_run(const char* name, std::span<const uint8_t> code, const PositionMap* map) {
    const Addr start = codefile_load(name, code, map);
    return start ? run_code(start) : FALSE;
}

int codefile_load_and_run(const char* name, bool complain) {
    const Addr start = codefile_load(name, complain);
    return start ? run_code(start) : FALSE;
}

namespace {

constexpr char INIT_SOURCE[] = "init.tarn";
// Far past any start-up file; a bigger one is refused before it is read into memory.
constexpr int64_t INIT_SOURCE_LIMIT = CODE_FILE_READ_LIMIT;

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
bool read_init_source(const std::string& path, const FileStatus& status, std::string* source,
                      std::string* problem) {
    const std::string too_large =
        "too large to compile (more than " + std::to_string(INIT_SOURCE_LIMIT >> 20) + " MB)";
    if (static_cast<int64_t>(status.size) > INIT_SOURCE_LIMIT) {
        *problem = too_large;
        return false;
    }
    const std::optional<std::vector<uint8_t>> bytes = read_whole_file(path);
    if (!bytes) {
        *problem = std::string("cannot be read: ") + host().file_error();
        return false;
    }
    // It may have grown since its size was taken.
    if (static_cast<int64_t>(bytes->size()) > INIT_SOURCE_LIMIT) {
        *problem = too_large;
        return false;
    }
    source->assign(bytes->begin(), bytes->end());
    return true;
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

}  // namespace

namespace {

// The start-up run of an init file: an error of it stays to be read, in *TARN errors*, as the
// message line is soon written over.
int run_init(Addr start) {
    const int result = run_code(start);
    if (const std::string error = vm_last_error(); result != TRUE && !error.empty())
        show_tarn_errors("PGM ABORT: " + error + "\n");
    return result;
}

bool is_source_name(const std::string& name) {
    return std::strcmp(path_extension(name.c_str()), SOURCE_EXTENSION) == 0;
}

// A source file's text, as named or else through the "KO" prefix as a code file is found.
std::optional<std::vector<uint8_t>> read_source(const std::string& name) {
    std::optional<std::vector<uint8_t>> bytes = read_whole_file(name);
    if (const char* prefix = host().get_env("KO"); !bytes && prefix)
        bytes = read_whole_file(prefix + name);
    return bytes;
}

// Compiles a source and loads the code from memory with its position map: its start-up code,
// or 0 after the errors (the first on the message line, all in *TARN errors*).
Addr source_load(const std::string& name, bool complain) {
    const std::optional<std::vector<uint8_t>> bytes = read_source(name);
    if (!bytes) {
        if (complain) msg_puts("Can't open source file");
        return 0;
    }
    const std::string source(bytes->begin(), bytes->end());
    const CompileOutput output = compile(source);
    if (!output.ok()) {
        const std::string base = path_base_name(name.c_str());
        std::string report;
        for (const CompileError& error : output.errors)
            report += format_compile_error(base, source, error);
        show_tarn_errors(report);
        const std::string first = report.substr(0, report.find('\n'));
        msg_write("%s (errors in *TARN errors*)", first.c_str());
        return 0;
    }
    const PositionMap map = compiled_position_map(output, name);
    return codefile_load(name.c_str(), output.file, &map);
}

int reload_init() {
    const std::string path = programs.init_path;
    if (path.empty()) {
        msg_puts("No init file was loaded at start-up");
        return FALSE;
    }
    const Addr start = is_source_name(path) ? source_load(path, true)
                                            : load_code_file(path, path.c_str()).value_or(0);
    return start ? run_init(start) : FALSE;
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
    if (!read_init_source(source_path, status, &source, &problem)) return refuse(problem);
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
    const PositionMap map = compiled_position_map(output, source_path);
    if (!write_code_file(code_path, output.file)) {
        set_init_notice(std::string("Cannot write ") + INIT_FILE + " (" + host().file_error() +
                        "): " + INIT_SOURCE + " ran from memory");
    } else {
        // Its position map beside it, as tarnc writes one; without it aborts say less.
        write_code_file(code_path.substr(0, code_path.size() - std::strlen(INIT_FILE)) + INIT_MAP,
                        position_map_bytes(map));
    }
    programs.init_path = source_path;
    const Addr start = codefile_load(code_path.c_str(), output.file, &map);
    return start ? run_init(start) : FALSE;
}

}  // namespace

int source_load_and_run(const char* name, bool complain) {
    const Addr start = source_load(name, complain);
    return start ? run_code(start) : FALSE;
}

void shipped_syntaxes_load(const char* binary) {
    std::vector<std::string> places;
    // A name of the binary with a '/' in it says where it is (build/ko, as ./run.sh and a user
    // in the tree start it); a bare name was found along PATH, somewhere unknown.
    if (binary && std::strchr(binary, '/')) {
        const std::string directory(binary, std::strrchr(binary, '/'));
        places.push_back(directory + "/share/" + SYNTAXES_FILE);
        places.push_back(directory + "/../share/ko/" + SYNTAXES_FILE);
    }
    places.push_back(std::string(KO_DATA_DIR "/") + SYNTAXES_FILE);
    for (const std::string& path : places) {
        const std::optional<Addr> start = load_code_file(path, path.c_str());
        if (!start) continue;
        if (*start) run_code(*start);
        return;
    }
}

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
    const std::optional<Addr> start = load_code_file(code_path, code_path.c_str());
    if (!start) return FALSE;
    programs.init_path = code_path;
    return *start ? run_init(*start) : FALSE;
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

bool code_place(int segment, uint32_t offset, char* area, size_t size) {
    const CODE_BLOCK* block = nullptr;
    for (int i = 1; i < programs.block_count; ++i)
        if (programs.code_blocks[i].segment == segment) block = &programs.code_blocks[i];
    if (!block || block->map_state == MapState::NONE) return false;
    const SourcePosition* position = position_at(block->map, offset);
    if (block->map_state == MapState::MATCHING && !position) return false;
    // The program whose code starts nearest before the place; none in the start-up code.
    const char* program = nullptr;
    Addr start = 0;
    for (int i = 0; i < programs.pgm_count; ++i) {
        const PGM_SLOT& slot = programs.pgm_slots[programs.pgm_names[i].slot];
        if (&programs.code_blocks[slot.block] != block || addr_offset(slot.code) > offset) continue;
        if (!program || slot.code > start) {
            program = programs.pgm_names[i].name;
            start = slot.code;
        }
    }
    std::string place;
    if (position) {
        place = block->map.source + ":" + std::to_string(position->line) + ":" +
                std::to_string(position->column) + ", ";
    }
    if (program) place += std::string("in ") + program;
    if (!position) {
        place +=
            std::string(program ? "; " : "") + block->name + ".tnm does not match the code file";
    } else if (!program) {
        place.resize(place.size() - 2);  // the start-up code: the position alone
    }
    // As raw as any name: the message line and the buffer show it in visible form.
    const size_t length = std::min(place.size(), size - 1);
    std::memcpy(area, place.data(), length);
    area[length] = '\0';
    return true;
}

namespace {

// The hook program by name, unless it is the code that was switched off.
int hook_lookup(const char* name, Addr switched_off) {
    const int number = pgm_lookup(name);
    return number >= 0 && programs.pgm_slots[number].code == switched_off ? -1 : number;
}

}  // namespace

void hooks_lookup() {
    editor.key_pressed_hook = hook_lookup(KEY_PRESSED_HOOK, programs.key_hook_off);
    editor.buffer_created_hook = hook_lookup(BUFFER_CREATED_HOOK, programs.buffer_hook_off);
    editor.file_read_hook = hook_lookup(FILE_READ_HOOK, programs.file_hook_off);
}

int load(int f, int) {
    std::string reply(file_name_area_size(), '\0');
    const int s = ask_file_name("Load file: ", reply.data());
    if (s == ABORT) return s;
    if (s == FALSE) return reload_init();
    reply.resize(std::strlen(reply.c_str()));
    // With a prefix argument a missing file is passed over in silence.
    return is_source_name(reply) ? source_load_and_run(reply.c_str(), !f)
                                 : codefile_load_and_run(reply.c_str(), !f);
}

// The block names are freed first, while block_count still tells how many there are; the program
// names go with their images.
void programs_reset() {
    for (int i = 1; i < programs.block_count; ++i) host().heap_free(programs.code_blocks[i].name);
    memory_reset();
    vm = VmState{};
    programs = ProgramState{};
}

}  // namespace ko
