/*
 * Assembles small TARN assembly sources held in the tests and compares the resulting files byte by
 * byte, written as hex text. A source goes through assemble(), whose output carries either a file
 * or a list of errors with line numbers. hex() and errors_of() turn these into strings, so that a
 * failed check prints something readable, and image_of() drops the header for tests about
 * instructions alone. The last test reads docs/tarn.md and holds it to the instruction table, the
 * assembler and the disassembler.
 */
#include "lang/assembler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/command_table.h"
#include "lang/disassembler.h"
#include "lang/instruction.h"

namespace ko {
namespace {

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (const uint8_t b : bytes) {
        // Two digits, a space and the terminating NUL fill the four bytes exactly.
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X ", b);
        text += digits;
    }
    // Drops the space after the last byte. The check matters because an empty file is a legal
    // result, as with a lone .raw, and pop_back on an empty string is undefined.
    if (!text.empty()) text.pop_back();
    return text;
}

// Gives one "line: message" row per error in the order the assembler reports them, so the expected
// strings fix the order as well as the wording.
std::string errors_of(const AsmOutput& output) {
    std::string text;
    for (const AsmError& e : output.errors)
        text += std::to_string(e.line) + ": " + e.message + "\n";
    return text;
}

// The image alone, for sources that leave the header at its defaults.
std::string image_of(const std::string& source) {
    const AsmOutput output = assemble(source);
    EXPECT_TRUE(output.ok()) << source << "\n" << errors_of(output);
    // EXPECT_TRUE doesn't stop the test, and a failed assembly leaves the file empty. Returning
    // here keeps begin() + 10 from running past the end.
    if (output.file.size() < 10) return "short";
    return hex({output.file.begin() + 10, output.file.end()});
}

// The image must be written just as hex() prints it: capital digits, single spaces and none at the
// end.
struct ImageCase {
    const char* source;
    const char* image;
};

TEST(Assembler, InstructionsAndOperands) {
    // Operands are stored low byte first, so builtin 524 (0x020C) becomes 0C 02. A label becomes
    // its target's offset minus that of the referring opcode: in the NOP case JUMP_FALSE sits at 1
    // and aims at 0, giving -1 or FF FF, while JUMP_TRUE at 4 aims at 7, giving 03 00. Strings
    // count back from the end: "hi" starts at 7 in a 10-byte image, so both references hold 3.
    const ImageCase cases[] = {
        {"OPEN_BUILTIN_CALL \"insert-text\"\nNUMBER8 42\nPUSH_VALUE\nCALL\nRETURN",
         "1E 0C 02 2C 2A 11 09 0C"},
        {"open_builtin_call 524", "1E 0C 02"},
        {"OPEN_BUILTIN_CALL \"next-line\"", "1E 26 00"},
        // Jumps count from their opcode: back to itself, over itself, to a label.
        {"x: JUMP x", "01 00 00"},
        {"JUMP -3\nJUMP +3", "01 FD FF 01 03 00"},
        {"NOP: VOID_CONST\nJUMP_FALSE NOP\nJUMP_TRUE end\nend: RETURN", "10 02 FF FF 05 03 00 0C"},
        {"VOID_CONST\nJUMP 0", "10 01 FF FF"},
        {"OPEN_CODE_CALL sub\nCALL\nRETURN\nsub: RETURN", "1A 05 00 09 0C 0C"},
        {"NUMBER8 255\nNUMBER16 -1\nNUMBER16 0xFFFF\nNUMBER32 -2\nNUMBER32 0x12345678",
         "2C FF 2D FF FF 2D FF FF 2E FE FF FF FF 2E 78 56 34 12"},
        {"TYPE_CHECK STRING|NUMBER\nTYPE_CHECK void | 0x40\nTYPE_CHECK 6", "08 06 08 41 08 06"},
        {"BOOL_CONST TRUE\nBOOL_CONST false\nBOOL_CONST 2", "0F 01 0F 00 0F 02"},
        {"LOAD_LOCAL LONG, 4\nSTORE_GLOBAL string 0x102\nLOAD_INDIRECT BYTE\nSTORE_INDIRECT 7",
         "17 83 04 00 20 02 02 01 28 81 29 07"},
        {"LOAD_GLOBAL WORD 0\nLOAD_GLOBAL BOOLEAN 0\nLOAD_GLOBAL BLOB 0",
         "1F 82 00 00 1F 10 00 00 1F 20 00 00"},
        {"ALLOC_LOCALS 1500\nGLOBAL_ADDRESS 2\nLOCAL_ADDRESS 65535", "19 DC 05 2A 02 00 2B FF FF"},
        {"OPEN_INTRINSIC_CALL CONCAT\nOPEN_INTRINSIC_CALL msg\nOPEN_INTRINSIC_CALL 9",
         "0B 01 00 0B 02 00 0B 09 00"},
        // CALLABLE_CONST: a code reference counts from the kind byte; NAME_REF stands alone.
        {"CALLABLE_CONST CODE_REF f\nf: RETURN", "30 C0 03 00 0C"},
        {"CALLABLE_CONST BUILTIN_REF \"insert-text\"\nCALLABLE_CONST INTRINSIC_REF SUBSTRING",
         "30 C3 0C 02 30 C2 00 00"},
        {"CALLABLE_CONST NAME_REF\nCALLABLE_CONST 0x05\nCALLABLE_CONST BUILTIN_REF -1",
         "30 C1 30 05 30 C3 FF FF"},
        // Strings: the pool follows everything, shared by equal texts; the distance is from the
        // end of the image.
        {"STRING_CONST \"hi\"\nOPEN_NAME_CALL \"hi\"\nRETURN", "0E 03 00 0A 03 00 0C 68 69 00"},
        {"STRING_CONST s\nRETURN\ns: .string \"a\\n\"\n.byte 1", "0E 04 00 0C 61 0A 00 01"},
        {"STRING_CONST \"x\"\n.strings\n.byte 7", "0E 03 00 78 00 07"},
        {"STRING_CONST 5", "0E 05 00"},
        {".byte 1, -1, 0xFF \"A\\x00\\\\\"\n.word 0x1234 -2 w\nw:",
         "01 FF FF 41 00 5C 34 12 FE FF 0C 00"},
        {"; nothing\n  a: b: ; two labels\n.word a b", "00 00 00 00"},
    };
    for (const ImageCase& c : cases) EXPECT_EQ(image_of(c.source), c.image) << c.source;
}

TEST(Assembler, EveryCommandIsNamedByItsIndex) {
    for (int i = 0; i < COMMAND_COUNT; ++i) {
        const std::string source = "OPEN_BUILTIN_CALL \"" + std::string(command_names[i]) + "\"";
        // The high operand byte is fixed at 0, which holds only while command indexes stay below
        // 256.
        const uint8_t expected[] = {0x1E, static_cast<uint8_t>(i), 0};
        EXPECT_EQ(image_of(source), hex({expected, expected + 3})) << source;
    }
}

TEST(Assembler, HeaderProgramTableAndTail) {
    // The code takes offsets 0 to 7, with second at 1 and start at 4. The names fill 8 to 18 and
    // "s" with its NUL 19 to 20, so the header says entry 4, size 21 (0x15), names at 8, two
    // programs and 8 globals. The string operand is 21 - 19 = 2.
    const AsmOutput output = assemble(R"(
        .globals 8
        .entry start
        .program "beta" second
        .program "alpha" first
        first: RETURN
        second: NUMBER8 1
        RETURN
        start: STRING_CONST "s"
        RETURN
        .tail
        .byte 0xEE
    )");
    ASSERT_TRUE(output.ok()) << errors_of(output);
    // Names in table order after the code, then the pool, then the offsets and the tail.
    EXPECT_EQ(hex(output.file),
              "04 00 15 00 08 00 02 00 08 00 "
              "0C 2C 01 0C 0E 02 00 0C 62 65 74 61 00 61 6C 70 68 61 00 73 00 "
              "01 00 00 00 EE");

    // With .names first, the name comes before the code and RETURN lands at 2. The bare .offset
    // adds a table entry without a name, so the header counts two programs for one name.
    const AsmOutput placed = assemble(".names\n.program \"p\" 0\n.offset 1\nRETURN");
    ASSERT_TRUE(placed.ok()) << errors_of(placed);
    EXPECT_EQ(hex(placed.file), "00 00 03 00 00 00 02 00 00 00 70 00 0C 00 00 01 00");
}

TEST(Assembler, HeaderOverridesAndRawFiles) {
    // The directives change only what the header claims: it says 100 bytes of code and three
    // programs, though the image has 3 bytes and the table one offset.
    const AsmOutput overridden = assemble(
        ".code_size 100\n.names_offset 0x200\n.pgm_total 3\n.entry 7\n.program \"p\" 1\nHALT");
    ASSERT_TRUE(overridden.ok()) << errors_of(overridden);
    EXPECT_EQ(hex(overridden.file), "07 00 64 00 00 02 03 00 00 00 00 70 00 01 00");

    // .raw leaves out the header, so the file is just the listed bytes, and none at all when
    // nothing follows.
    const AsmOutput raw = assemble("; short file\n.raw\n.byte 1 2 3\n.word 0x0504\n.string \"\"");
    ASSERT_TRUE(raw.ok()) << errors_of(raw);
    EXPECT_EQ(hex(raw.file), "01 02 03 04 05 00");
    EXPECT_EQ(hex(assemble(".raw").file), "");
}

TEST(Assembler, ErrorsNameTheirLines) {
    const struct {
        const char* source;
        const char* errors;
    } cases[] = {
        {"RETURN\nFROB 1", "2: unknown mnemonic 'FROB'\n"},
        {"JUMP nowhere\n.entry gone", "1: unknown label 'nowhere'\n2: unknown label 'gone'\n"},
        {"a: RETURN\na: RETURN", "2: duplicate label 'a'\n"},
        {"OPEN_BUILTIN_CALL \"no-such\"", "1: unknown builtin or command \"no-such\"\n"},
        {"\nNUMBER8 256", "2: operand out of range: 256\n"},
        {"NUMBER8 -1\nNUMBER16 65536\nNUMBER16 -32769\nNUMBER32 0x100000000",
         "1: operand out of range: -1\n2: operand out of range: 65536\n"
         "3: operand out of range: -32769\n4: operand out of range: 0x100000000\n"},
        {"LOAD_LOCAL LONG", "1: missing operand\n"},
        {"LOAD_LOCAL QUAD 0", "1: unknown storage kind 'QUAD'\n"},
        {"TYPE_CHECK STRING|TEXT", "1: unknown type 'TEXT'\n"},
        {"RETURN 1", "1: unexpected '1'\n"},
        {"STRING_CONST \"open", "1: unterminated string\n"},
        {".frob", "1: unknown directive '.frob'\n"},
        {"RETURN\n.raw", "2: .raw must be the first statement\n"},
        {".tail\nRETURN\nx:", "2: no instructions after .tail\n3: no labels after .tail\n"},
        {".code_size 1\nRETURN\nRETURN\ns: .string \"x\"\nSTRING_CONST s",
         "5: string lies past the end of the code image\n"},
        {".byte 1 12z", "1: bad number 12z\n"},
    };
    // One error is enough to withhold the file, and assembly goes on after it so that later lines
    // are reported too. In the .code_size case the image is declared to end at 1 while s lies at
    // 2, so no distance back from the end can reach it.
    for (const auto& c : cases) {
        const AsmOutput output = assemble(c.source);
        EXPECT_EQ(errors_of(output), c.errors) << c.source;
        EXPECT_TRUE(output.file.empty()) << c.source;
    }
}

TEST(Assembler, ImageLimit) {
    // 65535 bytes fit; one more is reported where it happens.
    std::string source = ".strings\n";
    for (int i = 0; i < 65535 / 5; ++i) source += "NUMBER32 0\n";
    EXPECT_TRUE(assemble(source).ok());
    const AsmOutput over = assemble(source + "RETURN\n");
    EXPECT_EQ(errors_of(over), "13109: code image over 65535 bytes\n");
}

// docs/tarn.md lists every instruction with its byte, and its examples assemble (and come back
// from the disassembler unchanged).
TEST(Assembler, DocumentationAgreesWithTheInstructionTable) {
    // The path is built from the source file's own, so a relative __FILE__ is resolved against the
    // directory the test runs in.
    std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "../../docs/tarn.md");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    const std::string doc = text.str();
    for (int byte = 0; byte < 256; ++byte) {
        if (!op_valid(static_cast<uint8_t>(byte))) continue;
        char row[64];
        // The table row must match to the character, backticks, spacing and capital hex digits
        // included.
        std::snprintf(row, sizeof row, "| `%s` | 0x%02X |", op_info[byte].mnemonic, byte);
        EXPECT_NE(doc.find(row), std::string::npos) << row;
    }
    int examples = 0;
    // Fences are paired by turns, opening then closing. Only a bare fence at a line's end matches,
    // so an opening fence with a language tag would be passed over and its closing one taken for
    // an opening.
    for (size_t start = doc.find("```\n"); start != std::string::npos;) {
        const size_t end = doc.find("```\n", start + 4);
        ASSERT_NE(end, std::string::npos);
        const std::string block = doc.substr(start + 4, end - start - 4);
        // Moves on before the skip below, since the loop has no step of its own and would
        // otherwise stay on the same block.
        start = doc.find("```\n", end + 4);
        if (block.rfind("tarn-as", 0) == 0) continue;
        ++examples;
        const AsmOutput output = assemble(block);
        ASSERT_TRUE(output.ok()) << block << errors_of(output);
        // Compares the bytes after a round trip, not the text, so the disassembler may lay out its
        // source differently.
        EXPECT_EQ(assemble(disassemble(output.file)).file, output.file) << block;
    }
    // Keeps the test from passing emptily if the document's fences change and no block is found.
    EXPECT_GE(examples, 5);
}

}  // namespace
}  // namespace ko
