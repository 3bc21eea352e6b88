/*
 * Decodes a code file's little-endian header and offsets table, and checks that the entry, each
 * program offset and each name lie inside the image before a caller relies on them.
 */
#include "lang/code_file.h"

#include <cstring>

namespace ko {

namespace {

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

CodeHeader code_header_read(const uint8_t* bytes) {
    return {read_u16(bytes), read_u16(bytes + 2), read_u16(bytes + 4), read_u16(bytes + 6),
            read_u16(bytes + 8)};
}

uint16_t code_program_offset(std::span<const uint8_t> offsets, int k) {
    return read_u16(offsets.data() + 2 * k);
}

bool code_file_valid(const CodeHeader& header, std::span<const uint8_t> image,
                     std::span<const uint8_t> offsets) {
    const size_t code_size = header.code_size;
    if (image.size() != code_size || offsets.size() != 2u * header.pgm_total) return false;
    if (header.entry >= code_size) return false;
    size_t name = header.names_offset;
    for (int k = 0; k < header.pgm_total; ++k) {
        if (code_program_offset(offsets, k) >= code_size || name >= code_size) return false;
        // Names lie back to back, so the next starts just past this NUL: "ab" at 10 ends at 12 and
        // the next begins at 13. A name that runs to the image's end without a NUL fails.
        const void* end = std::memchr(image.data() + name, '\0', code_size - name);
        if (!end) return false;
        name = static_cast<size_t>(static_cast<const uint8_t*>(end) - image.data()) + 1;
    }
    return true;
}

}  // namespace ko
