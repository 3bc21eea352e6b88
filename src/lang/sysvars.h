// Reading and assigning the system variables from TARN programs, with the side effects an
// assignment has on the screen, the mode lines and the searches.
#pragma once

#include <cstdint>

namespace ko {

// Reads variable id for the running call, assigning its argument n first when the call has
// one (which must be a NUMBER); the accumulator holds the value afterwards.
void sysvar_access(int id, int n);
// The variable's 16-bit value, after assigning value when assign is true.
int16_t sysvar_set_get(int id, int32_t value, bool assign);

}  // namespace ko
