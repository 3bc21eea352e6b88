// The host: every service the editor takes from the machine. Nothing else in the editor reaches
// the operating system. PosixHost is the real one; tests install FakeHost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace ko {

// A keystroke as the PC BIOS reports it: an ASCII code, or ASCII 0 and the scan code of an
// extended key (cursor keys, function keys, Alt combinations).
struct Keystroke {
    uint8_t ascii = 0;
    uint8_t scan = 0;
};

// The scan code of the keystroke that ends a wait for a key when the screen changed size; no
// key of the keyboard has it.
constexpr uint8_t RESIZE_SCAN = 0xFF;
// The scan codes of the keystrokes around pasted text; between them every keystroke is one byte
// of the text as it stands (ASCII 0 with scan 0 for a NUL byte). No key of the keyboard has them.
constexpr uint8_t PASTE_BEGIN_SCAN = 0xFE;
constexpr uint8_t PASTE_END_SCAN = 0xFD;

// One cell of the video screen: a byte (shown as itself when printable ASCII, else as its code
// page 437 glyph), a UTF-8 character with the combining marks drawn over it, the right half of
// the wide character in the cell before, or a byte of UTF-8 text that is no part of a valid
// character (its glyph in reverse video, so that it is not taken for a letter). Unused text
// bytes are zero, so cells compare whole. A cell's face, when not 0, colours it over the row's
// attribute (see Face below).
enum class CellKind : uint8_t { BYTE, CHAR, WIDE_RIGHT, INVALID };
constexpr int CELL_TEXT_SIZE = 13;
struct Cell {
    CellKind kind = CellKind::BYTE;
    uint8_t size = 1;  // bytes of text in use
    char text[CELL_TEXT_SIZE] = {' '};
    uint8_t face = 0;

    // All of it at once: nothing pads it.
    bool operator==(const Cell& other) const {
        return std::memcmp(this, &other, sizeof *this) == 0;
    }
};
static_assert(sizeof(Cell) == 3 + CELL_TEXT_SIZE);

// The cell of one byte shown as its PC glyph.
constexpr Cell byte_cell(uint8_t byte) { return {CellKind::BYTE, 1, {static_cast<char>(byte)}}; }
constexpr Cell WIDE_RIGHT_CELL = {CellKind::WIDE_RIGHT, 0, {}};

// The face of a highlighted cell: a colour of the palette (platform/cp437.h) in the low bits,
// 0 for the row's own, and the terminal's bold and underline.
constexpr uint8_t FACE_COLOUR_MASK = 0x1F;
constexpr uint8_t FACE_BOLD = 0x20;
constexpr uint8_t FACE_UNDERLINE = 0x40;

struct VideoMode {
    int rows = 25;
    int cols = 80;
};

// How file names are written. Posix: one root, '/' only, case kept. Pc: drive letters, '\' and
// '/' both separators, names folded to lower case.
enum class PathStyle { POSIX, PC };

// One entry of a directory listing.
struct DirectoryEntry {
    std::string name;
    bool directory = false;  // a directory, or a link to one
};

// Why a file could not be opened for reading: a missing file is a new file, anything else is not.
enum class OpenError { NONE, NOT_FOUND, UNREADABLE };

// What the host knows of a file: enough to tell whether another program changed it.
struct FileStatus {
    bool directory = false;
    uint64_t size = 0;
    int64_t modified_ns = 0;  // modification time, nanoseconds since the epoch
    uint64_t inode = 0;
    uint64_t device = 0;
    unsigned mode = 0;   // permission bits
    bool owned = false;  // by the user the editor runs as
};

// Called by the host, outside any signal handler, once a hang-up or a request to terminate has
// come; the host then ends the process as that signal would.
using EmergencySave = void (*)();

class Host {
public:
    virtual ~Host() = default;

    // Console: bytes are buffered and flushed before any wait or test for a key.
    virtual void console_write(const char* bytes, size_t count) = 0;
    // One UTF-8 character, with any combining marks after it, that takes this many cells (0 for
    // marks that join the character before); sent as it stands.
    virtual void console_write_char(const char* bytes, size_t count, int cells) = 0;
    virtual void console_flush() = 0;
    // Break checking off is the raw terminal; on is the terminal as the editor found it, which
    // also ends the editor's screen.
    virtual void set_break_checking(bool on) = 0;
    // The editor's own screen, apart from the user's (which comes back when it ends), with the
    // keyboard modes of editing: Alt sending ESC first, pasted text marked.
    virtual void set_editor_screen(bool on) = 0;

    // Keyboard.
    virtual Keystroke read_key() = 0;
    virtual bool key_waiting() = 0;
    // Waits at most this long for a keystroke (or a change of size); true when one is waiting.
    virtual bool wait_for_key(int milliseconds) = 0;
    // The waiting keystroke, left waiting; false when none is.
    virtual bool peek_key(Keystroke* key) = 0;

    // Video: a text screen of cells; writing a row leaves the console cursor where it was.
    virtual VideoMode video_mode() = 0;
    // True once after the screen changed size, with the new mode. A wait for a key ends early
    // with a keystroke of scan RESIZE_SCAN when that happens.
    virtual bool video_mode_changed(VideoMode* mode) = 0;
    virtual void video_write_row(int row, const Cell* cells, int count, uint8_t attribute) = 0;
    // The colours the terminal shows faces in: 0 (monochrome), 8, 16 or 256.
    virtual int video_colours() = 0;

    // Files by handle. Handles are small non-negative numbers; -1 means failure. Only regular
    // files (and the null device) are opened for reading, and opening never waits. Running out
    // of memory fails a file's creation before the file is made, never after; the services
    // that write, close, abandon or delete a file take nothing from the heap.
    virtual int file_open_read(const char* path, OpenError* error) = 0;
    // A created file replaces the old one only when it is closed without error. When it cannot
    // (a hard-linked file, metadata that cannot be copied) it is written in place, and that is
    // safe only after file_reserve.
    virtual int file_create(const char* path) = 0;
    // True when a created file is being written over its old contents.
    virtual bool file_in_place(int handle) = 0;
    // Makes sure a created file can take bytes without running out of room; a file written in
    // place is left as it was when that fails.
    virtual bool file_reserve(int handle, uint64_t bytes) = 0;
    // Creates a file that does not exist yet, with these permission bits; -1 when the name is
    // taken or the file cannot be made. Written with file_write, closed with file_close.
    virtual int file_create_new(const char* path, unsigned mode) = 0;
    virtual long file_read(int handle, void* buffer, size_t count) = 0;  // -1 on error
    virtual long file_write(int handle, const void* bytes, size_t count) = 0;
    // Closing a created file commits it; false when that failed (the old file stays).
    virtual bool file_close(int handle) = 0;
    // Closes a created file without replacing the old one.
    virtual void file_abandon(int handle) = 0;
    virtual bool file_delete(const char* path) = 0;
    virtual bool file_rename(const char* from, const char* to) = 0;
    // False when there is no such file.
    virtual bool file_status(const char* path, FileStatus* status) = 0;
    // Makes a directory readable by the user alone; true also when it is there already.
    virtual bool make_directory(const char* path) = 0;
    // Why the last file service failed, in the system's words ("No space left on device").
    virtual const char* file_error() = 0;
    // True when the file of the last failed write, close or abandon was written in place and
    // now holds neither its old text nor the new.
    virtual bool file_damaged() = 0;
    // Creates a new, empty file named prefix and a unique ending, readable by the user alone; an
    // existing file or link of that name is never opened. The name goes to *name (on failure the
    // name that was tried). A handle for writing, closed with file_close, or -1.
    virtual int file_create_temporary(const char* prefix, std::string* name) = 0;
    // Locks that tell the files of a running editor from those of one that has ended. Creates a
    // new file named prefix and a unique ending, readable by the user alone, and holds its lock
    // until lock_release or the end of the process, however that comes. The name goes to *name.
    // A handle, or -1.
    virtual int lock_create(const char* prefix, std::string* name) = 0;
    // Lets go of the lock; its file stays.
    virtual void lock_release(int handle) = 0;
    // True while a running process (this one included) holds the lock of the file at path.
    virtual bool lock_held(const char* path) = 0;
    // Deletes the file at path unless a running process holds its lock; true when it was
    // deleted. A process that takes the lock meanwhile keeps its file.
    virtual bool file_delete_unlocked(const char* path) = 0;
    // The entries of a directory, "." and ".." left out, in no particular order; false when it
    // cannot be read.
    virtual bool list_directory(const char* path, std::vector<DirectoryEntry>* entries) = 0;
    // The text piped to the editor (the command line's "-"), once: a handle for file_read and
    // file_close, or -1 when there is none.
    virtual int file_open_standard_input() = 0;
    // Current drive as 0 for A:, 1 for B: ...; POSIX hosts have none and answer -1.
    virtual int current_drive() = 0;
    // The current directory of a drive (1 = A:, 0 = the current one), without a drive letter:
    // "\\SRC" or "/home/user". False when the host refuses.
    virtual bool current_directory(int drive, std::string& out) = 0;
    virtual PathStyle path_style() = 0;
    // The longest path the host accepts, in bytes.
    virtual size_t max_path() = 0;

    // Environment: null when unset.
    virtual const char* get_env(const char* name) = 0;

    // Processes: the terminal is handed to the child in its normal mode and taken back after.
    // Results are the child's exit status, or -1 when it could not run or was killed.
    virtual int run_command_line(const char* command_line) = 0;
    virtual int run_program(const char* program, const char* arguments) = 0;

    // Heap.
    virtual void* heap_alloc(size_t bytes) = 0;
    virtual void* heap_resize(void* block, size_t bytes) = 0;
    virtual void heap_free(void* block) = 0;
    // Pages straight from the system for records made in bulk: bytes (a multiple of the page
    // size) aligned to alignment (a power of two at least the page size), in huge pages where
    // the system allows. Null on failure. Untouched pages cost no memory.
    virtual void* pages_alloc(size_t bytes, size_t alignment) = 0;
    virtual void pages_free(void* block, size_t bytes) = 0;
    // A block from pages_alloc made new_bytes long, its contents kept and its alignment too:
    // where it is when it can, else moved without copying. Null (and the block as it was) on
    // failure.
    virtual void* pages_resize(void* block, size_t bytes, size_t new_bytes, size_t alignment) = 0;
    // Whether a record of bytes may be put in pages already held. The real host always agrees:
    // the system supplies pages as they are first touched. A test host fails it as its heap.
    virtual bool pages_use(size_t bytes) = 0;

    // Ends the process.
    [[noreturn]] virtual void exit_process(int status) = 0;
    // What to run before a hang-up or a termination signal ends the process.
    virtual void set_emergency_save(EmergencySave save) = 0;
    // A line for the user on the standard error, which outlives the screen; sent as it stands,
    // so any name in it comes in visible form (base/visible_text.h).
    virtual void report(const char* text) = 0;
};

// The host everything goes through; set_host installs one (null: none), which must outlive its
// use.
Host& host();
void set_host(Host* host);

// Ends the process through the host; a host's exit_process never comes back.
[[noreturn]] void host_exit(int status);

// Records allocated from the host heap: value-initialised, null on failure.
template <typename T>
T* heap_new() {
    void* block = host().heap_alloc(sizeof(T));
    return block ? new (block) T{} : nullptr;
}

// Destroys a record from heap_new and gives its block back; null does nothing.
template <typename T>
void heap_delete(T* record) {
    if (record) {
        record->~T();
        host().heap_free(record);
    }
}

// Heap memory held back for when the rest runs out: given back then, it makes room for a save,
// its message and the redisplay after; taken again once the heap has room for it.
constexpr size_t HEAP_RESERVE_SIZE = size_t{1} << 20;
struct HeapReserveState {
    void* block = nullptr;  // null while given back
};
extern HeapReserveState heap_reserve;

// Takes the reserve when it is not held: true when it is held now.
bool heap_reserve_take();
// Gives the reserve back to the heap: true when it was held.
bool heap_reserve_release();

// The reserve given back for the life of the object (a save), and taken again after when there
// is room.
class HeapReserveSpent {
public:
    HeapReserveSpent() { heap_reserve_release(); }
    ~HeapReserveSpent() { heap_reserve_take(); }
    HeapReserveSpent(const HeapReserveSpent&) = delete;
    HeapReserveSpent& operator=(const HeapReserveSpent&) = delete;
};

}  // namespace ko
