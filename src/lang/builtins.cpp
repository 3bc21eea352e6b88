#include "lang/builtins.h"

#include "lang/vm.h"

namespace ko {

// No builtin is built yet: every id is one that names none.
void builtin_call(int) { pgm_abort("invalid TARN token"); }

}  // namespace ko
