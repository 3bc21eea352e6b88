// The position map of a code file: where in its TARN source each stretch of code came from, so
// that an abort can name the file, line and column. It travels beside the code file as NAME.tnm
// (the code-file format itself is unchanged) and names the code file it belongs to by a hash of
// its bytes: a map that does not match is never used. Pure: no I/O, no state.
//
// The file, all numbers little-endian:
//   "TNM" and the version byte 1
//   u32  FNV-1a hash of the whole code file
//   u16  the source's base-name length L, then its L bytes
//   u16  the entry count N, then N entries of u16 image offset, u16 line, u16 column, in
//        rising order of offset; an entry holds from its offset up to the next one's, and line 0
//        marks code of no source position (the compiler's helper routines).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ko {

struct SourcePosition {
    uint16_t offset = 0;
    uint16_t line = 0;
    uint16_t column = 0;
};

struct PositionMap {
    std::string source;  // the source file's base name
    uint32_t code_hash = 0;
    std::vector<SourcePosition> positions;
};

// The hash (32-bit FNV-1a) that binds a position map to the code file's bytes.
uint32_t code_file_hash(std::span<const uint8_t> code_file);
// The map as the bytes of a .tnm file, which position_map_read reads back.
std::vector<uint8_t> position_map_bytes(const PositionMap& map);
// False when the bytes are not a position map of this version.
bool position_map_read(std::span<const uint8_t> bytes, PositionMap* map);
// The position of the code at offset, or null when the map gives none there.
const SourcePosition* position_at(const PositionMap& map, uint32_t offset);

}  // namespace ko
