// The builtin functions TARN programs call by id or by name.
#pragma once

namespace ko {

// Runs builtin `id` for the running call; its result is left in the machine's accumulator.
void builtin_call(int id);

}  // namespace ko
