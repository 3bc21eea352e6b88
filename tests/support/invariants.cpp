#include "support/invariants.h"

#include <cstdio>
#include <map>
#include <set>

#include "base/console.h"
#include "base/utf8.h"
#include "display/redisplay.h"
#include "support/fake_host.h"
#include "text/buffer.h"
#include "text/char_class.h"
#include "text/line.h"
#include "text/window.h"

namespace ko {

namespace {

std::string check_position(const std::set<const LINE*>& lines, const MARK& m, const char* what,
                           const BUFFER* b) {
    if (!m.line) return "";
    const std::string where = std::string(what) + " in " + b->name.text;
    if (!lines.count(m.line)) return where + " is on a line of no buffer ring";
    if (m.offset < 0 || m.offset > m.line->used) return where + " is past its line";
    return "";
}

}  // namespace

std::string editor_invariant_violation() {
    std::set<const LINE*> all_lines;
    for (const BUFFER* b = buffers.buffer_list; b; b = b->next) {
        if (b->next && std::string(b->name.text) > b->next->name.text)
            return "buffer list unsorted";
        std::set<const LINE*> lines = {b->header};
        std::map<const LINE*, long> numbers = {{b->header, static_cast<long>(0)}};
        const LINE* line = b->header;
        do {
            if (line->next->prev != line) return std::string("ring broken in ") + b->name.text;
            if (line->used < 0 || line->used > line_capacity(line))
                return "line longer than its room";
            line = line->next;
            if (line != b->header && !lines.insert(line).second) return "ring loops";
            numbers[line] = static_cast<long>(numbers.size()) - 1;
        } while (line != b->header);
        const long count = static_cast<long>(lines.size()) - 1;
        numbers[b->header] = count;
        if (b->line_count != count) return std::string("line count wrong for ") + b->name.text;
        for (const MARK& m : b->marks)
            if (std::string e = check_position(lines, m, "a mark", b); !e.empty()) return e;
        int shown = 0;
        for (const WINDOW* w = windows.window_list; w; w = w->next) {
            if (w->buffer != b) continue;
            ++shown;
            if (std::string e = check_position(lines, w->dot, "a dot", b); !e.empty()) return e;
            if (!lines.count(w->top_line)) return "a top line outside its buffer";
            const NumberedLine& known = w->dot_numbered;
            if (known.buffer == b && known.ring_stamp == b->ring_stamp &&
                (!numbers.count(known.line) || numbers[known.line] != known.number))
                return std::string("a window's numbered line is wrong in ") + b->name.text;
            if (display.mode_line_position) {
                const long number = numbers[w->dot.line];
                char shown[POSITION_TEXT_AREA];
                std::snprintf(shown, sizeof shown, " L%ld C%d %ld%% ", number + 1,
                              line_column(w->dot.line, w->dot.offset) + 1,
                              count == 0 ? 100 : number * 100 / count);
                if (std::string(shown) != w->position_shown)
                    return std::string("the mode line shows") + w->position_shown + "for" + shown;
            }
        }
        if (shown != b->window_count) return std::string("window count wrong for ") + b->name.text;
        if (shown == 0 && !lines.count(b->saved_dot.line)) return "saved dot outside its buffer";
        all_lines.insert(lines.begin(), lines.end());
    }
    int row = 0;
    bool current_listed = false;
    for (const WINDOW* w = windows.window_list; w; w = w->next) {
        if (w->top_row != row) return "windows do not tile the screen";
        if (w->rows < 1) return "a window without rows";
        row += w->rows + 1;
        if (w == current_window()) current_listed = true;
    }
    if (row != console.msg_row) return "windows do not reach the message line";
    if (!current_listed) return "the current window is not on the screen";
    const WINDOW* w = current_window();
    if (display.cursor_row < w->top_row || display.cursor_row >= w->top_row + w->rows)
        return "dot is not inside its window after redisplay";
    return "";
}

std::string screen_invariant_violation(const FakeHost& fake) {
    const VideoMode mode = const_cast<FakeHost&>(fake).video_mode();
    for (int row = 0; row < mode.rows; ++row) {
        for (int col = 0; col < mode.cols; ++col) {
            const Cell& cell = fake.cell_at(row, col);
            const char* wrong = nullptr;
            if (cell.kind == CellKind::WideRight &&
                (col == 0 || fake.cell_at(row, col - 1).kind != CellKind::Char))
                wrong = "a right half with no wide character before it";
            const auto* bytes = reinterpret_cast<const uint8_t*>(cell.text);
            for (int i = 0; cell.kind == CellKind::Char && i < cell.size && !wrong;) {
                const Utf8Char c = utf8_decode(bytes + i, cell.size - i);
                if (!c.valid || c.code < 0x20 || c.code == 0x7F ||
                    (c.length > 1 && code_point_show(c.code) != CodeShow::Drawn))
                    wrong = "a character the terminal would act on";
                i += c.length;
            }
            if (wrong) {
                return std::string(wrong) + " at " + std::to_string(row) + "," +
                       std::to_string(col) + ": " + std::string(cell.text, cell.size);
            }
        }
    }
    return "";
}

}  // namespace ko
