// What the machine, the assembler and the disassembler know about each opcode byte, generated
// from OPCODE_LIST, and the operand readers they share. Operands are little-endian and may sit at
// any address: a little-endian machine copies them whole, any other puts them together byte by
// byte.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "lang/opcodes.h"

namespace ko {

struct OpInfo {
    const char* mnemonic = nullptr;  // null: the byte is no instruction
    OperandFormat format = OperandFormat::NONE;
    uint8_t length = 0;  // for CALLABLE: without the operand that some kinds add
    StackEffect effect = StackEffect::NONE;
};

// The bytes of an instruction whose operand has this format, the opcode's included.
constexpr uint8_t format_length(OperandFormat format) {
    switch (format) {
        case OperandFormat::NONE: return 1;
        case OperandFormat::U8:
        case OperandFormat::KIND:
        case OperandFormat::CALLABLE: return 2;
        case OperandFormat::U16:
        case OperandFormat::I16:
        case OperandFormat::REL16: return 3;
        case OperandFormat::KIND_OFF: return 4;
        case OperandFormat::I32: return 5;
    }
    return 0;
}

inline constexpr std::array<OpInfo, 256> op_info = [] {
    std::array<OpInfo, 256> table{};
#define OPCODE_INFO(name, byte, format, effect)                                        \
    table[byte] = {#name, OperandFormat::format, format_length(OperandFormat::format), \
                   StackEffect::effect};
    OPCODE_LIST(OPCODE_INFO)
#undef OPCODE_INFO
    return table;
}();

// The row of the opcode table for op.
constexpr const OpInfo& info_of(Op op) { return op_info[static_cast<uint8_t>(op)]; }

// Values a fixed effect pops and pushes; VARIES counts as neither.
constexpr int effect_pops(StackEffect effect) {
    switch (effect) {
        case StackEffect::POPS_1:
        case StackEffect::POPS_1_PUSHES_2: return 1;
        case StackEffect::POPS_2: return 2;
        default: return 0;
    }
}
constexpr int effect_pushes(StackEffect effect) {
    switch (effect) {
        case StackEffect::PUSHES_1: return 1;
        case StackEffect::POPS_1_PUSHES_2: return 2;
        default: return 0;
    }
}

// Whether byte is an opcode.
constexpr bool op_valid(uint8_t byte) { return op_info[byte].mnemonic != nullptr; }

// CALLABLE_CONST: the bytes that follow the kind byte.
constexpr int callable_operand_length(uint8_t kind) {
    return kind == TAG_CODE_REF || kind == TAG_INTRINSIC_REF || kind == TAG_BUILTIN_REF ? 2 : 0;
}

// The length of the instruction at `at`, of which `available` bytes exist; 0 for an invalid
// opcode. May exceed `available` when the instruction is cut off.
int instruction_length(const uint8_t* at, size_t available);

// Operands as code files hold them: little-endian, signed in two's complement.
inline uint8_t read_u8(const uint8_t* p) { return p[0]; }
inline uint16_t read_u16(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t value;
        std::memcpy(&value, p, 2);
        return value;
    }
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline int16_t read_i16(const uint8_t* p) { return static_cast<int16_t>(read_u16(p)); }
inline int32_t read_i32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        int32_t value;
        std::memcpy(&value, p, 4);
        return value;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

// The names the assembly text gives to operand bytes.
struct NamedValue {
    const char* name;
    uint8_t value;
};
inline constexpr NamedValue kind_names[] = {
    {"BYTE", KIND_BYTE},       {"WORD", KIND_WORD},     {"LONG", KIND_LONG},
    {"BOOLEAN", KIND_BOOLEAN}, {"STRING", KIND_STRING}, {"BLOB", KIND_BLOB},
};
inline constexpr NamedValue tag_names[] = {
    {"VOID", TAG_VOID},
    {"STRING", TAG_STRING},
    {"NUMBER", TAG_NUMBER},
    {"BOOLEAN", TAG_BOOLEAN},
    {"BLOB", TAG_BLOB},
    {"CODE_REF", TAG_CODE_REF},
    {"NAME_REF", TAG_NAME_REF},
    {"INTRINSIC_REF", TAG_INTRINSIC_REF},
    {"BUILTIN_REF", TAG_BUILTIN_REF},
};
inline constexpr NamedValue intrinsic_names[] = {
    {"SUBSTRING", INTRINSIC_SUBSTRING},
    {"CONCAT", INTRINSIC_CONCAT},
    {"MSG", INTRINSIC_MSG},
};

// The target of a BUILTIN_REF call by name: a builtin's id or an editor command's index; -1 when
// neither has the name.
int builtin_ref_id(std::string_view name);
// The builtin or command a BUILTIN_REF target names, or null.
const char* builtin_ref_name(int id);

}  // namespace ko
