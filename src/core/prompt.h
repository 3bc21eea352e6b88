// Prompts on the message line: the reply editor, with completion of names, and yes-or-no
// questions. A reply comes from the running program's arguments, else from a playing macro,
// else from the keyboard.
#pragma once

#include "core/completion.h"

namespace ko {

// The reply editor: TRUE for a non-empty reply, FALSE for an empty one, ABORT for C-G. The area
// holds size - 1 characters and a terminator. completion_key (0 for none) completes from the
// COMPLETE_ lists in kinds, and so does Tab; '?' lists them. The reply typed starts as initial,
// which the user edits; a reply from a program's arguments or a macro is the whole reply.
int prompt_reply(const char* prompt, char* area, int size, int completion_key, int kinds,
                 const char* initial = "");
int prompt_yesno(const char* question);

}  // namespace ko
