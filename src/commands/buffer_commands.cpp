/*
 * Moves buffers in and out of windows, sets their syntax, kills them and lists them. Switching and
 * walking both end in use_buffer_by_name, which keeps the current buffer and the current window in
 * step. Killing first gets consent through buffer_discard, then releases what hangs on the buffer,
 * moves its windows to a replacement, and only then deletes it.
 */
#include "commands/buffer_commands.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/message_line.h"
#include "base/result.h"
#include "base/utf8.h"
#include "core/editor.h"
#include "core/key_table.h"
#include "core/prompt.h"
#include "files/recovery.h"
#include "text/buffer.h"
#include "text/syntax.h"
#include "text/window.h"

namespace ko {

namespace {

constexpr int BUFFER_NAME_AREA = 80;
constexpr char BUFFER_LIST_NAME[] = "*Buffer List*";
constexpr int LIST_NAME_CELLS = 20;  // the name column of the list, before the size

// One line of the buffer list: the changed flag, the name padded to its column, the size and the
// file.
std::string buffer_list_line(char flag, const char* name, const char* size, const char* file) {
    // The braces make a two-character string. Parentheses would take flag as a count: '*' would
    // give 42 spaces.
    std::string line{flag, ' '};
    line += name;
    const int cells =
        text_width(reinterpret_cast<const uint8_t*>(name), static_cast<int>(std::strlen(name)));
    // Padding goes by screen cells rather than bytes, so names beyond ASCII line up too: "Buffer"
    // takes 6 cells and gets 14 spaces. A name of 20 cells or more gets none and pushes its size
    // to the right.
    if (cells < LIST_NAME_CELLS) line.append(LIST_NAME_CELLS - cells, ' ');
    char rest[32];
    std::snprintf(rest, sizeof rest, " %9s  ", size);
    line += rest;
    line += file;
    return line;
}

}  // namespace

int buffer_discard(BUFFER* b) {
    if ((b->flags & BF_CHANGED) && !(b->flags & BF_DISPOSABLE)) {
        int s = prompt_yesno("Discard changes");
        if (s != TRUE) return s;
    }
    buffer_clear(b);
    return TRUE;
}

int use_buffer_by_name(const char* name, bool create) {
    BUFFER* b = create ? buffer_find_or_create(name, 0) : buffer_find(name, false, 0);
    if (!b) return FALSE;
    // The old buffer must let go of the window while current_buffer() still names it; the next
    // line overwrites that.
    buffer_lose_window(current_buffer(), current_window());
    current_buffer() = b;
    window_show_buffer(b, current_window(), true);
    return TRUE;
}

int next_buffer(int, int n) {
    BUFFER* b = buffer_walk(current_buffer(), n, BF_HIDDEN);
    // The walk coming back to its start means there is no other buffer to show.
    if (b == current_buffer()) return FALSE;
    return use_buffer_by_name(b->name.text, false);
}

int switch_to_buffer(int f, int) {
    char name[BUFFER_NAME_AREA];
    int s = prompt_reply("Use buffer: ", name, sizeof name, ' ', COMPLETE_BUFFERS);
    if (s != TRUE) return s;
    // Without an argument an unknown name makes a new buffer; with one, as use_existing_buffer
    // passes, it is only reported.
    s = use_buffer_by_name(name, f == 0);
    if (s != TRUE && f) msg_write("Buffer \"%s\" does not exist.", name);
    return s;
}

int set_syntax(int, int) {
    char name[BUFFER_NAME_AREA];
    const int s = prompt_reply("Syntax: ", name, sizeof name, ' ', COMPLETE_SYNTAXES);
    if (s == ABORT) return ABORT;
    // -1 has two sources: an empty reply, which goes on to syntax_use as "no syntax", and an
    // unknown name, which the test of s below singles out as an error.
    const int syntax = s == TRUE ? syntax_find(name) : -1;
    if (s == TRUE && syntax < 0) {
        msg_write("No syntax \"%s\"", name);
        return FALSE;
    }
    windows_set_flag(WIN_ALL);
    if (const char* error = syntax_use(current_buffer(), syntax)) {
        msg_write("%s", error);
        return FALSE;
    }
    return TRUE;
}

void choose_syntax(BUFFER* b) {
    if (b->highlight) return;
    const int syntax = syntax_for(b);
    if (syntax < 0) return;
    if (const char* error = syntax_use(b, syntax)) msg_write("%s", error);
}

int use_existing_buffer(int, int) { return switch_to_buffer(1, 1); }

int kill_buffer(int, int) {
    char name[BUFFER_NAME_AREA];
    int s = prompt_reply("Kill buffer: ", name, sizeof name, ' ', COMPLETE_BUFFERS);
    if (s == ABORT) return ABORT;
    // An empty reply means the current buffer.
    BUFFER* b = s == FALSE ? current_buffer() : buffer_find(name, false, 0);
    if (!b) return TRUE;
    s = buffer_discard(b);
    if (s != TRUE) return s;
    recovery_forget(b);
    keytable_free(b->local_keys);
    // The buffer can outlive this command (see the last test of current_buffer() below), so it
    // must not keep a pointer to the freed table.
    b->local_keys = nullptr;
    dstr_free(&b->file_name);

    if (b->window_count > 0) {
        BUFFER* replacement = buffer_walk(b, 1, BF_HIDDEN);
        // No other buffer that is not hidden: *scratch* steps in, made if need be. If b is itself
        // *scratch*, the replacement is b again.
        if (replacement == b) {
            use_buffer_by_name("*scratch*", true);
            replacement = current_buffer();
        }
        if (current_buffer() == b) current_buffer() = replacement;
        // Each window on b has to move before buffer_delete, or it would be left pointing at a
        // deleted buffer.
        for (WINDOW* w = windows.window_list; w; w = w->next) {
            if (w->buffer == b) window_show_buffer(replacement, w, false);
        }
    }
    // Still current, as when *scratch* was killed with nothing to replace it: the buffer stays,
    // emptied, since the editor needs a current one.
    if (current_buffer() == b) return TRUE;
    buffer_delete(b);
    return TRUE;
}

int list_buffers(int, int) {
    BUFFER* list = buffer_find_or_create(BUFFER_LIST_NAME, BF_DISPOSABLE);
    if (!list) return FALSE;
    buffer_clear(list);
    auto append = [&](const std::string& line) {
        return buffer_append_line(line.c_str(), list) == TRUE;
    };
    if (!append(buffer_list_line('C', "Buffer", "Size", "File")) ||
        !append(buffer_list_line('-', "------", "----", "----")))
        return FALSE;
    for (const BUFFER* b = buffers.buffer_list; b; b = b->next) {
        if (b == list || (b->flags & BF_HIDDEN)) continue;
        // The 1 counts a line end as one byte, so a file written with CR LF is larger than the
        // size listed.
        const std::string size = std::to_string(buffer_text_bytes(b, 1));
        if (!append(buffer_list_line((b->flags & BF_CHANGED) ? '*' : ' ', b->name.text,
                                     size.c_str(), b->file_name.text)))
            return FALSE;
    }
    return popup_buffer(list, false);
}

}  // namespace ko
