// Where dot is, as the user asks with C-X =.
#pragma once

namespace ko {

// Shows the line of dot and the buffer's line count, the display column of dot (both from 1)
// and the character at dot with its code, or that dot is at the end of its line or buffer.
int describe_position(int f, int n);

}  // namespace ko
