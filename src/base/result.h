// Result codes of commands, prompts and key execution.
#pragma once

namespace ko {

constexpr int FALSE = 0;
constexpr int TRUE = 1;
constexpr int ABORT = 2;  // cancelled with C-G, or abandoned

}  // namespace ko
