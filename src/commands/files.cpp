#include "commands/files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "base/message_line.h"
#include "base/result.h"
#include "base/text_helpers.h"
#include "commands/buffer_commands.h"
#include "core/editor.h"
#include "core/file_completion.h"
#include "core/program_calls.h"
#include "core/prompt.h"
#include "files/file_channel.h"
#include "files/paths.h"
#include "files/recovery.h"
#include "platform/host.h"
#include "text/undo.h"
#include "text/window.h"

namespace ko {

namespace {

// A buffer name made from a file name, with a <number> after it.
constexpr size_t VISIT_NAME_AREA = BUFFER_NAME_MAX + NUMBER_TEXT_AREA + 2;

void copy_name(char* area, const char* name) {
    const size_t length = std::min(std::strlen(name), FILE_NAME_AREA - 1);
    std::memcpy(area, name, length);
    area[length] = '\0';
}

bool host_writes_crlf() { return host().path_style() == PathStyle::PC; }

bool writes_crlf(const BUFFER* b) {
    return b->line_end == LineEnd::CR_LF || (b->line_end == LineEnd::HOST && host_writes_crlf());
}

// Puts the detached lines first..last into the current buffer at dot, the text before dot
// joined to the first of them; dot ends at the start of the inserted text.
int link_lines_at_dot(LINE* first, LINE* last) {
    WINDOW* cw = current_window();
    BUFFER* b = current_buffer();
    LINE* at = cw->dot.line;
    const int offset = cw->dot.offset;
    if (at == b->header) {
        record_insert_lines(b, at, first, last);
        ring_link_before(b, first, last, at);
        cw->dot = {first, 0};
        mark_changed(WIN_ALL);
        windows_reframe_at_end(b);
        return TRUE;
    }
    if (split_line() != TRUE) return FALSE;
    LINE* head = at->prev;  // the text before dot
    record_insert_lines(b, at, first, last);
    ring_link_before(b, first, last, at);
    LINE* after_first = first->next;
    if (join_lines(head, first) != TRUE) {
        cw->dot = {first, 0};
        return FALSE;
    }
    cw->dot = {after_first->prev, offset};
    return TRUE;
}

// The buffer's text is now its file's.
void mark_saved(BUFFER* b) {
    set_buffer_modified(b, false);
    history_saved(b);
}

void free_detached(LINE* first) {
    while (first) {
        LINE* next = first->next;
        line_free(first);
        first = next;
    }
}

// The line just read from the channel as a line of its own.
LINE* line_from_channel(const uint8_t* text, int length) {
    if (LINE* taken = file_take_line(text, length)) return taken;
    LINE* line = line_alloc_bulk(length);
    if (line) std::memcpy(line->text, text, length);
    return line;
}

// Reads the open channel's lines to its end, handing each to take(LINE*) as a line of its own
// and counting it in count. The status that ended the reading: FIO_END, or FIO_FAILED when the
// channel failed or a line found no room.
template <typename Take>
int read_channel_lines(long& count, Take take) {
    for (;;) {
        const uint8_t* text;
        int length;
        const int status = file_read_line(&text, &length);
        if (status != FIO_SUCCESS) return status;
        LINE* line = line_from_channel(text, length);
        if (!line) return FIO_FAILED;
        take(line);
        ++count;
    }
}

// Lines read go into the buffer a run at a time: the ring and the history take a run as
// cheaply as one line.
struct LineRun {
    LINE* first = nullptr;
    LINE* last = nullptr;
    int count = 0;
};
constexpr int LINE_RUN = 4096;

void append_run(BUFFER* b, LineRun* run) {
    if (!run->first) return;
    record_insert_lines(b, b->header, run->first, run->last);
    ring_link_before(b, run->first, run->last, b->header);
    *run = {};
}

// Reads the open channel's lines into b, which is empty, and closes the channel with its
// report.
int read_channel_into(BUFFER* b) {
    // A buffer with no history has nothing to go back to before its file: reading it unlogged
    // keeps a second copy of a big file out of memory.
    std::optional<HistoryPaused> unlogged;
    if (b->history.count == 0) unlogged.emplace();
    msg_write("[Reading file]");
    long count = 0;
    LineRun run;
    const int status = read_channel_lines(count, [b, &run](LINE* line) {
        if (run.last) {
            run.last->next = line;
            line->prev = run.last;
        } else {
            run.first = line;
        }
        run.last = line;
        if (++run.count == LINE_RUN) append_run(b, &run);
    });
    append_run(b, &run);
    b->line_end = files.channel.first_end;
    // The file keeps one line end, its first: saving it changes the others.
    const char* remark = !files.channel.mixed_ends       ? ""
                         : b->line_end == LineEnd::CR_LF ? ", mixed line ends: saved as CR LF"
                                                         : ", mixed line ends: saved as LF";
    // Part of a file: saving it under the file's name would cut the file short.
    if (status == FIO_FAILED) {
        dstr_set(&b->file_name, "");
    } else {
        history_saved(b);
    }
    windows_to_top(b, false);
    return file_report("Read", count, status, remark);
}

// The buffer's file as it is now on disk.
void note_disk(BUFFER* b, const char* path) {
    b->disk.known = true;
    b->disk.exists = host().file_status(path, &b->disk.status);
}

// Another program wrote the file after the buffer last read or wrote it. A file that has gone
// since has nothing in it to lose.
bool changed_on_disk(const BUFFER* b, const char* path) {
    FileStatus now;
    if (!b->disk.known || !host().file_status(path, &now)) return false;
    const FileStatus& then = b->disk.status;
    return !b->disk.exists || now.size != then.size || now.modified_ns != then.modified_ns ||
           now.inode != then.inode || now.device != then.device;
}

// Empties b for a new text: FALSE or ABORT when its changes may not be discarded.
int clear_for_reading(BUFFER* b) {
    int s = buffer_discard(b);
    if (s != TRUE) return s;
    b->flags &= ~BF_CHANGED;
    b->line_end = LineEnd::HOST;
    return TRUE;
}

// Before a buffer is written (to its own file when own_file): whether the recovery files that
// dead editors left for it may go once it is saved. TRUE to write, ABORT.
int ask_about_left_recovery(BUFFER* b, bool own_file) {
    // A running program's questions would take its arguments, which it did not give for this.
    const int left = recovery_left_behind(b, own_file && !program_asks_from_args());
    if (left == 0) return TRUE;
    const int s = prompt_yesno(left == 1 ? "A recovery file is waiting: discard it"
                                         : "Recovery files are waiting: discard them");
    if (s == FALSE) recovery_keep_left(b);
    return s == ABORT ? ABORT : TRUE;
}

}  // namespace

int read_into_buffer(const char* name, BUFFER* b) {
    char path[FILE_NAME_AREA];
    copy_name(path, name);  // the name may be the buffer's own file name
    int s = clear_for_reading(b);
    if (s != TRUE) return s;
    recovery_forget(b);
    if (!dstr_set(&b->file_name, path)) {
        msg_write("Cannot allocate %d bytes", static_cast<int>(std::strlen(path) + 1));
        windows_to_top(b, false);
        return FALSE;
    }

    const int opened = file_open_read(path);
    if (opened != FIO_SUCCESS) {
        windows_to_top(b, false);
        if (opened == FIO_NOT_FOUND) {
            note_disk(b, path);
            history_saved(b);
            msg_write("[New file]");
            recovery_visited(b);
            choose_syntax(b);
            return TRUE;
        }
        // Not a new file: saving an empty buffer under its name would replace it.
        dstr_set(&b->file_name, "");
        msg_write("Cannot read %s: %s", path, host().file_error());
        return FALSE;
    }
    s = read_channel_into(b);
    if (s == TRUE) {
        note_disk(b, path);
        recovery_visited(b);
        choose_syntax(b);
        run_file_read_hook(b);
    }
    return s;
}

int read_standard_input_into(BUFFER* b) {
    int s = clear_for_reading(b);
    if (s != TRUE) return s;
    dstr_set(&b->file_name, "");
    if (file_open_standard_input() != FIO_SUCCESS) {
        windows_to_top(b, false);
        msg_write("Cannot read standard input");
        return FALSE;
    }
    s = read_channel_into(b);
    if (s == TRUE) run_file_read_hook(b);
    return s;
}

int insert_file_at_dot(const char* name) {
    const int opened = file_open_read(name);
    if (opened == FIO_NOT_FOUND) {
        msg_write("%s not found.", name);
        return FALSE;
    }
    if (opened == FIO_UNREADABLE) {
        msg_write("Cannot read %s: %s", name, host().file_error());
        return FALSE;
    }
    msg_write("[Inserting file]");
    LINE* first = nullptr;
    LINE* last = nullptr;
    long count = 0;
    int status = read_channel_lines(count, [&first, &last](LINE* line) {
        line->next = nullptr;
        line->prev = last;
        if (last) {
            last->next = line;
        } else {
            first = line;
        }
        last = line;
    });
    // Lines read before a failure are kept, as every edit keeps what it has done.
    if (first && link_lines_at_dot(first, last) != TRUE) {
        if (!first->prev) free_detached(first);
        status = FIO_FAILED;
    }
    return file_report("Inserted", count, status);
}

int write_current_buffer(const char* name) {
    // Saving works when memory has run out: the heap's reserve makes room for it.
    const HeapReserveSpent room;
    BUFFER* b = current_buffer();
    const bool own_file = std::strcmp(name, b->file_name.text) == 0;
    if (own_file && changed_on_disk(b, name)) {
        const int s = prompt_yesno("File changed on disk; save anyway");
        if (s != TRUE) return s;
    }
    if (ask_about_left_recovery(b, own_file) == ABORT) return ABORT;
    FileStatus old_file;
    const bool existed = host().file_status(name, &old_file);
    const bool crlf = writes_crlf(b);
    if (file_open_write(name, crlf) != FIO_SUCCESS) {
        msg_write("Cannot open file for writing: %s", host().file_error());
        return FALSE;
    }
    // All the room first: a file written over its old contents must not run out half way.
    if (!host().file_reserve(files.channel.handle, buffer_text_bytes(b, crlf ? 2 : 1))) {
        files.channel.failed = true;
        file_close();
        msg_write(
            existed ? "Disk full: %s; the file is unchanged" : "Disk full: %s; nothing was written",
            host().file_error());
        return FALSE;
    }
    msg_write("[Writing file]");
    long count = 0;
    int status = FIO_SUCCESS;
    for (LINE* line = b->header->next; line != b->header; line = line->next) {
        status = file_write_line(line->text, line->used);
        if (status != FIO_SUCCESS) break;
        ++count;
    }
    const int s = file_report("Wrote", count, status);
    if (s == TRUE && own_file) note_disk(b, name);
    // Saved: the buffer is no longer changed, and needs no recovery file.
    if (s == TRUE) recovery_saved(b);
    return s;
}

int set_buffer_file_name(BUFFER* b, const char* text) {
    char canonical[FILE_NAME_AREA];
    const char* name = "";
    if (*text) {
        if (!canonical_path(text, canonical, file_name_area_size())) return FALSE;
        name = canonical;
    }
    if (!dstr_set(&b->file_name, name)) return FALSE;
    for (WINDOW* w = windows.window_list; w; w = w->next)
        if (w->buffer == b) w->flags |= WIN_MODE;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Commands

int save_buffer(int, int) {
    BUFFER* b = current_buffer();
    if (!(b->flags & BF_CHANGED)) return TRUE;
    if (!b->file_name.text[0]) {
        // The user is asked where to save (a running program's prompts would take its
        // arguments, which it did not give for this); an empty reply saves nowhere.
        char reply[FILE_NAME_AREA];
        const int asked = program_asks_from_args() ? FALSE : ask_file_name("Write file: ", reply);
        if (asked == ABORT) return ABORT;
        if (asked == FALSE || !set_buffer_file_name(b, reply)) {
            msg_write("No file name for buffer %s.", b->name.text);
            return FALSE;
        }
    }
    const int s = write_current_buffer(b->file_name.text);
    if (s == TRUE) mark_saved(b);
    return s;
}

namespace {

// Asks for a file and makes the reply canonical; an empty reply names the current buffer's own
// file. TRUE with the name in name, FALSE when it cannot be made canonical, or ABORT.
int ask_canonical_name(const char* prompt, char* name) {
    char reply[FILE_NAME_AREA];
    int s = ask_file_name(prompt, reply);
    if (s == ABORT) return ABORT;
    if (s == FALSE) {
        copy_name(name, current_buffer()->file_name.text);
        return TRUE;
    }
    return canonical_path(reply, name, file_name_area_size()) ? TRUE : FALSE;
}

}  // namespace

int read_file(int, int) {
    char name[FILE_NAME_AREA];
    int s = ask_canonical_name("Read file: ", name);
    return s == TRUE ? read_into_buffer(name, current_buffer()) : s;
}

int insert_file(int, int) {
    char name[FILE_NAME_AREA];
    int s = ask_canonical_name("Insert file: ", name);
    return s == TRUE ? insert_file_at_dot(name) : s;
}

namespace {

// The name a visit of the file gives its new buffer: the file's last component, or that with
// <1>, <2> ... when a buffer other than owner has it.
void visit_buffer_name(char (&candidate)[VISIT_NAME_AREA], const char* file, const BUFFER* owner) {
    char base[BUFFER_NAME_MAX + 1];
    buffer_name_for_file(base, file);
    std::strcpy(candidate, base);
    auto taken = [&] {
        const BUFFER* b = buffer_find(candidate, false, 0);
        return b && b != owner;
    };
    for (int32_t n = 1; taken(); ++n) {
        char* p = candidate + std::strlen(base);
        *p++ = '<';
        const char* digits = long_to_text(n);
        const size_t length = std::strlen(digits);
        std::memcpy(p, digits, length);
        p[length] = '>';
        p[length + 1] = '\0';
    }
}

// Where find-file and save-as start their reply: the directory of the current buffer's file,
// else the current directory, with a separator at its end.
std::string directory_reply() {
    const char* file = current_buffer()->file_name.text;
    if (*file) return std::string(file, path_base_name(file) - file);
    std::string directory;
    if (!host().current_directory(0, directory) || directory.empty()) return "";
    const char separator = host().path_style() == PathStyle::PC ? '\\' : '/';
    if (directory.back() != '/' && directory.back() != separator) directory += separator;
    return directory;
}

}  // namespace

BUFFER* visit_file_buffer(const char* name, int* result) {
    for (BUFFER* b = buffers.buffer_list; b; b = b->next) {
        if (std::strcmp(b->file_name.text, name) == 0) {
            msg_write("[Old buffer]");
            *result = TRUE;
            return b;
        }
    }

    char candidate[VISIT_NAME_AREA];
    visit_buffer_name(candidate, name, nullptr);
    BUFFER* b = buffer_find_or_create(candidate, 0);
    if (!b) {
        msg_write("Cannot create buffer");
        *result = ABORT;
        return nullptr;
    }
    *result = read_into_buffer(name, b);
    // A window that shows the new buffer starts at its first line, unless the file-read hook
    // left dot elsewhere.
    if (b->saved_dot.line == b->header) b->saved_dot = {b->header->next, 0};
    // A file read only in part is still whole on the disk; its part in the new buffer would
    // only hold on to the memory that ran out, which the editor needs to go on.
    if (*result != TRUE) {
        // Unlogged, as the read was: a copy of the part would need the memory that ran out.
        const HistoryPaused unlogged;
        buffer_clear(b);
        history_clear(b);
    }
    return b;
}

int visit_file(int, int) {
    char reply[FILE_NAME_AREA];
    int s = ask_file_name("Visit file: ", reply);
    if (s != TRUE) return s;
    char name[FILE_NAME_AREA];
    if (!canonical_path(reply, name, file_name_area_size())) return FALSE;
    BUFFER* b = visit_file_buffer(name, &s);
    if (s != TRUE) return s;
    return popup_buffer(b, true);
}

int write_file(int, int) {
    char reply[FILE_NAME_AREA];
    int s = ask_file_name("Write file: ", reply);
    if (s == ABORT) return ABORT;
    BUFFER* b = current_buffer();
    if (s == FALSE) {
        if (!b->file_name.text[0]) return FALSE;
        copy_name(reply, b->file_name.text);
    }
    s = write_current_buffer(reply);
    if (s == TRUE) mark_saved(b);
    return s;
}

namespace {

// Asks for a file, the reply starting with the current buffer's directory, and makes it
// canonical: TRUE with the name in name, FALSE for no reply or one that cannot be, or ABORT.
int ask_from_directory(const char* prompt, char* name) {
    char reply[FILE_NAME_AREA];
    const int s = ask_file_name(prompt, reply, directory_reply().c_str());
    if (s != TRUE) return s;
    return canonical_path(reply, name, file_name_area_size()) ? TRUE : FALSE;
}

}  // namespace

int find_file(int, int) {
    char name[FILE_NAME_AREA];
    int s = ask_from_directory("Find file: ", name);
    if (s != TRUE) return s;
    BUFFER* b = visit_file_buffer(name, &s);
    if (s != TRUE) return s;
    return use_buffer_by_name(b->name.text, false);
}

int save_as(int, int) {
    char name[FILE_NAME_AREA];
    int s = ask_from_directory("Save as: ", name);
    if (s != TRUE) return s;
    BUFFER* b = current_buffer();
    s = write_current_buffer(name);
    if (s != TRUE) return s;
    char buffer_name[VISIT_NAME_AREA];
    visit_buffer_name(buffer_name, name, b);
    if (!set_buffer_file_name(b, name) || buffer_rename(b, buffer_name) != TRUE) {
        msg_write("Cannot allocate %d bytes", static_cast<int>(std::strlen(name) + 1));
        return FALSE;
    }
    note_disk(b, name);
    mark_saved(b);
    return TRUE;
}

int save_some_buffers(int, int) {
    int result = TRUE;
    int asked = 0;
    int saved = 0;
    for (BUFFER* b = buffers.buffer_list; b; b = b->next) {
        if (!(b->flags & BF_CHANGED) || (b->flags & BF_DISPOSABLE)) continue;
        ++asked;
        const std::string question = b->file_name.text[0]
                                         ? std::string("Save file ") + b->file_name.text
                                         : std::string("Save buffer ") + b->name.text;
        const int answer = prompt_yesno(question.c_str());
        if (answer == ABORT) return ABORT;
        if (answer != TRUE) continue;
        const BufferCurrent current(b);
        const int s = save_buffer(FALSE, 1);
        if (s == ABORT) return ABORT;
        if (s == TRUE) {
            ++saved;
        } else {
            result = FALSE;
        }
    }
    if (asked == 0) {
        msg_write("[No buffer needs saving]");
    } else if (result == TRUE) {
        msg_write("[Saved %d of %d changed buffers]", saved, asked);
    }
    return result;
}

int recover_file(int, int) {
    BUFFER* b = current_buffer();
    std::string path;
    switch (recovery_find_left(b, path)) {
        case RecoveryFind::FOUND: break;
        case RecoveryFind::NONE:
            msg_write("No recovery file for buffer %s", b->name.text);
            return FALSE;
        case RecoveryFind::ONLY_LIVE: msg_write("Another KO is editing this file"); return FALSE;
        case RecoveryFind::UNTRUSTED: return FALSE;
    }
    char name[FILE_NAME_AREA];
    std::snprintf(name, sizeof name, "%s", b->file_name.text);
    const DiskStamp disk = b->disk;
    const int s = read_into_buffer(path.c_str(), b);
    // Read only in part, the buffer keeps no file name: saving it must not cut the file short.
    if (s != TRUE) return s;
    if (!dstr_set(&b->file_name, name)) {
        msg_write("Cannot allocate %d bytes", static_cast<int>(std::strlen(name) + 1));
        return FALSE;
    }
    // Without room to note it, the file stays after the save, to be offered again.
    dstr_set(&b->recovered, path.c_str());
    b->disk = disk;
    set_buffer_modified(b, true);
    b->recovery_due = true;
    msg_write("[Recovered: look it over and save it]");
    return TRUE;
}

}  // namespace ko
