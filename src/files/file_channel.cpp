#include "files/file_channel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/message_line.h"
#include "base/result.h"
#include "base/text_helpers.h"
#include "platform/host.h"

namespace ko {

FileState files;

namespace {

// Every field but the block, which is filled before it is read.
void open_channel(int handle, int direction) {
    FileChannel& ch = files.channel;
    ch.handle = handle;
    ch.direction = direction;
    ch.position = 0;
    ch.bytes_left = 0;
    ch.room_left = FILE_BLOCK_SIZE;
    ch.scan_state = ScanState::COMPLETE;
    ch.crlf = false;
    ch.first_end = LineEnd::HOST;
    ch.mixed_ends = false;
    ch.failed = false;
}

void note_line_end(LineEnd end) {
    FileChannel& ch = files.channel;
    if (ch.first_end == LineEnd::HOST) {
        ch.first_end = end;
    } else if (end != ch.first_end) {
        ch.mixed_ends = true;
    }
}

// A failed write or close: what failed, why, and whether the file is now neither old nor new.
void report_write_failure(const char* what) {
    if (host().file_damaged()) {
        msg_write("%s: %s; the file on disk is damaged", what, host().file_error());
    } else {
        msg_write("%s: %s", what, host().file_error());
    }
}

// C-G typed while a big file moves stops it. A file written over its old contents goes on: it
// would be left neither old nor new.
bool interrupted(bool writing) {
    if (writing && host().file_in_place(files.channel.handle)) return false;
    if (!files.interrupt_typed || !files.interrupt_typed()) return false;
    msg_write("[Interrupted]");
    return true;
}

// Writes the filled part of the block; false after "Write I/O error".
bool flush_block() {
    FileChannel& ch = files.channel;
    const long filled = FILE_BLOCK_SIZE - ch.room_left;
    ch.position = 0;
    ch.room_left = FILE_BLOCK_SIZE;
    if (filled == 0) return true;
    if (filled == FILE_BLOCK_SIZE && interrupted(true)) {
        ch.failed = true;
        return false;
    }
    if (host().file_write(ch.handle, ch.block, static_cast<size_t>(filled)) != filled) {
        ch.failed = true;
        report_write_failure("Write I/O error");
        return false;
    }
    return true;
}

bool put_bytes(const uint8_t* bytes, int count) {
    FileChannel& ch = files.channel;
    while (count > 0) {
        const int chunk = std::min(count, ch.room_left);
        std::memcpy(ch.block + ch.position, bytes, chunk);
        ch.position += chunk;
        ch.room_left -= chunk;
        bytes += chunk;
        count -= chunk;
        if (ch.room_left == 0 && !flush_block()) return false;
    }
    return true;
}

}  // namespace

int file_open_read(const char* name) {
    if (!*name) return FIO_NOT_FOUND;
    OpenError error = OpenError::NONE;
    const int handle = host().file_open_read(name, &error);
    if (handle < 0) return error == OpenError::NOT_FOUND ? FIO_NOT_FOUND : FIO_UNREADABLE;
    open_channel(handle, FILE_READING);
    return FIO_SUCCESS;
}

int file_open_standard_input() {
    const int handle = host().file_open_standard_input();
    if (handle < 0) return FIO_NOT_FOUND;
    open_channel(handle, FILE_READING);
    return FIO_SUCCESS;
}

int file_open_write(const char* name, bool crlf) {
    if (!*name) return FIO_FAILED;
    const int handle = host().file_create(name);
    if (handle < 0) return FIO_FAILED;
    open_channel(handle, FILE_WRITING);
    files.channel.crlf = crlf;
    return FIO_SUCCESS;
}

namespace {

// Room for at least need bytes in the line area, doubling so a long line is copied a few times.
bool area_holds(long need) {
    FileState& f = files;
    const long area_size = f.line_area ? line_capacity(f.line_area) : 0;
    if (need > f.line_limit) {
        msg_write("Line too long: over %s bytes", long_to_text(f.line_limit));
        return false;
    }
    if (need <= area_size) return true;
    const long size =
        std::min<long>(std::max<long>({need, 2L * area_size, FILE_BLOCK_SIZE}), f.line_limit);
    if (!f.line_area) {
        f.line_area = line_alloc(static_cast<int>(size), false);
        return f.line_area != nullptr;
    }
    LINE* grown = line_resize(f.line_area, static_cast<int>(size));
    if (!grown) {
        msg_write("Cannot allocate %d bytes", static_cast<int>(size));
        return false;
    }
    f.line_area = grown;
    return true;
}

const uint8_t* area_text() { return files.line_area ? files.line_area->text : nullptr; }

// Appends bytes to the line gathered so far in the area.
bool area_append(int* n, const uint8_t* bytes, int count) {
    // Nothing to add: the area may not exist yet.
    if (count == 0) return true;
    if (!area_holds(static_cast<long>(*n) + count)) return false;
    std::memcpy(files.line_area->text + *n, bytes, count);
    *n += count;
    return true;
}

}  // namespace

int file_read_line(const uint8_t** text, int* length) {
    static constexpr uint8_t cr = '\r';
    FileChannel& ch = files.channel;
    int n = 0;
    *text = area_text();
    *length = 0;
    for (;;) {
        if (ch.bytes_left == 0) {
            const long got = host().file_read(ch.handle, ch.block, FILE_BLOCK_SIZE);
            *text = area_text();
            *length = n;
            if (got < 0) {
                // Not the end of the file: what was read is only part of it.
                msg_write("Read I/O error: %s", host().file_error());
                return FIO_FAILED;
            }
            if (got == FILE_BLOCK_SIZE && interrupted(false)) return FIO_FAILED;
            ch.position = 0;
            ch.bytes_left = static_cast<int>(got);
            if (got == 0) {
                // A CR that ends the file is text: only CR LF is a line end.
                if (ch.scan_state == ScanState::AFTER_CR) {
                    if (!area_append(&n, &cr, 1)) return FIO_FAILED;
                    ch.scan_state = ScanState::COMPLETE;
                    *text = area_text();
                    *length = n;
                    return FIO_SUCCESS;
                }
                return n > 0 ? FIO_SUCCESS : FIO_END;
            }
        }
        const uint8_t* start = ch.block + ch.position;
        if (ch.scan_state == ScanState::AFTER_CR) {
            if (start[0] == '\n') {
                ++ch.position;
                --ch.bytes_left;
                ch.scan_state = ScanState::COMPLETE;
                note_line_end(LineEnd::CR_LF);
                *text = area_text();
                *length = n;
                return FIO_SUCCESS;
            }
            if (!area_append(&n, &cr, 1)) return FIO_FAILED;
            ch.scan_state = ScanState::IN_LINE;
        }

        const auto* lf = static_cast<const uint8_t*>(std::memchr(start, '\n', ch.bytes_left));
        const int before_lf = lf ? static_cast<int>(lf - start) : ch.bytes_left;
        int used = before_lf;  // bytes of the line in this block
        bool crlf = false;
        bool hold_cr = false;
        if (lf && used > 0 && start[used - 1] == '\r') {
            --used;
            crlf = true;
        } else if (!lf && start[used - 1] == '\r') {
            --used;
            hold_cr = true;
        }
        if (lf && n == 0) {
            *text = start;  // the whole line is in the block: no copy
        } else {
            if (!area_append(&n, start, used)) return FIO_FAILED;
            *text = area_text();
            used = 0;
        }
        if (lf) {
            const int taken = before_lf + 1;
            ch.position += taken;
            ch.bytes_left -= taken;
            ch.scan_state = ScanState::COMPLETE;
            note_line_end(crlf ? LineEnd::CR_LF : LineEnd::LF);
            *length = n + used;
            return FIO_SUCCESS;
        }
        ch.position += ch.bytes_left;
        ch.bytes_left = 0;
        ch.scan_state = hold_cr ? ScanState::AFTER_CR : ScanState::IN_LINE;
    }
}

LINE* file_take_line(const uint8_t* text, int length) {
    LINE* area = files.line_area;
    // A short line would keep an area's worth of room it does not need.
    if (!area || text != area->text || length < FILE_BLOCK_SIZE) return nullptr;
    files.line_area = nullptr;
    area->used = length;
    LINE* fitted = line_resize(area, length);  // shrinks: failing only keeps the slack
    return fitted ? fitted : area;
}

int file_write_line(const uint8_t* text, int length) {
    static constexpr uint8_t crlf[] = {'\r', '\n'};
    FileChannel& ch = files.channel;
    if (!put_bytes(text, length)) return FIO_FAILED;
    if (!(ch.crlf ? put_bytes(crlf, 2) : put_bytes(crlf + 1, 1))) return FIO_FAILED;
    return FIO_SUCCESS;
}

int file_close() {
    FileChannel& ch = files.channel;
    const int direction = ch.direction;
    const int handle = ch.handle;
    if (direction == 0) return FIO_SUCCESS;
    // A created file that failed is dropped, so the old file stays whole.
    const bool dropped = direction == FILE_WRITING && (ch.failed || !flush_block());
    ch.direction = 0;
    ch.handle = -1;
    if (files.line_area) line_free(files.line_area);
    files.line_area = nullptr;
    if (dropped) {
        host().file_abandon(handle);
        return FIO_FAILED;
    }
    if (!host().file_close(handle)) {
        report_write_failure("Error closing file");
        return FIO_FAILED;
    }
    return FIO_SUCCESS;
}

int file_report(const char* verb, long count, int status, const char* remark) {
    if (file_close() != FIO_SUCCESS) return FALSE;
    if (status == FIO_FAILED) return FALSE;
    // The count as text: a file's lines can be more than a 16-bit %d shows.
    msg_write("[%s %s line%s%s]", verb, long_to_text(static_cast<int32_t>(count)),
              count >= 2 ? "s" : "", remark);
    return TRUE;
}

}  // namespace ko
