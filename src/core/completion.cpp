#include "core/completion.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/console.h"
#include "base/utf8.h"
#include "core/command_table.h"
#include "core/program_calls.h"
#include "display/redisplay.h"
#include "text/buffer.h"
#include "text/syntax.h"

namespace ko {

namespace {

constexpr char LIST_END[] = "------------------------";

// The order in which lists are tried when completing, and listed.
constexpr int completion_order[] = {COMPLETE_COMMANDS, COMPLETE_PROGRAMS, COMPLETE_BUILTINS,
                                    COMPLETE_BUFFERS,  COMPLETE_SYSVARS,  COMPLETE_SYNTAXES};
constexpr int listing_order[] = {COMPLETE_PROGRAMS, COMPLETE_COMMANDS, COMPLETE_BUILTINS,
                                 COMPLETE_BUFFERS,  COMPLETE_SYSVARS,  COMPLETE_SYNTAXES};

// One of the six name lists, walked in its own order.
class NameList {
public:
    explicit NameList(int kind) : kind_(kind), buffer_(buffers.buffer_list) {}

    // The next name; null after the last. Hidden buffers are left out.
    const char* next() {
        switch (kind_) {
            case COMPLETE_COMMANDS:
                return index_ < COMMAND_COUNT ? command_table[commands_by_name[index_++].index].name
                                              : nullptr;
            case COMPLETE_PROGRAMS: return next_name(pgm_name);
            case COMPLETE_BUILTINS: return next_name(builtin_name);
            case COMPLETE_BUFFERS:
                while (buffer_ && (buffer_->flags & BF_HIDDEN)) buffer_ = buffer_->next;
                if (!buffer_) return nullptr;
                return std::exchange(buffer_, buffer_->next)->name.text;
            case COMPLETE_SYSVARS: return next_name(sysvar_name);
            case COMPLETE_SYNTAXES:
                return index_ < static_cast<int>(syntaxes.syntaxes.size())
                           ? syntaxes.syntaxes[index_++]->name.c_str()
                           : nullptr;
        }
        return nullptr;
    }

    // The tables may stop at the first name past a prefix; the buffer list is walked whole.
    bool sorted() const { return kind_ != COMPLETE_BUFFERS && kind_ != COMPLETE_SYNTAXES; }

private:
    // The index_-th name of a table whose names end in null; index_ then moves past it.
    const char* next_name(const char* (*name_at)(int)) {
        const char* name = name_at(index_);
        if (name) ++index_;
        return name;
    }

    int kind_;
    int index_ = 0;
    BUFFER* buffer_;
};

// How many of the first `limit` bytes a and b share.
int common_length(const char* a, const char* b, int limit) {
    int n = 0;
    while (n < limit && a[n] && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

Completion complete_in_list(int kind, const char* typed) {
    for (int prefix = static_cast<int>(std::strlen(typed)); prefix > 0; --prefix) {
        NameList list(kind);
        const char* first = nullptr;
        int common = 0;
        int count = 0;
        while (const char* name = list.next()) {
            if (!*name) continue;
            const int order = std::strncmp(name, typed, prefix);
            if (order > 0 && list.sorted()) break;
            if (order != 0) continue;
            if (!first) {
                first = name;
                common = static_cast<int>(std::strlen(name));
            } else {
                common = common_length(first, name, common);
            }
            ++count;
        }
        if (count == 0) continue;
        Completion c;
        c.matched = prefix;
        c.name = first;
        c.length = common;
        c.exact = count == 1 && std::strcmp(typed, first) == 0;
        return c;
    }
    return Completion{};
}

void complete_name(char* area, int size, int kinds) {
    if (size <= 0) return;
    Completion best;
    for (int kind : completion_order) {
        if (!(kinds & kind)) continue;
        const Completion c = complete_in_list(kind, area);
        if (c.exact) return;
        if (c.matched == 0) continue;
        if (c.matched > best.matched) {
            best = c;
        } else if (c.matched == best.matched) {
            best.length = common_length(best.name, c.name, std::min(best.length, c.length));
        }
    }
    // best.name is a list's own name, never the area. What the names share, or what fits, may
    // end inside a character: the completion stops before it.
    const auto* name = reinterpret_cast<const uint8_t*>(best.name);
    const int kept = best.name
                         ? char_boundary_before(name, static_cast<int>(std::strlen(best.name)),
                                                std::min(best.length, size - 1))
                         : 0;
    if (kept > 0) std::memcpy(area, best.name, kept);
    area[kept] = '\0';
}

namespace {

// Texts in two columns over the rows above the last mode line; what finds no place is left out.
class ColumnWriter {
public:
    void put(const char* text) {
        const int k = position_++;
        if (k < rows_) {
            screen_puts_at(k, 0, text);
        } else if (k - rows_ < rows_) {
            screen_puts_at(k - rows_, second_column_, text);
        }
    }

private:
    int rows_ = console.msg_row - 1;
    int second_column_ = console.screen_cols / 2;
    int position_ = 0;
};

}  // namespace

void list_completions(const char* area, int kinds) {
    ColumnWriter columns;
    const size_t prefix = std::strlen(area);
    for (int kind : listing_order) {
        if (!(kinds & kind)) continue;
        NameList list(kind);
        while (const char* name = list.next())
            if (std::strncmp(name, area, prefix) == 0) columns.put(name);
    }
    columns.put(LIST_END);
}

void list_names(const std::vector<std::string>& names) {
    ColumnWriter columns;
    for (const std::string& name : names) columns.put(name.c_str());
    columns.put(LIST_END);
}

}  // namespace ko
