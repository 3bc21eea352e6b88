/*
 * Stands in for the machine under test by keeping keys, screen and memory limits in plain members
 * and passing file work on to a PosixHost. Scripts and pastes fill one key queue, which read_key
 * empties. Video rows are copied into the screen grid, while console bytes go through a small
 * escape interpreter that moves a cursor and puts cells into the same grid. File calls made by the
 * editor first turn their path into an allowed one, an empty string meaning refusal. Allocations
 * pass a countdown and the shared heap ceiling before they reach the system, and their sizes are
 * reported to heap_count.
 */
#include "support/fake_host.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "platform/pc_keys.h"
#include "platform/posix_host.h"
#include "support/heap_ceiling.h"

namespace ko {

namespace {

struct NamedKey {
    const char* name;
    Keystroke key;
};

// Keys with an ASCII code that scripts name; the extended keys go by their names in pc_keys.
constexpr NamedKey named_keys[] = {
    {"RET", {0x0D, 0}}, {"SPC", {' ', 0}}, {"TAB", {0x09, 0}}, {"ESC", {0x1B, 0}},
    {"DEL", {0x7F, 0}}, {"BS", {0x08, 0}}, {"LFD", {0x0A, 0}},
};

}  // namespace

FakeHost::FakeHost(int rows, int cols)
    : rows_(rows),
      cols_(cols),
      screen_(rows, std::vector<Cell>(cols, byte_cell(' '))),
      attributes_(rows, std::vector<uint8_t>(cols, 0)),
      files_(std::make_unique<PosixHost>()) {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/ko-test-XXXXXX";
    directory_ = mkdtemp(pattern);
    // As the real host keeps room for its output: what the editor writes as memory runs out
    // reaches the screen.
    console_log_.reserve(size_t{256} << 10);
}

FakeHost::~FakeHost() {
    // With an error_code, a directory that cannot be removed is reported here instead of thrown
    // out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

// Each word is tried in turn as a name above, a resize, a key of pc_keys, then a C-, M- or M-C-
// form, and is typed out only when none fits. The length tests keep longer words such as C-abc as
// plain text.
void FakeHost::keys(const std::string& script) {
    std::istringstream words(script);
    std::string word;
    while (words >> word) {
        bool named = false;
        for (const NamedKey& n : named_keys) {
            if (word == n.name) {
                push_key(n.key);
                named = true;
                break;
            }
        }
        if (named) continue;
        if (VideoMode size;
            std::sscanf(word.c_str(), "RESIZE=%dx%d", &size.rows, &size.cols) == 2) {
            // The marker holds the place among the keys and the size waits in its own queue;
            // read_key pairs them again in order, so the two are pushed together.
            push_key({0, RESIZE_SCAN});
            script_sizes_.push_back(size);
        } else if (const PcKey* pc = pc_key_by_name(word)) {
            push_key({0, pc->scan});
        } else if (word.size() == 3 && word[0] == 'C' && word[1] == '-') {
            const uint8_t c = static_cast<uint8_t>(word[2]);
            // The low five bits make the control code, so C-X and C-x both give 0x18. The same
            // mask would turn ? into 0x1F, hence its own case for 0x7F.
            push_key({static_cast<uint8_t>(c == '?' ? 0x7F : (c & 0x1F)), 0});
        } else if (word.size() == 3 && word[0] == 'M' && word[1] == '-') {
            // Meta is sent as an ESC before the character: M-x queues 0x1B and then 0x78, two
            // reads for the editor.
            push_key({0x1B, 0});
            push_key({static_cast<uint8_t>(word[2]), 0});
        } else if (word.size() == 5 && word.compare(0, 4, "M-C-") == 0) {
            push_key({0x1B, 0});
            const uint8_t c = static_cast<uint8_t>(word[4]);
            push_key({static_cast<uint8_t>(c == '?' ? 0x7F : (c & 0x1F)), 0});
        } else {
            type(word);
        }
    }
}

void FakeHost::type(const std::string& text) {
    for (char c : text) push_key({static_cast<uint8_t>(c), 0});
}

// Both grids start again blank at the new size and the cursor goes home, so nothing drawn before
// survives. The flag stays up until video_mode_changed takes it down.
void FakeHost::resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    screen_.assign(rows, std::vector<Cell>(cols, byte_cell(' ')));
    attributes_.assign(rows, std::vector<uint8_t>(cols, 0));
    cursor_row_ = cursor_col_ = 0;
    resized_ = true;
}

// Answers true once per change seen: two resizes before a call are reported as one, with the last
// size.
bool FakeHost::video_mode_changed(VideoMode* mode) {
    if (!resized_) return false;
    resized_ = false;
    *mode = {rows_, cols_};
    return true;
}

Keystroke FakeHost::read_key() {
    // The hook runs before the queue is looked at, so it is also called for the read that ends in
    // ScriptExhausted.
    if (on_read_key) on_read_key();
    if (keys_.empty()) throw ScriptExhausted{};
    Keystroke key = keys_.front();
    keys_.pop_front();
    // The size changes as the marker is read, not as it is queued, so the keys before it still
    // work on the old screen. The marker itself is then returned like a key.
    if (key.ascii == 0 && key.scan == RESIZE_SCAN && !script_sizes_.empty()) {
        resize(script_sizes_.front().rows, script_sizes_.front().cols);
        script_sizes_.pop_front();
    }
    return key;
}

// Leaves the key queued, and a resize marker seen here changes nothing until read_key takes it.
bool FakeHost::peek_key(Keystroke* key) {
    if (!report_waiting || keys_.empty()) return false;
    *key = keys_.front();
    return true;
}

std::string FakeHost::screen_row(int row) const {
    if (row < 0 || row >= rows_) return "";
    std::string text;
    for (const Cell& cell : screen_[row]) {
        // The left half holds the whole text of a wide character, so its right half adds nothing.
        if (cell.kind != CellKind::WIDE_RIGHT) text.append(cell.text, cell.size);
    }
    // On a row all blank the search gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

uint8_t FakeHost::attribute_at(int row, int col) const { return attributes_[row][col]; }

void FakeHost::video_write_row(int row, const Cell* cells, int count, uint8_t attribute) {
    if (terminal) terminal->video_write_row(row, cells, count, attribute);
    // Counts one per cell, before clipping, even for a row off the screen.
    bytes_sent_ += count;
    if (row < 0 || row >= rows_) return;
    // 90 cells on an 80-column screen store 80; a shorter run leaves the rest of the row as it
    // was. The console cursor does not move.
    const int width = std::min(count, cols_);
    std::copy(cells, cells + width, screen_[row].begin());
    std::fill_n(attributes_[row].begin(), width, attribute);
}

void FakeHost::blank_from(int row, int col) {
    // A cursor resting past the last column gives col == cols_, and the copy below then covers no
    // cells. The row is not checked here: callers pass one on the screen.
    col = std::clamp(col, 0, cols_);
    // Copied from a blank row: filling cell by cell is many times slower.
    if (static_cast<int>(blank_row_.size()) != cols_) blank_row_.assign(cols_, byte_cell(' '));
    std::copy(blank_row_.begin() + col, blank_row_.end(), screen_[row].begin() + col);
}

void FakeHost::put_cell(const Cell& cell) {
    // Column cols_ is a valid resting place after a full row. Cells put there are dropped, since
    // this screen does not wrap; moving the cursor is left to the caller.
    if (cursor_row_ < 0 || cursor_row_ >= rows_ || cursor_col_ >= cols_) return;
    std::vector<Cell>& cells = screen_[cursor_row_];
    // A wide character that loses a half loses all of it, as on a terminal.
    if (cells[cursor_col_].kind == CellKind::WIDE_RIGHT && cursor_col_ > 0)
        cells[cursor_col_ - 1] = byte_cell(' ');
    if (cursor_col_ + 1 < cols_ && cells[cursor_col_ + 1].kind == CellKind::WIDE_RIGHT)
        cells[cursor_col_ + 1] = byte_cell(' ');
    cells[cursor_col_] = cell;
}

void FakeHost::console_write_char(const char* bytes, size_t count, int cells) {
    if (terminal) terminal->console_write_char(bytes, count, cells);
    bytes_sent_ += count;
    console_log_.append(bytes, count);
    if (!editor_screen_) user_screen_log_.append(bytes, count);
    if (cursor_row_ < 0 || cursor_row_ >= rows_) return;
    std::vector<Cell>& row = screen_[cursor_row_];
    if (cells == 0) {
        // A character of no width joins the one left of the cursor. With a wide character in
        // columns 3 and 4 and the cursor at 5, col starts at 4, a right half, and steps back to 3,
        // where the text is.
        int col = std::min(cursor_col_, cols_) - 1;
        if (col > 0 && row[col].kind == CellKind::WIDE_RIGHT) --col;
        // A mark with no cell before it, or one that would overflow the cell's text, is dropped
        // whole from the screen, though the logs already have it.
        if (col < 0 || row[col].size + count > CELL_TEXT_SIZE) return;
        std::memcpy(row[col].text + row[col].size, bytes, count);
        row[col].size = static_cast<uint8_t>(row[col].size + count);
        row[col].kind = CellKind::CHAR;
        return;
    }
    Cell cell{CellKind::CHAR, static_cast<uint8_t>(std::min<size_t>(count, CELL_TEXT_SIZE)), {}};
    std::memcpy(cell.text, bytes, cell.size);
    put_cell(cell);
    ++cursor_col_;
    if (cells == 2) {
        // The left half goes first: its put_cell blanks an old right half standing here. Otherwise
        // this call would meet that old half and blank the new left one.
        put_cell(WIDE_RIGHT_CELL);
        ++cursor_col_;
    }
    // A wide character begun in the last column moves the cursor two on, to cols_ + 1; this brings
    // it back to cols_.
    cursor_col_ = std::min(cursor_col_, cols_);
}

void FakeHost::console_write(const char* bytes, size_t count) {
    if (terminal) terminal->console_write(bytes, count);
    bytes_sent_ += count;
    console_log_.append(bytes, count);
    if (!editor_screen_) user_screen_log_.append(bytes, count);
    for (size_t i = 0; i < count; ++i) put_console_byte(static_cast<uint8_t>(bytes[i]));
}

// A non-empty escape_ means a sequence is under way. It is kept between calls, so a sequence may
// be split over several writes.
void FakeHost::put_console_byte(uint8_t byte) {
    if (!escape_.empty()) {
        escape_ += static_cast<char>(byte);
        // An ESC followed by anything but [ is swallowed as a two-byte sequence.
        if (escape_.size() == 2 && byte != '[') {
            escape_.clear();
            return;
        }
        // The third byte is the first that can end a sequence. A letter ends it, and so does a
        // length over 16, so that a broken one cannot swallow all the output after it. Final
        // letters not handled below have no effect.
        if (escape_.size() > 2 && (std::isalpha(byte) || escape_.size() > 16)) {
            const char final = static_cast<char>(byte);
            if (final == 'H') {
                // The terminal counts from 1 and the grid from 0: 5;10H puts the cursor at row 4,
                // column 9. A bare H matches no number and keeps 1 and 1, the top left corner.
                int row = 1, col = 1;
                std::sscanf(escape_.c_str() + 2, "%d;%d", &row, &col);
                cursor_row_ = row - 1;
                cursor_col_ = col - 1;
            } else if (final == 'K' && cursor_row_ >= 0 && cursor_row_ < rows_) {
                blank_from(cursor_row_, cursor_col_);
            } else if (final == 'J') {
                for (int r = std::max(cursor_row_, 0); r < rows_; ++r)
                    blank_from(r, r == cursor_row_ ? cursor_col_ : 0);
            }
            escape_.clear();
        }
        return;
    }
    switch (byte) {
        case 0x1B: escape_ = "\x1b"; break;
        case 0x07: ++bells_; break;
        case '\b':
            if (cursor_col_ > 0) --cursor_col_;
            break;
        case '\r': cursor_col_ = 0; break;
        case '\n':
            // Stays on the last row without scrolling, and keeps the column, as \r alone resets
            // it.
            if (cursor_row_ < rows_ - 1) ++cursor_row_;
            break;
        default:
            put_cell(byte_cell(byte));
            if (cursor_col_ < cols_) ++cursor_col_;
            break;
    }
}

// Refused requests are counted in allocations_ too. With 2 left, two calls pass and the third
// finds 0, which stays until fail_allocations_after sets a new number; a negative one is never
// used up.
bool FakeHost::allocation_allowed() {
    ++allocations_;
    if (allocations_left_ < 0) return true;
    if (allocations_left_ == 0) return false;
    --allocations_left_;
    return true;
}

namespace {

// The usable size, not the size asked for, because heap_free is told only the block. Reading it
// the same way on both sides keeps the heap's count balanced.
long long block_size(void* block) {
    return block ? static_cast<long long>(malloc_usable_size(block)) : 0;
}

}  // namespace

void* FakeHost::heap_alloc(size_t bytes) {
    // The countdown is asked first, so a request that the ceiling refuses has still used up one
    // allocation.
    if (!allocation_allowed() || !heap_fits(bytes)) return nullptr;
    void* block = std::malloc(bytes ? bytes : 1);
    heap_count(block_size(block));
    return block;
}

// Under the heap's ceiling before the block moves: a failure leaves it as it was.
void* FakeHost::heap_resize(void* block, size_t bytes) {
    // Read before realloc, after which the old block may be gone. A null block counts as 0, so
    // resizing it works as a first allocation.
    const long long before = block_size(block);
    if (!allocation_allowed()) return nullptr;
    // Only the growth is held against the ceiling: from 100 usable bytes to 160 asks for 60 more.
    if (static_cast<long long>(bytes) > before && !heap_fits(bytes - before)) return nullptr;
    void* resized = std::realloc(block, bytes ? bytes : 1);
    if (resized) heap_count(block_size(resized) - before);
    return resized;
}

void FakeHost::heap_free(void* block) {
    // The size has to be read while the block still exists.
    heap_count(-block_size(block));
    std::free(block);
}

// The system's pages, as the real host maps them.
void* FakeHost::pages_alloc(size_t bytes, size_t alignment) {
    // pages_fail_ comes first, so a refusal through it neither counts as an allocation nor uses up
    // the countdown.
    if (pages_fail_ || !allocation_allowed() || !heap_fits(bytes)) return nullptr;
    void* block = files_->pages_alloc(bytes, alignment);
    if (block) {
        page_bytes_ += bytes;
        heap_count(static_cast<long long>(bytes));
    }
    return block;
}

// Pages are counted by the bytes asked for, so the caller has to give back the same number, or
// both counts drift.
void FakeHost::pages_free(void* block, size_t bytes) {
    page_bytes_ -= bytes;
    heap_count(-static_cast<long long>(bytes));
    files_->pages_free(block, bytes);
}

void* FakeHost::pages_resize(void* block, size_t bytes, size_t new_bytes, size_t alignment) {
    // Shrinking skips these tests and uses up no allocation.
    if (new_bytes > bytes &&
        (pages_fail_ || !allocation_allowed() || !heap_fits(new_bytes - bytes)))
        return nullptr;
    void* resized = files_->pages_resize(block, bytes, new_bytes, alignment);
    if (resized) {
        // On shrinking the unsigned difference wraps, and the sum wraps back: 8192 held and cut to
        // 4096 leaves 4096. heap_count takes a signed number, so there each side is converted
        // first.
        page_bytes_ += new_bytes - bytes;
        heap_count(static_cast<long long>(new_bytes) - static_cast<long long>(bytes));
    }
    return resized;
}

// Records in pages held fail as the heap's blocks do.
bool FakeHost::pages_use(size_t bytes) { return allocation_allowed() && heap_fits(bytes); }

// A relative name lands in the test's directory; an absolute one is kept. The tests' own
// write_file, read_file and file_exists use this directly and so are not bound by the sandbox.
std::string FakeHost::resolve(const char* path) const {
    if (path[0] == '/') return path;
    return directory_ + "/" + path;
}

void FakeHost::write_file(const std::string& name, const std::string& contents) const {
    std::ofstream out(resolve(name.c_str()), std::ios::binary);
    out << contents;
}

std::string FakeHost::read_file(const std::string& name) const {
    std::ifstream in(resolve(name.c_str()), std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

bool FakeHost::file_exists(const std::string& name) const {
    return std::filesystem::exists(resolve(name.c_str()));
}

std::string FakeHost::permitted(const char* path) const {
    std::string resolved = resolve(path);
    if (!sandboxed) return resolved;
    // The closing slash matters: without it a sibling directory whose name merely starts the same
    // would match. Any /.. is refused, since a path such as a/../../b begins inside and leads out.
    const std::string inside = directory_ + "/";
    if (resolved.compare(0, inside.size(), inside) != 0 ||
        resolved.find("/..") != std::string::npos) {
        return "";
    }
    return resolved;
}

int FakeHost::file_open_read(const char* path, OpenError* error) {
    // An earlier made-up error would otherwise hide the real host's message in file_error.
    fake_error_.clear();
    const std::string allowed = permitted(path);
    if (allowed.empty()) {
        *error = OpenError::NOT_FOUND;
        return -1;
    }
    // refuse_reading stores resolved paths, so the resolved path is looked up, not the one given.
    if (unreadable_.count(allowed)) {
        fake_error_ = "Permission denied";
        *error = OpenError::UNREADABLE;
        return -1;
    }
    return files_->file_open_read(allowed.c_str(), error);
}

int FakeHost::file_create(const char* path) {
    fake_error_.clear();
    const std::string allowed = permitted(path);
    return allowed.empty() ? -1 : files_->file_create(allowed.c_str());
}

// As the real host's, this never fails for want of memory; a line that cannot be kept is lost.
void FakeHost::report(const char* text) {
    try {
        reports.emplace_back(text);
    } catch (const std::bad_alloc&) {
    }
}

bool FakeHost::file_in_place(int handle) { return files_->file_in_place(handle); }

bool FakeHost::file_reserve(int handle, uint64_t bytes) {
    if (disk_full) {
        fake_error_ = "No space left on device";
        return false;
    }
    return files_->file_reserve(handle, bytes);
}

int FakeHost::file_create_new(const char* path, unsigned mode) {
    fake_error_.clear();
    const std::string allowed = permitted(path);
    return allowed.empty() ? -1 : files_->file_create_new(allowed.c_str(), mode);
}

long FakeHost::file_read(int handle, void* buffer, size_t count) {
    return files_->file_read(handle, buffer, count);
}

long FakeHost::file_write(int handle, const void* bytes, size_t count) {
    if (write_budget_ >= 0) {
        // With a budget of 10, a write of 6 passes and leaves 4; the next write of 6 stores 4 and
        // returns 4; the one after stores nothing and returns -1.
        if (static_cast<long>(count) > write_budget_) {
            long written = write_budget_ > 0 ? files_->file_write(handle, bytes, write_budget_) : 0;
            write_budget_ = 0;
            fake_error_ = "No space left on device";
            // A short write, as a full disk gives.
            return written > 0 ? written : -1;
        }
        write_budget_ -= static_cast<long>(count);
    }
    return files_->file_write(handle, bytes, count);
}

bool FakeHost::file_close(int handle) { return files_->file_close(handle); }

void FakeHost::file_abandon(int handle) { files_->file_abandon(handle); }

bool FakeHost::file_delete(const char* path) {
    // Without allocating, as the real host: the editor deletes files from destructors.
    if (!sandboxed && path[0] == '/') return files_->file_delete(path);
    const std::string allowed = permitted(path);
    return !allowed.empty() && files_->file_delete(allowed.c_str());
}

bool FakeHost::file_rename(const char* from, const char* to) {
    // Without allocating, as the real host: a recovery file written whole then takes its name.
    if (!sandboxed && from[0] == '/' && to[0] == '/') return files_->file_rename(from, to);
    const std::string source = permitted(from);
    const std::string target = permitted(to);
    return !source.empty() && !target.empty() &&
           files_->file_rename(source.c_str(), target.c_str());
}

bool FakeHost::file_status(const char* path, FileStatus* status) {
    const std::string allowed = permitted(path);
    if (allowed.empty() || !files_->file_status(allowed.c_str(), status)) return false;
    // Looked up by the path as given, before resolving, unlike the unreadable files.
    if (owned_by_others.count(path)) status->owned = false;
    return true;
}

bool FakeHost::make_directory(const char* path) {
    const std::string allowed = permitted(path);
    return !allowed.empty() && files_->make_directory(allowed.c_str());
}

int FakeHost::lock_create(const char* prefix, std::string* name) {
    const std::string allowed = permitted(prefix);
    if (allowed.empty()) return -1;
    return files_->lock_create(allowed.c_str(), name);
}

void FakeHost::lock_release(int handle) { files_->lock_release(handle); }

bool FakeHost::lock_held(const char* path) {
    const std::string allowed = permitted(path);
    return !allowed.empty() && files_->lock_held(allowed.c_str());
}

bool FakeHost::file_delete_unlocked(const char* path) {
    const std::string allowed = permitted(path);
    return !allowed.empty() && files_->file_delete_unlocked(allowed.c_str());
}

const char* FakeHost::file_error() {
    // The pointer is into this host's own string when an error was made up, and holds only until
    // that string next changes.
    return fake_error_.empty() ? files_->file_error() : fake_error_.c_str();
}

bool FakeHost::file_damaged() { return files_->file_damaged(); }

int FakeHost::file_create_temporary(const char* prefix, std::string* name) {
    const std::string allowed = permitted(prefix);
    if (allowed.empty()) {
        *name = prefix;
        return -1;
    }
    return files_->file_create_temporary(allowed.c_str(), name);
}

bool FakeHost::list_directory(const char* path, std::vector<DirectoryEntry>* entries) {
    const std::string allowed = permitted(path);
    return !allowed.empty() && files_->list_directory(allowed.c_str(), entries);
}

// Only the two markers set a paste apart: its bytes are queued just as typed ones are, a newline
// as 0x0A.
void FakeHost::paste(const std::string& text) {
    keys_.push_back({0, PASTE_BEGIN_SCAN});
    for (char byte : text) keys_.push_back({static_cast<uint8_t>(byte), 0});
    keys_.push_back({0, PASTE_END_SCAN});
}

int FakeHost::file_open_standard_input() {
    if (!standard_input_) return -1;
    // Through a file of its own, unlinked once open, as a pipe leaves nothing behind.
    const std::string name = path(".standard-input");
    write_file(name, *standard_input_);
    standard_input_.reset();
    OpenError error;
    const int handle = files_->file_open_read(name.c_str(), &error);
    std::remove(name.c_str());
    return handle;
}

bool FakeHost::current_directory(int drive_number, std::string& out) {
    if (style == PathStyle::PC) {
        // drive counts from 0 and the map from 1, so with drive 2 a request for drive 0, the
        // current one, looks up 3. Other numbers are used as they come.
        auto found = drive_directories.find(drive_number == 0 ? drive + 1 : drive_number);
        if (found == drive_directories.end()) return false;
        out = found->second;
        return true;
    }
    out = directory_;
    return true;
}

// The answer points into env_, so it lasts until that variable is set again or removed.
const char* FakeHost::get_env(const char* name) {
    auto found = env_.find(name);
    return found == env_.end() ? nullptr : found->second.c_str();
}

int FakeHost::run_command_line(const char* command_line) {
    // Counted before the sandbox refuses, so an attempt shows even when no child runs.
    if (editor_screen_) ++children_on_editor_screen_;
    if (sandboxed) return -1;
    return files_->run_command_line(command_line);
}

int FakeHost::run_program(const char* program, const char* arguments) {
    if (editor_screen_) ++children_on_editor_screen_;
    if (sandboxed) return -1;
    return files_->run_program(program, arguments);
}

}  // namespace ko
