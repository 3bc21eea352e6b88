#include "lang/sysvar_names.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace ko {

// Ids 3 and 10 name no variable.
constexpr SysvarName sysvar_names[SYSVAR_COUNT] = {
    {"HELP", 1},           {"beeper", 11},    {"case-fold-search", 5}, {"horizontal-scroll", 13},
    {"modeline-color", 9}, {"overstrike", 2}, {"screen-length", 4},    {"screen-width", 12},
    {"tab-stops", 6},      {"text-color", 8}, {"word-wrap", 7},
};

static_assert(std::is_sorted(std::begin(sysvar_names), std::end(sysvar_names),
                             [](const SysvarName& a, const SysvarName& b) {
                                 return std::string_view(a.name) < std::string_view(b.name);
                             }),
              "the table is searched by halving: keep it sorted in byte order");

}  // namespace ko
