// The TARN instruction set, one line per opcode in byte order, and the code-file layout. Every
// table over the instructions (the opcode enum, the decoder's lengths, the assembler's mnemonics,
// the disassembler) is generated from OPCODE_LIST so that none can drift from another.
//
// Code file (all numbers 16-bit unsigned little-endian):
//
//   0        2           4              6           8              10
//   +--------+-----------+--------------+-----------+--------------+----------------+---------+
//   | entry  | code_size | names_offset | pgm_total | globals_size | code image ... | offsets |
//   +--------+-----------+--------------+-----------+--------------+----------------+---------+
//                                                                  10 + code_size:  2 x pgm_total
//
//   In memory the image is followed by globals_size bytes of globals; the end of the image is the
//   globals base: globals at positive offsets, string constants at distances back from it.
//
// Instruction formats (opcode byte, then little-endian operands):
//
//   NONE      op
//   U8        op u8
//   U16       op u16              (distance to a string, builtin id, intrinsic, byte count)
//   I16       op i16
//   I32       op i32
//   REL16     op rel16            target = address of op + rel16 (mod 65536)
//   KIND      op kind
//   KIND_OFF  op kind u16
//   CALLABLE  op kind [rel16 | i16] CODE_REF: rel16 from the kind byte; INTRINSIC_REF and
//                                   BUILTIN_REF: i16; any other kind: nothing follows
#pragma once

#include <cstdint>

namespace ko {

enum class OperandFormat : uint8_t { NONE, U8, U16, I16, I32, REL16, KIND, KIND_OFF, CALLABLE };

// What an instruction does to the argument stack: values it pops and pushes. The machine checks
// fixed effects before the instruction runs; VARIES instructions check their own (CALL drops
// what its call pushed, PUSH_VALUE may open a call instead, PUSH_ARGS_FROM pushes any number).
enum class StackEffect : uint8_t { NONE, PUSHES_1, POPS_1, POPS_2, POPS_1_PUSHES_2, VARIES };

// OPCODE(name, byte, format, effect); bytes not listed are invalid.
#define OPCODE_LIST(OPCODE)                      \
    OPCODE(HALT, 0x00, NONE, NONE)               \
    OPCODE(JUMP, 0x01, REL16, NONE)              \
    OPCODE(JUMP_FALSE, 0x02, REL16, NONE)        \
    OPCODE(EQUAL, 0x03, NONE, POPS_1)            \
    OPCODE(DUP, 0x04, NONE, POPS_1_PUSHES_2)     \
    OPCODE(JUMP_TRUE, 0x05, REL16, NONE)         \
    OPCODE(TO_NUMBER, 0x06, NONE, NONE)          \
    OPCODE(PUSH_ARGS_FROM, 0x07, NONE, VARIES)   \
    OPCODE(TYPE_CHECK, 0x08, U8, NONE)           \
    OPCODE(CALL, 0x09, NONE, VARIES)             \
    OPCODE(OPEN_NAME_CALL, 0x0A, U16, NONE)      \
    OPCODE(OPEN_INTRINSIC_CALL, 0x0B, U16, NONE) \
    OPCODE(RETURN, 0x0C, NONE, NONE)             \
    OPCODE(STRING_CONST, 0x0E, U16, NONE)        \
    OPCODE(BOOL_CONST, 0x0F, U8, NONE)           \
    OPCODE(VOID_CONST, 0x10, NONE, NONE)         \
    OPCODE(PUSH_VALUE, 0x11, NONE, VARIES)       \
    OPCODE(POP, 0x12, NONE, POPS_1)              \
    OPCODE(ARG_COUNT, 0x13, NONE, NONE)          \
    OPCODE(ARG, 0x14, NONE, NONE)                \
    OPCODE(NOT, 0x15, NONE, NONE)                \
    OPCODE(ADD, 0x16, NONE, POPS_1)              \
    OPCODE(LOAD_LOCAL, 0x17, KIND_OFF, NONE)     \
    OPCODE(STORE_LOCAL, 0x18, KIND_OFF, NONE)    \
    OPCODE(ALLOC_LOCALS, 0x19, U16, NONE)        \
    OPCODE(OPEN_CODE_CALL, 0x1A, REL16, NONE)    \
    OPCODE(ASK, 0x1C, NONE, NONE)                \
    OPCODE(ASK_USER, 0x1D, NONE, NONE)           \
    OPCODE(OPEN_BUILTIN_CALL, 0x1E, U16, NONE)   \
    OPCODE(LOAD_GLOBAL, 0x1F, KIND_OFF, NONE)    \
    OPCODE(STORE_GLOBAL, 0x20, KIND_OFF, NONE)   \
    OPCODE(SUB, 0x22, NONE, POPS_1)              \
    OPCODE(MUL, 0x23, NONE, POPS_1)              \
    OPCODE(DIV, 0x24, NONE, POPS_1)              \
    OPCODE(LESS, 0x25, NONE, POPS_1)             \
    OPCODE(LESS_EQUAL, 0x26, NONE, POPS_1)       \
    OPCODE(PUSH, 0x27, NONE, PUSHES_1)           \
    OPCODE(LOAD_INDIRECT, 0x28, KIND, POPS_1)    \
    OPCODE(STORE_INDIRECT, 0x29, KIND, POPS_2)   \
    OPCODE(GLOBAL_ADDRESS, 0x2A, U16, NONE)      \
    OPCODE(LOCAL_ADDRESS, 0x2B, U16, NONE)       \
    OPCODE(NUMBER8, 0x2C, U8, NONE)              \
    OPCODE(NUMBER16, 0x2D, I16, NONE)            \
    OPCODE(NUMBER32, 0x2E, I32, NONE)            \
    OPCODE(STRING_LENGTH, 0x2F, NONE, NONE)      \
    OPCODE(CALLABLE_CONST, 0x30, CALLABLE, NONE)

enum class Op : uint8_t {
#define OPCODE_ENUM(name, byte, format, effect) name = byte,
    OPCODE_LIST(OPCODE_ENUM)
#undef OPCODE_ENUM
};

// Value tags. The plain types are single bits so that TYPE_CHECK can accept several with a mask.
constexpr uint8_t TAG_VOID = 0x01;
constexpr uint8_t TAG_STRING = 0x02;
constexpr uint8_t TAG_NUMBER = 0x04;
constexpr uint8_t TAG_BOOLEAN = 0x10;
constexpr uint8_t TAG_BLOB = 0x20;
constexpr uint8_t TAG_CODE_REF = 0xC0;
constexpr uint8_t TAG_NAME_REF = 0xC1;
constexpr uint8_t TAG_INTRINSIC_REF = 0xC2;
constexpr uint8_t TAG_BUILTIN_REF = 0xC3;
// Both bits set: a callable kind.
constexpr uint8_t TAG_CALLABLE_BITS = 0xC0;

// Storage kinds of the load and store instructions.
constexpr uint8_t KIND_BYTE = 0x81;
constexpr uint8_t KIND_WORD = 0x82;
constexpr uint8_t KIND_LONG = 0x83;
constexpr uint8_t KIND_BOOLEAN = 0x10;
constexpr uint8_t KIND_STRING = 0x02;
constexpr uint8_t KIND_BLOB = 0x20;

// Intrinsic numbers of OPEN_INTRINSIC_CALL.
constexpr uint16_t INTRINSIC_SUBSTRING = 0;
constexpr uint16_t INTRINSIC_CONCAT = 1;
constexpr uint16_t INTRINSIC_MSG = 2;

// The code-file header: five 16-bit fields.
constexpr int CODE_HEADER_SIZE = 10;

}  // namespace ko
