/*
 * Expands SYSVAR_LIST into name and id rows at compile time and stops the build when a name is out
 * of byte order.
 */
#include "lang/sysvar_names.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace ko {

constexpr SysvarName sysvar_names[SYSVAR_COUNT] = {
#define SYSVAR_NAME(id, name, variable, effect) {name, id},
    SYSVAR_LIST(SYSVAR_NAME)
#undef SYSVAR_NAME
};

static_assert(std::is_sorted(std::begin(sysvar_names), std::end(sysvar_names),
                             [](const SysvarName& a, const SysvarName& b) {
                                 // Views compare the characters; the bare pointers would compare
                                 // addresses.
                                 return std::string_view(a.name) < std::string_view(b.name);
                             }),
              "the table is searched by halving: keep it sorted in byte order");

}  // namespace ko
