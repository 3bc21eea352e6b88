#include <stdio.h>
/* A comment
   spanning lines */
static int answer(void) {
    // a line comment
    return printf("it's \"%d\"\n", 42);
}
