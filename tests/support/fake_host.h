// The host every test uses: keystrokes from a script, a screen that both the video rows and the
// interpreted console bytes are drawn into, a heap that can be made to fail, and files in a
// temporary directory of its own.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/host.h"

namespace ko {

class PosixHost;

// Thrown by exit_process: the test sees the status instead of the process ending.
struct FakeExit {
    int status;
};

// Thrown when the editor waits for a key that the script does not hold.
struct ScriptExhausted {};

class FakeHost final : public Host {
public:
    explicit FakeHost(int rows = 25, int cols = 80);
    ~FakeHost() override;

    // Queues keys written as key text: words separated by blanks, each a key name (C-X, M-x,
    // RET, SPC, TAB, ESC, DEL, BS, LFD, Home, End, Up, Down, Left, Right, PgUp, PgDn, Ins,
    // Delete, F1-F10, S-F1, C-F1, M-F1, S-Tab, C-Home, C-End, C-PgUp, C-PgDn) or else
    // typed character by character. RESIZE=ROWSxCOLS is no key: the terminal changes to that
    // size when the wait for a key reaches it, as a real one interrupts a wait.
    void keys(const std::string& script);
    // Queues the bytes of text as typed keys.
    void type(const std::string& text);
    // Queues text as the terminal sends a paste: marked, its bytes as they stand.
    void paste(const std::string& text);
    void push_key(Keystroke key) { keys_.push_back(key); }
    bool keys_left() const { return !keys_.empty(); }
    void clear_keys() { keys_.clear(); }
    // When false, key_waiting answers false even with keys queued, so redisplay runs fully.
    bool report_waiting = true;
    // Called as the editor takes each key, before it gets it: a benchmark times the work done
    // between two keys.
    std::function<void()> on_read_key;
    // When set, the video rows and the console's output go to this host as well: a real one
    // whose bytes a test or a benchmark reads.
    Host* terminal = nullptr;
    // The cell at (row, col) of the screen.
    const Cell& cell_at(int row, int col) const { return screen_[row][col]; }

    // The screen as a person sees it, trailing blanks removed: a byte cell as its byte, a
    // character as its UTF-8 bytes (a wide one once).
    std::string screen_row(int row) const;
    uint8_t attribute_at(int row, int col) const;
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }
    int bells() const { return bells_; }
    // Every console and video byte sent so far, and a way to start counting again.
    size_t bytes_sent() const { return bytes_sent_; }
    void reset_bytes_sent() { bytes_sent_ = 0; }
    const std::string& console_log() const { return console_log_; }
    void clear_console_log() { console_log_.clear(); }
    bool raw_mode() const { return raw_; }
    // Whether the editor's screen is up, what the console wrote while the user's own screen was
    // showing, and how many children were started over the editor's screen.
    bool editor_screen() const { return editor_screen_; }
    const std::string& user_screen_log() const { return user_screen_log_; }
    int children_on_editor_screen() const { return children_on_editor_screen_; }

    // Heap failure: after `successes` more allocations, every allocation fails; -1 never. The
    // heap's ceiling (limit_heap) holds for this heap too.
    void fail_allocations_after(long successes) { allocations_left_ = successes; }
    long allocations() const { return allocations_; }
    // Page blocks fail while the heap still has room.
    void fail_pages(bool fail) { pages_fail_ = fail; }
    // Bytes of page blocks handed out and not yet given back.
    size_t page_bytes() const { return page_bytes_; }

    void set_env(const std::string& name, const std::string& value) { env_[name] = value; }
    void unset_env(const std::string& name) { env_.erase(name); }
    // The directory that holds the test's files; relative names are taken inside it.
    const std::string& directory() const { return directory_; }
    std::string path(const std::string& name) const { return directory_ + "/" + name; }
    void write_file(const std::string& name, const std::string& contents) const;
    std::string read_file(const std::string& name) const;
    bool file_exists(const std::string& name) const;
    // Paths as a PC host has them, for the path tests: style Pc, the current drive (0 = A:) and
    // the current directory of each drive (1 = A:), a drive not listed refusing.
    PathStyle style = PathStyle::POSIX;
    int drive = -1;
    std::map<int, std::string> drive_directories;
    // A sandbox for random input: files outside directory() are refused and no child runs.
    bool sandboxed = false;
    // What file_open_standard_input gives, once; none when unset.
    void set_standard_input(const std::string& text) { standard_input_ = text; }
    // Makes the next file_write calls fail after this many more bytes; -1 never.
    void fail_writes_after(long bytes) { write_budget_ = bytes; }
    // Makes file_reserve fail as on a full disk.
    bool disk_full = false;
    // Refuses to open the file for reading, as its permissions would refuse any user but root.
    void refuse_reading(const std::string& name) { unreadable_.insert(resolve(name.c_str())); }
    // Files (paths as the editor names them) that file_status says belong to another user.
    std::set<std::string> owned_by_others;
    // The emergency save the editor handed over, and the lines it reported.
    EmergencySave emergency_save = nullptr;
    std::vector<std::string> reports;

    void console_write(const char* bytes, size_t count) override;
    void console_write_char(const char* bytes, size_t count, int cells) override;
    void console_flush() override {
        if (terminal) terminal->console_flush();
    }
    void set_break_checking(bool on) override {
        raw_ = !on;
        if (on) editor_screen_ = false;
    }
    void set_editor_screen(bool on) override {
        if (terminal) terminal->set_editor_screen(on);
        editor_screen_ = on;
    }

    Keystroke read_key() override;
    bool key_waiting() override { return report_waiting && !keys_.empty(); }
    // The end of the script is a pause in the typing.
    bool wait_for_key(int) override { return !keys_.empty(); }
    bool peek_key(Keystroke* key) override;

    VideoMode video_mode() override { return {rows_, cols_}; }
    bool video_mode_changed(VideoMode* mode) override;
    // The terminal changes size: the next wait for a key sees it.
    void resize(int rows, int cols);
    void video_write_row(int row, const Cell* cells, int count, uint8_t attribute) override;
    int video_colours() override { return colours; }
    int colours = 256;  // what the terminal is said to show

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
    int current_drive() override { return drive; }
    bool current_directory(int drive, std::string& out) override;
    PathStyle path_style() override { return style; }
    size_t max_path() override { return 4095; }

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

    [[noreturn]] void exit_process(int status) override { throw FakeExit{status}; }
    void set_emergency_save(EmergencySave save) override { emergency_save = save; }
    void report(const char* text) override;

private:
    bool allocation_allowed();
    std::string resolve(const char* path) const;
    // The resolved path, or empty when the sandbox refuses it.
    std::string permitted(const char* path) const;
    void put_console_byte(uint8_t byte);
    // Blanks a row from a column on.
    void blank_from(int row, int col);
    // Puts a cell at the console cursor.
    void put_cell(const Cell& cell);

    int rows_;
    int cols_;
    std::vector<std::vector<Cell>> screen_;
    std::vector<Cell> blank_row_;
    std::vector<std::vector<uint8_t>> attributes_;
    bool resized_ = false;
    std::deque<VideoMode> script_sizes_;  // the sizes of the RESIZE= words queued
    int cursor_row_ = 0;
    int cursor_col_ = 0;
    std::string escape_;  // an escape sequence being received
    int bells_ = 0;
    size_t bytes_sent_ = 0;
    std::string console_log_;
    bool raw_ = false;
    bool editor_screen_ = false;
    std::string user_screen_log_;
    int children_on_editor_screen_ = 0;
    std::deque<Keystroke> keys_;
    long allocations_left_ = -1;
    long allocations_ = 0;
    size_t page_bytes_ = 0;
    bool pages_fail_ = false;
    long write_budget_ = -1;
    std::string fake_error_;  // the failure this host made up, over the real host's
    std::map<std::string, std::string> env_;
    std::string directory_;
    std::optional<std::string> standard_input_;
    std::unique_ptr<PosixHost> files_;
    std::set<std::string> unreadable_;
};

}  // namespace ko
