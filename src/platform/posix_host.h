// The real host on a POSIX terminal: raw termios, escape sequences decoded into BIOS keystrokes,
// an in-memory text screen drawn with SGR colours and code page 437 glyphs, POSIX files.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/key_decoder.h"

namespace ko {

// What the signal handlers share with the host: flags only, as a handler may touch nothing else.
struct PosixSignals {
    volatile sig_atomic_t resized = 0;      // SIGWINCH: the size is read outside the handler
    volatile sig_atomic_t termination = 0;  // a hang-up or a request to end, not yet acted on
    // SIGTSTP from outside, and SIGCONT: the terminal is put back before the stop, and made
    // raw again and repainted after.
    volatile sig_atomic_t stop = 0;
    volatile sig_atomic_t continued = 0;
    volatile sig_atomic_t terminal_raw = 0;   // the terminal must be put back
    volatile sig_atomic_t editor_screen = 0;  // and the user's own screen
    volatile sig_atomic_t child = 0;          // the child program being waited for, or 0
};
extern PosixSignals posix_signals;

// An open directory, closed however its reader ends: copying a name can throw.
struct ClosesDirectory {
    void operator()(DIR* directory) const { closedir(directory); }
};
using DirectoryListing = std::unique_ptr<DIR, ClosesDirectory>;

// Cells of one row that differ from what the terminal shows there.
struct CellRun {
    int first;
    int end;
};

class PosixHost final : public Host {
public:
    PosixHost();
    ~PosixHost() override;

    void console_write(const char* bytes, size_t count) override;
    void console_write_char(const char* bytes, size_t count, int cells) override;
    void console_flush() override;
    void set_break_checking(bool on) override;
    void set_editor_screen(bool on) override;

    Keystroke read_key() override;
    bool key_waiting() override;
    bool wait_for_key(int milliseconds) override;
    bool peek_key(Keystroke* key) override;

    VideoMode video_mode() override;
    bool video_mode_changed(VideoMode* mode) override;
    int video_colours() override;
    void video_write_row(int row, const Cell* cells, int count, uint8_t attribute) override;

    int file_open_read(const char* path, OpenError* error) override;
    int file_create(const char* path) override;
    bool file_in_place(int handle) override;
    bool file_reserve(int handle, uint64_t bytes) override;
    int file_create_new(const char* path, unsigned mode) override;
    long file_read(int handle, void* buffer, size_t count) override;
    long file_write(int handle, const void* bytes, size_t count) override;
    bool file_close(int handle) override;
    void file_abandon(int handle) override;
    bool file_delete(const char* path) override;
    bool file_rename(const char* from, const char* to) override;
    bool file_status(const char* path, FileStatus* status) override;
    bool make_directory(const char* path) override;
    int lock_create(const char* prefix, std::string* name) override;
    void lock_release(int handle) override;
    bool lock_held(const char* path) override;
    bool file_delete_unlocked(const char* path) override;
    const char* file_error() override;
    bool file_damaged() override;
    int file_create_temporary(const char* prefix, std::string* name) override;
    bool list_directory(const char* path, std::vector<DirectoryEntry>* entries) override;
    int file_open_standard_input() override;
    int current_drive() override;
    bool current_directory(int drive, std::string& out) override;
    PathStyle path_style() override;
    size_t max_path() override;

    const char* get_env(const char* name) override;

    int run_command_line(const char* command_line) override;
    int run_program(const char* program, const char* arguments) override;

    void* heap_alloc(size_t bytes) override;
    void* heap_resize(void* block, size_t bytes) override;
    void heap_free(void* block) override;
    void* pages_alloc(size_t bytes, size_t alignment) override;
    void pages_free(void* block, size_t bytes) override;
    void* pages_resize(void* block, size_t bytes, size_t new_bytes, size_t alignment) override;
    bool pages_use(size_t bytes) override;

    [[noreturn]] void exit_process(int status) override;
    void set_emergency_save(EmergencySave save) override;
    void report(const char* text) override;

    // The descriptor that file_open_standard_input hands out (-1: none).
    void keep_standard_input(int fd) { standard_input_ = fd; }

private:
    // How a file being written reaches its name.
    enum class Writing {
        REPLACEMENT,  // a temporary beside the target, renamed over it on close
        IN_PLACE,     // over the old contents, cut to the new length on close
        DEVICE,       // a device or the like, written as it comes
        FRESH,        // a new file of its own name (file_create_new)
    };
    struct CreatedFile {
        int fd = -1;
        Writing writing = Writing::REPLACEMENT;
        std::string target;
        std::string temporary;  // Replacement only
        int lock = -1;          // Replacement: holds the temporary's lock until it is renamed
        // InPlace: what the file was, to be put back when the reservation fails.
        uint64_t old_size = 0;
        timespec old_times[2] = {};
        bool written = false;  // InPlace: the old contents are being overwritten
        bool failed = false;
    };

    void enter_raw_mode();
    void leave_raw_mode();
    // Reads bytes from the terminal into the decoder; waits at most timeout (negative: forever).
    bool fill_keys(int timeout_ms);
    // Takes what the terminal has sent without waiting, and lets a held ESC go once it is old.
    void poll_keys();
    // Takes up a SIGWINCH: true when the terminal's size really changed (the mode is updated).
    bool take_resize();
    // Appends a console byte to the output, shown as its glyph unless the terminal needs it.
    void put_console_byte(uint8_t byte);
    // A control sequence of the console, its parameters in sequence_. Cursor placements are
    // held until something is drawn there.
    void control_sequence(char final);
    // Console text of this many cells at the console's cursor.
    void console_text(std::string_view bytes, int cells);
    // Puts the terminal's cursor where the console's bytes go, in the default colours.
    void settle_console();
    void move_to(int row, int col);
    // Where the cursor is, and all that the terminal shows, are no longer known.
    void forget_cursor();
    void forget_screen();
    // What the terminal shows after an erase from (row, col) to the end of the row.
    void blank_shown(int row, int col);
    // Appends the bytes that draw cells[i].
    void put_cell(const Cell* cells, int i);
    // Appends the bytes that draw cells[first, end) of a row in this attribute, each in its face.
    void put_cells(const Cell* cells, int first, int end, uint8_t attribute);
    // Runs a child with the terminal in its normal mode; its exit status, or -1.
    int run_child(const char* file, const std::vector<std::string>& argv, bool search_path);
    CreatedFile* find_created(int handle);
    // Remembers why a file service failed: errno's text, or the text given.
    void note_file_error(const char* text = nullptr);
    // Acts on the signals that came since the last look: ends the process after the emergency
    // save, stops it, or takes it up again after a stop.
    void take_signals();
    [[noreturn]] void end_by_signal(int signal_number);

    std::string output_;
    VideoMode mode_;
    bool mode_changed_ = false;  // a new size taken that video_mode_changed has not reported
    // What the terminal shows, as far as the bytes sent tell: rows x cols cells, their
    // attributes, and for each row whether it is known at all. A row is sent as the cells
    // that differ from it.
    std::vector<Cell> shown_;
    std::vector<uint8_t> shown_attributes_;
    std::vector<bool> row_known_;
    // The changed cells of the row being written, with room for a row's worth kept: a repaint
    // takes nothing from the heap.
    std::vector<CellRun> runs_;
    // The terminal's cursor and colours as the bytes sent leave them (-1: not known), and the
    // place the console's next bytes go (-1: wherever the cursor is).
    int cursor_row_ = -1;
    int cursor_col_ = -1;
    // The attribute the terminal draws in, with the face over it in the bits above.
    int attribute_ = 7;
    int colours_;  // what the terminal's name and the environment tell of its colours
    int console_row_ = -1;
    int console_col_ = -1;
    std::string sequence_;  // the parameters of a console control sequence so far
    KeyDecoder decoder_;
    std::deque<Keystroke> keys_;
    bool raw_ = false;
    bool editor_screen_ = false;
    bool have_saved_termios_ = false;
    termios saved_termios_{};
    std::vector<CreatedFile> created_;
    // Temporary files not deleted yet: a signal that ends the editor removes them.
    std::vector<std::string> temporaries_;
    std::chrono::steady_clock::time_point last_byte_time_{};
    int console_state_ = 0;     // where the console output stands in an escape sequence
    int standard_input_ = -1;   // what file_open_standard_input hands out, or -1
    bool repaint_due_ = false;  // back from a stop: the screen must be drawn again
    bool ending_ = false;       // in the emergency save
    EmergencySave emergency_save_ = nullptr;
    char file_error_[128] = {};  // no heap: a failure for want of memory is told too
    bool file_damaged_ = false;
};

}  // namespace ko
