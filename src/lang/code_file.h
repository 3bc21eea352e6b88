// Checking a code file before anything of it is used: the header, the image and the program
// offsets, as read from the file. Pure: no I/O, no state.
#pragma once

#include <cstdint>
#include <span>

namespace ko {

struct CodeHeader {
    uint16_t entry = 0;
    uint16_t code_size = 0;
    uint16_t names_offset = 0;
    uint16_t pgm_total = 0;
    uint16_t globals_size = 0;
};

// The header of a file from its first CODE_HEADER_SIZE bytes.
CodeHeader code_header_read(const uint8_t* bytes);
// Program k's offset in the image, from the offsets table that follows the image.
uint16_t code_program_offset(std::span<const uint8_t> offsets, int k);
// True when the image (code_size bytes) and offsets table (2 x pgm_total bytes) are complete and
// every offset, the entry and each of the pgm_total names lie inside the image.
bool code_file_valid(const CodeHeader& header, std::span<const uint8_t> image,
                     std::span<const uint8_t> offsets);

}  // namespace ko
