/*
 * Sizes encoded instructions from their first bytes, with 0 for a byte that is no opcode, and
 * reads operands out of raw bytes. The number of bytes is passed along with them, so that a
 * CALLABLE_CONST cut off before its kind can still be given a length, 2.
 */
#include "lang/instruction.h"

#include <gtest/gtest.h>

namespace ko {
namespace {

TEST(Instruction, LengthsAndInvalidBytes) {
    const struct {
        std::vector<uint8_t> bytes;
        int length;
    } cases[] = {
        {{0x0C}, 1},                // RETURN
        {{0x2C, 0xFF}, 2},          // NUMBER8
        {{0x01, 0, 0}, 3},          // JUMP
        {{0x17, 0x83, 0, 0}, 4},    // LOAD_LOCAL
        {{0x2E, 0, 0, 0, 0}, 5},    // NUMBER32
        {{0x30, TAG_CODE_REF}, 4},  // CALLABLE_CONST: the kind decides
        {{0x30, TAG_BUILTIN_REF}, 4},
        {{0x30, TAG_INTRINSIC_REF}, 4},
        {{0x30, TAG_NAME_REF}, 2},
        {{0x30, 0x05}, 2},
        {{0x30}, 2},  // cut off before its kind
        {{0x0D}, 0},
        {{0x1B}, 0},
        {{0x21}, 0},
        {{0x31}, 0},
        {{0xFF}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(instruction_length(c.bytes.data(), c.bytes.size()), c.length)
            << std::hex << int{c.bytes[0]};
    int valid = 0;
    for (int byte = 0; byte < 256; ++byte) valid += op_valid(static_cast<uint8_t>(byte));
    // Opcodes run from 0 to 0x30, which is 49 values, and 0x0D, 0x1B and 0x21 are holes, so 46 are
    // valid.
    EXPECT_EQ(valid, 0x31 - 3);
}

TEST(Instruction, OperandReadersAreLittleEndianAndSigned) {
    const uint8_t bytes[] = {0xFF, 0xFF, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(read_u8(bytes), 255);
    EXPECT_EQ(read_u16(bytes), 65535);
    EXPECT_EQ(read_i16(bytes), -1);
    EXPECT_EQ(read_u16(bytes + 2), 0x1234);
    EXPECT_EQ(read_i32(bytes + 4), -2);
    // From offset 1 the bytes FF 34 12 FE make 0xFE1234FF, negative once 2^32 is taken off.
    EXPECT_EQ(read_i32(bytes + 1), 0xFE12'34FF - 0x1'0000'0000);
}

}  // namespace
}  // namespace ko
