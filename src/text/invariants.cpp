#include "text/invariants.h"

#include <cstdint>
#include <cstring>

#include "text/buffer.h"
#include "text/line.h"
#include "text/window.h"

namespace ko {

namespace {

// The lines that b's marks, windows and saved dot point at, found on its ring by one walk: how
// many are on it, and whether a window's known line number disagrees with the walk.
struct Positions {
    const BUFFER* b;
    int expected = 0;
    int found = 0;
    bool number_wrong = false;
    uintptr_t lowest = UINTPTR_MAX;  // the range of their addresses, to pass most lines at once
    uintptr_t highest = 0;

    explicit Positions(const BUFFER* buffer) : b(buffer) {
        for (const MARK& m : b->marks) expect(m.line);
        if (b->window_count == 0) expect(b->saved_dot.line);
        for (const WINDOW* w = windows.window_list; w; w = w->next) {
            if (w->buffer != b) continue;
            expect(w->dot.line);
            expect(w->top_line);
            if (known_number(w)) expect(w->dot_numbered.line);
        }
    }

    bool known_number(const WINDOW* w) const {
        return w->dot_numbered.buffer == b && w->dot_numbered.ring_stamp == b->ring_stamp;
    }

    void expect(const LINE* line) {
        if (!line) return;
        ++expected;
        const auto address = reinterpret_cast<uintptr_t>(line);
        if (address < lowest) lowest = address;
        if (address > highest) highest = address;
    }

    // line is the number-th of the ring (the header: the line count).
    void visit(const LINE* line, long number) {
        const auto address = reinterpret_cast<uintptr_t>(line);
        if (address < lowest || address > highest) return;
        for (const MARK& m : b->marks) found += m.line == line;
        if (b->window_count == 0) found += b->saved_dot.line == line;
        for (const WINDOW* w = windows.window_list; w; w = w->next) {
            if (w->buffer != b) continue;
            found += (w->dot.line == line) + (w->top_line == line);
            if (known_number(w) && w->dot_numbered.line == line) {
                ++found;
                if (w->dot_numbered.number != number) number_wrong = true;
            }
        }
    }
};

std::string in(const char* what, const BUFFER* b) {
    return std::string(what) + " in " + b->name.text;
}

bool past_its_line(const MARK& m) { return m.line && (m.offset < 0 || m.offset > m.line->used); }

// The ring of b, walked from its header no further than its line count allows.
std::string ring_violation(const BUFFER* b, Positions& positions) {
    const LINE* line = b->header;
    long number = 0;
    do {
        if (line->next->prev != line) return in("the ring is broken", b);
        if (line->used < 0 || line->used > line_capacity(line))
            return in("a line is longer than its room", b);
        if (line != b->header) positions.visit(line, number++);
        line = line->next;
    } while (line != b->header && number <= b->line_count);
    // A ring that loops away from its header is broken where the loop closes, or longer than its
    // count says.
    if (line != b->header || number != b->line_count) return in("the line count is wrong", b);
    positions.visit(b->header, number);
    return "";
}

std::string buffer_violation(const BUFFER* b) {
    if (b->next && std::strcmp(b->name.text, b->next->name.text) > 0)
        return "the buffer list is unsorted";
    Positions positions(b);
    if (std::string e = ring_violation(b, positions); !e.empty()) return e;
    if (positions.found < positions.expected)
        return in("a mark, dot, top line or saved dot is on a line of another ring", b);
    if (positions.number_wrong) return in("a window's numbered line is wrong", b);
    for (const MARK& m : b->marks)
        if (past_its_line(m)) return in("a mark is past its line", b);
    int shown = 0;
    for (const WINDOW* w = windows.window_list; w; w = w->next) {
        if (w->buffer != b) continue;
        ++shown;
        if (past_its_line(w->dot)) return in("a dot is past its line", b);
        if (!w->top_line) return in("a window has no top line", b);
    }
    if (shown != b->window_count) return in("the window count is wrong", b);
    if (shown == 0 && !b->saved_dot.line) return in("no saved dot", b);
    if (shown == 0 && past_its_line(b->saved_dot)) return in("the saved dot is past its line", b);
    return "";
}

}  // namespace

std::string text_invariant_violation() {
    for (const BUFFER* b = buffers.buffer_list; b; b = b->next)
        if (std::string e = buffer_violation(b); !e.empty()) return e;
    return "";
}

}  // namespace ko
