// The "*TARN errors*" buffer: what went wrong with a program where the message line would lose
// it, shown in a window.
#include <string>

#include "core/editor.h"
#include "lang/program.h"
#include "text/buffer.h"

namespace ko {

void show_tarn_errors(const std::string& text) {
    BUFFER* errors = buffer_find_or_create("*TARN errors*", BF_DISPOSABLE);
    if (!errors) return;
    buffer_clear(errors);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        buffer_append_bytes(reinterpret_cast<const uint8_t*>(text.data() + start),
                            static_cast<int>(end - start), errors);
        start = end + 1;
    }
    popup_buffer(errors, false);
}

}  // namespace ko
