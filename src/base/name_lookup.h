// Finding a name in a table sorted by name in byte order: the command table, the builtin and
// system-variable name tables. One halving search for all of them.
#pragma once

#include <span>
#include <string_view>

namespace ko {

// The index of the entry whose name is name, or -1. Entry has a member `name` that converts to
// std::string_view; the table is sorted by it in byte order.
template <typename Entry>
int name_lookup(std::span<const Entry> table, std::string_view name) {
    int low = 0;
    int high = static_cast<int>(table.size()) - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int order = name.compare(std::string_view(table[mid].name));
        if (order > 0) {
            low = mid + 1;
        } else if (order < 0) {
            high = mid - 1;
        } else {
            return mid;
        }
    }
    return -1;
}

}  // namespace ko
