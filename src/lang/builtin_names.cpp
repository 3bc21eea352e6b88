#include "lang/builtin_names.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace ko {

// Upper case sorts before lower case: "EoB" and "RE-string" come first.
constexpr BuiltinName builtin_names[BUILTIN_COUNT] = {
    {"EoB", 505},
    {"RE-string", 506},
    {"append-to-register", 569},
    {"arg-flag", 521},
    {"arg-prefix", 516},
    {"argc", 544},
    {"argv", 545},
    {"attached-buffer", 560},
    {"buffer-flags", 566},
    {"buffer-modified", 507},
    {"buffer-name", 508},
    {"buffer-stats", 554},
    {"buffer-var", 553},
    {"buffers", 509},
    {"clear-buffer", 561},
    {"clear-register", 570},
    {"compare-dot-and-mark", 540},
    {"complete", 551},
    {"copy-rectangle", 515},
    {"current-buffer", 513},
    {"current-column", 511},
    {"current-directory", 565},
    {"current-window", 558},
    {"delete-window", 556},
    {"erase-rectangle", 523},
    {"exe-key", 503},
    {"file-name", 510},
    {"forward-line", 519},
    {"get-key", 502},
    {"get-matched", 549},
    {"getchar", 522},
    {"getenv", 568},
    {"insert-register", 571},
    {"insert-text", 524},
    {"isspace", 525},
    {"key-bound-to", 562},
    {"key-pressed", 514},
    {"key-waiting", 504},
    {"looking-at", 548},
    {"modify-syntax-entry", 546},
    {"move-cursor", 557},
    {"prefix-key", 567},
    {"puts", 531},
    {"region-stats", 517},
    {"register-stats", 518},
    {"sysvar", 501},
    {"to-col", 533},
    {"update", 534},
    {"window-height", 520},
    {"window-ledge", 564},
    {"window-row", 555},
    {"windows", 559},
    {"yesno", 512},
};

namespace {

constexpr bool names_sorted() {
    return std::is_sorted(std::begin(builtin_names), std::end(builtin_names),
                          [](const BuiltinName& a, const BuiltinName& b) {
                              return std::string_view(a.name) < std::string_view(b.name);
                          });
}

constexpr bool ids_distinct_and_in_range() {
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
