// Builtins that declare syntaxes for highlighting. A rule that fails is reported and leaves its
// syntax unusable; the program goes on, so that the syntaxes after it are declared.
#include "base/message_line.h"
#include "lang/builtins.h"
#include "lang/memory.h"
#include "text/buffer.h"
#include "text/syntax.h"

namespace ko {

namespace {

// The call's n-th argument, which must be a string.
const char* text_arg(int n, const char* name) {
    VALUE value;
    if (!argn_optional(n, TAG_STRING, name, &value)) bad_arg(name);
    return mem_string(value.payload);
}

void declared(const char* error) {
    if (error) msg_write("%s", error);
    result_boolean(error == nullptr);
}

}  // namespace

void builtin_syntax_begin() {
    const char* name = text_arg(0, "syntax-begin");
    const char* files = text_arg(1, "syntax-begin");
    declared(syntax_begin(name, files, text_arg(2, "syntax-begin")));
}

void builtin_syntax_end() {
    syntax_end();
    result_void();
}

void builtin_syntax_keywords() {
    const char* words = text_arg(0, "syntax-keywords");
    declared(syntax_keywords(words, text_arg(1, "syntax-keywords")));
}

void builtin_syntax_match() {
    const char* pattern = text_arg(0, "syntax-match");
    declared(syntax_match(pattern, text_arg(1, "syntax-match")));
}

void builtin_syntax_region() {
    const char* start = text_arg(0, "syntax-region");
    const char* end = text_arg(1, "syntax-region");
    const char* skip = text_arg(2, "syntax-region");
    declared(syntax_region(start, end, skip, text_arg(3, "syntax-region")));
}

void builtin_buffer_syntax() {
    const HIGHLIGHT* h = current_buffer()->highlight;
    result_text(h ? syntaxes.syntaxes[h->syntax]->name.c_str() : "");
}

}  // namespace ko
