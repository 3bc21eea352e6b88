#include "lang/builtin_names.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "lang/builtin_list.h"

namespace ko {

constexpr BuiltinName builtin_names[BUILTIN_COUNT] = {
#define BUILTIN_NAME(id, name, function, parameters, result) {name, id},
    BUILTIN_LIST(BUILTIN_NAME)
#undef BUILTIN_NAME
};

namespace {

constexpr bool names_sorted() {
    return std::is_sorted(std::begin(builtin_names), std::end(builtin_names),
                          [](const BuiltinName& a, const BuiltinName& b) {
                              return std::string_view(a.name) < std::string_view(b.name);
                          });
}

constexpr bool ids_distinct_and_in_range() {
    // Compares each id with the rows before it, so every pair is tested once.
    for (int i = 0; i < BUILTIN_COUNT; ++i) {
        if (builtin_names[i].id < BUILTIN_FIRST_ID || builtin_names[i].id > BUILTIN_LAST_ID)
            return false;
        for (int j = 0; j < i; ++j)
            if (builtin_names[i].id == builtin_names[j].id) return false;
    }
    return true;
}

static_assert(names_sorted(), "calls by name halve the table: keep it sorted in byte order");
static_assert(ids_distinct_and_in_range());

}  // namespace

}  // namespace ko
