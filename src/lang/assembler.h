// The TARN assembler: a text form of code files, one statement a line, turned into the bytes of
// a .tnb file. docs/tarn.md has the full description with examples; in short:
//
//   ; comment                     to the end of the line (outside strings)
//   name:                         a label: the image offset of what follows; several may lead
//                                 a line
//   MNEMONIC operands             operands apart by spaces or commas; mnemonics and the
//                                 symbolic names below in any case, labels case-sensitive
//
// Operands, by the instruction's operand format:
//   u8, u16, i16, i32             a number: decimal or 0x hex, optionally signed; the signed
//                                 formats also take the unsigned spelling (NUMBER16 0xFFFF = -1)
//   rel16 (jumps, OPEN_CODE_CALL) a label, an image offset (JUMP 12), or a displacement with an
//                                 explicit sign (JUMP -3, JUMP +3)
//   kind                          BYTE WORD LONG BOOLEAN STRING BLOB, or a number
//   kind, offset                  LOAD_LOCAL LONG, 4
//   TYPE_CHECK mask               tags joined by |: VOID STRING NUMBER BOOLEAN BLOB CODE_REF
//                                 NAME_REF INTRINSIC_REF BUILTIN_REF, numbers allowed
//   BOOL_CONST                    TRUE (1), FALSE (0) or a number
//   STRING_CONST, OPEN_NAME_CALL  "text" (kept in the string pool at the end of the image), a
//                                 label (of a .string), or a raw distance back from the image end
//   OPEN_BUILTIN_CALL             "builtin-name", "command-name" or a number
//   OPEN_INTRINSIC_CALL           SUBSTRING CONCAT MSG or a number
//   CALLABLE_CONST kind ...       CODE_REF with a rel16 operand (relative to the kind byte),
//                                 INTRINSIC_REF / BUILTIN_REF with a name or number as above,
//                                 any other kind (NAME_REF, numbers) alone
//
// Directives:
//   .entry target                 the start-up code (label or offset; default 0)
//   .globals N                    globals_size
//   .program "name" target        one program: its name joins the names block, its offset the
//                                 offsets table, both in the order of the .program lines
//   .offset target                an offsets-table entry with no name
//   .names                        place the names block here (default: after the last statement)
//   .strings                      place the string pool here (default: at the end of the image)
//   .byte v, ...                  bytes: numbers -128..255, or strings (their bytes, no NUL)
//   .word v, ...                  16-bit little-endian: numbers -32768..65535 or labels
//   .string "text"                the text and a NUL
//   .code_size N, .names_offset target, .pgm_total N
//                                 write this header field in place of the computed one
//   .pos line column              the source position of the code that follows, for the
//                                 position map (no bytes of the file)
//   .tail                         the data that follows goes after the offsets table
//   .raw                          first statement only: the file is exactly the data that follows
//
// Strings take \\ \" \n \t \r \0 and \xHH escapes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lang/position_map.h"

namespace ko {

struct AsmError {
    int line;
    std::string message;
};

struct AsmOutput {
    std::vector<uint8_t> file;
    std::vector<AsmError> errors;
    std::vector<SourcePosition> positions;  // from the .pos lines, in rising offset
    bool ok() const { return errors.empty(); }
};

// The code file the source describes; on any error the file is empty and every error found is
// listed with its line (from 1).
AsmOutput assemble(std::string_view source);

}  // namespace ko
