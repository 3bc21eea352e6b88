// The TARN disassembler: any byte string, read as a code file, back to the assembler's text form.
// Code is found by following the start-up code, every program and the jumps and code references
// they hold; program names and the strings instructions point at become text; everything else
// stays bytes. Files whose header is cut short are written as raw bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ko {

// Text that assemble() turns back into exactly these bytes.
std::string disassemble(std::span<const uint8_t> file);
// The same statements with each one's image offset and bytes in front, for reading.
std::string disassemble_listing(std::span<const uint8_t> file);

}  // namespace ko
