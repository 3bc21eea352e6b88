// The key bindings the editor starts with, in their stored order: describe-bindings lists them
// this way.
#pragma once

#include <iterator>
#include <string_view>

#include "base/key_codes.h"
#include "core/command_table.h"

namespace ko {

// One row of the starting key map: a key code paired with a command's index instead of its name or
// function. Rows are built and checked during compilation, so nothing is parsed or looked up by
// name when the editor starts.
struct DefaultBinding {
    KEYCODE key;
    // Index into command_table, as command_index gives it: "abort" is 1 and "undo" is 77.
    int command;
};

// A default binding of the key text to the named command; a key text or name that is wrong
// fails the build.
consteval DefaultBinding bind(std::string_view keys, std::string_view command) {
    // Both conversions run in the compiler. command_index compares names exactly, case included,
    // and reaches its throw when none matches; a throw is not allowed in a constant evaluation, so
    // the build stops at the misspelt row.
    return {key_code(keys), command_index(command)};
}

// The first 84 keep their order; bindings added since follow them. The count is the table's
// own, so that no entry can be left over as a binding of key 0.
constexpr int FIRST_DEFAULT_BINDINGS = 84;
// A key may stand here once, but a command may have several keys: "C-C" and "C-X C-C" both store
// index 26, exit. Being constexpr, the table can be read by the checks below.
inline constexpr DefaultBinding default_bindings[] = {
    bind("C-G", "abort"),
    bind("C-H", "delete-previous-character"),
    bind("C-I", "tab"),
    bind("C-F", "next-character"),
    bind("C-Y", "yank"),
    bind("C-U", "universal-argument"),
    bind("C-B", "previous-character"),
    bind("M-B", "previous-word"),
    bind("M-<", "beginning-of-buffer"),
    bind("C-A", "beginning-of-line"),
    bind("M-W", "copy-region"),
    bind("C-D", "delete-character"),
    bind("C-?", "delete-character"),
    bind("C-K", "kill-line"),
    bind("M-D", "delete-word"),
    bind("M-C-?", "delete-word"),
    bind("C-X 1", "delete-other-windows"),
    bind("M-C-H", "delete-previous-word"),
    bind("M->", "end-of-buffer"),
    bind("C-X )", "end-macro"),
    bind("C-E", "end-of-line"),
    bind("C-X Z", "enlarge-window"),
    bind("C-X C-X", "exchange-dot-and-mark"),
    bind("M-X", "KO-command"),
    bind("C-X E", "execute-macro"),
    bind("C-X !", "shell-command"),
    bind("C-C", "exit"),
    bind("C-X C-C", "exit"),
    bind("M-F", "next-word"),
    bind("M-G", "goto-line"),
    bind("C-X C-I", "insert-file"),
    bind("C-X K", "kill-buffer"),
    bind("C-W", "kill-region"),
    bind("C-M", "newline"),
    bind("C-J", "newline-and-indent"),
    bind("C-N", "next-line"),
    bind("C-V", "next-page"),
    bind("C-X N", "next-window"),
    bind("C-O", "open-line"),
    bind("C-P", "previous-line"),
    bind("M-V", "previous-page"),
    bind("C-X P", "previous-window"),
    bind("M-Q", "query-replace"),
    bind("C-^", "quote"),
    bind("C-Q", "quote"),
    bind("C-X C-R", "read-file"),
    bind("C-L", "refresh-screen"),
    bind("M-!", "reposition-window"),
    bind("C-X C-S", "save-buffer"),
    bind("C-X C-N", "scroll-down"),
    bind("C-X C-P", "scroll-up"),
    bind("C-\\", "search-forward"),
    bind("C-S", "search-forward"),
    bind("C-R", "search-reverse"),
    bind("C-@", "set-mark"),
    bind("M-SPC", "set-mark"),
    bind("C-X C-Z", "shrink-window"),
    bind("C-_", "spawn-shell"),
    bind("C-X 2", "split-window"),
    bind("C-X (", "start-macro"),
    bind("C-X B", "switch-to-buffer"),
    bind("C-X C-O", "use-existing-buffer"),
    bind("C-X C-F", "visit-file"),
    bind("C-X C-V", "visit-file"),
    bind("C-X C-W", "write-file"),
    bind("C-X C-L", "case-region-lower"),
    bind("C-X C-U", "case-region-upper"),
    bind("M-C", "case-word-capitalize"),
    bind("M-L", "case-word-lower"),
    bind("M-U", "case-word-upper"),
    bind("M-?", "apropos"),
    bind("Home", "beginning-of-buffer"),
    bind("End", "end-of-buffer"),
    bind("Up", "previous-line"),
    bind("Down", "next-line"),
    bind("Right", "next-character"),
    bind("Left", "previous-character"),
    bind("Delete", "delete-character"),
    bind("PgUp", "previous-page"),
    bind("PgDn", "next-page"),
    bind("F-K", "kill-line"),
    bind("F-N", "set-mark"),
    bind("F-O", "scroll-down"),
    bind("F-P", "scroll-up"),
    // Added since.
    bind("C-X=", "describe-position"),
    bind("C-X U", "undo"),
    bind("C-X R", "redo"),
    bind("C-X O", "next-window"),
    bind("C-X ?", "describe-key"),
    bind("C-X |", "insert-shell-command"),
    bind("M-:", "eval-tarn"),
    bind("C-T", "transpose-characters"),
};
// Follows the table by itself: the first 84 rows and the 8 added since give 92.
constexpr int DEFAULT_BINDING_COUNT = static_cast<int>(std::size(default_bindings));
// Entry 83, the 84th, must still be F-P, so a row inserted or removed ahead of it shifts F-P and
// fails the build. Two earlier rows that trade places pass this check, so their order has to be
// kept by hand.
static_assert(default_bindings[FIRST_DEFAULT_BINDINGS - 1].key == key_code("F-P"),
              "the first 84 keep their order");
// The lambda is there because a static_assert takes one constant expression, and the search for
// duplicates needs loops.
static_assert(
    [] {
        // Starting j at i + 1 compares each pair once and never a row with itself; for 92 rows
        // that is 4186 comparisons, all at build time. Key codes are compared, not their texts, so
        // two spellings that yield the same code also count as a duplicate.
        for (int i = 0; i < DEFAULT_BINDING_COUNT; ++i)
            for (int j = i + 1; j < DEFAULT_BINDING_COUNT; ++j)
                if (default_bindings[i].key == default_bindings[j].key) return false;
        return true;
    }(),
    "a new default binding takes a key no binding has");

}  // namespace ko
